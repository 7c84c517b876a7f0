// The player's character: a sphere with a physics body that falls under a gravity of its own and
// bounces off every bar it touches with a fixed upward impulse. It reacts to contacts (block
// animation, the contact rules, bounce, hit sound, a short contact lock-out) and shows "dead".
#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"

namespace bd {
class AnimationController;
class RigidBody;
}  // namespace bd

class VQ_Ball : public bd::Behaviour {
  public:
    bd::SceneObject* t_ToRotate = nullptr;         // the visual part turned over while passing bars
    bd::AnimationController* anim_This = nullptr;  // has the bool "dead"
    float f_Speed = 0.f;                           // upward impulse at each contact
    float f_GravScale = 1.f;                       // gravity is 9.8 × this, downward
    bool b_Rotated = false;

    void PVO_Dead();
    void PVO_Alive();
    // Contacts count again (0.1 s after a handled contact).
    void cc();
    // The bounce impulse without a contact.
    void VO_Force();

    bool CanCollide() const { return b_CanCollide; }

    void awake() override;
    // Enabled: driven by the physics, from rest. Disabled: held still where it is.
    void onEnable() override;
    void onDisable() override;
    void fixedUpdate() override;
    void onCollisionEnter(bd::SceneObject& other) override;

  private:
    bd::RigidBody* rgd_This = nullptr;
    bool b_CanCollide = true;
};
