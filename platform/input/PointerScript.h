// A scripted primary pointer for headless runs and tests: a list of steps, each holding or
// releasing the pointer at a position for a number of frames (positions glide linearly).
#pragma once

#include <vector>

#include "platform/input/Input.h"

namespace bd {

class PointerScript {
  public:
    // Holds the pointer, moving from `from` to `to` over `frames` frames (the first frame is at `from`).
    PointerScript& drag(Vec2 from, Vec2 to, int frames);
    // Holds the pointer still at a position.
    PointerScript& hold(Vec2 at, int frames) { return drag(at, at, frames); }
    // Releases the pointer for a number of frames.
    PointerScript& release(int frames = 1);
    // A press and release at one spot (a tap): held one frame, then released one frame.
    PointerScript& tap(Vec2 at) { return hold(at, 1).release(1); }

    // Applies the script's state for the next frame; once finished it keeps the pointer released.
    void apply(Input& input);
    bool finished() const { return step_ >= steps_.size(); }
    void restart() { step_ = 0, frame_ = 0; }

  private:
    struct Step {
        bool held;
        Vec2 from, to;
        int frames;
    };
    std::vector<Step> steps_;
    std::size_t step_ = 0;
    int frame_ = 0;
};

}  // namespace bd
