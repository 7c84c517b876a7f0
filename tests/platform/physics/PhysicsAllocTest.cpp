// Steady-state physics steps allocate nothing: a level-sized tower of blocks that all slide every
// frame, a bouncing ball with continuous collision, contact and trigger events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PhysicsFixture.h"
#include "bench/CountingAllocator.h"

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
    const long long before = bench::allocations();
    for (int i = 0; i < 600; ++i) {
        slide();
        frame();
    }
    EXPECT_EQ(bench::allocations() - before, 0);
    EXPECT_EQ(PhysicsWorld::engineAllocationCount() - engineBefore, 0u);
    EXPECT_GT(hits - hitsBefore, 5) << "contacts did happen while counting";
    EXPECT_EQ(world.colliderCount(), static_cast<std::size_t>(kBars * kBlocks + 1));
}

// The ball hops down a tower as in play: it bounces on a bar until that bar is slid (by code, for a
// few frames, then it stops) so that its hole comes under the ball, falls through to the next bar,
// and so on. Blocks start and stop moving, colliders come into play and leave it, pairs and contact
// manifolds are made and dropped, trigger entries and contacts are reported: none of it allocates.
struct BarHopper : Component {
    int contacts = 0;
    int holes = 0;
    void onCollisionEnter(SceneObject&) override {
        ++contacts;
        RigidBody* b = object().get<RigidBody>();
        b->setVelocity({0, 0, 0});
        b->addImpulse({0, 6, 0});
    }
    void onTriggerEnter(SceneObject&) override { ++holes; }
};

TEST_F(PhysicsAllocTest, BallFallingFromBarToBarAsBarsStartAndStopAllocatesNothing) {
    constexpr int kBars = 40;
    constexpr int kBlocks = 17;
    constexpr float kSize = 0.91f;
    constexpr float kSpacing = 2.9f;
    std::vector<std::vector<SceneObject*>> bars(kBars);
    for (int bar = 0; bar < kBars; ++bar) {
        SceneObject& parent = scene.create("Bar Parent");
        parent.setPosition({0, -kSpacing * bar, 0});
        bars[bar].reserve(kBlocks);
        for (int j = 0; j < kBlocks; ++j) {
            SceneObject& block = scene.create(j == kBlocks / 2 ? "hole" : "block", &parent);
            // One block off: the hole is beside the ball until the bar is slid.
            block.setLocalPosition({(j - kBlocks / 2 + 1) * kSize, 0, 0});
            block.add<BoxCollider>(Vec3(kSize, 0.29f, kSize)).setTrigger(j == kBlocks / 2);
            bars[bar].push_back(&block);
        }
    }
    SceneObject& ball = scene.create("ball");
    ball.setPosition({0, 1.5f, 0});
    ball.add<SphereCollider>(0.2f);
    RigidBody& rb = ball.add<RigidBody>();
    rb.setUseGravity(false);
    rb.setContinuousCollision(true);
    rb.setPositionLock({true, false, true});
    ball.add<Pull>(Vec3(0, -19.6f, 0));
    BarHopper& hopper = ball.add<BarHopper>();

    int sliding = -1;  // the bar being slid, for slideFrames more frames
    int slideFrames = 0;
    int seenContacts = 0;
    std::size_t mostInPlay = 0;
    auto play = [&] {
        if (hopper.contacts != seenContacts && sliding < 0) {
            // Landed: slide the bar it is on so that the hole comes under it.
            const int bar = static_cast<int>(std::lround((0.345f - ball.position().y) / kSpacing));
            if (bar >= 0 && bar < kBars && bars[bar][0]->localPosition().x > -kBlocks / 2 * kSize) {
                sliding = bar;
                slideFrames = 13;
            }
        }
        seenContacts = hopper.contacts;
        if (sliding >= 0) {
            for (SceneObject* b : bars[sliding]) b->setPosition(b->position() - Vec3(kSize / 13.f, 0, 0));
            if (--slideFrames == 0) sliding = -1;
        }
        frame();
        mostInPlay = std::max(mostInPlay, world.collidersInPlay());
    };
    auto barOfBall = [&] {
        return static_cast<int>(std::floor((0.345f - ball.position().y) / kSpacing + 0.5f));
    };
    for (int i = 0; i < 2000 && barOfBall() < 4; ++i) play();
    ASSERT_GE(barOfBall(), 4) << "the ball does go down";

    const int barBefore = barOfBall();
    const int contactsBefore = hopper.contacts;
    const int holesBefore = hopper.holes;
    const std::uint64_t engineBefore = PhysicsWorld::engineAllocationCount();
    const long long before = bench::allocations();
    for (int i = 0; i < 4000 && barOfBall() < 34; ++i) play();
    EXPECT_EQ(bench::allocations() - before, 0);
    EXPECT_EQ(PhysicsWorld::engineAllocationCount() - engineBefore, 0u);
    EXPECT_GE(barOfBall() - barBefore, 30) << "fell through thirty bars while counting";
    EXPECT_GE(hopper.contacts - contactsBefore, 30);
    EXPECT_GE(hopper.holes - holesBefore, 30);
    EXPECT_LE(mostInPlay, 12u) << "only blocks near the ball were ever in play";
}

