#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/StateHash.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/BulletMemory.h"
#include "platform/physics/BulletState.h"
#include "platform/physics/PhysicsTuning.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/scene/SceneObject.h"

namespace bd {

namespace {

using detail::fromBt;
using detail::toBt;

// A pair counts as touching while one of its contact points is at most this far apart. Bullet keeps
// points slightly beyond contact; the slack keeps a resting contact one continuous touch.
constexpr float kTouchDistance = 0.01f;
// Smallest half extent or radius of a shape; smaller (or negative) sizes are raised to it.
constexpr float kMinExtent = 1e-3f;
// Slack around the region a dynamic body can reach in a step (world units): room for pushes out of
// penetration and for the contact thresholds.
constexpr float kReachMargin = 1.f;
// A static collider in play leaves it only when this much farther out than where it came in, so
// that one at the edge of a body's reach does not go in and out on every step.
constexpr float kParkHysteresis = 0.5f;
// Half size of the reach of a body whose motion is not finite: everything.
constexpr float kEverywhere = 1e30f;
// The height rows of the static colliders: rows this tall, wrapping around after kRows of them.
// A collider whose ball is larger than kSmallRadius is looked at on every step instead.
constexpr float kRowHeight = 1.f;
constexpr int kRows = 256;
constexpr float kSmallRadius = 1.f;
// Fraction of the ball-like radius used as the continuous-collision sweep radius.
constexpr float kSweptSphereFactor = 0.9f;

// The frame (rotation and position, no scale) of a point given in an object's local space, read
// from the object's world matrix; scaleOut receives the scale along the object's own axes.
btTransform frameOf(const Mat4& m, const Vec3& localPoint, Vec3* scaleOut = nullptr) {
    Vec3 axis[3] = {Vec3(m[0]), Vec3(m[1]), Vec3(m[2])};
    Vec3 scale;
    bool degenerate = false;
    for (int i = 0; i < 3; ++i) {
        scale[i] = glm::length(axis[i]);
        if (scale[i] > 1e-6f)
            axis[i] /= scale[i];
        else
            degenerate = true;
    }
    if (scaleOut) *scaleOut = scale;
    btMatrix3x3 basis = btMatrix3x3::getIdentity();
    if (!degenerate)
        basis.setValue(axis[0].x, axis[1].x, axis[2].x, axis[0].y, axis[1].y, axis[2].y, axis[0].z, axis[1].z,
                       axis[2].z);
    const Vec3 origin = Vec3(m * Vec4(localPoint, 1.f));
    return btTransform(basis, toBt(origin));
}

// Whether the first three columns of m hold exactly these bits (a memcmp the compiler keeps inline).
[[gnu::always_inline]] inline bool sameBits(const Mat4& m, const Vec4 (&basis)[3]) {
    const auto* a = reinterpret_cast<const unsigned char*>(&m);
    const auto* b = reinterpret_cast<const unsigned char*>(basis);
    const auto word = [](const unsigned char* p, int i) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * i, 8);
        return w;
    };
    return ((word(a, 0) ^ word(b, 0)) | (word(a, 1) ^ word(b, 1)) | (word(a, 2) ^ word(b, 2)) |
            (word(a, 3) ^ word(b, 3)) | (word(a, 4) ^ word(b, 4)) | (word(a, 5) ^ word(b, 5))) == 0;
}

// Sizes a collider's shape for its object's scale.
// A collider whose centre moves (a bobbing block) is placed anew on every step with the same size
// and scale: its shape is then left as it is.
void sizeShape(const Collider& c, detail::ColliderState& s, const Vec3& scale) {
    if (c.kind() == Collider::Kind::Box) {
        const Vec3& size = static_cast<const BoxCollider&>(c).size();
        if (size == s.shapeSize && scale == s.shapeScale) {
            s.shapeDirty = false;
            return;
        }
        s.shapeSize = size;
        if (!(size.x > 0.f && size.y > 0.f && size.z > 0.f))
            Log::warning("BoxCollider on '" + c.object().name() + "' has a size that is not positive");
        Vec3 half = 0.5f * glm::abs(size) * scale;
        half = glm::max(half, Vec3(kMinExtent));
        s.box = btBoxShape(toBt(half));
        s.boundRadius = glm::length(half) + gContactBreakingThreshold;
    } else {
        const float r = static_cast<const SphereCollider&>(c).radius();
        if (Vec3(r, 0.f, 0.f) == s.shapeSize && scale == s.shapeScale) {
            s.shapeDirty = false;
            return;
        }
        s.shapeSize = Vec3(r, 0.f, 0.f);
        if (!(r > 0.f))
            Log::warning("SphereCollider on '" + c.object().name() + "' has a radius that is not positive");
        const float radius =
            std::max(std::abs(r) * std::max(scale.x, std::max(scale.y, scale.z)), kMinExtent);
        s.sphere.setUnscaledRadius(radius);
        s.boundRadius = radius + gContactBreakingThreshold;
    }
    s.shapeScale = scale;
    s.shapeDirty = false;
}

// The radius of the largest ball that fits the shape: the size continuous collision sweeps with.
float innerRadius(const Collider& c, detail::ColliderState& s) {
    if (c.kind() == Collider::Kind::Sphere) return s.sphere.getRadius();
    const btVector3 h = s.box.getHalfExtentsWithMargin();
    return std::min(h.x(), std::min(h.y(), h.z()));
}

SceneObject& partyObject(const detail::Party& p) {
    return p.body ? p.body->object() : p.collider->object();
}

