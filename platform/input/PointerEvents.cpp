#include "platform/input/PointerEvents.h"

namespace bd {

void PointerEvents::press(Source source, std::int64_t finger, Vec2 position) {
    if (owner_ != Source::None || source == Source::None) return;  // the first pointer keeps the gesture
    owner_ = source;
    ownerFinger_ = finger;
    held_ = true;
    pressedSinceFrame_ = true;
    releasePending_ = false;
    position_ = position;
    pressPosition_ = position;
}

void PointerEvents::move(Source source, std::int64_t finger, Vec2 position) {
    if (!owns(source, finger)) return;
    position_ = position;
}

void PointerEvents::release(Source source, std::int64_t finger, Vec2 position) {
    if (!owns(source, finger)) return;
    owner_ = Source::None;
    position_ = position;
    // The frame still sees the press, or the movement since the last frame; the release follows
    // in the next frame.
    if (pressedSinceFrame_ || position_ != appliedPosition_)
        releasePending_ = true;
    else
        held_ = false;
}

void PointerEvents::releaseAll() {
    if (held_ && !pressedSinceFrame_ && position_ == appliedPosition_) held_ = false;
    if (held_) releasePending_ = true;
    owner_ = Source::None;
}

void PointerEvents::apply(Input& input) {
    input.setPointer(held_, position_, pressedSinceFrame_ ? pressPosition_ : position_);
    if (held_) appliedPosition_ = position_;
    if (releasePending_) {
        held_ = false;
        releasePending_ = false;
    }
    pressedSinceFrame_ = false;
}

}  // namespace bd
