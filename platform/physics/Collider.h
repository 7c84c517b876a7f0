// Base of the collision shapes. A collider belongs to the nearest switched-on RigidBody on its
// object or an ancestor (it is part of that body's shape); without one it is a static collider
// that stays where its object is and follows the object when code moves it (checked before every
// physics step). The owner is found when the collider or a body above it is switched on or off;
// moving the collider's object under another parent does not change it. A trigger collider
// reports the colliders that enter it and blocks nothing. The component's enabled switch is the
// collider's on/off switch: switched off it neither collides nor triggers. Shapes take the scale
// of their object's world matrix along the object's own axes.
#pragma once

#include <memory>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

class PhysicsWorld;
class RigidBody;

namespace detail {
struct ColliderState;
struct ColliderStateDeleter {
    void operator()(ColliderState* s) const;
};
}  // namespace detail

class Collider : public Component {
  public:
    enum class Kind { Box, Sphere };

    ~Collider() override;

    Kind kind() const { return kind_; }
    bool isTrigger() const { return trigger_; }
    void setTrigger(bool trigger);
    // Centre of the shape in the object's local units.
    const Vec3& center() const { return center_; }
    void setCenter(const Vec3& center);
    // The body this collider is part of; null for a static collider or when not registered.
    RigidBody* attachedBody() const;
    // Registered with a physics world (enabled, active, and a world was installed).
    bool simulated() const { return world_ != nullptr; }

    void onEnable() override;
    void onDisable() override;

  protected:
    explicit Collider(Kind kind) : kind_(kind) {}
    // A copy takes the settings, not the simulation state.
    Collider(const Collider& other);
    // Subclasses call this when their size changes.
    void shapeChanged();

  private:
    friend class PhysicsWorld;

    Kind kind_;
    bool trigger_ = false;
    Vec3 center_{0.f};
    PhysicsWorld* world_ = nullptr;
    std::unique_ptr<detail::ColliderState, detail::ColliderStateDeleter> state_;
};

}  // namespace bd
