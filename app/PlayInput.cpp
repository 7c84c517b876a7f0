/*
 * Passes keys and typed text on to the UI, the developer switches and the pause handling, and sets
 * up a pointer driven by the keyboard.
 */
#include "app/PlayInput.h"

#include <memory>

#include "app/PlayScene.h"
#include "devtools/DevPanelSwitch.h"
#include "platform/engine/Engine.h"
#include "platform/input/KeyboardPointer.h"
#include "platform/ui/UiSystem.h"

void PlayKeys::key(bd::Key key, bool down) const {
    // Acts on presses only, so a release does not toggle anything back.
    if (!down) return;
    if (key == bd::Key::F1 && panelSwitch) panelSwitch->Toggle();
    if (key == bd::Key::F2 && debugLines) *debugLines = !*debugLines;
    if ((key == bd::Key::Enter || key == bd::Key::Space) && ui) {
        // Enter finishes typing in a field; otherwise both keys press the screen's main control.
        if (ui->focusedField()) {
            if (key == bd::Key::Enter) ui->submit();
        } else {
            ui->pressFocused();
        }
    }
    if (key == bd::Key::Escape) PressEscape();
}

void PlayKeys::text(std::string_view utf8) const {
    if (ui) ui->typeText(utf8);
}

void PlayKeys::backspace() const {
    if (ui) ui->backspace();
}

void InstallKeyboardDrag(bd::Engine& engine, int width, int height) {
    auto keys = std::make_shared<bd::KeyboardPointer>();
    // For a 540 x 960 screen the anchor is (270, 288).
    keys->setAnchor(bd::Vec2(static_cast<float>(width) * 0.5f, static_cast<float>(height) * 0.3f));
    bd::Input* input = &engine.input();
    const bd::GameClock* clock = &engine.clock();
    // The hook's copy of the shared pointer keeps the KeyboardPointer alive after this function
    // returns; input and clock are the engine's own.
    engine.setAfterInputHook([keys, input, clock] { keys->apply(*input, clock->unscaledDeltaTime()); });
}
