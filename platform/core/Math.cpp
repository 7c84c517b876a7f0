#include "platform/core/Math.h"
#include "platform/core/PortableMath.h"

#include <cmath>

namespace bd {

Color lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

namespace {
// A turn by `angle` radians about a unit axis (what glm::angleAxis gives, with our sine).
Quat angleAxis(float angle, const Vec3& axis) {
    const float half = angle * 0.5f;
    return Quat(pm::cos(half), axis * pm::sin(half));
}
}  // namespace

Quat eulerToQuat(const Vec3& e) {
    const Quat qx = angleAxis(e.x * kDegToRad, Vec3(1, 0, 0));
    const Quat qy = angleAxis(e.y * kDegToRad, Vec3(0, 1, 0));
    const Quat qz = angleAxis(e.z * kDegToRad, Vec3(0, 0, 1));
    return qy * qx * qz;
}

namespace {
// fmod keeps the sign, so -30 is lifted to 330; results within 0.0001 of 360 snap to 0.
float wrap360(float deg) {
    float d = std::fmod(deg, 360.f);
    if (d < 0.f) d += 360.f;
    if (d >= 360.f - 1e-4f) d = 0.f;
    return d;
}
}  // namespace

Vec3 quatToEuler(const Quat& q) {
    // M = Ry * Rx * Rz; m[col][row] in GLM.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    const float m12 = m[2][1];
    float x, y, z;
    if (std::fabs(m12) < 0.99999f) {
        x = pm::asin(-m12);
        y = pm::atan2(m[2][0], m[2][2]);
        z = pm::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: x is ±90°, fold z into y.
        x = m12 < 0.f ? 1.5707963f : -1.5707963f;
        y = pm::atan2(-m[0][2], m[0][0]);
        z = 0.f;
    }
    return {wrap360(x * kRadToDeg), wrap360(y * kRadToDeg), wrap360(z * kRadToDeg)};
}

bool sameRotation(const Quat& a, const Quat& b, float epsilon) {
    return std::fabs(std::fabs(glm::dot(glm::normalize(a), glm::normalize(b))) - 1.f) < epsilon;
}

Vec3 clampLength(const Vec3& v, float maxLength) {
    const float len = glm::length(v);
    if (len <= maxLength || len <= 0.f) return v;
    return v * (maxLength / len);
}

}  // namespace bd
