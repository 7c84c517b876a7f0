#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // malloc/free behind the counting new/delete
// Steady-state physics steps allocate nothing: a level-sized tower of blocks that all slide every
// frame, a bouncing ball with continuous collision, contact and trigger events.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "PhysicsFixture.h"

namespace {
std::atomic<long> g_newCalls{0};
std::atomic<bool> g_counting{false};
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_newCalls.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace bd;
using namespace physics_test;

namespace {

// Bounces its body up on every contact, as the game's ball does.
struct Bouncer : Component {
    int* hits = nullptr;
    void onCollisionEnter(SceneObject&) override {
        ++*hits;
        RigidBody* b = object().get<RigidBody>();
        b->setVelocity({0, 0, 0});
        b->addImpulse({0, 6, 0});
    }
    void onTriggerEnter(SceneObject&) override { ++*hits; }
};

class PhysicsAllocTest : public PhysicsFixture {};

TEST_F(PhysicsAllocTest, SteppingATowerOfMovingBlocksAllocatesNothing) {
    constexpr int kBars = 40;
    constexpr int kBlocks = 12;
    std::vector<SceneObject*> blocks;
    blocks.reserve(kBars * kBlocks);
    for (int bar = 0; bar < kBars; ++bar) {
        SceneObject& parent = scene.create("Bar Parent");
        parent.setPosition({0, -2.5f * bar, 0});
        for (int j = 0; j < kBlocks; ++j) {
            SceneObject& block = scene.create("block", &parent);
            block.setLocalPosition({(j - kBlocks / 2) * 1.f, 0, 0});
            block.add<BoxCollider>(Vec3(0.9f, 0.3f, 0.9f)).setTrigger(j == 3);
            blocks.push_back(&block);
        }
    }
    SceneObject& ball = scene.create("ball");
    ball.setPosition({0, 2, 0});
    ball.add<SphereCollider>(0.25f);
    RigidBody& rb = ball.add<RigidBody>();
    rb.setUseGravity(false);
    rb.setContinuousCollision(true);
    rb.setPositionLock({false, false, true});
    ball.add<Pull>(Vec3(0, -9.8f, 0));
    int hits = 0;
    ball.add<Bouncer>().hits = &hits;

    float t = 0.f;
    auto slide = [&] {
        t += kDt;
        const float dx = std::cos(t * 2.f) * 0.08f;
        for (SceneObject* b : blocks) b->setPosition(b->position() + Vec3(dx, 0, 0));
    };
    for (int i = 0; i < 240; ++i) {
        slide();
        frame();
    }

    const int hitsBefore = hits;
    const std::uint64_t engineBefore = PhysicsWorld::engineAllocationCount();
    g_newCalls = 0;
    g_counting = true;
    for (int i = 0; i < 600; ++i) {
        slide();
        frame();
    }
    g_counting = false;
    EXPECT_EQ(g_newCalls.load(), 0);
    EXPECT_EQ(PhysicsWorld::engineAllocationCount() - engineBefore, 0u);
    EXPECT_GT(hits - hitsBefore, 5) << "contacts did happen while counting";
    EXPECT_EQ(world.colliderCount(), static_cast<std::size_t>(kBars * kBlocks + 1));
}

}  // namespace
