// A test walker for trampolines: it moves along its own x axis with the "Horizontal" input axis
// and, after touching an object tagged "tramb", jumps 3 units along its own y axis in the next
// frame step. It plays the trampoline's "ziplama" bool for exactly that frame.
#pragma once

#include "platform/render/AnimationController.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"

class tramb : public bd::Behaviour {
  public:
    void update() override;
    void onCollisionEnter(bd::SceneObject& other) override;

  private:
    bd::Ref<bd::AnimationController> anim;  // of the last trampoline touched; none until then
    bool zip = false;                       // a jump is pending
};
