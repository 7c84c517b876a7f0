// The physics world's broadphase on its own: which pairs it keeps, what its ray and box queries
// offer, and that proxies and pairs come and go without allocating once warm.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "platform/physics/FlatBroadphase.h"
#include "platform/physics/PhysicsWorld.h"

namespace {

using bd::detail::FlatBroadphase;

constexpr int kMoving = btBroadphaseProxy::DefaultFilter;
constexpr int kMovingMask = btBroadphaseProxy::AllFilter;
constexpr int kFixed = btBroadphaseProxy::StaticFilter;
constexpr int kFixedMask = btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter;

// Unit boxes around the given centres; tags[i] is the client pointer of the i-th proxy.
struct Boxes {
    FlatBroadphase bp;
    int tags[16] = {};

    btBroadphaseProxy* add(int tag, const btVector3& c, bool fixed) {
        tags[tag] = tag;
        const btVector3 h(0.5f, 0.5f, 0.5f);
        return bp.createProxy(c - h, c + h, BOX_SHAPE_PROXYTYPE, &tags[tag], fixed ? kFixed : kMoving,
                              fixed ? kFixedMask : kMovingMask, nullptr);
    }
    void move(btBroadphaseProxy* p, const btVector3& c) {
        const btVector3 h(0.5f, 0.5f, 0.5f);
        bp.setAabb(p, c - h, c + h, nullptr);
    }
    // The pairs as sorted (tag, tag).
    std::set<std::pair<int, int>> pairs() {
        bp.calculateOverlappingPairs(nullptr);
        std::set<std::pair<int, int>> out;
        const btBroadphasePairArray& a = bp.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < a.size(); ++i) {
            const int x = *static_cast<int*>(a[i].m_pProxy0->m_clientObject);
            const int y = *static_cast<int*>(a[i].m_pProxy1->m_clientObject);
            out.insert({std::min(x, y), std::max(x, y)});
        }
        return out;
    }
};

using PairSet = std::set<std::pair<int, int>>;

TEST(FlatBroadphase, KeepsThePairsThatOverlapAndNeverPairsFixedWithFixed) {
    Boxes b;
    btBroadphaseProxy* m1 = b.add(1, {0, 0, 0}, false);
    btBroadphaseProxy* m2 = b.add(2, {0.8f, 0, 0}, false);
    b.add(3, {0, 0.8f, 0}, true);
    b.add(4, {0.4f, 0.4f, 0}, true);
    b.add(5, {5, 0, 0}, true);  // overlaps nothing
    EXPECT_EQ(b.pairs(), (PairSet{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}}))
        << "3 and 4 overlap but are both fixed";
    EXPECT_EQ(b.pairs(), (PairSet{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}}))
        << "a second pass adds no duplicates";

    b.move(m2, {5, 0.9f, 0});
    EXPECT_EQ(b.pairs(), (PairSet{{1, 3}, {1, 4}, {2, 5}})) << "pairs that separated are dropped at once";

    b.bp.destroyProxy(m1, nullptr);
    EXPECT_EQ(b.pairs(), (PairSet{{2, 5}}));
    EXPECT_EQ(b.bp.proxyCount(), 4u);
    EXPECT_EQ(b.bp.fixedCount(), 3u);
}

// Records the proxies a query offers.
struct Offered : btBroadphaseRayCallback {
    std::set<int> tags;
    bool process(const btBroadphaseProxy* p) override {
        tags.insert(*static_cast<int*>(p->m_clientObject));
        return true;
    }
    void aim(const btVector3& from, const btVector3& to) {
        btVector3 dir = (to - from).normalized();
        for (int i = 0; i < 3; ++i) m_rayDirectionInverse[i] = dir[i] == 0.f ? BT_LARGE_FLOAT : 1.f / dir[i];
        for (int i = 0; i < 3; ++i) m_signs[i] = m_rayDirectionInverse[i] < 0.f;
        m_lambda_max = dir.dot(to - from);
    }
};

TEST(FlatBroadphase, RayAndBoxQueriesOfferWhatTheyCross) {
    Boxes b;
    b.add(1, {0, -5, 0}, true);
    b.add(2, {0, -20, 0}, true);  // beyond the ray's end
    b.add(3, {3, -5, 0}, true);   // beside the ray, within reach of a fat cast shape
    b.add(4, {0, 3, 0}, false);   // behind its start
    Offered ray;
    ray.aim({0, 0, 0}, {0, -10, 0});
    b.bp.rayTest({0, 0, 0}, {0, -10, 0}, ray);
    EXPECT_EQ(ray.tags, (std::set<int>{1}));

    // A cast shape three units around the ray reaches the boxes beside it and just above its start.
    Offered fat;
    fat.aim({0, 0, 0}, {0, -10, 0});
    b.bp.rayTest({0, 0, 0}, {0, -10, 0}, fat, btVector3(-3, -3, -3), btVector3(3, 3, 3));
    EXPECT_EQ(fat.tags, (std::set<int>{1, 3, 4}));

    Offered box;
    b.bp.aabbTest({-1, -6, -1}, {4, 4, 1}, box);
    EXPECT_EQ(box.tags, (std::set<int>{1, 3, 4}));
}

TEST(FlatBroadphase, ProxiesAndPairsComeAndGoWithoutAllocatingOnceWarm) {
    bd::PhysicsWorld world;  // installs the engine's allocation counter
    Boxes b;
    std::vector<btBroadphaseProxy*> live;
    const auto churn = [&] {
        // More proxies than one pool block, overlapping in a row; then all gone again.
        for (int i = 0; i < 300; ++i)
            live.push_back(b.add(i % 16, {0.6f * static_cast<float>(i % 40), 0, 0}, i % 3 != 0));
        b.pairs();
        EXPECT_GT(b.bp.getOverlappingPairCache()->getNumOverlappingPairs(), 100);
        for (btBroadphaseProxy* p : live) b.bp.destroyProxy(p, nullptr);
        live.clear();
        EXPECT_EQ(b.bp.proxyCount(), 0u);
        EXPECT_EQ(b.bp.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
    };
    churn();
    const std::uint64_t before = bd::PhysicsWorld::engineAllocationCount();
    for (int round = 0; round < 5; ++round) churn();
    EXPECT_EQ(bd::PhysicsWorld::engineAllocationCount() - before, 0u);
}

}  // namespace
