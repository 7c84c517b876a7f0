/*
 * Converts points between world, viewport and pixel space and builds the matrices GL draws with,
 * from one placement, lens and picture size. Both world conversions take their scale from
 * visibleHeightAt, so they agree on what the picture covers at a depth. The setters refuse bad
 * values and keep the old ones, because the conversions divide by these sizes without checking
 * them. Enabling enters the camera in its scene's live list, which main() searches; disabling or
 * destruction takes it out.
 */
#include "platform/render/Camera.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Log.h"
#include "platform/core/PortableMath.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"

namespace bd {

namespace {

// Depth used for dividing: a point in the camera's plane would divide by zero.
float safeDepth(float z) {
    constexpr float kMin = 1e-6f;
    if (std::fabs(z) >= kMin) return z;
    // The sign survives, so a point just behind the camera stays behind; exactly 0 becomes +kMin.
    return z < 0.f ? -kMin : kMin;
}

}  // namespace

// The scene's list holds raw pointers, so a camera destroyed while still listed would leave a
// dangling one.
Camera::~Camera() {
    if (listedIn_) listedIn_->removeLiveCamera(*this);
}

Camera* Camera::main(const Scene& scene) {
    const std::vector<Camera*>& cams = scene.liveCameras();
    for (Camera* c : cams)
        if (c->isMain_) return c;
    return cams.empty() ? nullptr : cams.front();
}

void Camera::onEnable() {
    Scene* scene = object().scene();
    if (!scene) return;
    scene->addLiveCamera(*this);
    // Remembered so that removal goes to the list that was joined, without asking the object for
    // its scene again.
    listedIn_ = scene;
}

void Camera::onDisable() {
    if (listedIn_) listedIn_->removeLiveCamera(*this);
    listedIn_ = nullptr;
}

void Camera::setFieldOfView(float degrees) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(degrees > 0.f && degrees < 180.f)) {
        Log::warning("Camera: field of view " + std::to_string(degrees) + " out of (0, 180), kept " +
                     std::to_string(fieldOfView_));
        return;
    }
    fieldOfView_ = degrees;
}

void Camera::setOrthographicSize(float size) {
    if (!(size > 0.f) || !std::isfinite(size)) {
        Log::warning("Camera: orthographic size " + std::to_string(size) + " is not positive, kept " +
                     std::to_string(orthographicSize_));
        return;
    }
    orthographicSize_ = size;
}

void Camera::setClipPlanes(float nearClip, float farClip) {
    if (!(nearClip > 0.f && farClip > nearClip) || !std::isfinite(farClip)) {
        Log::warning("Camera: clip planes " + std::to_string(nearClip) + ", " + std::to_string(farClip) +
                     " need 0 < near < far, kept the previous ones");
        return;
    }
    near_ = nearClip;
    far_ = farClip;
}

void Camera::setPixelSize(int width, int height) {
    // aspect() divides by the height and screenToViewport by both sizes, so neither may be 0.
    if (width <= 0 || height <= 0) {
        Log::warning("Camera: pixel size " + std::to_string(width) + " x " + std::to_string(height) +
                     " is not positive, kept " + std::to_string(pixelWidth_) + " x " +
                     std::to_string(pixelHeight_));
        return;
    }
    pixelWidth_ = width;
    pixelHeight_ = height;
}

Vec3 Camera::position() const {
    return attached() ? object().position() : Vec3(0.f);
}

Quat Camera::rotation() const {
    // Unit length matters: worldToViewport and viewMatrix use the conjugate as the inverse, which
    // holds only for unit quaternions.
    return attached() ? glm::normalize(object().rotation()) : Quat(1.f, 0.f, 0.f, 0.f);
}

Mat4 Camera::cameraToWorld() const {
    Mat4 m = glm::mat4_cast(rotation());
    m[3] = Vec4(position(), 1.f);
    return m;
}

float Camera::visibleHeightAt(float distance) const {
    if (orthographic()) return 2.f * orthographicSize_;
    // Twice the distance times the tangent of the half angle: 60 degrees at distance 10 gives 2 *
    // 10 * 0.577, about 11.5 units.
    return 2.f * distance * pm::tan(0.5f * fieldOfView_ * kDegToRad);
}

Vec3 Camera::viewportToWorld(const Vec3& vp) const {
    const float halfH = 0.5f * visibleHeightAt(vp.z);
    const float halfW = halfH * aspect();
    // Maps 0..1 to -1..1, then scales by the half sizes: at 540 x 960, 60 degrees and z 10,
    // viewport (1, 0.5) becomes local (3.25, 0, 10).
    const Vec3 local((2.f * vp.x - 1.f) * halfW, (2.f * vp.y - 1.f) * halfH, vp.z);
    return position() + rotation() * local;
}

Vec3 Camera::worldToViewport(const Vec3& world) const {
    const Vec3 local = glm::conjugate(rotation()) * (world - position());
    // An orthographic height ignores the distance, so 1 is just a filler. Behind a perspective
    // camera halfH is negative, which mirrors x and y through the centre; the returned z is the
    // unclamped depth.
    const float halfH = 0.5f * visibleHeightAt(orthographic() ? 1.f : safeDepth(local.z));
    const float halfW = halfH * aspect();
    return {0.5f + 0.5f * local.x / halfW, 0.5f + 0.5f * local.y / halfH, local.z};
}

Vec3 Camera::viewportToScreen(const Vec3& vp) const {
    return {vp.x * static_cast<float>(pixelWidth_), vp.y * static_cast<float>(pixelHeight_), vp.z};
}

Vec3 Camera::screenToViewport(const Vec3& screen) const {
    return {screen.x / static_cast<float>(pixelWidth_), screen.y / static_cast<float>(pixelHeight_),
            screen.z};
}

Mat4 Camera::viewMatrix() const {
    const Mat4 flipZ = glm::scale(Mat4(1.f), Vec3(1.f, 1.f, -1.f));
    const Mat4 inverseRotation = glm::mat4_cast(glm::conjugate(rotation()));
    // Applies right to left: move the camera to the origin, undo its rotation, then flip z, so a
    // point 10 ahead ends at eye z -10.
    return flipZ * inverseRotation * glm::translate(Mat4(1.f), -position());
}

Mat4 Camera::projectionMatrix() const {
    if (orthographic()) {
        const float h = orthographicSize_;
        const float w = h * aspect();
        return glm::orthoRH_NO(-w, w, -h, h, near_, far_);
    }
    return glm::perspectiveRH_NO(fieldOfView_ * kDegToRad, aspect(), near_, far_);
}

}  // namespace bd