// An object that is marked for destruction, itself or through an ancestor.
bool leaving(const SceneObject& o) {
    for (const SceneObject* p = &o; p; p = p->parent())
        if (p->destroyPending()) return true;
    return false;
}

Vec3 lockMask(const AxisLocks& locks) {
    return {locks.x ? 0.f : 1.f, locks.y ? 0.f : 1.f, locks.z ? 0.f : 1.f};
}

}  // namespace

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    // Bullet's own. With the far static colliders parked only a few dozen proxies are in it, and a
    // flat list of our own in its place made a step only 5 to 14 % faster, with the same game
    // results (bench_physics BM_PhysicsStep, measured with both: drag 21.0 µs against 22.4 µs,
    // fall 7.7 µs against 8.9 µs).
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
};

PhysicsWorld::PhysicsWorld(int substeps) : PhysicsWorld(substeps, detail::PhysicsTuning{}) {}

PhysicsWorld::PhysicsWorld(int substeps, const detail::PhysicsTuning& tuning) {
    detail::installBulletMemory();
    impl_ = std::make_unique<Impl>();
    parkFarStatics_ = tuning.parkFarStatics;
    impl_->world.setGravity(toBt(gravity_));
    // Static colliders are placed by us (updateSingleAabb when they move), so Bullet need not
    // refresh the bounds of every sleeping static object on every substep.
    impl_->world.setForceUpdateAllAabbs(false);
    // Every penetration is undone by moving the bodies apart (split impulse), never by adding
    // velocity: a body with restitution 0 does not drift off the surface it landed on.
    impl_->world.getSolverInfo().m_splitImpulse = 1;
    impl_->world.getSolverInfo().m_splitImpulsePenetrationThreshold = 0.f;
    setSubsteps(substeps);
    impl_->world.getCollisionObjectArray().reserve(1024);
    bodies_.reserve(16);
    colliders_.reserve(1024);
    statics_.reserve(1024);
    growStaticBits(1024);
    carried_.reserve(64);
    reach_.reserve(64);
    nearCells_.reserve(64);
    touches_.reserve(64);
    previous_.reserve(64);
    scratchKeys_.reserve(64);
    events_.reserve(128);
}

PhysicsWorld::~PhysicsWorld() {
    assert(!stepping_ && !dispatching_);
    for (Collider* c : colliders_) {
        detail::ColliderState& s = *c->state_;
        if (s.standalone && !s.carried) c->object().removeMoveListener(s);
        s.world = nullptr;
        if (s.inWorld) impl_->world.removeCollisionObject(&s.object);
        s.inWorld = false;
        s.standalone = false;
        s.carried = false;
        s.owner = nullptr;
        s.party.body = nullptr;
        c->world_ = nullptr;
    }
    for (RigidBody* b : bodies_) {
        detail::BodyState& s = *b->state_;
        b->velocity_ = fromBt(s.body.getLinearVelocity());
        b->angularVelocity_ = fromBt(s.body.getAngularVelocity());
        if (s.inWorld) impl_->world.removeRigidBody(&s.body);
        s.inWorld = false;
        s.parts.clear();
        b->world_ = nullptr;
    }
}

std::uint64_t PhysicsWorld::engineAllocationCount() {
    return detail::bulletHeapAllocations();
}

std::size_t PhysicsWorld::collidersInPlay() const {
    std::size_t n = static_cast<std::size_t>(impl_->world.getNumCollisionObjects());
    for (const RigidBody* b : bodies_)
        if (b->state_->inWorld) --n;
    return n;
}

void PhysicsWorld::hashBodies(StateHash& hash) const {
    const auto addTransform = [&hash](const btTransform& t) {
        const btMatrix3x3& m = t.getBasis();
        for (int r = 0; r < 3; ++r) hash.add(fromBt(m.getRow(r)));
        hash.add(fromBt(t.getOrigin()));
    };
    hash.add(bodies_.size());
    for (const RigidBody* b : bodies_) {
        const detail::BodyState& s = *b->state_;
        hash.add(s.inWorld);
        hash.add(b->kinematic_);
        addTransform(s.body.getWorldTransform());
        hash.add(fromBt(s.body.getLinearVelocity()));
        hash.add(fromBt(s.body.getAngularVelocity()));
        hash.add(b->object().localToWorld());
    }
}

void PhysicsWorld::hashState(StateHash& hash) const {
    hashBodies(hash);
    hash.add(colliders_.size());
    for (const Collider* c : colliders_) {
        hash.add(c->isTrigger());
        hash.add(c->state_ && c->state_->inWorld);
        hash.add(c->object().localToWorld());
    }
    hash.add(previous_.size());
    for (const PairKey& k : previous_) {
        hash.add(k.a);
        hash.add(k.b);
    }
}

void PhysicsWorld::setGravity(const Vec3& gravity) {
    gravity_ = gravity;
    impl_->world.setGravity(toBt(gravity));
}

void PhysicsWorld::setSubsteps(int substeps) {
    substeps_ = std::clamp(substeps, 1, 16);
}

// --- registration ---

void PhysicsWorld::addBody(RigidBody& b) {
    assert(!b.world_);
    if (!b.state_) b.state_.reset(new detail::BodyState);
    detail::BodyState& s = *b.state_;
    s.party = {};
    s.party.serial = nextSerial_++;
    s.party.body = &b;
    s.body.setUserPointer(&s.party);
    s.parts.clear();
    s.inWorld = false;
    s.dirty = true;
    s.syncedWorld = Mat4(0.f);
    const Vec3 mask = lockMask(b.positionLock_);
    s.body.setLinearVelocity(toBt(b.velocity_ * mask));
    s.body.setAngularVelocity(toBt(b.angularVelocity_ * lockMask(b.rotationLock_)));
    b.pendingAcceleration_ = Vec3(0.f);
    b.world_ = this;
    bodies_.push_back(&b);
    reattachSubtree(b.object());  // colliders below that were static (or another body's) join it
}

