// Static colliders take part in a step only while a dynamic body (or one of its triggers) could
// reach them. These cases check that being out of play never shows: colliders far away are met in
// the same step as colliders that were near all along, however fast the ball comes and however the
// collider got there (moved, teleported, scaled, switched on).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PhysicsFixture.h"

using namespace bd;
using namespace physics_test;

namespace {

class PhysicsReachTest : public PhysicsFixture {
  protected:
    // A level like the game's: bars of blocks 0.91 wide, 2.9 apart, one hole trigger per bar.
    void buildTower(int bars, int blocksPerBar, int holeColumn) {
        for (int bar = 0; bar < bars; ++bar) {
            SceneObject& parent = scene.create("bar" + std::to_string(bar));
            parent.setPosition({0, -2.9f * static_cast<float>(bar), 0});
            for (int j = 0; j < blocksPerBar; ++j) {
                SceneObject& block = scene.create(j == holeColumn ? "hole" : "block", &parent);
                block.setLocalPosition({(static_cast<float>(j) - blocksPerBar / 2) * 0.91f, 0, 0});
                block.add<BoxCollider>(Vec3(0.91f, 0.29f, 0.91f)).setTrigger(j == holeColumn);
            }
        }
    }
};

TEST_F(PhysicsReachTest, OnlyCollidersWithinReachOfABodyAreInPlay) {
    buildTower(40, 17, 3);
    frames(2);
    EXPECT_EQ(world.collidersInPlay(), 0u) << "no body, nothing in play";

    SceneObject& b = ball("ball", {0, 1.5f, 0}, 0.2f);
    body(b).setPositionLock({true, false, true});
    frames(90);
    EXPECT_NEAR(b.position().y, 0.145f + 0.2f, 0.02f) << "resting on the first bar";
    EXPECT_GT(world.collidersInPlay(), 0u);
    EXPECT_LE(world.collidersInPlay(), 9u) << "a few blocks of one bar, not the level";

    // Dropped just above bar 25, it lands there; the blocks in play follow it.
    b.setPosition({0, -2.9f * 25 + 1.f, 0});
    body(b).setVelocity({0, 0, 0});
    frames(90);
    EXPECT_NEAR(b.position().y, -2.9f * 25 + 0.345f, 0.02f);
    EXPECT_EQ(count("hit ball<-block"), 2);
    EXPECT_GT(world.collidersInPlay(), 0u);
    EXPECT_LE(world.collidersInPlay(), 9u);

    body(b).setEnabled(false);
    frame();
    EXPECT_EQ(world.collidersInPlay(), 0u) << "its sphere is a static collider now, and nothing reaches it";
}

struct FarSweepCase {
    float speed;
    float x;  // where the ball crosses the block, relative to its centre
};

TEST_F(PhysicsReachTest, FastBallFromFarAboveHitsABlockThatWasOutOfPlay) {
    const FarSweepCase cases[] = {{20.f, 0.f},   {100.f, 0.f}, {100.f, 0.4f}, {300.f, 0.f},
                                  {300.f, 0.4f}, {500.f, 0.f}, {500.f, 0.4f}};
    for (const FarSweepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " x " << c.x);
        log.clear();
        SceneObject& block = box("block", {0, 0, 0}, {0.9f, 0.3f, 0.9f});
        SceneObject& b = ball("ball", {c.x, 120, 0});
        body(b).setUseGravity(false);
        body(b).setContinuousCollision(true);
        frames(2);
        ASSERT_EQ(world.collidersInPlay(), 0u) << "the block starts out of play";
        body(b).setVelocity({0, -c.speed, 0});
        float lowest = b.position().y;
        for (int i = 0; i < 400 && count("hit ball<-block") == 0; ++i) {
            frame();
            lowest = std::min(lowest, b.position().y);
        }
        frames(10);
        lowest = std::min(lowest, b.position().y);
        EXPECT_GT(lowest, 0.15f + 0.25f - 0.1f) << "never sank deep into the block";
        EXPECT_NEAR(b.position().y, 0.4f, 0.03f);
        EXPECT_EQ(count("hit ball<-block"), 1);
        EXPECT_EQ(count("hit block<-ball"), 1);
        scene.destroy(block);
        scene.destroy(b);
        frame();
    }
}

