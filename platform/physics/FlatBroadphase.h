// Internal to platform/physics (its sources and tests): the broadphase of a PhysicsWorld. The
// world keeps only the objects in play in Bullet (bodies, and the static colliders some body can
// reach in the coming step), so this is a plain list, not a tree: every moving proxy's bounds are
// tested against every other proxy in each pass, and fixed proxies (static colliders and kinematic
// bodies: in the static group and blind to it) are never tested against each other. Pairs that
// stop overlapping are dropped in the same pass. Proxies come from a pool that grows in blocks and
// keeps its memory, and the pair cache is grown once up front, so objects entering and leaving the
// world, pairs starting and ending, allocate nothing in steady state.
#pragma once

#include <btBulletCollisionCommon.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace bd::detail {

class FlatBroadphase : public btBroadphaseInterface {
  public:
    FlatBroadphase();
    ~FlatBroadphase() override;
    FlatBroadphase(const FlatBroadphase&) = delete;
    FlatBroadphase& operator=(const FlatBroadphase&) = delete;

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                   void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    // Offers every proxy whose bounds, grown by the cast shape's (aabbMin, aabbMax), the ray crosses.
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0),
                 const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                  btBroadphaseAabbCallback& callback) override;
    // Drops the pairs whose bounds no longer overlap, then adds the ones that now do.
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    btOverlappingPairCache* getOverlappingPairCache() override { return &pairs_; }
    const btOverlappingPairCache* getOverlappingPairCache() const override { return &pairs_; }
    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
    void printStats() override {}

    // Proxies alive, and of those the fixed ones.
    std::size_t proxyCount() const { return movers_.size() + fixed_.size(); }
    std::size_t fixedCount() const { return fixed_.size(); }

  private:
    struct Proxy : btBroadphaseProxy {
        std::size_t slot = 0;  // index in movers_ or fixed_
        bool fixed = false;
    };

    void grow();
    std::vector<Proxy*>& listOf(const Proxy& p) { return p.fixed ? fixed_ : movers_; }

    // First: Bullet's memory must be routed before the pair cache allocates.
    struct MemoryReady {
        MemoryReady();
    } memoryReady_;
    btHashedOverlappingPairCache pairs_;
    std::vector<std::unique_ptr<Proxy[]>> blocks_;  // the pool; proxies never move
    std::vector<Proxy*> free_;
    std::vector<Proxy*> movers_;
    std::vector<Proxy*> fixed_;
    int nextUid_ = 2;
};

}  // namespace bd::detail