void PhysicsWorld::removeBody(RigidBody& b) {
    assert(b.world_ == this);
    detail::BodyState& s = *b.state_;
    b.velocity_ = fromBt(s.body.getLinearVelocity());
    b.angularVelocity_ = fromBt(s.body.getAngularVelocity());
    unplugBody(b);
    std::erase(bodies_, &b);
    b.world_ = nullptr;
    reattachOwnedBy(b);  // its colliders go to the next body up, or become static
    s.parts.clear();
}

void PhysicsWorld::bodyChanged(RigidBody& b, bool structural) {
    if (structural) {
        unplugBody(b);  // rebuilt before the next step
        return;
    }
    detail::BodyState& s = *b.state_;
    if (s.inWorld) {
        // Settings that Bullet takes on a body in the world; a dirty body gets them when rebuilt.
        s.body.setRestitution(b.restitution_);
        s.body.setFriction(b.friction_);
        s.body.setDamping(b.linearDamping_, b.angularDamping_);
        const Vec3 lin = lockMask(b.positionLock_);
        const Vec3 ang = lockMask(b.rotationLock_);
        s.body.setLinearFactor(toBt(lin));
        s.body.setAngularFactor(toBt(ang));
        s.body.setLinearVelocity(toBt(fromBt(s.body.getLinearVelocity()) * lin));
        s.body.setAngularVelocity(toBt(fromBt(s.body.getAngularVelocity()) * ang));
        if (!b.kinematic_ && b.useGravity_) {
            s.body.setFlags(s.body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            s.body.setGravity(toBt(gravity_));
        } else {
            s.body.setFlags(s.body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
            s.body.setGravity(btVector3(0.f, 0.f, 0.f));
        }
    }
    // Continuous collision sweeps a ball that fits the body's one collider.
    float sweepRadius = 0.f;
    if (b.ccd_ && s.parts.size() == 1 && !s.parts[0]->state_->shapeDirty)
        sweepRadius = innerRadius(*s.parts[0], *s.parts[0]->state_);
    s.body.setCcdMotionThreshold(sweepRadius);
    s.body.setCcdSweptSphereRadius(kSweptSphereFactor * sweepRadius);
}

void PhysicsWorld::addCollider(Collider& c) {
    assert(!c.world_);
    if (!c.state_) c.state_.reset(new detail::ColliderState);
    detail::ColliderState& s = *c.state_;
    s.party = {};
    s.party.serial = nextSerial_++;
    s.party.collider = &c;
    s.party.trigger = c.trigger_;
    s.object.setUserPointer(&s.party);
    s.owner = nullptr;
    s.standalone = false;
    s.carried = false;
    s.inWorld = false;
    s.shapeDirty = true;
    s.syncedWorld = Mat4(0.f);
    c.world_ = this;
    s.registered = colliders_.size();
    colliders_.push_back(&c);
    attachCollider(c);
}

void PhysicsWorld::removeCollider(Collider& c) {
    assert(c.world_ == this);
    detachCollider(c);
    // Swap-remove: a layout switches hundreds of colliders off and on at once.
    const std::size_t i = c.state_->registered;
    assert(i < colliders_.size() && colliders_[i] == &c);
    Collider* last = colliders_.back();
    colliders_[i] = last;
    last->state_->registered = i;
    colliders_.pop_back();
    c.world_ = nullptr;
}

void PhysicsWorld::colliderChanged(Collider& c) {
    detail::ColliderState& s = *c.state_;
    if (s.party.trigger != c.trigger_) {
        detachCollider(c);
        s.party.trigger = c.trigger_;
        attachCollider(c);
        return;
    }
    s.shapeDirty = true;  // a standalone collider is resized at the next placement
    if (s.standalone && !s.carried) {
        statics_[s.slot].lookAnew = true;
        staticMoved(s.slot, kMovedAny);
    }
    if (!s.standalone && s.owner) unplugBody(*s.owner);
}

void PhysicsWorld::colliderMoved(Collider& c) {
    detail::ColliderState& s = *c.state_;
    if (!s.standalone || s.carried || s.party.trigger != c.trigger_) {
        colliderChanged(c);
        return;
    }
    s.centerMoved = true;
    statics_[s.slot].lookAnew = true;  // its offset from the object's origin is stale
    staticMoved(s.slot, kMovedCentre);
}

void detail::ColliderState::worldMoved(bool ownPositionOnly) {
    if (world)
        world->staticMoved(slot, ownPositionOnly ? PhysicsWorld::kMovedPosition : PhysicsWorld::kMovedAny);
}

RigidBody* PhysicsWorld::resolveOwner(const Collider& c) const {
    for (const SceneObject* o = &c.object(); o; o = o->parent()) {
        for (std::size_t i = 0; i < o->componentCount(); ++i)
            if (auto* b = dynamic_cast<RigidBody*>(o->component(i)); b && b->world_ == this) return b;
    }
    return nullptr;
}

void PhysicsWorld::attachCollider(Collider& c) {
    detail::ColliderState& s = *c.state_;
    RigidBody* owner = resolveOwner(c);
    s.owner = owner;
    s.party.body = owner;
    if (owner && !c.trigger_) {
        auto& parts = owner->state_->parts;
        const auto at = std::lower_bound(
            parts.begin(), parts.end(), s.party.serial,
            [](const Collider* p, std::uint64_t serial) { return p->state_->party.serial < serial; });
        parts.insert(at, &c);
        unplugBody(*owner);
    } else {
        addStandalone(c);
    }
}

void PhysicsWorld::detachCollider(Collider& c) {
    detail::ColliderState& s = *c.state_;
    if (s.standalone) {
        removeStandalone(c);
    } else if (s.owner) {
        std::erase(s.owner->state_->parts, &c);
        unplugBody(*s.owner);
    }
    s.owner = nullptr;
    s.party.body = nullptr;
}

void PhysicsWorld::addStandalone(Collider& c) {
    detail::ColliderState& s = *c.state_;
    const bool dynamicOwner = s.owner && !s.owner->kinematic_;
    s.standalone = true;
    s.carried = dynamicOwner;
    s.inWorld = false;
    placeStandalone(c, c.object().localToWorld(), true);
    btCollisionObject& co = s.object;
    co.setCollisionShape(&s.shape(c.kind()));
    int flags = 0;
    if (c.trigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (!dynamicOwner) flags |= btCollisionObject::CF_STATIC_OBJECT;
    co.setCollisionFlags(flags);
    // Neutral surface: Bullet multiplies both sides' values, so the body's settings decide.
    co.setRestitution(1.f);
    co.setFriction(1.f);
    if (dynamicOwner) {
        s.slot = carried_.size();
        carried_.push_back(&c);
        co.forceActivationState(DISABLE_DEACTIVATION);
        enterWorld(c);
    } else {
        // Bullet leaves the bounds of sleeping objects alone: we place static colliders ourselves.
        // It comes into play at the next step if a body can reach it.
        co.forceActivationState(ISLAND_SLEEPING);
        s.slot = statics_.size();
        if (s.slot >= words_ * 64) growStaticBits(2 * s.slot + 64);
        StaticEntry& e = statics_.emplace_back();
        e.object = &c.object();
        e.collider = &c;
        setBit(large_, s.slot);  // filed by height once looked at
        staticMoved(s.slot, kMovedAny);
        s.world = this;
        c.object().addMoveListener(s);
    }
}

void PhysicsWorld::removeStandalone(Collider& c) {
    detail::ColliderState& s = *c.state_;
    if (s.inWorld) leaveWorld(c);
    if (s.carried) {
        assert(s.slot < carried_.size() && carried_[s.slot] == &c);
        carried_[s.slot] = carried_.back();
        carried_[s.slot]->state_->slot = s.slot;
        carried_.pop_back();
    } else {
        assert(s.slot < statics_.size() && statics_[s.slot].collider == &c);
        c.object().removeMoveListener(s);
        s.world = nullptr;
        moveStaticBits(statics_.size() - 1, s.slot);
        statics_[s.slot] = statics_.back();
        statics_[s.slot].collider->state_->slot = s.slot;
        statics_.pop_back();
    }
    s.standalone = false;
    s.carried = false;
}

void PhysicsWorld::enterWorld(Collider& c) {
    detail::ColliderState& s = *c.state_;
    assert(!s.inWorld);
    if (s.carried)
        impl_->world.addCollisionObject(&s.object, btBroadphaseProxy::DefaultFilter,
                                        btBroadphaseProxy::AllFilter);
    else  // static colliders never pair with each other (hundreds of blocks sit side by side)
        impl_->world.addCollisionObject(&s.object, btBroadphaseProxy::StaticFilter,
                                        btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    s.inWorld = true;
    if (!s.carried) {
        statics_[s.slot].inWorld = true;
        setBit(inPlay_, s.slot);
    }
    refreshBroadphase(s);
}

void PhysicsWorld::leaveWorld(Collider& c) {
    detail::ColliderState& s = *c.state_;
    assert(s.inWorld);
    impl_->world.removeCollisionObject(&s.object);  // its pairs and their contacts go with it
    s.inWorld = false;
    if (!s.carried) {
        statics_[s.slot].inWorld = false;
        clearBit(inPlay_, s.slot);
    }
}

void PhysicsWorld::reattachSubtree(const SceneObject& root) {
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        Collider& c = *colliders_[i];
        if (&c.object() != &root && !c.object().isChildOf(root)) continue;
        if (resolveOwner(c) == c.state_->owner) continue;
        detachCollider(c);
        attachCollider(c);
    }
}

void PhysicsWorld::reattachOwnedBy(const RigidBody& b) {
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        Collider& c = *colliders_[i];
        if (c.state_->owner != &b) continue;
        detachCollider(c);
        attachCollider(c);
    }
}

void PhysicsWorld::unplugBody(RigidBody& b) {
    detail::BodyState& s = *b.state_;
    if (s.inWorld) impl_->world.removeRigidBody(&s.body);
    s.inWorld = false;
    s.dirty = true;
}

void PhysicsWorld::rebuildBody(RigidBody& b) {
    detail::BodyState& s = *b.state_;
    unplugBody(b);
    btRigidBody& body = s.body;
    const SceneObject& o = b.object();
    const btTransform objectFrame = frameOf(o.localToWorld(), Vec3(0.f));
    const btTransform toObject = objectFrame.inverse();

    // Shape: one collider is used as it is (continuous collision needs a convex shape), several
    // are joined in a compound, none leaves an empty shape that still moves.
    while (s.compound.getNumChildShapes() > 0)
        s.compound.removeChildShapeByIndex(s.compound.getNumChildShapes() - 1);
    btCollisionShape* shape = &s.empty;
    s.offset.setIdentity();
    for (Collider* c : s.parts) {
        Vec3 scale;
        const btTransform frame = frameOf(c->object().localToWorld(), c->center_, &scale);
        sizeShape(*c, *c->state_, scale);
        if (s.parts.size() == 1) {
            s.offset = toObject * frame;
            shape = &c->state_->shape(c->kind());
        } else {
            s.compound.addChildShape(toObject * frame, &c->state_->shape(c->kind()));
        }
    }
    if (s.parts.size() > 1) {
        s.compound.recalculateLocalAabb();
        shape = &s.compound;
        if (b.ccd_)
            Log::warning("RigidBody on '" + o.name() +
                         "': continuous collision needs a body of one collider; it stays off");
    }
    body.setCollisionShape(shape);
    shape->getBoundingSphere(s.boundCenter, s.boundRadius);  // in the body's (the shape's) frame

    // Mass and mode.
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    btVector3 inertia(0.f, 0.f, 0.f);
    if (b.kinematic_) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body.setMassProps(0.f, inertia);
    } else {
        if (shape == &s.empty)
            inertia.setValue(0.4f * b.mass_, 0.4f * b.mass_, 0.4f * b.mass_);
        else
            shape->calculateLocalInertia(b.mass_, inertia);
        body.setMassProps(b.mass_, inertia);
    }
    body.setCollisionFlags(flags);
    body.updateInertiaTensor();

    // Placement, then into the world.
    const btTransform t = objectFrame * s.offset;
    body.setWorldTransform(t);
    body.setInterpolationWorldTransform(t);
    s.syncedWorld = o.localToWorld();
    if (b.kinematic_)
        impl_->world.addRigidBody(&body, btBroadphaseProxy::StaticFilter,
                                  btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    else
        impl_->world.addRigidBody(&body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    body.forceActivationState(DISABLE_DEACTIVATION);
    s.inWorld = true;
    s.dirty = false;
    bodyChanged(b, false);  // surface, damping, locks, sweep, gravity (after addRigidBody sets gravity)

    // Triggers owned by the body are carried by it while it is dynamic, static ones otherwise.
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        Collider& c = *colliders_[i];
        detail::ColliderState& cs = *c.state_;
        if (cs.owner != &b || !cs.standalone || cs.carried == !b.kinematic_) continue;
        removeStandalone(c);
        addStandalone(c);
    }
}

// --- placement ---

bool PhysicsWorld::placeStandalone(Collider& c, const Mat4& m, bool force) {
    detail::ColliderState& s = *c.state_;
    if (!force && !s.shapeDirty && !s.centerMoved && m == s.syncedWorld) return false;
    s.centerMoved = false;
    if (!force && !s.shapeDirty && m[0] == s.syncedWorld[0] && m[1] == s.syncedWorld[1] &&
        m[2] == s.syncedWorld[2]) {
        // Only moved (the common case of a sliding block, or a centre that moved): turn and size
        // stay as they are.
        const btVector3 origin = toBt(Vec3(m * Vec4(c.center_, 1.f)));
        s.object.getWorldTransform().setOrigin(origin);
        s.object.getInterpolationWorldTransform().setOrigin(origin);
    } else {
        Vec3 scale;
        const btTransform frame = frameOf(m, c.center_, &scale);
        if (s.shapeDirty || scale != s.shapeScale) sizeShape(c, s, scale);
        s.object.setWorldTransform(frame);
        s.object.setInterpolationWorldTransform(frame);
    }
    s.syncedWorld = m;
    return true;
}

void PhysicsWorld::refreshBroadphase(detail::ColliderState& s) {
    btBroadphaseProxy* proxy = s.object.getBroadphaseHandle();
    if (!proxy) return;
    btVector3 lo, hi;
    s.object.getCollisionShape()->getAabb(s.object.getWorldTransform(), lo, hi);
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                              gContactBreakingThreshold);
    impl_->broadphase.setAabb(proxy, lo - threshold, hi + threshold, &impl_->dispatcher);
}

void PhysicsWorld::gatherReach(float dt) {
    reach_.clear();
    // A body can be struck by another at up to twice that one's speed.
    float fastest = 0.f, second = 0.f;
    const RigidBody* fastestBody = nullptr;
    for (const RigidBody* b : bodies_) {
        const float v = b->state_->reachSpeed;
        if (v > fastest) {
            second = fastest;
            fastest = v;
            fastestBody = b;
        } else if (v > second) {
            second = v;
        }
    }
    for (const RigidBody* b : bodies_) {
        const detail::BodyState& s = *b->state_;
        if (b->kinematic_ || !s.inWorld) continue;
        const float others = b == fastestBody ? second : fastest;
        // The body's path in this step stays within its speed bound times dt of where it is, in
        // whatever direction contacts turn it.
        float half = s.boundRadius + dt * (s.reachSpeed + 2.f * others) + kReachMargin;
        if (!std::isfinite(half)) half = kEverywhere;
        const Vec3 center = fromBt(s.body.getWorldTransform() * s.boundCenter);
        reach_.push_back({center - Vec3(half), center + Vec3(half)});
    }
    // A dynamic body's triggers stay where the step found them.
    for (const Collider* c : carried_) {
        const detail::ColliderState& s = *c->state_;
        const Vec3 center = fromBt(s.object.getWorldTransform().getOrigin());
        const float half = s.boundRadius + kReachMargin;
        reach_.push_back({center - Vec3(half), center + Vec3(half)});
    }
}

// Parking the static colliders out of reach keeps the broadphase to the few dozen near the ball:
// bench_physics BM_PhysicsStep against BM_PhysicsStepPlain/*NoParking (every collider kept in
// play, each moved block placed in the broadphase): drag 23.3 against 2086 µs a step, rest 6.2
// against 22.9 µs, fall 9.6 against 25.5 µs.
//
// Only the static colliders that may need something are looked at: the ones that moved since the
// last look (their objects tell), the ones in play, the large ones, and the small ones filed in
// the height rows a body's reach spans. Every other one is known to be out of play with its centre
// more than a row beyond every reach: a look would do nothing. One that only slid (or only had its
// centre moved) is filed anew by its height alone while it stays far from every reach, and looked
// at in full once it comes near. Against a look at every collider on every step (the same
// outcome, the same calls into Bullet in the same order), in a headless frame of the 40-bar level
// (callgrind, tools/bench_report.sh's measure): 20,900 instructions a frame for this function
// against 39,800, of which the objects' telling costs back about 3,200 in their setters.
namespace {
// The unwrapped row of a height; false for a height of no row (not finite, or beyond any level).
bool cellOf(double y, std::int64_t& cell) {
    const double q = y / kRowHeight;
    if (!(std::abs(q) < 1e9)) return false;
    cell = static_cast<std::int64_t>(q);
    if (q < static_cast<double>(cell)) --cell;
    return true;
}
std::size_t rowOf(std::int64_t cell) {
    return static_cast<std::size_t>(((cell % kRows) + kRows) % kRows);
}
}  // namespace

void PhysicsWorld::updateStatics() {
    const std::size_t n = statics_.size();
    if (n == 0) return;
    const std::size_t w = (n + 63) / 64;
    // The rows within reach: a small collider filed outside them has its centre more than
    // kSmallRadius and a row away from every reach, so beyond its own radius and any rounding.
    bool everyOne = !parkFarStatics_;
    nearCells_.clear();
    for (const Reach& box : reach_) {
        Cells c{};
        if (!cellOf(static_cast<double>(box.lo.y) - kSmallRadius, c.low) ||
            !cellOf(static_cast<double>(box.hi.y) + kSmallRadius, c.high) || c.high - c.low > kRows - 3) {
            everyOne = true;
            break;
        }
        c.low -= 1;
        c.high += 1;
        nearCells_.push_back(c);
    }
    if (!everyOne) {
        // The ones that only slid or had their centre moved and are still far: filed anew, no look.
        for (std::size_t k = 0; k < w; ++k) {
            for (std::uint64_t bits = queued_[k] & ~inPlay_[k] & ~large_[k]; bits; bits &= bits - 1) {
                const std::size_t slot = k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                const StaticEntry& e = statics_[slot];
                float y = 0.f;
                std::int64_t cell = 0;
                if (!heightWithoutALook(e, y) || !cellOf(y, cell)) continue;
                bool near = false;
                for (const Cells& c : nearCells_) near |= cell >= c.low && cell <= c.high;
                if (near) continue;
                fileByHeight(slot, y);
                clearBit(queued_, slot);  // what it still owes stays in e.pending for the next look
            }
        }
    }
    for (std::size_t k = 0; k < w; ++k) visit_[k] = queued_[k] | inPlay_[k] | large_[k];
    for (const Cells& c : nearCells_) {
        for (std::int64_t cell = c.low; cell <= c.high; ++cell) {
            const std::uint64_t* row = &rows_[rowOf(cell) * words_];
            for (std::size_t k = 0; k < w; ++k) visit_[k] |= row[k];
        }
    }
    if (everyOne)
        for (std::size_t k = 0; k < w; ++k) visit_[k] = ~0ull;
    if (n % 64) visit_[w - 1] &= (1ull << (n % 64)) - 1;

    const auto visitAll = [this, w](const auto& reachable) {
        for (std::size_t k = 0; k < w; ++k)
            for (std::uint64_t bits = visit_[k]; bits; bits &= bits - 1)
                visitStatic(k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)), reachable);
    };
    if (!parkFarStatics_) {
        visitAll([](const Vec3&, float) { return true; });
    } else if (reach_.size() == 1) {  // the usual case: one ball
        const Reach box = reach_[0];
        visitAll([box](const Vec3& c, float r) { return box.holds(c, r); });
    } else {
        visitAll([this](const Vec3& c, float r) {
            bool any = false;
            for (const Reach& box : reach_) any |= box.holds(c, r);
            return any;
        });
    }
}

