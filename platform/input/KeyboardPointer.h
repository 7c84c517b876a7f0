// Keyboard play on a desktop: while Left/Right (or A/D) is held and no real pointer is, the
// primary pointer is held and glides sideways, so the game sees the same drag a finger makes.
// It starts slowly for fine aiming and speeds up while the key stays down. Speeds are per 1/60 s
// of real time, so a held key slides the bars alike at every frame rate.
#pragma once

#include "platform/input/Input.h"

namespace bd {

class KeyboardPointer {
  public:
    float startSpeed = 5.f;    // reference pixels (see kReferenceScreen) per 1/60 s when a key goes down
    float topSpeed = 16.f;     // reference pixels per 1/60 s after holding
    float rampSeconds = 0.4f;  // from start to top speed

    // Where the virtual finger goes down (screen pixels); the game only reads its movement.
    void setAnchor(Vec2 anchor) { anchor_ = anchor; }
    // Call once per frame after the real input is in, with the frame's real duration in seconds.
    void apply(Input& input, float frameSeconds);
    bool active() const { return active_; }

  private:
    Vec2 anchor_{270.f, 300.f};
    Vec2 position_{0.f};
    bool active_ = false;
    float heldSeconds_ = 0.f;
};

}  // namespace bd
