#include "platform/input/KeyboardPointer.h"

#include <algorithm>

namespace bd {

void KeyboardPointer::apply(Input& input, float frameSeconds) {
    const int right = (input.keyHeld(Key::Right) || input.keyHeld(Key::D)) ? 1 : 0;
    const int left = (input.keyHeld(Key::Left) || input.keyHeld(Key::A)) ? 1 : 0;
    const int dir = right - left;
    if (!active_ && input.pointerHeld()) return;  // a real finger or mouse wins
    if (dir == 0) {
        if (active_) input.setPointer(false, position_);
        active_ = false;
        heldSeconds_ = 0.f;
        return;
    }
    if (!active_) {
        active_ = true;
        heldSeconds_ = 0.f;
        position_ = anchor_;
        input.setPointer(true, position_);  // the press frame moves nothing
        return;
    }
    const float t = rampSeconds > 0.f ? std::min(1.f, heldSeconds_ / rampSeconds) : 1.f;
    const float seconds = std::max(0.f, frameSeconds);
    heldSeconds_ += seconds;
    // Speeds are in reference pixels per 1/60 s, so a held key drags the bars alike on every
    // screen and at every frame rate.
    const float toScreen = 1.f / input.referenceUnitsPerPixel();
    const float sixtieths = seconds * 60.f;
    position_.x +=
        static_cast<float>(dir) * (startSpeed + (topSpeed - startSpeed) * t) * toScreen * sixtieths;
    input.setPointer(true, position_);
}

}  // namespace bd
