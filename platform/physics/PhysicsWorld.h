// The 3D physics world (Bullet behind this small API). The engine owns one and gives it to its
// scene (services().physics); RigidBody and Collider components register with their scene's world
// while they are active and enabled (in a scene without a world they stay out).
//
// Engine contract, for every fixed step: scene.fixedUpdate() (behaviours add accelerations there),
// then step(fixedDt). A step
//   1. applies pending changes of bodies (shape, mass, kinematic switch), teleports every dynamic
//      body whose object was placed by code, places every kinematic body and body-owned trigger
//      whose object's world matrix changed since the last step, and puts in play the static
//      colliders (and triggers of kinematic bodies) that a dynamic body or one of its triggers
//      could reach during the step, placed where their objects are. The others are left out of
//      the simulation until one could reach them: a level of hundreds of blocks moved by code
//      every frame costs a glance at each block's placement, not a broadphase update each,
//   2. simulates fixedDt in `substeps` equal Bullet steps; gravity and the accelerations added
//      since the last step act on each of them (we run the substeps ourselves and add the forces
//      before each, which is what an internal pre-tick callback would do),
//   3. writes the dynamic bodies' placement back to their objects,
//   4. sends contact starts (sendCollisionEnter) and trigger entries (sendTriggerEnter).
// Events are collected during the step and sent after it, ordered by the registration order of
// the pairs' parties (the party registered first hears first), so the same inputs always give the
// same events in the same order. A party that starts touching several others in one step hears
// them nearest first (by the distance between the objects' positions; equal distances keep the
// registration order): a ball landing on the seam of two blocks hears first about the one it is
// over, whichever of the two was laid out first. A handler may switch colliders off, move objects or destroy
// objects: an object that is gone or marked for destruction receives no further event of the step
// and is named in none.
//
// Who takes part in an event: a collider that is part of a body speaks as the body's object; a
// static collider speaks as its own object. A pair touches while Bullet has a contact point for it
// at most a hundredth of a unit apart, in any substep. A contact start is a pair of solid parties
// that touch in this step and did not in the previous one; both sides get sendCollisionEnter(other).
// A trigger entry is the same for a pair where at least one side is a trigger (trigger colliders
// are Bullet objects without contact response, read from the same contact manifolds); both sides
// get sendTriggerEnter(other). Switching a collider or body off and on again starts its pairs
// afresh. Static colliders and kinematic bodies never report each other: one side of a pair is a
// dynamic body or a trigger that is part of one. Triggers are not swept: a body fast enough to
// cross a trigger volume within one substep may pass it unreported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/core/Math.h"

namespace bd {

class Collider;
class RigidBody;
class SceneObject;
class StateHash;
namespace detail {
struct ColliderState;
struct PhysicsTuning;
}  // namespace detail

class PhysicsWorld {
  public:
    explicit PhysicsWorld(int substeps = 2);
    // With some of the world's shortcuts switched off (for benchmarks; see PhysicsTuning.h).
    PhysicsWorld(int substeps, const detail::PhysicsTuning& tuning);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Gravity for bodies that use built-in gravity; (0, -9.81, 0) by default.
    Vec3 gravity() const { return gravity_; }
    void setGravity(const Vec3& gravity);
    // Substeps per fixed step, 1..16.
    int substeps() const { return substeps_; }
    void setSubsteps(int substeps);

    // One fixed physics step of fixedDt game seconds (see the contract above). Not re-entrant.
    void step(float fixedDt);

    // How far the frame being drawn lies between the last physics step and the next, 0..1 (the
    // engine sets it after each frame's steps: the game time not yet stepped over the step).
    // Dynamic bodies are drawn that far between their last two states (RigidBody::presentedWorld).
    float presentationFraction() const { return presentation_; }
    void setPresentationFraction(float f) { presentation_ = f > 0.f ? (f < 1.f ? f : 1.f) : 0.f; }

