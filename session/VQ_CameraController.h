// Keeps the camera at the ball's height while the ball falls; it never follows the ball upward.
// It sits on the camera base, so the camera-base reset also undoes the follow.
#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"

class VQ_CameraController : public bd::Behaviour {
  public:
    void start() override;
    void update() override;

  private:
    bd::SceneObject* t_Ball = nullptr;
};
