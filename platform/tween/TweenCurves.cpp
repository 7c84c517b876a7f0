/*
 * Computes punch and jump factors and blends rotations without keeping state. slerpShortest
 * prepares a SlerpPath and samples it once, so a one-off blend and a prepared path share the same
 * arithmetic.
 */
#include "platform/tween/TweenCurves.h"
#include "platform/core/PortableMath.h"

#include <algorithm>
#include <cmath>

namespace bd {

float punchFactor(float p, int oscillations, float elasticity) {
    if (!(p > 0.f) || p >= 1.f) return 0.f;
    const int n = oscillations < 1 ? 1 : oscillations;
    const float amplitude = 1.f - p;
    const float swing = pm::sin(2.f * 3.14159265358979f * static_cast<float>(n) * p);
    const float k = amplitude * swing;
    // Only swings to the negative side are scaled: with n = 1, p = 0.75 and elasticity 0.5, -0.25
    // becomes -0.125.
    return swing < 0.f ? k * clamp01(elasticity) : k;
}

int readableOscillations(int oscillations, float duration, float perSecond) {
    // Rounds down, so 0.5 s at 8 a second allows 4 swings.
    const int most = static_cast<int>(std::floor(std::max(0.f, duration) * std::max(0.f, perSecond)));
    return std::max(1, std::min(oscillations, most));
}

float jumpArc(float p, int count) {
    const int n = count < 1 ? 1 : count;
    const float x = p * static_cast<float>(n);
    const float g = x - std::floor(x);
    return 4.f * g * (1.f - g);
}

Quat slerpShortest(const Quat& a, const Quat& b, float t) {
    return SlerpPath::between(a, b).at(t);
}

SlerpPath SlerpPath::between(const Quat& a, const Quat& b) {
    SlerpPath path;
    path.from = a;
    path.to = b;
    float cosine = glm::dot(a, b);
    // q and -q are the same rotation, so flipping the end keeps the target and takes the shorter
    // arc.
    if (cosine < 0.f) {
        path.to = -b;
        cosine = -cosine;
    }
    // Nearly the same rotation: a normalised straight blend is exact enough and stable.
    if (cosine > 0.9995f) return path;
    path.angle = pm::acos(cosine);
    // The angle is at least about 0.03 here, so the sine cannot be zero.
    path.invSin = 1.f / pm::sin(path.angle);
    return path;
}

Quat SlerpPath::at(float t) const {
    const Quat& a = from;
    if (angle == 0.f)
        return glm::normalize(Quat(a.w + (to.w - a.w) * t, a.x + (to.x - a.x) * t, a.y + (to.y - a.y) * t,
                                   a.z + (to.z - a.z) * t));
    const float wa = pm::sin((1.f - t) * angle) * invSin;
    const float wb = pm::sin(t * angle) * invSin;
    return glm::normalize(
        Quat(a.w * wa + to.w * wb, a.x * wa + to.x * wb, a.y * wa + to.y * wb, a.z * wa + to.z * wb));
}

}  // namespace bd