    std::size_t bodyCount() const { return bodies_.size(); }
    std::size_t colliderCount() const { return colliders_.size(); }
    // Pairs of parties touching in the last step (solid contacts and trigger overlaps).
    std::size_t touchingPairCount() const { return previous_.size(); }
    // Colliders with a collision object of their own that took part in the last step: the
    // triggers of dynamic bodies, and the static colliders within reach of a dynamic body.
    std::size_t collidersInPlay() const;

    // Adds what the next steps depend on to a digest: every body's simulated placement and
    // velocities, every collider's placement and whether it takes part, and the pairs touching
    // now, in registration order.
    void hashState(StateHash& hash) const;
    // The bodies' part of that alone (what hashState adds first): a small part of its cost, as
    // the colliders are many.
    void hashBodies(StateHash& hash) const;

    // Number of heap allocations made by the physics engine so far (all worlds); for checking
    // that steady-state stepping allocates nothing.
    static std::uint64_t engineAllocationCount();

  private:
    friend class RigidBody;
    friend class Collider;
    friend struct detail::ColliderState;
    struct Impl;
    struct PairKey {
        std::uint64_t a = 0, b = 0;  // registration numbers, a < b
        auto operator<=>(const PairKey&) const = default;
    };
    struct Touch {
        PairKey key;
        const void* partyA = nullptr;  // detail::Party*, valid during the step only
        const void* partyB = nullptr;
        bool trigger = false;
    };
    struct Event {
        SceneObject* receiver = nullptr;
        SceneObject* other = nullptr;
        LifetimeWatch receiverAlive;
        LifetimeWatch otherAlive;
        bool trigger = false;
        float distance = 0.f;     // between the two objects' positions
        std::uint32_t order = 0;  // place in registration order
    };
    // Puts the events that one receiver hears of the same kind nearest first, in their own slots.
    void orderNearestFirst();

    // Called by the components.
    void addBody(RigidBody& body);
    void removeBody(RigidBody& body);
    void bodyChanged(RigidBody& body, bool structural);
    void addCollider(Collider& collider);
    void removeCollider(Collider& collider);
    void colliderChanged(Collider& collider);
    // Only its centre moved (a bobbing block): placed anew at its next placement, shape kept.
    void colliderMoved(Collider& collider);

    RigidBody* resolveOwner(const Collider& collider) const;
    void attachCollider(Collider& collider);
    void detachCollider(Collider& collider);
    void addStandalone(Collider& collider);
    void removeStandalone(Collider& collider);
    void enterWorld(Collider& collider);
    void leaveWorld(Collider& collider);
    void reattachSubtree(const SceneObject& root);
    void reattachOwnedBy(const RigidBody& body);
    void unplugBody(RigidBody& body);
    void rebuildBody(RigidBody& body);
    // Places a standalone collider's collision object by its object's world matrix; true when it
    // moved (or force).
    bool placeStandalone(Collider& collider, const Mat4& world, bool force);
    void refreshBroadphase(detail::ColliderState& state);
    void syncBodyFromObject(RigidBody& body, bool force);
    // The regions the dynamic bodies and their triggers can reach in a step of dt seconds.
    void gatherReach(float dt);
    struct StaticEntry;
    // Puts each static collider in play or takes it out, placed when in play.
    void updateStatics();
    // What updateStatics does for one: looks at it again if it moved, then puts it in play or
    // out of play; files it under its height.
    template <typename Reachable>
    void visitStatic(std::size_t slot, const Reachable& reachable);
    // What may have changed about a static collider since it was last looked at.
    enum : std::uint8_t { kMovedPosition = 1, kMovedCentre = 2, kMovedAny = 4 };
    // The static collider in this slot moved, turned, was resized or is new: looked at next step.
    void staticMoved(std::size_t slot, std::uint8_t what) {
        statics_[slot].pending |= what;
        setBit(queued_, slot);
    }
    // Where the centre of a collider that only moved (or only had its centre moved) since its last
    // look is now, to within rounding, without its object's world matrix; false when that is not
    // known that way.
    bool heightWithoutALook(const StaticEntry& e, float& y) const;
    void fileByHeight(std::size_t slot, float y);
    void growStaticBits(std::size_t slots);
    void moveStaticBits(std::size_t from, std::size_t to);
    static void setBit(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i >> 6] |= 1ull << (i & 63); }
    static void clearBit(std::vector<std::uint64_t>& bits, std::size_t i) {
        bits[i >> 6] &= ~(1ull << (i & 63));
    }
    static bool bit(const std::vector<std::uint64_t>& bits, std::size_t i) {
        return (bits[i >> 6] >> (i & 63)) & 1u;
    }
    void lookAgain(StaticEntry& entry, const Mat4& world);
    void keepInPlay(StaticEntry& entry, const Mat4& world);
    void writeBack(RigidBody& body);
    void collectTouches();
    void dispatchEvents();

