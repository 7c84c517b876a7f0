// Internal to platform/physics (included only by its .cpp files): the Bullet objects behind a
// RigidBody and a Collider, and the conversions between our math types and Bullet's.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/physics/Collider.h"
#include "platform/scene/SceneObject.h"

namespace bd {
class PhysicsWorld;
class RigidBody;
}  // namespace bd

namespace bd::detail {

inline btVector3 toBt(const Vec3& v) {
    return {v.x, v.y, v.z};
}
inline Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat fromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform makeTransform(const Quat& rotation, const Vec3& position) {
    return btTransform(toBt(glm::normalize(rotation)), toBt(position));
}

// Who a Bullet collision object stands for in contact and trigger events; kept in the object's
// user pointer. A body's own collision object has body set and no collider; a collider with a
// collision object of its own has collider set and, when it is part of a body, body set too.
struct Party {
    std::uint64_t serial = 0;  // registration order; orders events deterministically
    RigidBody* body = nullptr;
    Collider* collider = nullptr;
    bool trigger = false;
};

// A static collider listens to its object's moves, so that the world looks at it again only then.
struct ColliderState final : MoveListener {
    void worldMoved(bool ownPositionOnly) override;

    PhysicsWorld* world = nullptr;  // set while a static collider listens
    Party party;
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    btSphereShape sphere{0.5f};
    btCollisionObject object;    // used when the collider stands alone (static or a trigger)
    RigidBody* owner = nullptr;  // the body it belongs to, if any
    bool standalone = false;     // registered with its own collision object
    bool carried = false;        // standalone and carried by a dynamic body (one of its triggers)
    bool inWorld = false;        // its collision object is in the Bullet world
    std::size_t slot = 0;        // index in the world's list of standalone colliders of its kind
    std::size_t registered = 0;  // index in the world's list of all its colliders
    Mat4 syncedWorld{0.f};       // its object's world matrix at the last placement (0: never)
    Vec3 shapeScale{0.f};        // lossy scale the shape was last sized for
    Vec3 shapeSize{-1.f};        // and the box size (or the sphere radius in x) it was sized for
    bool shapeDirty = true;      // size or centre changed since the last placement
    bool centerMoved = false;    // only the centre changed since the last placement
    float boundRadius = 0.f;     // a ball of this radius about the shape's centre holds its broadphase bounds

    btConvexInternalShape& shape(Collider::Kind kind) {
        return kind == Collider::Kind::Box ? static_cast<btConvexInternalShape&>(box) : sphere;
    }
};

struct BodyState {
    BodyState() : body(btRigidBody::btRigidBodyConstructionInfo(1.f, nullptr, &empty)) {}

    Party party;
    btEmptyShape empty;
    btCompoundShape compound{false, 0};
    btRigidBody body;
    std::vector<Collider*> parts;                     // its solid colliders, in registration order
    btTransform offset = btTransform::getIdentity();  // the simulated frame relative to the object
    Mat4 syncedWorld{0.f};                            // its object's world matrix after the last write-back
    bool inWorld = false;
    bool dirty = true;  // shape, mass or mode must be rebuilt before the next step
    // Where the body can get to in a step, which decides the static colliders in play.
    btVector3 boundCenter{0.f, 0.f, 0.f};  // of a ball that holds the shape in every turn, body frame
    float boundRadius = 0.f;
    float reachSpeed = 0.f;  // bound on its speed during the coming step
};

}  // namespace bd::detail
