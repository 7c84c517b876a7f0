// Opens and closes the developer tuning panel over the running game, without pausing it: the
// window's F1 key calls Toggle(), and on a touch screen three fingers down at once do the same
// (the panel turns over when the third finger lands, once per such touch). Closing the panel
// takes the keyboard focus from its field, which ends that field's edit as losing focus does.
#pragma once

#include "platform/scene/Behaviour.h"

namespace bd {
class SceneObject;
class UiSystem;
}  // namespace bd

class DevPanelSwitch : public bd::Behaviour {
  public:
    bd::SceneObject* panel = nullptr;  // scene: the panel's root, inactive while closed
    bd::UiSystem* ui = nullptr;        // the UI whose focus the panel's fields take

    bool IsOpen() const;
    void Toggle();

    // Watches the number of touches for the three-finger tap.
    void update() override;

  private:
    bool b_ThreeFingersDown = false;
};
