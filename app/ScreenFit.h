// Fits the play view to the screen's shape, at start and whenever the screen size changes, without
// touching the world: the level keeps the block size and bar spacing it was laid out with on the
// reference screen, and only the camera and the side curtains move.
//
// The camera keeps its field of view and moves back until two things fit: the whole bounce (from
// its top down to the next bar below) between the bottom edge and the play display's text pinned
// to the top edge, and the bar's five blocks across. Taller screens so show more bars below;
// wider ones show more of the belt sideways, as far as the belt is always whole, and the curtains
// (in the backdrop's own gradient, just in front of the bars) cover the rest, so a belt end or a
// gap never shows.
#pragma once

#include <array>

#include "platform/scene/Behaviour.h"

namespace bd {
class Camera;
class Canvas;
class SceneObject;
}  // namespace bd

class ScreenFit : public bd::Behaviour {
  public:
    // Set by the scene.
    bd::Camera* camera = nullptr;    // the main camera; its object sits under the camera base
    bd::Canvas* canvas = nullptr;    // the screens, whose top band the play display takes
    float cameraDistance = 7.f;      // the camera base's distance in front of the bars
    float fieldOfView = 60.f;        // vertical, degrees
    float hudHeight = 0.f;           // canvas units from the top edge that the play display takes
    float bounceTop = 0.f;           // highest point of the ball above the camera base, world units
    float bounceBottom = 0.f;        // lowest point to show below the camera base (the next bar)
    float blocksAcross = 5.f;        // blocks that must fit across the screen
    float referenceBlockSize = 1.f;  // block size to assume before the level has measured one
    float beltHalfWidth = 6.f;       // half the width around the ball that a belt always covers
    float curtainDepth = -0.6f;      // world z of the curtains (the bars' front faces are behind)
    std::array<bd::SceneObject*, 4> curtains{};  // left and right, over the gradient and below it

    // Applies the screen size of the engine to the camera and fits (before the first frame, after
    // every pool has measured its block on the reference screen).
    void start() override;
    // Fits the view to a screen of this size in pixels.
    void Fit(int width, int height);

    // The camera's distance from the bars and its height above the camera base after the last fit.
    float Distance() const { return f_Distance; }
    float Height() const { return f_Height; }

  private:
    float f_Distance = 7.f;
    float f_Height = 0.f;
};
