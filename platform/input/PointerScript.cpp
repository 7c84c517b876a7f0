/*
 * Plays queued steps into an Input, one apply() per frame; step_ and frame_ mark the place, and
 * steps without frames are never queued.
 */
#include "platform/input/PointerScript.h"

namespace bd {

PointerScript& PointerScript::drag(Vec2 from, Vec2 to, int frames) {
    if (frames > 0) steps_.push_back({true, from, to, frames});
    return *this;
}

PointerScript& PointerScript::release(int frames) {
    if (frames > 0) steps_.push_back({false, {}, {}, frames});
    return *this;
}

void PointerScript::apply(Input& input) {
    while (step_ < steps_.size() && frame_ >= steps_[step_].frames) {
        ++step_;
        frame_ = 0;
    }
    if (step_ >= steps_.size()) {
        input.setPointer(false, input.pointerPosition());
        return;
    }
    const Step& s = steps_[step_];
    if (s.held) {
        // Dividing by frames - 1 makes the last frame land on `to`: five frames give t = 0, 0.25,
        // 0.5, 0.75, 1.
        const float t = s.frames > 1 ? static_cast<float>(frame_) / static_cast<float>(s.frames - 1) : 0.f;
        input.setPointer(true, s.from + (s.to - s.from) * t);
    } else {
        input.setPointer(false, input.pointerPosition());
    }
    ++frame_;
}

}  // namespace bd