bool PhysicsWorld::heightWithoutALook(const StaticEntry& e, float& y) const {
    if (e.pending & kMovedAny) return false;  // turned, scaled, resized, reparented or new
    // Its axes are the ones of the last look (e.basis); its origin and the centre's offset from it
    // are either as they were then or follow from its position and the collider's centre.
    const float originY = (e.pending & kMovedPosition) ? e.object->position().y : e.center.y - e.offset.y;
    float offsetY = e.offset.y;
    if (e.pending & kMovedCentre) {
        const Vec3& c = e.collider->center_;
        offsetY = e.basis[0].y * c.x + e.basis[1].y * c.y + e.basis[2].y * c.z;
    }
    y = originY + offsetY;
    return std::isfinite(y);
}

template <typename Reachable>
void PhysicsWorld::visitStatic(std::size_t slot, const Reachable& reachable) {
    // Only a collider whose object's world matrix may have changed since the last look (or that
    // was resized or had its centre moved) has its matrix asked for; the others keep the centre
    // they had, which is the same number the matrix would give again.
    StaticEntry& e = statics_[slot];
    const SceneObject& o = *e.object;
    if (e.lookAnew || o.worldVersion() != e.seenVersion) {
        const Mat4& m = o.localToWorld();
        if (e.lookAnew || !sameBits(m, e.basis)) lookAgain(e, m);  // turned, scaled, resized
        e.center = Vec3(m[3]) + e.offset;
        e.seenVersion = o.worldVersion();
        fileByHeight(slot, e.center.y);
    }
    e.pending = 0;
    clearBit(queued_, slot);
    if (reachable(e.center, e.radius + (e.inWorld ? kParkHysteresis : 0.f)))
        keepInPlay(e, o.localToWorld());
    else if (e.inWorld)
        leaveWorld(*e.collider);
}

