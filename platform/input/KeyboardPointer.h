// Keyboard play on a desktop: while Left/Right (or A/D) is held and no real pointer is, the
// primary pointer is held and glides sideways, so the game sees the same drag a finger makes.
// It starts slowly for fine aiming and speeds up while the key stays down.
#pragma once

#include "platform/input/Input.h"

namespace bd {

class KeyboardPointer {
  public:
    float startSpeed = 5.f;  // reference pixels (see kReferenceScreen) per frame when a key goes down
    float topSpeed = 16.f;   // reference pixels per frame after holding
    int rampFrames = 24;     // frames from start to top speed

    // Where the virtual finger goes down (screen pixels); the game only reads its movement.
    void setAnchor(Vec2 anchor) { anchor_ = anchor; }
    // Call once per frame after the real input is in.
    void apply(Input& input);
    bool active() const { return active_; }

  private:
    Vec2 anchor_{270.f, 300.f};
    Vec2 position_{0.f};
    bool active_ = false;
    int heldFrames_ = 0;
};

}  // namespace bd
