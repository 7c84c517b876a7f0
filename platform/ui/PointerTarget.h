// A button or click area: receives the primary pointer's press and release from the pointer
// routing (UiSystem). onPointerDown runs when a press lands on it; onPointerUp runs on the
// release of that press wherever the pointer is then, followed by onClick when the release is
// still over it. With `focused` set, the keyboard can press it (UiSystem::pressFocused).
// The handlers are bound once when the scene is assembled.
#pragma once

#include <functional>

#include "platform/scene/Component.h"

namespace bd {

class PointerTarget : public Component {
  public:
    using Handler = std::function<void()>;
    Handler onPointerDown;
    Handler onPointerUp;
    Handler onClick;
    bool focused = false;

    PointerTarget() = default;
    // A copy starts released.
    PointerTarget(const PointerTarget& other)
        : Component(other),
          onPointerDown(other.onPointerDown),
          onPointerUp(other.onPointerUp),
          onClick(other.onClick),
          focused(other.focused) {}

    // Between a press that landed on it and the release of that press.
    bool pressed() const { return pressed_; }

  private:
    friend class UiSystem;
    bool pressed_ = false;
};

}  // namespace bd
