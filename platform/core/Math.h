// Math types of the engine layer (GLM) and the Euler-angle conventions of scene transforms.
// Euler angles are in degrees and are applied z first, then x, then y (q = y * x * z).
#pragma once

#define GLM_FORCE_XYZW_ONLY
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace bd {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// RGBA colour, each channel 0..1.
struct Color {
    float r = 0.f, g = 0.f, b = 0.f, a = 1.f;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}
    Vec4 vec() const { return {r, g, b, a}; }
    static Color from(const Vec4& v) { return {v.x, v.y, v.z, v.w}; }
    bool operator==(const Color&) const = default;

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }
};

Color lerp(const Color& a, const Color& b, float t);

constexpr float kDegToRad = 0.017453292519943295f;
constexpr float kRadToDeg = 57.29577951308232f;

Quat eulerToQuat(const Vec3& eulerDegrees);
// Euler angles (degrees, each in [0, 360)) of a rotation, in the engine's z-x-y convention.
Vec3 quatToEuler(const Quat& q);
// True when two rotations turn every vector the same way (q and -q are the same rotation).
bool sameRotation(const Quat& a, const Quat& b, float epsilon = 1e-4f);

inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
inline float clamp01(float v) {
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
// Vector scaled down to at most maxLength.
Vec3 clampLength(const Vec3& v, float maxLength);

}  // namespace bd