TEST_F(PhysicsReachTest, TriggerOutOfPlayReportsTheBallEnteringIt) {
    SceneObject& hole = box("hole", {0, -40, 0}, {2, 1, 2});
    hole.get<BoxCollider>()->setTrigger(true);
    SceneObject& b = ball("ball", {0, 0, 0});
    frames(2);
    ASSERT_EQ(world.collidersInPlay(), 0u);
    int frameCount = 0;
    while (b.position().y > -45.f && frameCount < 600) {
        frame();
        ++frameCount;
    }
    ASSERT_LT(frameCount, 600);
    // Falling at about 28 units/s it crosses the trigger's thickness in a few substeps: entered once.
    EXPECT_EQ(log, (std::vector<std::string>{"trigger hole<-ball", "trigger ball<-hole"}));
}

struct SlideCase {
    const char* name;
    float start;  // where the wall starts, its face this far plus 0.25 from the ball's side
};

// A wall slid by code towards a resting ball touches it in the step where the gap closes, whether
// it came from nearby (in play all along) or from far away (out of play until it came near).
TEST_F(PhysicsReachTest, BlockSlidInFromFarAwayTouchesInTheStepTheGapCloses) {
    for (const SlideCase c : {SlideCase{"near", 1.2f}, SlideCase{"far", 40.2f}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        SceneObject& floor = box("floor", {0, 0, 0}, {1, 0.5f, 1});
        SceneObject& b = ball("ball", {0, 0.5f, 0});
        frames(30);
        ASSERT_NEAR(b.position().x, 0.f, 1e-4f);
        SceneObject& wall = box("wall", {c.start, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
        const int steps = static_cast<int>(std::lround((c.start - 0.5f) / 0.1f));  // until the gap is 0
        int hitAt = -1;
        for (int k = 1; k <= steps + 5 && hitAt < 0; ++k) {
            wall.setPosition({c.start - 0.1f * static_cast<float>(k), 0.5f, 0});
            frame();
            if (count("hit ball<-wall") > 0) hitAt = k;
        }
        EXPECT_EQ(hitAt, steps);
        EXPECT_EQ(count("hit wall<-ball"), 1);
        scene.destroy(wall);
        scene.destroy(floor);
        scene.destroy(b);
        frame();
    }
}

// A block that never moves itself is brought under a falling ball by what it hangs from: its
// parent slid, its grandparent moved, or the block put under a parent that is there. It was out of
// play, far away, when the ball was dropped; the ball lands on it all the same.
TEST_F(PhysicsReachTest, BlockBroughtUnderTheBallByWhatItHangsFromHoldsIt) {
    enum class Bring { Parent, Grandparent, Reparent };
    struct BringCase {
        const char* name;
        Bring how;
    };
    for (const BringCase c :
         {BringCase{"parent slid", Bring::Parent}, BringCase{"grandparent moved", Bring::Grandparent},
          BringCase{"reparented", Bring::Reparent}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        SceneObject& level = scene.create("level");
        SceneObject& bar = scene.create("bar", &level);
        bar.setLocalPosition({60, 0, 0});
        SceneObject& here = scene.create("here");
        SceneObject& block = box("block", {60, 0, 0}, {0.91f, 0.29f, 0.91f}, &bar);
        SceneObject& b = ball("ball", {0, 3, 0}, 0.2f);
        body(b).setPositionLock({true, false, true});
        frames(5);
        ASSERT_EQ(world.collidersInPlay(), 0u) << "the block starts far from the ball";
        switch (c.how) {
            case Bring::Parent:
                bar.setLocalPosition({0, 0, 0});
                break;
            case Bring::Grandparent:
                level.setPosition({-60, 0, 0});
                break;
            case Bring::Reparent:
                block.setParent(&here, false);
                block.setLocalPosition({0, 0, 0});
                break;
        }
        frames(120);
        EXPECT_NEAR(b.position().y, 0.145f + 0.2f, 0.02f) << "resting on the block";
        EXPECT_EQ(count("hit ball<-block"), 1);
        scene.destroy(b);
        scene.destroy(level);
        scene.destroy(here);
        frame();
    }
}

// Teleported against a resting ball, a wall touches it in that very step, from wherever it came.
TEST_F(PhysicsReachTest, WallTeleportedAgainstTheBallTouchesItInThatStep) {
    for (const SlideCase c : {SlideCase{"near", 1.5f}, SlideCase{"far", 50.f}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        SceneObject& floor = box("floor", {0, 0, 0}, {1, 0.5f, 1});
        SceneObject& b = ball("ball", {0, 0.5f, 0});
        SceneObject& wall = box("wall", {c.start, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
        frames(30);
        ASSERT_EQ(count("hit ball<-wall"), 0);
        wall.setPosition({0.5f, 0.5f, 0});  // face to face
        frame();
        EXPECT_EQ(count("hit ball<-wall"), 1);
        scene.destroy(wall);
        scene.destroy(floor);
        scene.destroy(b);
        frame();
    }
}

// The ball falls onto a block and bounces off it. In one world the block is there all along; in the
// other it is far away until a frame before the ball arrives. The runs do not differ in the least.
struct FallRun {
    int hitFrame = -1;
    std::vector<float> heights;
};

FallRun fallOntoBlock(bool teleported) {
    std::vector<std::string> log;
    bdtest::HeadlessEngine engine;
    Scene& scene = engine->scene();
    scene.begin();
    SceneObject& block = scene.create("block");
    block.setPosition(teleported ? Vec3(60, 0, 0) : Vec3(0, 0, 0));
    block.add<BoxCollider>(Vec3(1, 0.3f, 1));
    SceneObject& b = scene.create("ball");
    b.setPosition({0.3f, 4, 0});
    b.add<SphereCollider>(0.25f);
    b.add<RigidBody>().setRestitution(0.6f);
    b.add<Recorder>(&log);
    FallRun run;
    for (int f = 0; f < 150; ++f) {
        if (teleported && b.position().y < 1.2f && block.position().x != 0.f) block.setPosition({0, 0, 0});
        engine->frame(kDt);
        run.heights.push_back(b.position().y);
        if (run.hitFrame < 0 && !log.empty()) run.hitFrame = f;
    }
    scene.clear();
    return run;
}

TEST(PhysicsReach, BlockTeleportedUnderAFallingBallIsMetExactlyAsOneThatWasThere) {
    const FallRun there = fallOntoBlock(false);
    const FallRun teleported = fallOntoBlock(true);
    ASSERT_GE(there.hitFrame, 0);
    EXPECT_EQ(teleported.hitFrame, there.hitFrame);
    EXPECT_EQ(teleported.heights, there.heights);
}

TEST_F(PhysicsReachTest, ColliderScaledUpWhileOutOfPlayHoldsTheBall) {
    // Centred ten units away; scaled thirty wide it reaches under the ball.
    SceneObject& slab = box("slab", {10, 0, 0}, {1, 0.5f, 1});
    SceneObject& b = ball("ball", {0, 3, 0});
    body(b).setUseGravity(false);
    frames(2);
    ASSERT_EQ(world.collidersInPlay(), 0u);
    slab.setLocalScale({30, 1, 1});
    body(b).setUseGravity(true);
    frames(120);
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f);
    EXPECT_EQ(count("hit ball<-slab"), 1);
}

TEST_F(PhysicsReachTest, ColliderSwitchedOffAndOnWhileOutOfPlay) {
    SceneObject& block = box("block", {0, 0, 0}, {2, 0.5f, 2});
    BoxCollider& col = *block.get<BoxCollider>();
    SceneObject& b = ball("ball", {0, 30, 0});
    frames(2);
    col.setEnabled(false);
    col.setEnabled(true);
    col.setEnabled(false);
    frames(180);
    EXPECT_LT(b.position().y, -5.f) << "switched off, it let the ball through";
    EXPECT_TRUE(log.empty());

    b.setPosition({0, 30, 0});
    body(b).setVelocity({0, 0, 0});
    frames(2);
    col.setEnabled(true);
    ASSERT_EQ(world.collidersInPlay(), 0u);
    frames(180);
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f);
    EXPECT_EQ(count("hit ball<-block"), 1);
}

// A body's trigger reaches farther than the body itself.
TEST_F(PhysicsReachTest, TriggerOfABodyMeetsCollidersBeyondTheBodysOwnReach) {
    box("wall", {3.5f, 0, 0}, {0.5f, 0.5f, 0.5f});
    SceneObject& b = ball("ball", {0, 0, 0});
    body(b).setUseGravity(false);
    SceneObject& sensor = scene.create("sensor", &b);
    sensor.add<SphereCollider>(4.f).setTrigger(true);
    frames(3);
    EXPECT_EQ(log, (std::vector<std::string>{"trigger wall<-ball", "trigger ball<-wall"}));
}

TEST_F(PhysicsReachTest, BallsFarApartEachLandOnTheirOwnBlock) {
    for (float x : {-80.f, 0.f, 80.f})
        box("block" + std::to_string(static_cast<int>(x)), {x, 0, 0}, {1, 0.5f, 1});
    box("far", {0, -200, 0}, {1, 0.5f, 1});
    SceneObject& left = ball("left", {-80, 3, 0});
    SceneObject& right = ball("right", {80, 5, 0});
    frames(180);
    EXPECT_NEAR(left.position().y, 0.5f, 0.02f);
    EXPECT_NEAR(right.position().y, 0.5f, 0.02f);
    EXPECT_EQ(count("hit left<-block-80"), 1);
    EXPECT_EQ(count("hit right<-block80"), 1);
    EXPECT_EQ(world.collidersInPlay(), 2u) << "the middle block and the deep one stay out";
}

}  // namespace

// Static colliders far from every body are left alone until they come near, and one that only
// slides (or has its centre moved) while far is followed by its height alone. However a block
// rises from far below to under a falling ball, by many small moves while far or by one jump, the
// ball lands on it; and a block a whole number of the world's height rows below stays out of play.
TEST_F(PhysicsReachTest, BlockRisingFromFarBelowHoldsTheBallHoweverItComes) {
    enum class Rise { OwnPosition, TwoMovesInOneFrame, Centre, UnderATurnedParent };
    struct RiseCase {
        const char* name;
        Rise how;
    };
    for (const RiseCase c : {RiseCase{"own position, frame by frame", Rise::OwnPosition},
                             RiseCase{"two moves in one frame", Rise::TwoMovesInOneFrame},
                             RiseCase{"collider centre, frame by frame", Rise::Centre},
                             RiseCase{"under a turned parent", Rise::UnderATurnedParent}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        SceneObject& holder = scene.create("holder");
        if (c.how == Rise::UnderATurnedParent) holder.setLocalEulerAngles({0, 90, 0});
        SceneObject& block = box("block", {0, -60, 0}, {0.91f, 0.29f, 0.91f}, &holder);
        BoxCollider& col = *block.get<BoxCollider>();
        SceneObject& wrapped = box("wrapped", {0, -256, 0}, {0.91f, 0.29f, 0.91f});
        SceneObject& b = ball("ball", {0, 3, 0}, 0.2f);
        body(b).setUseGravity(false);
        body(b).setPositionLock({true, false, true});
        frames(3);
        ASSERT_EQ(world.collidersInPlay(), 0u);
        // Up to 30 units below the ball, a few units a frame, sliding sideways as it goes.
        for (int k = 0; k <= 30; ++k) {
            const float y = -60.f + static_cast<float>(k);
            const float x = 0.3f * static_cast<float>(k % 3);
            if (c.how == Rise::Centre)
                col.setCenter({x, y + 60.f, 0});
            else
                block.setLocalPosition({x, y, 0});
            frame();
        }
        EXPECT_EQ(world.collidersInPlay(), 0u) << "still far below";
        if (c.how == Rise::TwoMovesInOneFrame) {
            block.setLocalPosition({5, -40, 0});
            frame();
            block.setLocalPosition({6, -35, 0});  // its matrix not asked for since the last move
            block.setLocalPosition({0, 0, 0});
        } else if (c.how == Rise::Centre) {
            col.setCenter({0, 60, 0});
        } else {
            block.setLocalPosition({0, 0, 0});
        }
        body(b).setUseGravity(true);
        frames(120);
        EXPECT_NEAR(b.position().y, 0.145f + 0.2f, 0.02f) << "resting on the block";
        EXPECT_EQ(count("hit ball<-block"), 1);
        EXPECT_EQ(world.collidersInPlay(), 1u) << "the block, not the one 256 units below";
        scene.destroy(b);
        scene.destroy(holder);
        scene.destroy(wrapped);
        frame();
    }
}
