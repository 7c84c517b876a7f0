#include "session/VQ_Ball.h"

#include "levels/VQ_BarController.h"
#include "platform/core/Services.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/AnimationController.h"
#include "platform/tween/TweenManager.h"
#include "session/VQ_Blocks.h"
#include "session/VQ_GameplayManager.h"
#include "ui/VQ_AudioManager.h"

void VQ_Ball::awake() {
    rgd_This = object().get<bd::RigidBody>();
}

void VQ_Ball::onEnable() {
    if (!rgd_This) return;
    rgd_This->setKinematic(false);
    rgd_This->setUseGravity(false);
    // A run starts (or resumes) from rest where the ball was placed, whatever it did before.
    rgd_This->setVelocity(bd::Vec3(0.f));
    rgd_This->setAngularVelocity(bd::Vec3(0.f));
}

void VQ_Ball::onDisable() {
    if (!rgd_This) return;
    // A stopped run holds the ball where it stopped: it neither drifts off screen nor into a bar
    // while a menu is up, and the bounce of the contact that stopped the run moves it no more.
    rgd_This->setVelocity(bd::Vec3(0.f));
    rgd_This->setAngularVelocity(bd::Vec3(0.f));
    rgd_This->setKinematic(true);
}

void VQ_Ball::fixedUpdate() {
    if (rgd_This) rgd_This->addAcceleration(bd::Vec3(0.f, -9.8f * f_GravScale, 0.f));
}

void VQ_Ball::PVO_Dead() {
    if (anim_This) anim_This->setBool("dead", true);
}

void VQ_Ball::PVO_Alive() {
    if (anim_This) anim_This->setBool("dead", false);
}

void VQ_Ball::cc() {
    b_CanCollide = true;
}

void VQ_Ball::VO_Force() {
    if (rgd_This) rgd_This->addImpulse(bd::Vec3(0.f, f_Speed, 0.f));
    b_CanCollide = true;
}

void VQ_Ball::onCollisionEnter(bd::SceneObject& other) {
    if (!b_CanCollide) return;
    const bool red = other.get<VQ_RedBlock>() != nullptr;
    if (!red)
        if (auto* anim = other.get<bd::AnimationController>()) anim->setTrigger("init");
    if (VQ_GameplayManager* gm = VQ_GameplayManager::instance)
        gm->PVO_ApplyContactRules(red, other.getInParent<VQ_BarController>());
    if (b_Rotated) {
        bd::TweenManager& tweens = *services().tweens;
        tweens.killById("rot");
        if (t_ToRotate) tweens.rotate(*t_ToRotate, bd::Vec3(0.f), 0.2f).id("rot2");
        b_Rotated = false;
    }
    if (rgd_This) rgd_This->addImpulse(bd::Vec3(0.f, f_Speed, 0.f));
    if (VQ_AudioManager::instance) VQ_AudioManager::instance->PlayHitSound();
    b_CanCollide = false;
    invoke(0.1f, [this] { cc(); });
}
