/*
 * Files each proxy in one of two lists, movers_ or fixed_, and derives the overlapping pairs from
 * them. createProxy takes a proxy from the free list and setAabb merely stores new bounds, so the
 * pair cache catches up at the next calculateOverlappingPairs. destroyProxy drops the proxy's
 * pairs at once and returns it to the free list. Ray and box queries read the stored bounds
 * directly and need no pair pass first.
 */
#include "platform/physics/FlatBroadphase.h"

#include <cassert>

#include <LinearMath/btAabbUtil2.h>

#include "platform/physics/BulletMemory.h"

namespace bd::detail {

namespace {

constexpr std::size_t kProxiesPerBlock = 256;
// Pairs the cache holds before it first grows: far more than a game ever has at once.
constexpr int kReservedPairs = 256;

// Bounds that just touch count as overlapping: on one axis, 0 to 1 meets 1 to 2.
bool overlaps(const btBroadphaseProxy& a, const btBroadphaseProxy& b) {
    return TestAabbAgainstAabb2(a.m_aabbMin, a.m_aabbMax, b.m_aabbMin, b.m_aabbMax);
}

// Static colliders and kinematic bodies: they meet only the others, never their own kind.
bool isFixed(int group, int mask) {
    // A static-group proxy whose mask still has the static bit counts as a mover, because pairs
    // among fixed proxies are never looked for.
    return group == btBroadphaseProxy::StaticFilter && (mask & btBroadphaseProxy::StaticFilter) == 0;
}

}  // namespace

FlatBroadphase::MemoryReady::MemoryReady() {
    installBulletMemory();
}

FlatBroadphase::FlatBroadphase() {
    movers_.reserve(64);
    fixed_.reserve(kProxiesPerBlock);
    free_.reserve(kProxiesPerBlock);
    blocks_.reserve(16);
    grow();
    // The pair cache sizes its hash tables only as it grows: fill it with throwaway pairs once so
    // that play never grows it.
    btBroadphaseProxy warm[24];
    int n = 0;
    for (btBroadphaseProxy& p : warm) {
        // The cache refuses pairs whose groups and masks do not accept each other; these values
        // let every throwaway pair in.
        p.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
        p.m_collisionFilterMask = btBroadphaseProxy::AllFilter;
        p.m_uniqueId = ++n;
    }
    int added = 0;
    // 24 proxies give 24 * 23 / 2 = 276 different pairs, enough to reach the 256 wanted.
    for (int i = 0; i < n && added < kReservedPairs; ++i)
        for (int j = i + 1; j < n && added < kReservedPairs; ++j, ++added)
            pairs_.addOverlappingPair(&warm[i], &warm[j]);
    // The throwaway proxies live on this stack frame, so no pair may still point at them when the
    // constructor returns. No dispatcher is needed, as these pairs never got a collision
    // algorithm.
    for (int i = 0; i < n; ++i) pairs_.removeOverlappingPairsContainingProxy(&warm[i], nullptr);
    assert(pairs_.getNumOverlappingPairs() == 0);
}

FlatBroadphase::~FlatBroadphase() = default;

void FlatBroadphase::grow() {
    std::unique_ptr<Proxy[]> block(new Proxy[kProxiesPerBlock]);
    // Ids stay with their slot: unique among the living proxies and small, as the pair cache's
    // hash wants them. Handed out lowest first.
    for (std::size_t i = kProxiesPerBlock; i-- > 0;) {
        // With nextUid_ starting at 2, the first block gets ids 2 to 257 and the second 258 to
        // 513. Filling from the top leaves the block's lowest id at the back of free_, where
        // createProxy takes it.
        block[i].m_uniqueId = nextUid_ + static_cast<int>(i);
        free_.push_back(&block[i]);
    }
    nextUid_ += static_cast<int>(kProxiesPerBlock);
    blocks_.push_back(std::move(block));
}

btBroadphaseProxy* FlatBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                               int /*shapeType*/, void* userPtr, int collisionFilterGroup,
                                               int collisionFilterMask, btDispatcher* /*dispatcher*/) {
    if (free_.empty()) grow();
    Proxy* p = free_.back();
    free_.pop_back();
    p->m_clientObject = userPtr;
    p->m_collisionFilterGroup = collisionFilterGroup;
    p->m_collisionFilterMask = collisionFilterMask;
    p->m_aabbMin = aabbMin;
    p->m_aabbMax = aabbMax;
    // Settled once here: listOf relies on this flag to find the same list again in destroyProxy.
    p->fixed = isFixed(collisionFilterGroup, collisionFilterMask);
    std::vector<Proxy*>& list = listOf(*p);
    p->slot = list.size();
    list.push_back(p);
    return p;
}

void FlatBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    Proxy* p = static_cast<Proxy*>(proxy);
    // Must come before the proxy is recycled, or the cache would keep pairs that point at its next
    // user.
    pairs_.removeOverlappingPairsContainingProxy(p, dispatcher);
    std::vector<Proxy*>& list = listOf(*p);
    assert(p->slot < list.size() && list[p->slot] == p);
    // The last entry fills the gap: removing slot 1 of 4 moves slot 3's proxy to slot 1. Removing
    // the last entry itself just assigns it to itself before the pop.
    list[p->slot] = list.back();
    list[p->slot]->slot = p->slot;
    list.pop_back();
    p->m_clientObject = nullptr;
    free_.push_back(p);
}

void FlatBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                             btDispatcher* /*dispatcher*/) {
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
}

void FlatBroadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const {
    aabbMin = proxy->m_aabbMin;
    aabbMax = proxy->m_aabbMax;
}

void FlatBroadphase::rayTest(const btVector3& rayFrom, const btVector3& /*rayTo*/,
                             btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                             const btVector3& aabbMax) {
    const auto offer = [&](Proxy* p) {
        // Growing the proxy's box by the cast shape turns the sweep into a plain ray test: a shape
        // from -0.5 to 0.5 against a box from 2 to 3 gives 1.5 to 3.5. The callback already holds
        // the ray's direction and length, so rayTo is not read.
        const btVector3 bounds[2] = {p->m_aabbMin - aabbMax, p->m_aabbMax - aabbMin};
        btScalar tmin = 1.f;
        if (btRayAabb2(rayFrom, rayCallback.m_rayDirectionInverse, rayCallback.m_signs, bounds, tmin, 0.f,
                       rayCallback.m_lambda_max))
            rayCallback.process(p);
    };
    for (std::size_t i = 0; i < movers_.size(); ++i) offer(movers_[i]);
    for (std::size_t i = 0; i < fixed_.size(); ++i) offer(fixed_[i]);
}

void FlatBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                              btBroadphaseAabbCallback& callback) {
    const auto offer = [&](Proxy* p) {
        if (TestAabbAgainstAabb2(aabbMin, aabbMax, p->m_aabbMin, p->m_aabbMax)) callback.process(p);
    };
    for (std::size_t i = 0; i < movers_.size(); ++i) offer(movers_[i]);
    for (std::size_t i = 0; i < fixed_.size(); ++i) offer(fixed_[i]);
}

void FlatBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    // From the back: removing a pair moves the last one into its place, which was seen already.
    btBroadphasePairArray& pairs = pairs_.getOverlappingPairArray();
    for (int i = pairs.size() - 1; i >= 0; --i) {
        const btBroadphasePair& pair = pairs[i];
        if (!overlaps(*pair.m_pProxy0, *pair.m_pProxy1))
            pairs_.removeOverlappingPair(pair.m_pProxy0, pair.m_pProxy1, dispatcher);
    }
    for (std::size_t i = 0; i < movers_.size(); ++i) {
        Proxy* a = movers_[i];
        // Starting at i + 1 meets each pair of movers once: three movers give 0-1, 0-2 and 1-2.
        // Adding a pair the cache already holds returns the existing one, so lasting pairs keep
        // their contacts.
        for (std::size_t j = i + 1; j < movers_.size(); ++j)
            if (overlaps(*a, *movers_[j])) pairs_.addOverlappingPair(a, movers_[j]);
        for (Proxy* b : fixed_)
            if (overlaps(*a, *b)) pairs_.addOverlappingPair(a, b);
    }
}

void FlatBroadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
    bool any = false;
    const auto add = [&](const Proxy* p) {
        // The first proxy sets both corners, as the caller's vectors may hold anything; later ones
        // only widen the box.
        if (!any) {
            aabbMin = p->m_aabbMin;
            aabbMax = p->m_aabbMax;
            any = true;
        } else {
            aabbMin.setMin(p->m_aabbMin);
            aabbMax.setMax(p->m_aabbMax);
        }
    };
    for (const Proxy* p : movers_) add(p);
    for (const Proxy* p : fixed_) add(p);
    if (!any) aabbMin = aabbMax = btVector3(0.f, 0.f, 0.f);
}

}  // namespace bd::detail
