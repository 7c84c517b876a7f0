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

// Height factor (0..1) of a jump at progress p with `count` jumps: 4g(1 - g), g = frac(p × count).
// 0 at the start and at every landing, 1 at each apex.
float jumpArc(float p, int count);

// Spherical blend from a to b that turns the short way; t outside 0..1 extrapolates along the arc.
Quat slerpShortest(const Quat& a, const Quat& b, float t);

}  // namespace bd
