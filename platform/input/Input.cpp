/*
 * Keeps one frame's pointer, key and axis state beside the previous frame's, so presses, releases
 * and movement come from comparing the two. beginFrame() has to run before the source writes, or a
 * held pointer keeps reading as newly pressed.
 */
#include "platform/input/Input.h"

#include <algorithm>

namespace bd {

float Input::axis(std::string_view name) const {
    if (name == "Mouse X") return delta_.x * 0.1f;
    if (name == "Horizontal") {
        if (horizontalOverridden_) return horizontalOverride_;
        float v = 0.f;
        if (keyHeld(Key::Right) || keyHeld(Key::D)) v += 1.f;
        if (keyHeld(Key::Left) || keyHeld(Key::A)) v -= 1.f;
        return v;
    }
    return 0.f;
}

void Input::beginFrame() {
    wasHeld_ = held_;
    previousPosition_ = position_;
    delta_ = Vec2(0.f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(Key::Count); ++i) prevKeys_[i] = keys_[i];
}

void Input::setPointer(bool held, Vec2 position) {
    setPointer(held, position, position);
}

void Input::setPointer(bool held, Vec2 position, Vec2 pressPosition) {
    const bool goingDown = held && !wasHeld_;
    held_ = held;
    if (held) {
        // Measured from the last frame's position, so a second call in the same frame replaces the
        // movement instead of adding to it.
        delta_ = goingDown ? Vec2(0.f) : position - previousPosition_;
        position_ = position;
        pressPosition_ = goingDown ? pressPosition : position;
    }
}

float Input::referenceUnitsPerPixel() const {
    const float fit = std::min(screenSize_.x / kReferenceScreen.x, screenSize_.y / kReferenceScreen.y);
    return fit > 0.f ? 1.f / fit : 1.f;
}

}  // namespace bd
