// The primary pointer as a stream of events (press, move, release) that arrive between frames,
// turned into the state of one frame. The window's SDL events and a recorded pointer path
// (PointerPath) both go through it, so a replayed gesture reads exactly as a live one.
//
// The primary pointer is the left mouse button or the first finger on the screen, whichever went
// down first: while it is held, events of the other kind and of other fingers do not move it, so
// one gesture never becomes two pointers. Positions are screen pixels, origin bottom-left, y up.
//
// No movement is ever lost to a release: a press and a release that both come before one frame
// still show as a held pointer for that frame and the release in the next (a quick tap), and so
// does a release that comes after the pointer moved since the last frame (the last movement of a
// quick flick, whose lift usually arrives together with it). The release position counts as a
// movement. No allocation.
#pragma once

#include <cstdint>

#include "platform/core/Math.h"
#include "platform/input/Input.h"

namespace bd {

class PointerEvents {
  public:
    enum class Source : std::uint8_t { None, Mouse, Finger };

    // `finger` tells fingers apart (ignored for the mouse).
    void press(Source source, std::int64_t finger, Vec2 position);
    void move(Source source, std::int64_t finger, Vec2 position);
    void release(Source source, std::int64_t finger, Vec2 position);
    // Lets go of the pointer (the window lost focus: its release would never come).
    void releaseAll();

    // Writes this frame's pointer into Input (call after Input::beginFrame()).
    void apply(Input& input);

    bool held() const { return held_; }
    Vec2 position() const { return position_; }

  private:
    bool owns(Source source, std::int64_t finger) const {
        return owner_ == source && (source != Source::Finger || finger == ownerFinger_);
    }

    Source owner_ = Source::None;
    std::int64_t ownerFinger_ = 0;
    bool held_ = false;
    bool pressedSinceFrame_ = false;
    bool releasePending_ = false;
    Vec2 position_{0.f};
    Vec2 pressPosition_{0.f};    // where the press that went down since the last frame began
    Vec2 appliedPosition_{0.f};  // the position the last frame saw
};

}  // namespace bd
