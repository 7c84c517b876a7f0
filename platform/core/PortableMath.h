// The transcendental functions of the simulation, computed by this code alone: the same bits on
// every platform, compiler and C library. The C libraries' own (glibc on the desktop, musl in the
// browser) may differ in the last bit, and one bit is enough for two runs of the same seed to
// part after a while; anything that decides what happens in play (placements, tweens that move
// colliders, the camera fit, the physics engine) uses these. What is only drawn or heard may keep
// the C library's.
//
// Each function works in double precision with plain IEEE arithmetic (no fused multiply-add, no
// library call; sqrt and the exact fmod are IEEE operations, the same everywhere): the float
// functions are correctly rounded but for rare inputs within about 1e-16 of a rounding boundary,
// where they are one unit in the last place off; the double ones are within a few units in the
// last place. Sines, cosines and tangents are accurate for |x| below about 1.6e6; beyond that they
// stay deterministic but lose accuracy. Special values (NaN, infinities, signed zeros) follow the
// C standard.
#pragma once

#include "platform/core/PortableMathC.h"  // the same functions under C names, for the physics engine

namespace bd::pm {

double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double exp(double x);
double exp2(double x);
double log(double x);
double log2(double x);

float sin(float x);
float cos(float x);
float tan(float x);
float asin(float x);
float acos(float x);
float atan(float x);
float atan2(float y, float x);
float exp(float x);
float exp2(float x);
float log(float x);
float log2(float x);
float pow(float x, float y);

}  // namespace bd::pm
