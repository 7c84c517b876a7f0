// A breakable object: when the character (tagged "dravlin") touches it, the object is replaced by
// a copy of its broken-pieces template at the same world position, unrotated.
#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"

class degme : public bd::Behaviour {
  public:
    const bd::SceneObject* kirilmaObj = nullptr;  // scene: the broken-pieces template

    void onCollisionEnter(bd::SceneObject& other) override;
};
