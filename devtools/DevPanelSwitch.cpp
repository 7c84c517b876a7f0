/*
 * Flips a panel's active flag, which is the only record of open or closed, either on a direct call
 * or when the touch count reaches the threshold.
 */
#include "devtools/DevPanelSwitch.h"

#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/InputField.h"
#include "platform/ui/UiSystem.h"

namespace {

constexpr int kFingersToToggle = 3;

}  // namespace

bool DevPanelSwitch::IsOpen() const {
    return panel && panel->activeSelf();
}

void DevPanelSwitch::Toggle() {
    if (!panel) {
        bd::Log::warning("DevPanelSwitch: no panel to open");
        return;
    }
    const bool open = !panel->activeSelf();
    // Focus held by a field outside this panel is left alone.
    if (!open && ui) {
        bd::InputField* field = ui->focusedField();
        if (field && field->attached() && field->object().isChildOf(*panel)) ui->focus(nullptr);
    }
    panel->setActive(open);
}

void DevPanelSwitch::update() {
    const bool down = bd::required(services().input).touchCount() >= kFingersToToggle;
    if (down && !b_ThreeFingersDown) Toggle();
    // Stored on each update: counts of 2, 3, 4, 3 toggle once, and the count must drop below three
    // to re-arm.
    b_ThreeFingersDown = down;
}
