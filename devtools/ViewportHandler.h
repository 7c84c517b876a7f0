// Fits the orthographic camera on its object to a given number of world units (the visible width
// or height) and keeps the nine anchor points of the visible rectangle, for placing things at the
// screen's edges and corners. Everything is computed once, at creation; later changes of screen
// size, orientation or camera position are not followed. So the Camera goes on the object before
// this handler, and the camera's picture size and the settings below are set before creation
// (on the template, or before the scene begins).
//
// DebugOutline() gives the lines of the camera's view volume (a box for an orthographic camera,
// the frustum otherwise) for the window's debug drawing.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class Camera;
class Scene;
}  // namespace bd

class ViewportHandler : public bd::Behaviour {
  public:
    enum class Constraint { Landscape = 0, Portrait = 1 };

    bd::Color wireColor = bd::Color::white();  // scene: colour of the debug outline
    float UnitsSize = 1.f;                     // scene: visible width (Landscape) or height (Portrait)
    Constraint constraint = Constraint::Portrait;
    // The most recently created handler; cleared when that one is destroyed.
    static inline ViewportHandler* Instance = nullptr;
    // Every live handler of a scene (created and not yet destroyed), oldest first; the window's
    // debug drawing outlines them all.
    static std::vector<ViewportHandler*> Live(const bd::Scene& scene);
    bd::Camera* camera = nullptr;  // the camera on the same object, taken at creation

    float Width() const { return _width; }
    float Height() const { return _height; }
    bd::Vec3 BottomLeft() const { return _bl; }
    bd::Vec3 BottomCenter() const { return _bc; }
    bd::Vec3 BottomRight() const { return _br; }
    bd::Vec3 MiddleLeft() const { return _ml; }
    bd::Vec3 MiddleCenter() const { return _mc; }
    bd::Vec3 MiddleRight() const { return _mr; }
    bd::Vec3 TopLeft() const { return _tl; }
    bd::Vec3 TopCenter() const { return _tc; }
    bd::Vec3 TopRight() const { return _tr; }

    struct Segment {
        bd::Vec3 from{0.f};
        bd::Vec3 to{0.f};
    };
    struct Outline {
        bd::Color color;
        std::array<Segment, 12> segments;  // world space
    };
    // The camera's view volume as it is now, placed by this object's position and rotation (at
    // unit scale), in wireColor; none without a camera.
    std::optional<Outline> DebugOutline() const;

    void awake() override;
    void onDestroy() override;

  private:
    void ComputeResolution();

    float _width = 0.f;
    float _height = 0.f;
    bd::Vec3 _bl{0.f}, _bc{0.f}, _br{0.f};
    bd::Vec3 _ml{0.f}, _mc{0.f}, _mr{0.f};
    bd::Vec3 _tl{0.f}, _tc{0.f}, _tr{0.f};
};
