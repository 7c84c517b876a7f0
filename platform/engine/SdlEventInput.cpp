/*
 * Folds the SDL events that arrive between two frames into held state and small queues. handle()
 * sorts each event: mouse and touch go to the pointer, mapped keys update both the key flags and
 * the key queue, and text and backspaces are only queued. apply() then copies the held state out
 * and settles the releases that were put off. keyChange(), releaseAll() and apply() share three
 * flags per key, so a change to one must fit the other two.
 */
#include "platform/engine/SdlEventInput.h"

#include <SDL.h>

#include <cstring>

namespace bd {

void SdlEventInput::setSizes(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight) {
    // Each pair is replaced only when both of its values are positive, so fromWindow() never
    // divides by zero.
    if (windowWidth > 0 && windowHeight > 0) windowW_ = windowWidth, windowH_ = windowHeight;
    if (drawableWidth > 0 && drawableHeight > 0) drawableW_ = drawableWidth, drawableH_ = drawableHeight;
}

// Scales window units to drawable pixels and flips y. In a 540 x 960 window with a 1080 x 1920
// drawable, a click at (100, 200) becomes (200, 1520).
Vec2 SdlEventInput::fromWindow(float x, float y) const {
    const float sx = static_cast<float>(drawableW_) / static_cast<float>(windowW_);
    const float sy = static_cast<float>(drawableH_) / static_cast<float>(windowH_);
    return {x * sx, static_cast<float>(drawableH_) - y * sy};
}

// SDL gives touches as fractions of the window, so only the drawable size matters: (0.25, 0.25) on
// 1080 x 1920 becomes (270, 1440).
Vec2 SdlEventInput::fromNormalized(float x, float y) const {
    return {x * static_cast<float>(drawableW_), (1.f - y) * static_cast<float>(drawableH_)};
}

std::optional<Key> SdlEventInput::keyOf(std::int32_t code) {
    switch (code) {
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_a:
            return Key::A;
        case SDLK_d:
            return Key::D;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:  // a phone's back button
            return Key::Escape;
        case SDLK_F1:
            return Key::F1;
        case SDLK_F2:
            return Key::F2;
        default:
            return std::nullopt;
    }
}

// A repeated id is not counted twice, and fingers beyond kMaxFingers are left out of the touch
// count.
void SdlEventInput::addFinger(std::int64_t id) {
    for (int i = 0; i < fingerCount_; ++i)
        if (fingers_[i] == id) return;
    if (fingerCount_ < static_cast<int>(kMaxFingers)) fingers_[fingerCount_++] = id;
}

void SdlEventInput::removeFinger(std::int64_t id) {
    for (int i = 0; i < fingerCount_; ++i) {
        if (fingers_[i] == id) {
            // The last id fills the gap, so the list stays dense but not in order of touch.
            fingers_[i] = fingers_[--fingerCount_];
            return;
        }
    }
}

// A press and release between two frames go like this: the press sets the held and pressed flags,
// and the release sees the pressed flag and only marks itself pending. The next apply() reports
// the key held and then clears it, and the one after reports it up.
void SdlEventInput::keyChange(Key key, bool down, bool repeat) {
    const auto k = static_cast<std::size_t>(key);
    if (down) {
        if (!repeat && !keys_[k]) keyPressedSinceFrame_[k] = true;
        keys_[k] = true;
        // A new press cancels a pending release, so the key stays held past the next frame.
        keyReleasePending_[k] = false;
    } else if (keys_[k]) {
        if (keyPressedSinceFrame_[k])
            keyReleasePending_[k] = true;
        else
            keys_[k] = false;
    }
    // Auto-repeats are not queued. When the queue is full, further changes are lost to the hooks,
    // but the held state above is still right.
    if (!repeat && keyCount_ < kQueueSize) keyQueue_[keyCount_++] = KeyEvent{key, down};
}

// Returns true even for input that it ignores, such as the right mouse button or an unmapped key,
// so the caller looks no further.
bool SdlEventInput::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Touches that SDL also reports as mouse clicks come through the finger events.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return true;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                pointer_.press(Source::Mouse, 0,
                               fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            else
                pointer_.release(Source::Mouse, 0,
                                 fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            return true;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return true;
            pointer_.move(Source::Mouse, 0,
                          fromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            return true;
        case SDL_FINGERDOWN:
            addFinger(e.tfinger.fingerId);
            pointer_.press(Source::Finger, e.tfinger.fingerId, fromNormalized(e.tfinger.x, e.tfinger.y));
            return true;
        case SDL_FINGERMOTION:
            pointer_.move(Source::Finger, e.tfinger.fingerId, fromNormalized(e.tfinger.x, e.tfinger.y));
            return true;
        case SDL_FINGERUP:
            removeFinger(e.tfinger.fingerId);
            pointer_.release(Source::Finger, e.tfinger.fingerId, fromNormalized(e.tfinger.x, e.tfinger.y));
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Repeats count too, so holding the key down keeps deleting.
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE) {
                ++backspaces_;
                return true;
            }
            if (const std::optional<Key> key = keyOf(e.key.keysym.sym))
                keyChange(*key, e.type == SDL_KEYDOWN, e.key.repeat != 0);
            return true;
        }
        case SDL_TEXTINPUT:
            if (textCount_ < kQueueSize / 4) {
                // Leaves room for the terminator, which drainText() needs to find the end of the
                // text.
                const std::size_t n = ::strnlen(e.text.text, kTextSize - 1);
                std::memcpy(textQueue_[textCount_], e.text.text, n);
                textQueue_[textCount_][n] = '\0';
                ++textCount_;
            }
            return true;
        default:
            return false;
    }
}

void SdlEventInput::apply(Input& input) {
    pointer_.apply(input);
    for (std::size_t k = 0; k < kKeys; ++k) {
        input.setKey(static_cast<Key>(k), keys_[k]);
        // Cleared only after setKey() has reported the key as held, which gives a quick tap its
        // one frame.
        if (keyReleasePending_[k]) keys_[k] = false;
        keyReleasePending_[k] = false;
        keyPressedSinceFrame_[k] = false;
    }
    input.setTouchCount(fingerCount_);
}

// Adds nothing to the key queue, so key hooks hear no release from here. A key pressed since the
// last frame still gets its one held frame.
void SdlEventInput::releaseAll() {
    pointer_.releaseAll();
    fingerCount_ = 0;
    for (std::size_t k = 0; k < kKeys; ++k) {
        if (!keys_[k]) continue;
        if (keyPressedSinceFrame_[k])
            keyReleasePending_[k] = true;
        else
            keys_[k] = false;
    }
}

int SdlEventInput::takeBackspaces() {
    const int n = backspaces_;
    backspaces_ = 0;
    return n;
}

}  // namespace bd