void PhysicsWorld::fileByHeight(std::size_t slot, float y) {
    StaticEntry& e = statics_[slot];
    if (y == e.filedY && e.radius == e.filedRadius) return;  // slid sideways, or not moved
    e.filedY = y;
    e.filedRadius = e.radius;
    int row = -1;
    std::int64_t cell = 0;
    if (e.radius <= kSmallRadius && cellOf(y, cell)) row = static_cast<int>(rowOf(cell));
    if (row == e.row) return;
    if (e.row < 0)
        clearBit(large_, slot);
    else
        rows_[static_cast<std::size_t>(e.row) * words_ + (slot >> 6)] &= ~(1ull << (slot & 63));
    if (row < 0)
        setBit(large_, slot);
    else
        rows_[static_cast<std::size_t>(row) * words_ + (slot >> 6)] |= 1ull << (slot & 63);
    e.row = row;
}

void PhysicsWorld::growStaticBits(std::size_t slots) {
    const std::size_t words = (slots + 63) / 64;
    if (words <= words_) return;
    for (auto* bits : {&queued_, &inPlay_, &large_, &visit_}) bits->resize(words, 0);
    std::vector<std::uint64_t> rows(static_cast<std::size_t>(kRows) * words, 0);
    for (std::size_t r = 0; r < static_cast<std::size_t>(kRows) && words_ > 0; ++r)
        std::copy_n(&rows_[r * words_], words_, &rows[r * words]);
    rows_.swap(rows);
    words_ = words;
}

