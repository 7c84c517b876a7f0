/*
 * Passes a collider's switching on and off and its changed settings to the PhysicsWorld it is
 * registered with; while world_ is null the setters only store the value, and the world reads it
 * after registration.
 */
#include "platform/physics/Collider.h"

#include "platform/core/Services.h"
#include "platform/physics/BulletState.h"
#include "platform/physics/PhysicsWorld.h"

namespace bd {

void detail::ColliderStateDeleter::operator()(ColliderState* s) const {
    delete s;
}

// world_ and state_ stay null, so the copy is unregistered until its own onEnable.
Collider::Collider(const Collider& other)
    : Component(other), kind_(other.kind_), trigger_(other.trigger_), center_(other.center_) {}

// The world's lists hold plain pointers to this collider.
Collider::~Collider() {
    if (world_) world_->removeCollider(*this);
}

void Collider::onEnable() {
    if (PhysicsWorld* w = services().physics) w->addCollider(*this);
}

void Collider::onDisable() {
    if (world_) world_->removeCollider(*this);
}

void Collider::setTrigger(bool trigger) {
    if (trigger == trigger_) return;
    trigger_ = trigger;
    if (world_) world_->colliderChanged(*this);
}

void Collider::setCenter(const Vec3& center) {
    center_ = center;
    if (world_) world_->colliderMoved(*this);
}

void Collider::shapeChanged() {
    if (world_) world_->colliderChanged(*this);
}

RigidBody* Collider::attachedBody() const {
    return world_ && state_ ? state_->owner : nullptr;
}

}  // namespace bd
