// The shapes of the tweens that are not plain interpolations: the decaying spring of a punch, the
// arcs of a jump, and the short-way rotation blend. Pure functions of eased progress.
#pragma once

#include "platform/core/Math.h"

namespace bd {

// Factor of the punch offset at progress p (0..1): starts at 0, swings out to (nearly) 1 first,
// oscillates `oscillations` full times with an amplitude that decays linearly to 0, and is 0 again
// at p = 1. Elasticity (0..1) scales the swings to the other side: 1 lets them reach the decayed
// amplitude, 0 keeps the value on the side of the offset. Fewer than one oscillation counts as one.
float punchFactor(float p, int oscillations, float elasticity);

// The oscillations a punch of `duration` seconds keeps so that it swings at most `perSecond`
// times a second (at least one, never more than asked): faster swings beat with the display's
// refresh into a flicker at any frame rate, while the punch's shape (out, decaying back) stays.
int readableOscillations(int oscillations, float duration, float perSecond = 8.f);

// Height factor (0..1) of a jump at progress p with `count` jumps: 4g(1 - g), g = frac(p × count).
// 0 at the start and at every landing, 1 at each apex.
float jumpArc(float p, int count);

// Spherical blend from a to b that turns the short way; t outside 0..1 extrapolates along the arc.
Quat slerpShortest(const Quat& a, const Quat& b, float t);

// The same blend between two fixed rotations, prepared once (the short way's end and the arc's
// angle), so that a tween that turns every frame pays two sines a frame instead of an arc cosine
// and three sines. at(t) gives exactly what slerpShortest(a, b, t) gives.
struct SlerpPath {
    Quat from{1.f, 0.f, 0.f, 0.f};
    Quat to{1.f, 0.f, 0.f, 0.f};  // b, or -b when that is the shorter way
    float angle = 0.f;            // 0: so close that a normalised straight blend is used
    float invSin = 0.f;           // 1 / sin(angle)

    static SlerpPath between(const Quat& a, const Quat& b);
    Quat at(float t) const;
};

}  // namespace bd
