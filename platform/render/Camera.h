// A camera: the projection (perspective or orthographic), the size of the picture in pixels and
// the conversions between world, viewport and screen points that the game's layout relies on.
// It is plain math and works headless; the GL backend only reads viewMatrix/projectionMatrix.
//
// Conventions. World: x right, y up, z forward into the screen (left-handed). The camera's own
// axes are the same: it looks along its local +z with local +y up, placed by its scene object's
// world position and rotation (scale is ignored). Viewport points: x and y 0..1 with (0, 0) at
// the bottom-left and (1, 1) at the top-right; z is the distance in front of the camera along its
// forward axis. Screen points: pixels, origin bottom-left, x right, y up; z as for viewports.
#pragma once

#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

enum class Projection { Perspective, Orthographic };

class Camera : public Component {
  public:
    Camera() = default;
    // A copy (template instantiation) has the same settings and is in no scene's list yet.
    Camera(const Camera& other)
        : Component(other),
          projection_(other.projection_),
          fieldOfView_(other.fieldOfView_),
          orthographicSize_(other.orthographicSize_),
          near_(other.near_),
          far_(other.far_),
          pixelWidth_(other.pixelWidth_),
          pixelHeight_(other.pixelHeight_),
          isMain_(other.isMain_) {}
    ~Camera() override;

    // --- the main camera ---
    // The scene's live camera marked main (the first of them to become live), else its first live
    // camera; null if no camera is live in that scene.
    static Camera* main(const Scene& scene);
    bool isMain() const { return isMain_; }
    void setMain(bool isMain) { isMain_ = isMain; }

    // --- projection ---
    Projection projection() const { return projection_; }
    void setProjection(Projection p) { projection_ = p; }
    bool orthographic() const { return projection_ == Projection::Orthographic; }
    // Vertical field of view in degrees (perspective); kept within (0, 180).
    float fieldOfView() const { return fieldOfView_; }
    void setFieldOfView(float degrees);
    // Half the visible height in world units (orthographic); must be positive.
    float orthographicSize() const { return orthographicSize_; }
    void setOrthographicSize(float size);
    float nearClip() const { return near_; }
    float farClip() const { return far_; }
    // 0 < near < far; bad values keep the previous planes.
    void setClipPlanes(float nearClip, float farClip);

    // --- picture size ---
    // Size of the picture in pixels; the engine sets it from the window (default 540 × 960).
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    void setPixelSize(int width, int height);
    // pixelWidth / pixelHeight.
    float aspect() const { return static_cast<float>(pixelWidth_) / static_cast<float>(pixelHeight_); }

    // --- placement (from the scene object; identity when not attached) ---
    Vec3 position() const;
    Quat rotation() const;
    Vec3 forward() const { return rotation() * Vec3(0.f, 0.f, 1.f); }
    // Camera space to world: the rigid placement (position and rotation) of the camera.
    Mat4 cameraToWorld() const;

    // --- sizes ---
    // Visible height and width of the world at a distance in front of the camera. For an
    // orthographic camera they do not depend on the distance.
    float visibleHeightAt(float distance) const;
    float visibleWidthAt(float distance) const { return visibleHeightAt(distance) * aspect(); }

    // --- conversions ---
    Vec3 viewportToWorld(const Vec3& viewport) const;
    // Viewport point of a world point; z is its depth along the camera's forward axis.
    Vec3 worldToViewport(const Vec3& world) const;
    Vec3 screenToWorld(const Vec3& screen) const { return viewportToWorld(screenToViewport(screen)); }
    Vec3 worldToScreen(const Vec3& world) const { return viewportToScreen(worldToViewport(world)); }
    Vec3 viewportToScreen(const Vec3& viewport) const;
    Vec3 screenToViewport(const Vec3& screen) const;

    // --- matrices for the GL backend ---
    // World to GL eye space (right-handed, looking along −z): the camera's inverse placement
    // followed by a flip of z. The flip turns the left-handed world into GL's right-handed eye
    // space without mirroring the picture: world +x still lands on the right of the screen.
    Mat4 viewMatrix() const;
    // GL clip space with depth −1..1 (glm's right-handed, negative-one-to-one convention).
    Mat4 projectionMatrix() const;
    Mat4 viewProjectionMatrix() const { return projectionMatrix() * viewMatrix(); }

    void onEnable() override;
    void onDisable() override;

  private:
    Projection projection_ = Projection::Perspective;
    float fieldOfView_ = 60.f;
    float orthographicSize_ = 5.f;
    float near_ = 0.3f;
    float far_ = 1000.f;
    int pixelWidth_ = 540;
    int pixelHeight_ = 960;
    bool isMain_ = false;
    Scene* listedIn_ = nullptr;  // the scene whose live-camera list holds this camera
};

}  // namespace bd