// Dropped down a column of holes onto a solid bar, the ball lands at more than fifty units a
// second: every step of the fall sweeps it, and the landing makes predictive contacts.
struct Lander : Component {
    int landings = 0;
    int holes = 0;
    void onCollisionEnter(SceneObject&) override { ++landings; }
    void onTriggerEnter(SceneObject&) override { ++holes; }
};

TEST_F(PhysicsAllocTest, FastBallLandingAfterDroppingThroughAColumnOfHolesAllocatesNothing) {
    constexpr int kBars = 40;
    for (int bar = 0; bar < kBars; ++bar) {
        SceneObject& parent = scene.create("Bar Parent");
        parent.setPosition({0, -2.9f * bar, 0});
        for (int j = -3; j <= 3; ++j) {
            const bool hole = j == 0 && bar + 1 < kBars;  // the last bar is solid
            SceneObject& block = scene.create(hole ? "hole" : "block", &parent);
            block.setLocalPosition({0.91f * j, 0, 0});
            block.add<BoxCollider>(Vec3(0.91f, 0.29f, 0.91f)).setTrigger(hole);
        }
    }
    SceneObject& ball = scene.create("ball");
    ball.add<SphereCollider>(0.2f);
    RigidBody& rb = ball.add<RigidBody>();
    rb.setUseGravity(false);
    rb.setContinuousCollision(true);
    rb.setPositionLock({true, false, true});
    ball.add<Pull>(Vec3(0, -19.6f, 0));
    Lander& lander = ball.add<Lander>();
    float fastest = 0.f;
    auto drop = [&] {
        ball.setPosition({0, 1.f, 0});
        rb.setVelocity({0, 0, 0});
        const int landed = lander.landings;
        for (int f = 0; f < 600 && lander.landings == landed; ++f) {
            frame();
            fastest = std::max(fastest, std::abs(rb.velocity().y));
        }
        frames(5);
    };
    for (int i = 0; i < 3; ++i) drop();

    const int landingsBefore = lander.landings;
    const int holesBefore = lander.holes;
    const std::uint64_t engineBefore = PhysicsWorld::engineAllocationCount();
    const long long before = bench::allocations();
    for (int i = 0; i < 5; ++i) drop();
    EXPECT_EQ(bench::allocations() - before, 0);
    EXPECT_EQ(PhysicsWorld::engineAllocationCount() - engineBefore, 0u);
    EXPECT_EQ(lander.landings - landingsBefore, 5);
    EXPECT_EQ(lander.holes - holesBefore, 5 * (kBars - 1)) << "through every hole";
    EXPECT_GT(fastest, 50.f) << "fast enough to be swept";
    EXPECT_NEAR(ball.position().y, -2.9f * (kBars - 1) + 0.345f, 0.02f) << "and stopped by the last bar";
}

}  // namespace
