/*
 * Holds a body's settings and motion and passes them to a physics world while one has it
 * registered. Velocity lives in one of two places: in the Bullet body when both world_ and state_
 * are set, otherwise in the component's own fields, and the accessors choose between them. Setters
 * store their value first and then notify the world through changed(), which does nothing for an
 * unregistered body. presentedWorld() works only from the placements around the last step and
 * feeds nothing back.
 */
#include "platform/physics/RigidBody.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/physics/BulletState.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/SceneObject.h"

namespace bd {

namespace {
// Gives 0 for a locked axis and 1 for a free one, so a component-wise product drops locked motion:
// with y locked, (3, 4, 0) becomes (3, 0, 0).
Vec3 lockMask(const AxisLocks& locks) {
    return {locks.x ? 0.f : 1.f, locks.y ? 0.f : 1.f, locks.z ? 0.f : 1.f};
}
// NaN and both infinities give 0, so positive infinity does not end up at 1 as 1.5 does.
float clampUnit(float v) {
    return std::isfinite(v) ? (v < 0.f ? 0.f : (v > 1.f ? 1.f : v)) : 0.f;
}
}  // namespace

// Defined here because deleting needs the complete BodyState, which the header only forward
// declares.
void detail::BodyStateDeleter::operator()(BodyState* s) const {
    delete s;
}

// Velocities are read through the accessors, so copying a simulated body takes its current Bullet
// velocity rather than the stored field. The world pointer, state, step placements and pending
// acceleration keep their defaults.
RigidBody::RigidBody(const RigidBody& other)
    : Component(other),
      mass_(other.mass_),
      kinematic_(other.kinematic_),
      useGravity_(other.useGravity_),
      ccd_(other.ccd_),
      restitution_(other.restitution_),
      friction_(other.friction_),
      linearDamping_(other.linearDamping_),
      angularDamping_(other.angularDamping_),
      positionLock_(other.positionLock_),
      rotationLock_(other.rotationLock_),
      velocity_(other.velocity()),
      angularVelocity_(other.angularVelocity()) {}

// Deregistering in the destructor body matters: state_ is still alive here and is destroyed only
// afterwards.
RigidBody::~RigidBody() {
    if (world_) world_->removeBody(*this);
}

void RigidBody::onEnable() {
    if (PhysicsWorld* w = services().physics) w->addBody(*this);
}

void RigidBody::onDisable() {
    // Uses the remembered world, not the current service, so the body leaves the world that
    // registered it.
    if (world_) world_->removeBody(*this);
}

void RigidBody::changed(bool structural) {
    if (world_) world_->bodyChanged(*this, structural);
}

void RigidBody::setMass(float mass) {
    // The negated comparison also catches NaN; infinity passes it and needs the second test.
    // Keeping mass_ finite and positive is what lets addImpulse divide by it.
    if (!(mass > 0.f) || !std::isfinite(mass)) {
        Log::warning("RigidBody: mass must be above 0; using 1");
        mass = 1.f;
    }
    if (mass == mass_) return;
    mass_ = mass;
    changed(true);
}

void RigidBody::setKinematic(bool kinematic) {
    if (kinematic == kinematic_) return;
    kinematic_ = kinematic;
    changed(true);
}

void RigidBody::setUseGravity(bool use) {
    if (use == useGravity_) return;
    useGravity_ = use;
    changed(false);
}

void RigidBody::setContinuousCollision(bool on) {
    if (on == ccd_) return;
    ccd_ = on;
    changed(false);
}

void RigidBody::setRestitution(float r) {
    restitution_ = clampUnit(r);
    changed(false);
}

void RigidBody::setFriction(float f) {
    // Unlike restitution, friction has no upper limit; negative and non-finite values become 0.
    friction_ = std::isfinite(f) && f > 0.f ? f : 0.f;
    changed(false);
}

void RigidBody::setDamping(float linear, float angular) {
    linearDamping_ = clampUnit(linear);
    angularDamping_ = clampUnit(angular);
    changed(false);
}

void RigidBody::setPositionLock(const AxisLocks& locks) {
    positionLock_ = locks;
    velocity_ *= lockMask(locks);
    changed(false);
}

void RigidBody::setRotationLock(const AxisLocks& locks) {
    rotationLock_ = locks;
    angularVelocity_ *= lockMask(locks);
    changed(false);
}

void RigidBody::addAcceleration(const Vec3& acceleration) {
    // Calls add up: two calls with (0, 1, 0) leave (0, 2, 0) pending.
    pendingAcceleration_ += acceleration;
}

void RigidBody::addImpulse(const Vec3& impulse) {
    if (kinematic_) return;
    // Computed here rather than by Bullet so that it holds even before the body's first step.
    setVelocity(velocity() + impulse / mass_);
}

Vec3 RigidBody::velocity() const {
    if (world_ && state_) return detail::fromBt(state_->body.getLinearVelocity());
    return velocity_;
}

void RigidBody::setVelocity(const Vec3& velocity) {
    // Masked before the choice of destination, so neither the Bullet body nor the stored field
    // receives speed on a locked axis.
    const Vec3 v = velocity * lockMask(positionLock_);
    if (world_ && state_)
        state_->body.setLinearVelocity(detail::toBt(v));
    else
        velocity_ = v;
}

Vec3 RigidBody::angularVelocity() const {
    if (world_ && state_) return detail::fromBt(state_->body.getAngularVelocity());
    return angularVelocity_;
}

void RigidBody::setAngularVelocity(const Vec3& velocity) {
    const Vec3 v = velocity * lockMask(rotationLock_);
    if (world_ && state_)
        state_->body.setAngularVelocity(detail::toBt(v));
    else
        angularVelocity_ = v;
}

}  // namespace bd

namespace bd {

Mat4 RigidBody::presentedWorld() const {
    const Mat4 now = object().localToWorld();
    if (!world_ || !state_ || kinematic_ || !stepped_ || !state_->inWorld) return now;
    // An exact comparison: any difference from the matrix last synced means the object was moved
    // since, and interpolating would draw it away from where it was put.
    if (now != state_->syncedWorld) return now;  // placed by code since the step: shown where put
    const float f = world_->presentationFraction();
    if (f >= 1.f) return now;
    const Vec3 pos = glm::mix(stepFromPos_, stepToPos_, f);
    const Quat rot = glm::slerp(stepFromRot_, stepToRot_, f);
    // The object's own scale and shear stay: swap only its placement.
    const Mat4 placedNow = glm::translate(Mat4(1.f), stepToPos_) * glm::mat4_cast(stepToRot_);
    const Mat4 placedThen = glm::translate(Mat4(1.f), pos) * glm::mat4_cast(rot);
    // Undoing the step's final placement leaves just the scale and shear, which the interpolated
    // placement then carries. Moving from x = 2 to x = 4 at fraction 0.5 draws the object at x =
    // 3, with its scale unchanged.
    return placedThen * glm::inverse(placedNow) * now;
}

}  // namespace bd
