// Turns SDL's input events into the engine's input state. The pointer's events go through
// PointerEvents (the primary pointer is the left mouse button or the first finger, so a touch
// that SDL also reports as a mouse, or a mouse that SDL_HINT_MOUSE_TOUCH_EVENTS also reports as a
// finger, never becomes a second pointer). Positions are drawable pixels, origin bottom-left, y up.
//
// Events arrive between frames; apply() hands the state to Input at the start of a frame. A
// key pressed and released before one frame still shows as held for that frame and released in
// the next, as PointerEvents does for a quick tap. Key presses, typed text and backspaces are
// also queued for the window's hooks (fixed-size queues, no allocation).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/input/Input.h"
#include "platform/input/PointerEvents.h"

union SDL_Event;

namespace bd {

class SdlEventInput {
  public:
    struct KeyEvent {
        Key key;
        bool down;
    };
    static constexpr std::size_t kQueueSize = 64;
    static constexpr std::size_t kTextSize = 32;  // bytes of one text event (SDL's own limit)

    // Window size in SDL's coordinates (what mouse events use) and in drawable pixels.
    void setSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight);

    // One SDL event; true when it was input (pointer, touch, key or text).
    bool handle(const SDL_Event& event);
    // Writes this frame's state into Input (call after Input::beginFrame()).
    void apply(Input& input);
    // Lets go of the pointer and every key (the window lost focus: their releases would never come).
    void releaseAll();

    // The queued key changes and texts since the last drain, oldest first.
    template <typename Fn>
    void drainKeys(Fn&& fn);
    template <typename Fn>
    void drainText(Fn&& fn);
    // Backspaces typed since the last call.
    int takeBackspaces();

    bool pointerHeld() const { return pointer_.held(); }
    Vec2 pointerPosition() const { return pointer_.position(); }
    int touchCount() const { return fingerCount_; }

    static std::optional<Key> keyOf(std::int32_t sdlKeycode);

  private:
    using Source = PointerEvents::Source;
    void keyChange(Key key, bool down, bool repeat);
    Vec2 fromWindow(float x, float y) const;
    Vec2 fromNormalized(float x, float y) const;
    void addFinger(std::int64_t id);
    void removeFinger(std::int64_t id);

    int windowW_ = 540, windowH_ = 960, drawableW_ = 540, drawableH_ = 960;

    PointerEvents pointer_;

    static constexpr std::size_t kMaxFingers = 16;
    std::int64_t fingers_[kMaxFingers] = {};
    int fingerCount_ = 0;

    static constexpr std::size_t kKeys = static_cast<std::size_t>(Key::Count);
    bool keys_[kKeys] = {};
    bool keyPressedSinceFrame_[kKeys] = {};
    bool keyReleasePending_[kKeys] = {};

    KeyEvent keyQueue_[kQueueSize] = {};
    std::size_t keyCount_ = 0;
    char textQueue_[kQueueSize / 4][kTextSize] = {};
    std::size_t textCount_ = 0;
    int backspaces_ = 0;
};

template <typename Fn>
void SdlEventInput::drainKeys(Fn&& fn) {
    for (std::size_t i = 0; i < keyCount_; ++i) fn(keyQueue_[i]);
    keyCount_ = 0;
}

template <typename Fn>
void SdlEventInput::drainText(Fn&& fn) {
    for (std::size_t i = 0; i < textCount_; ++i) fn(std::string_view(textQueue_[i]));
    textCount_ = 0;
}

}  // namespace bd
