// The streak shown near the score, so a player sees the smash coming: a row of pips, one per
// pass on the fly, up to the streak that smashes red blocks too. They light in the ball's colour,
// turn to its fire colour from the streak that lights the fire look, and the pip of the red smash
// is red; while a smash is armed the lit pips pulse. It reads the gameplay controller's streak
// every frame, allocates nothing and pulses on game time.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class Image;
}

class StreakMeter : public bd::Behaviour {
  public:
    // The pips, left to right, on the "Gameplay" panel; as many as the red smash's streak.
    std::vector<bd::Image*> _Pips;
    // --- scene values ---
    bd::Color col_Off{0.05f, 0.06f, 0.14f, 0.3f};
    bd::Color col_Charge{1.f, 0.86f, 0.2f, 1.f};  // lit, below the fire look
    bd::Color col_Fire{1.f, 0.35f, 0.08f, 1.f};   // lit, from the fire look on
    bd::Color col_Red{0.92f, 0.16f, 0.22f, 1.f};  // the pip of the red smash, lit
    float f_PulsePeriod = 0.5f;                   // game seconds of one pulse while a smash is armed
    float f_PulseScale = 0.3f;                    // how much a pulse swells a pip

    // Pips lit now.
    int LitCount() const { return i_Lit; }
    // Whether the next contact smashes a plain bar (the lit pips pulse).
    bool Armed() const { return b_Armed; }

    void update() override;

  private:
    int i_Lit = 0;
    bool b_Armed = false;
    float f_Phase = 0.f;
};