void PhysicsWorld::moveStaticBits(std::size_t from, std::size_t to) {
    // The entry in `to` goes; the one in `from` (the last) takes its slot.
    const auto clearRow = [this](const StaticEntry& e, std::size_t slot) {
        if (e.row < 0)
            clearBit(large_, slot);
        else
            rows_[static_cast<std::size_t>(e.row) * words_ + (slot >> 6)] &= ~(1ull << (slot & 63));
    };
    clearRow(statics_[to], to);
    clearBit(queued_, to);
    clearBit(inPlay_, to);
    if (from == to) return;
    const StaticEntry& moved = statics_[from];
    if (bit(queued_, from)) setBit(queued_, to);
    if (bit(inPlay_, from)) setBit(inPlay_, to);
    clearRow(moved, from);
    if (moved.row < 0)
        setBit(large_, to);
    else
        rows_[static_cast<std::size_t>(moved.row) * words_ + (to >> 6)] |= 1ull << (to & 63);
    clearBit(queued_, from);
    clearBit(inPlay_, from);
}

void PhysicsWorld::lookAgain(StaticEntry& e, const Mat4& m) {
    const Collider& c = *e.collider;
    detail::ColliderState& s = *c.state_;
    // Turned, scaled or resized: placed (and sized) at once, in play or not, as the reach test
    // needs its size. Out of play and only moved, it is placed once it comes into play.
    if (s.shapeDirty || m[0] != s.syncedWorld[0] || m[1] != s.syncedWorld[1] || m[2] != s.syncedWorld[2]) {
        placeStandalone(*e.collider, m, true);
        if (s.inWorld) refreshBroadphase(s);
    }
    e.offset = Vec3(m * Vec4(c.center_, 0.f));
    e.radius = s.boundRadius;
    std::memcpy(&e.basis, &m, sizeof(e.basis));
    e.lookAnew = false;
}

