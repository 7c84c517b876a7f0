#include "platform/input/KeyboardPointer.h"

#include <algorithm>

namespace bd {

void KeyboardPointer::apply(Input& input) {
    const int right = (input.keyHeld(Key::Right) || input.keyHeld(Key::D)) ? 1 : 0;
    const int left = (input.keyHeld(Key::Left) || input.keyHeld(Key::A)) ? 1 : 0;
    const int dir = right - left;
    if (!active_ && input.pointerHeld()) return;  // a real finger or mouse wins
    if (dir == 0) {
        if (active_) input.setPointer(false, position_);
        active_ = false;
        heldFrames_ = 0;
        return;
    }
    if (!active_) {
        active_ = true;
        heldFrames_ = 0;
        position_ = anchor_;
        input.setPointer(true, position_);  // the press frame moves nothing
        return;
    }
    const float t = rampFrames > 0
                        ? std::min(1.f, static_cast<float>(heldFrames_) / static_cast<float>(rampFrames))
                        : 1.f;
    ++heldFrames_;
    // Speeds are in reference pixels, so a held key drags the bars alike on every screen.
    const float toScreen = 1.f / input.referenceUnitsPerPixel();
    position_.x += static_cast<float>(dir) * (startSpeed + (topSpeed - startSpeed) * t) * toScreen;
    input.setPointer(true, position_);
}

}  // namespace bd