    std::unique_ptr<Impl> impl_;
    Vec3 gravity_{0.f, -9.81f, 0.f};
    int substeps_ = 2;
    bool stepping_ = false;
    bool dispatching_ = false;
    bool parkFarStatics_ = true;
    float presentation_ = 0.f;
    std::uint64_t nextSerial_ = 1;
    std::vector<RigidBody*> bodies_;    // registration order
    std::vector<Collider*> colliders_;  // registration order
    // Colliders with a collision object of their own: those that stay where their objects are
    // (static colliders, triggers of kinematic bodies), in play only within reach of a dynamic
    // body; and the triggers of dynamic bodies, always in play. Every step looks at every static
    // collider, so what that needs is kept together here.
    struct StaticEntry {
        const SceneObject* object = nullptr;
        Collider* collider = nullptr;
        Vec4 basis[3] = {};             // its object's axes in the world when last looked at
        Vec3 offset{0.f};               // the collider's centre less its object's origin, in the world
        float radius = 0.f;             // a ball this big about that centre holds the shape
        Vec3 center{0.f};               // of that ball, in the world, when last looked at
        std::uint64_t seenVersion = 0;  // its object's world version then (see SceneObject)
        bool inWorld = false;           // in play
        bool lookAnew = true;           // registered or resized since: basis, offset and radius are stale
        int row = -1;                   // its row in rows_ (by the height of its centre); -1: in large_
        float filedY = 0.f, filedRadius = -1.f;  // the centre's height and the radius it was filed by
        std::uint8_t pending = kMovedAny;        // what changed since the last look (kMoved...)
    };
    std::vector<StaticEntry> statics_;
    // Which static colliders a step looks at, as bits by slot in statics_ (words_ words each): the
    // ones queued_ (moved, turned, resized or new since the last look: told by their objects), the
    // ones in play, the ones in large_ (too large for the rows, or with a centre of no finite
    // height) and the ones in the rows_ near a body's reach. rows_ holds kRows rows of words_
    // words: a small collider is filed in the row of its centre's height, so that the others are
    // known to be out of reach without a glance at each. The step looks at them in slot order,
    // the order a look at every one would take, so Bullet sees the same calls in the same order.
    std::vector<std::uint64_t> queued_, inPlay_, large_, rows_, visit_;
    std::size_t words_ = 0;
    struct Cells {
        std::int64_t low, high;
    };
    std::vector<Cells> nearCells_;  // this step's: the rows within reach of each body, unwrapped
    std::vector<Collider*> carried_;
    struct Reach {
        Vec3 lo, hi;
        // Whether a ball about c of radius r overlaps it (or rather its bounding cube does). No
        // early outs: hundreds of these run per step with outcomes that branch prediction misses.
        bool holds(const Vec3& c, float r) const {
            return (c.x + r >= lo.x) & (c.x - r <= hi.x) & (c.y + r >= lo.y) & (c.y - r <= hi.y) &
                   (c.z + r >= lo.z) & (c.z - r <= hi.z);
        }
    };
    std::vector<Reach> reach_;       // this step's, see gatherReach
    std::vector<Touch> touches_;     // this step, all substeps
    std::vector<PairKey> previous_;  // touching in the last step, sorted
    std::vector<PairKey> scratchKeys_;
    std::vector<Event> events_;
};

}  // namespace bd