void PhysicsWorld::keepInPlay(StaticEntry& e, const Mat4& m) {
    detail::ColliderState& s = *e.collider->state_;
    const bool moved = placeStandalone(*e.collider, m, false);
    if (!s.inWorld)
        enterWorld(*e.collider);
    else if (moved)
        refreshBroadphase(s);
}

void PhysicsWorld::syncBodyFromObject(RigidBody& b, bool force) {
    detail::BodyState& s = *b.state_;
    const Mat4& m = b.object().localToWorld();
    if (!force && m == s.syncedWorld) return;
    // Moved by code: teleport; the velocity is kept.
    const btTransform t = frameOf(m, Vec3(0.f)) * s.offset;
    s.body.setWorldTransform(t);
    s.body.setInterpolationWorldTransform(t);
    s.syncedWorld = m;
}

void PhysicsWorld::writeBack(RigidBody& b) {
    detail::BodyState& s = *b.state_;
    if (!s.inWorld || b.kinematic_) return;
    const btTransform t = s.body.getWorldTransform() * s.offset.inverse();
    SceneObject& o = b.object();
    o.setPosition(fromBt(t.getOrigin()));
    const AxisLocks& r = b.rotationLock_;
    if (!(r.x && r.y && r.z)) o.setRotation(fromBt(t.getRotation()));  // fully locked: keep it exact
    s.syncedWorld = o.localToWorld();
}

// --- stepping ---

