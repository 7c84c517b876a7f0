// The play scene's answers to keys and typed text, and the keyboard drag: what the window mode
// wires to its hooks, shared with a replay, which hands the same recorded keys to the same code.
#pragma once

#include <string_view>

#include "platform/input/Input.h"

namespace bd {
class Engine;
class UiSystem;
}  // namespace bd
class DevPanelSwitch;

struct PlayKeys {
    bd::UiSystem* ui = nullptr;
    DevPanelSwitch* panelSwitch = nullptr;  // F1 (may be null: no tuning panel)
    bool* debugLines = nullptr;             // F2 (may be null)

    // A key went down or up: F1 the tuning panel, F2 the debug lines, Enter finishes typing in a
    // field, Space and Enter otherwise press the screen's main control, Esc steps back.
    void key(bd::Key key, bool down) const;
    // Typing and backspaces go to the focused input field (the tuning panel's).
    void text(std::string_view utf8) const;
    void backspace() const;
};

// Left/Right (A/D) drag the bars like a finger while no real pointer is down: a virtual finger
// that goes down at the middle of a screen of `width` × `height` pixels, 30 % from its bottom,
// moved after the input step of every frame (the engine's after-input hook).
void InstallKeyboardDrag(bd::Engine& engine, int width, int height);
