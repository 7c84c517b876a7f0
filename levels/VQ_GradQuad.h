// Colours the backdrop quad with a two-colour gradient through its mesh vertex colours, once,
// before its first frame.
#pragma once

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"

class VQ_GradQuad : public bd::Behaviour {
  public:
    bd::Color startColor{1.f, 0.f, 0.f, 1.f};  // vertices 0 and 2
    bd::Color endColor{0.f, 0.f, 1.f, 1.f};    // vertices 1 and 3

    void start() override;
};