void PhysicsWorld::step(float fixedDt) {
    assert(!stepping_ && !dispatching_ && "PhysicsWorld::step is not re-entrant");
    if (stepping_ || dispatching_ || !(fixedDt > 0.f)) return;
    stepping_ = true;

    for (RigidBody* b : bodies_) {
        detail::BodyState& s = *b->state_;
        const btTransform before = s.body.getWorldTransform();
        if (s.dirty)
            rebuildBody(*b);
        else
            syncBodyFromObject(*b, false);
        // A bound on its speed in this step. A kinematic body pushes others out of it by at most
        // as far as it went (turning, as far as across it).
        if (b->kinematic_) {
            const btTransform& now = s.body.getWorldTransform();
            float moved = (now.getOrigin() - before.getOrigin()).length();
            if (!(now.getBasis() == before.getBasis())) moved += 2.f * s.boundRadius;
            s.reachSpeed = moved / fixedDt;
        } else {
            Vec3 a = b->pendingAcceleration_;
            if (b->useGravity_) a += gravity_;
            s.reachSpeed = s.body.getLinearVelocity().length() + glm::length(a) * fixedDt;
        }
    }
    // Where each dynamic body starts this step: where the last one left it, or where code put it.
    for (RigidBody* b : bodies_) {
        b->stepFromPos_ = b->object().position();
        b->stepFromRot_ = b->object().rotation();
        b->stepToPos_ = b->stepFromPos_;
        b->stepToRot_ = b->stepFromRot_;
        b->stepped_ = !b->kinematic_;
    }
    for (Collider* c : carried_)
        if (placeStandalone(*c, c->object().localToWorld(), false)) refreshBroadphase(*c->state_);
    gatherReach(fixedDt);
    updateStatics();

    touches_.clear();
    const float dt = fixedDt / static_cast<float>(substeps_);
    for (int i = 0; i < substeps_; ++i) {
        // Forces are cleared after every Bullet step, so the accelerations are applied per substep.
        for (RigidBody* b : bodies_) {
            if (b->kinematic_ || b->pendingAcceleration_ == Vec3(0.f)) continue;
            b->state_->body.applyCentralForce(toBt(b->pendingAcceleration_ * b->mass_));
        }
        impl_->world.stepSimulation(dt, 0, dt);
        collectTouches();
    }
    for (RigidBody* b : bodies_) {
        b->pendingAcceleration_ = Vec3(0.f);
        writeBack(*b);
        if (!b->kinematic_ && b->state_->inWorld) {
            b->stepToPos_ = b->object().position();
            b->stepToRot_ = b->object().rotation();
        }
    }

    // New touches: touching now, not in the previous step.
    std::sort(touches_.begin(), touches_.end(), [](const Touch& x, const Touch& y) { return x.key < y.key; });
    touches_.erase(std::unique(touches_.begin(), touches_.end(),
                               [](const Touch& x, const Touch& y) { return x.key == y.key; }),
                   touches_.end());
    events_.clear();
    scratchKeys_.clear();
    std::size_t p = 0;
    for (const Touch& t : touches_) {
        scratchKeys_.push_back(t.key);
        while (p < previous_.size() && previous_[p] < t.key) ++p;
        if (p < previous_.size() && previous_[p] == t.key) continue;
        SceneObject& a = partyObject(*static_cast<const detail::Party*>(t.partyA));
        SceneObject& b = partyObject(*static_cast<const detail::Party*>(t.partyB));
        const float d = glm::distance(a.position(), b.position());
        const auto n = static_cast<std::uint32_t>(events_.size());
        events_.push_back({&a, &b, a.watch(), b.watch(), t.trigger, d, n});
        events_.push_back({&b, &a, b.watch(), a.watch(), t.trigger, d, n + 1});
    }
    previous_.swap(scratchKeys_);
    orderNearestFirst();
    stepping_ = false;

    dispatchEvents();
}

void PhysicsWorld::collectTouches() {
    btCollisionDispatcher& d = impl_->dispatcher;
    const int n = d.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        const btPersistentManifold* m = d.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        bool touching = false;
        for (int j = 0; j < points && !touching; ++j)
            touching = m->getContactPoint(j).getDistance() <= kTouchDistance;
        if (!touching) continue;
        const auto* a = static_cast<const detail::Party*>(m->getBody0()->getUserPointer());
        const auto* b = static_cast<const detail::Party*>(m->getBody1()->getUserPointer());
        if (!a || !b || a == b) continue;
        if (a->body && a->body == b->body) continue;  // a body's trigger inside its own body
        if (a->serial > b->serial) std::swap(a, b);
        touches_.push_back({{a->serial, b->serial}, a, b, a->trigger || b->trigger});
    }
}

void PhysicsWorld::orderNearestFirst() {
    // A step starts few touches; a sort in place over each receiver's own slots allocates nothing
    // and leaves every other receiver's events where they were.
    const auto sameGroup = [](const Event& x, const Event& y) {
        return x.receiver == y.receiver && x.trigger == y.trigger;
    };
    const auto before = [](const Event& x, const Event& y) {
        return x.distance < y.distance || (x.distance == y.distance && x.order < y.order);
    };
    for (std::size_t i = 0; i < events_.size(); ++i)
        for (std::size_t j = i + 1; j < events_.size(); ++j)
            if (sameGroup(events_[i], events_[j]) && before(events_[j], events_[i]))
                std::swap(events_[i], events_[j]);
}

void PhysicsWorld::dispatchEvents() {
    dispatching_ = true;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const Event& e = events_[i];
        if (!e.receiverAlive.alive() || !e.otherAlive.alive()) continue;
        if (leaving(*e.receiver) || leaving(*e.other)) continue;
        if (e.trigger)
            e.receiver->sendTriggerEnter(*e.other);
        else
            e.receiver->sendCollisionEnter(*e.other);
    }
    events_.clear();
    dispatching_ = false;
}

}  // namespace bd
