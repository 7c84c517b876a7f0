// A physics body: makes its scene object move under the simulation. The colliders on its object
// and on its descendants (down to the next body) are its shape; their sizes and places relative to
// the body are read when the body is built, that is when it or one of its colliders is switched on
// or off or changed (a later move of a child collider relative to the body is not followed). A
// body made of one collider is simulated about that collider's centre. It has a mass, a kinematic
// switch (moved only by code), a built-in gravity switch, and takes accelerations, impulses and
// velocities. After every physics step its object's world position and rotation follow the
// simulated body; placing the object by code teleports the body and keeps its velocity (set the
// velocity too for a full reset). Switched off, a body leaves the simulation and keeps its
// velocity for when it returns; its colliders meanwhile count as static ones.
#pragma once

#include <memory>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

class PhysicsWorld;

namespace detail {
struct BodyState;
struct BodyStateDeleter {
    void operator()(BodyState* s) const;
};
}  // namespace detail

// Axes on which a body may not move (position) or turn (rotation).
struct AxisLocks {
    bool x = false;
    bool y = false;
    bool z = false;
    bool any() const { return x || y || z; }
    static AxisLocks all() { return {true, true, true}; }
};

class RigidBody : public Component {
  public:
    RigidBody() = default;
    // A copy takes the settings and the velocity, not the simulation state.
    RigidBody(const RigidBody& other);
    ~RigidBody() override;

    // --- settings; all may change at run time ---
    float mass() const { return mass_; }
    // Mass in mass units; values not above 0 fall back to 1 with a warning.
    void setMass(float mass);
    // Kinematic: not moved by the simulation (only by code), pushes dynamic bodies, no gravity.
    bool isKinematic() const { return kinematic_; }
    void setKinematic(bool kinematic);
    // The world's gravity pulls this body when on (the default).
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool use);
    // Sweeps the body between steps so a fast small body cannot tunnel through thin shapes.
    // Works for a body made of one collider; the sweep radius follows that collider's size.
    bool continuousCollision() const { return ccd_; }
    void setContinuousCollision(bool on);
    // Bounciness 0..1, combined with the touched collider's (colliders without a body count as 1).
    float restitution() const { return restitution_; }
    void setRestitution(float r);
    // Surface friction, combined the same way.
    float friction() const { return friction_; }
    void setFriction(float f);
    // Fraction of velocity lost per second, 0..1.
    float linearDamping() const { return linearDamping_; }
    float angularDamping() const { return angularDamping_; }
    void setDamping(float linear, float angular);
    // Locked axes: no motion along (position) or about (rotation) them; velocities on locked axes
    // are dropped.
    const AxisLocks& positionLock() const { return positionLock_; }
    void setPositionLock(const AxisLocks& locks);
    const AxisLocks& rotationLock() const { return rotationLock_; }
    void setRotationLock(const AxisLocks& locks);

    // --- motion ---
    // Adds an acceleration (independent of mass) for the next physics step, applied on each of its
    // substeps; call it every step (from a fixedUpdate) for a lasting pull. No effect on kinematic
    // bodies.
    void addAcceleration(const Vec3& acceleration);
    // An instant change of velocity by impulse / mass. No effect on kinematic bodies.
    void addImpulse(const Vec3& impulse);
    Vec3 velocity() const;
    void setVelocity(const Vec3& velocity);
    // Radians per second about each world axis.
    Vec3 angularVelocity() const;
    void setAngularVelocity(const Vec3& velocity);

    // Registered with a physics world (enabled, active, and a world was installed).
    bool simulated() const { return world_ != nullptr; }

    // Where to draw the body's object this frame: for a simulated dynamic body, its placement
    // interpolated between its last two physics states by the world's presentation fraction (so
    // it moves smoothly at any display rate, one physics step behind); otherwise, or once code has
    // placed the object since the last step, its world matrix as it is. Drawing only: the
    // simulation never reads it.
    Mat4 presentedWorld() const;

    void onEnable() override;
    void onDisable() override;

  private:
    friend class PhysicsWorld;
    void changed(bool structural);

    float mass_ = 1.f;
    bool kinematic_ = false;
    bool useGravity_ = true;
    bool ccd_ = false;
    float restitution_ = 0.f;
    float friction_ = 0.5f;
    float linearDamping_ = 0.f;
    float angularDamping_ = 0.05f;
    AxisLocks positionLock_;
    AxisLocks rotationLock_;
    Vec3 velocity_{0.f};         // kept here while not simulated
    Vec3 angularVelocity_{0.f};  // likewise
    Vec3 pendingAcceleration_{0.f};
    // Placement before and after the last physics step (for drawing in between).
    Vec3 stepFromPos_{0.f}, stepToPos_{0.f};
    Quat stepFromRot_{1.f, 0.f, 0.f, 0.f}, stepToRot_{1.f, 0.f, 0.f, 0.f};
    bool stepped_ = false;
    PhysicsWorld* world_ = nullptr;
    std::unique_ptr<detail::BodyState, detail::BodyStateDeleter> state_;
};

}  // namespace bd
