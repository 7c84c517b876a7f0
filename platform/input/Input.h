// Input state of one frame: the primary pointer (first touch or left mouse button, screen pixels
// with the origin bottom-left and y up), the named axes "Mouse X" and "Horizontal", and keys.
// A source (SDL events in the window, a script or the autopilot headless) fills it before each
// frame; the game only reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/Math.h"

namespace bd {

// The screen the game's drag tuning is made for: the default window, in pixels. Drags are read in
// its pixels ("reference pixels"), fitted to the real screen as a whole (the smaller of the two
// ratios, as the UI fits its reference area), so a finger motion across the same share of any
// screen, at any pixel density, reads the same.
inline constexpr Vec2 kReferenceScreen{540.f, 960.f};

enum class Key : std::uint8_t { Left, Right, Up, Down, Space, Enter, Escape, F1, A, D, F2, Count };

class Input {
  public:
    // --- reading (game side) ---
    // The pointer went down in this frame.
    bool pointerDown() const { return held_ && !wasHeld_; }
    // The pointer is held in this frame (including the frame in which it went down).
    bool pointerHeld() const { return held_; }
    // The pointer was released in this frame.
    bool pointerUp() const { return !held_ && wasHeld_; }
    Vec2 pointerPosition() const { return position_; }
    // Pointer movement since the previous frame (zero in the frame it went down).
    Vec2 pointerDelta() const { return delta_; }
    // Where the press that went down in this frame began: the source may have seen it move
    // within the frame (then it differs from pointerPosition()). The pointer position otherwise.
    Vec2 pointerPressPosition() const { return pressPosition_; }

    // The screen in pixels (the engine sets it; the reference screen until then), and reference
    // pixels per screen pixel (see kReferenceScreen).
    Vec2 screenSize() const { return screenSize_; }
    float referenceUnitsPerPixel() const;

    // "Mouse X": horizontal pointer movement this frame (pixels × 0.1); "Horizontal": −1..1 from
    // the left/right (A/D) keys or an injected value. Unknown names read 0.
    float axis(std::string_view name) const;

    bool keyHeld(Key k) const { return keys_[index(k)]; }
    bool keyPressed(Key k) const { return keys_[index(k)] && !prevKeys_[index(k)]; }

    // Number of touches currently on the screen (for gestures such as a three-finger tap).
    int touchCount() const { return touchCount_; }

    // --- writing (source side) ---
    // Rolls this frame's state into "previous"; call once at the start of every frame before
    // the source sets the new state.
    void beginFrame();
    void setPointer(bool held, Vec2 position);
    // As setPointer, for a press that began at `pressPosition` within this frame.
    void setPointer(bool held, Vec2 position, Vec2 pressPosition);
    // A size that is not positive is ignored.
    void setScreenSize(Vec2 pixels) {
        if (pixels.x > 0.f && pixels.y > 0.f) screenSize_ = pixels;
    }
    // Sets this frame's pointer exactly as a recording of a frame saw it (a replay does this in
    // place of a source): held, position, movement and press position, with no rule applied.
    void restorePointer(bool held, Vec2 position, Vec2 delta, Vec2 pressPosition) {
        held_ = held;
        position_ = position;
        delta_ = delta;
        pressPosition_ = pressPosition;
    }
    void setKey(Key k, bool held) { keys_[index(k)] = held; }
    void setHorizontalOverride(float value, bool active) {
        horizontalOverride_ = value;
        horizontalOverridden_ = active;
    }
    void setTouchCount(int n) { touchCount_ = n; }
    void reset() {
        const Vec2 screen = screenSize_;
        *this = Input();
        screenSize_ = screen;
    }

  private:
    static constexpr std::size_t index(Key k) { return static_cast<std::size_t>(k); }
    bool held_ = false;
    bool wasHeld_ = false;
    Vec2 position_{0.f};
    Vec2 previousPosition_{0.f};
    Vec2 delta_{0.f};
    Vec2 pressPosition_{0.f};
    Vec2 screenSize_ = kReferenceScreen;
    bool keys_[static_cast<std::size_t>(Key::Count)] = {};
    bool prevKeys_[static_cast<std::size_t>(Key::Count)] = {};
    float horizontalOverride_ = 0.f;
    bool horizontalOverridden_ = false;
    int touchCount_ = 0;
};

}  // namespace bd
