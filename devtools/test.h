// A probe for the horizontal pointer movement: every frame it logs the "Mouse X" axis × 15, the
// way the drag feels to the bars. Attach it to any object while tuning the swipe.
#pragma once

#include "platform/scene/Behaviour.h"

class test : public bd::Behaviour {
  public:
    void update() override;

  private:
    float asd = 0.f;  // the value of the last frame
};
