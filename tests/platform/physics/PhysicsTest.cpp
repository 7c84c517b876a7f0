/*
 * Drives bodies and colliders through small scenes and compares positions, velocities and the
 * contact log with values worked out from the set-up. The fixture tests build objects with ball()
 * and box(), run frames, then read the body, the world's counters or the shared log that the
 * recorders on those objects fill. Where rounds of cases reuse one world, a round destroys its
 * objects and runs a frame before the next begins, and clears the log if it counts entries.
 * Creation order matters: it decides which side of a contact is logged first. Tests of scenes
 * without an engine, of a world that goes early and of repeated runs build their own scene
 * instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PhysicsFixture.h"

using namespace bd;
using namespace physics_test;

namespace {

// Adds nothing to the fixture but a suite name of its own. GoogleTest constructs a new fixture for
// each test, so engine, world and log start fresh every time.
class PhysicsTest : public PhysicsFixture {};

// --- gravity, accelerations, impulses ---

TEST_F(PhysicsTest, BuiltInGravityPullsABodyDown) {
    SceneObject& b = ball("ball", {0, 10, 0});
    frames(60);
    // 60 frames make one second, so the speed equals the acceleration. Velocity is updated before
    // position in a substep, which is why the sum below has 121 and not 120: 1 + 2 + ... + 120 =
    // 120 * 121 / 2, times 9.81 / 120², gives a fall of about 4.95.
    EXPECT_NEAR(body(b).velocity().y, -9.81f, 0.02f);
    // Semi-implicit Euler over 120 substeps of 1/120 s: 10 - 9.81 * 121 / 240.
    EXPECT_NEAR(b.position().y, 10.f - 9.81f * 121.f / 240.f, 0.01f);
    EXPECT_FLOAT_EQ(b.position().x, 0.f);
}

TEST_F(PhysicsTest, WithoutGravityABodyKeepsItsVelocity) {
    SceneObject& b = ball("ball", {0, 10, 0});
    body(b).setUseGravity(false);
    body(b).setVelocity({1, 0, 0});
    frames(60);
    // x is the sum of many small moves and may carry rounding, hence the tolerance. Nothing is
    // ever added to y, so that one has to match as a float.
    EXPECT_NEAR(b.position().x, 1.f, 1e-3f);
    EXPECT_FLOAT_EQ(b.position().y, 10.f);
    EXPECT_FLOAT_EQ(body(b).velocity().y, 0.f);
}

TEST_F(PhysicsTest, GravitySwitchedOffInFlightLeavesTheVelocityAsItIs) {
    SceneObject& b = ball("ball", {0, 10, 0});
    frames(30);
    body(b).setUseGravity(false);
    const float vy = body(b).velocity().y;
    // Half a second of gravity gives about -4.9. The guard makes sure there is a real speed to
    // preserve, since a body still at rest would pass the next check for the wrong reason.
    ASSERT_LT(vy, -4.f);
    frames(30);
    EXPECT_FLOAT_EQ(body(b).velocity().y, vy);
    body(b).setUseGravity(true);
    frames(30);
    // The second fall starts from the kept speed: half a second more adds another -4.9, and
    // nothing is made up for the time gravity was off.
    EXPECT_NEAR(body(b).velocity().y, vy - 9.81f * 0.5f, 0.01f);
}

TEST_F(PhysicsTest, WorldGravityCanBeChanged) {
    world.setGravity({0, -2, 0});
    SceneObject& b = ball("ball", {0, 10, 0});
    frames(30);
    // 30 frames are 0.5 s, so -2 * 0.5 = -1; the default gravity would give about -4.9.
    EXPECT_NEAR(body(b).velocity().y, -1.f, 1e-3f);
}

TEST_F(PhysicsTest, AccelerationIsIndependentOfMass) {
    std::vector<SceneObject*> balls;
    for (float mass : {0.1f, 1.f, 25.f}) {
        // The mass also spreads the balls out, at x = 1, 10 and 250, so that they cannot touch and
        // disturb one another.
        SceneObject& b = ball("ball" + std::to_string(mass), {mass * 10.f, 10, 0}, 0.25f, mass);
        body(b).setUseGravity(false);
        // Pull adds its acceleration anew in every fixedUpdate, because an added acceleration
        // lasts for one step only. One second at 19.6 gives the speed expected below.
        b.add<Pull>(Vec3(0, -9.8f * 2.f, 0));
        balls.push_back(&b);
    }
    frames(60);
    for (SceneObject* b : balls) {
        SCOPED_TRACE(b->name());
        EXPECT_NEAR(body(*b).velocity().y, -19.6f, 0.02f);
        // Compared with the first ball as floats: the mass must not enter the sum at all, not even
        // as a rounding difference.
        EXPECT_FLOAT_EQ(b->position().y, balls[0]->position().y);
    }
}

// An acceleration added before a step acts on every substep of it, and only on that step.
TEST_F(PhysicsTest, AccelerationActsOnEachSubstepOfTheNextStepOnly) {
    // The gain must not depend on the substep count. -12 over a 1/60 s step is -0.2, whether it
    // comes as one part, as two of -0.1 or as four of -0.05.
    for (int substeps : {1, 2, 4}) {
        SCOPED_TRACE(substeps);
        world.setSubsteps(substeps);
        SceneObject& b = ball("ball", {0, 0, 0});
        body(b).setUseGravity(false);
        frame();  // the body joins the world
        body(b).addAcceleration({0, -12, 0});
        frame();
        // If the acceleration acted on the first substep alone, four substeps would give -0.05
        // here instead of -0.2.
        EXPECT_NEAR(body(b).velocity().y, -12.f * kDt, 1e-5f);
        frame();
        EXPECT_NEAR(body(b).velocity().y, -12.f * kDt, 1e-5f) << "nothing carried over";
        scene.destroy(b);
        frame();
    }
}

struct ImpulseCase {
    float mass;
    Vec3 impulse;
};

TEST_F(PhysicsTest, ImpulseChangesVelocityByImpulseOverMass) {
    // Worked through: 5 / 2 = 2.5 turns -2 into 0.5 for the second case; {3, -1, 0} / 0.5 = {6,
    // -2, 0} gives {6, -4, 0} for the third.
    const ImpulseCase cases[] = {{1.f, {0, 5, 0}}, {2.f, {0, 5, 0}}, {0.5f, {3, -1, 0}}};
    for (const ImpulseCase& c : cases) {
        SCOPED_TRACE(c.mass);
        SceneObject& b = ball("ball", {0, 50, 0}, 0.25f, c.mass);
        body(b).setUseGravity(false);
        body(b).setVelocity({0, -2, 0});
        frame();
        body(b).addImpulse(c.impulse);
        const Vec3 expected = Vec3(0, -2, 0) + c.impulse / c.mass;  // the old velocity is kept
        // Read before another frame runs: an impulse shows in velocity() at once and does not wait
        // for the next step. The check after the frame then shows that the step does not apply it
        // a second time.
        EXPECT_NEAR(body(b).velocity().x, expected.x, 1e-5f);
        EXPECT_NEAR(body(b).velocity().y, expected.y, 1e-5f);
        frame();
        EXPECT_NEAR(body(b).velocity().y, expected.y, 1e-5f);
        scene.destroy(b);
        frame();
    }
}

TEST_F(PhysicsTest, KinematicBodyIgnoresGravityAndImpulsesAndCanBeSwitchedBack) {
    SceneObject& b = ball("ball", {0, 5, 0});
    body(b).setKinematic(true);
    frames(10);
    // Both calls must leave no trace, now or later. An impulse kept for the switch back to dynamic
    // would throw the ball upwards at 10 and break the height check at the end.
    body(b).addImpulse({0, 10, 0});
    body(b).addAcceleration({0, 10, 0});
    frames(10);
    EXPECT_FLOAT_EQ(b.position().y, 5.f);
    b.setPosition({2, 3, 0});  // moved by code
    frames(2);
    EXPECT_FLOAT_EQ(b.position().x, 2.f);
    EXPECT_FLOAT_EQ(b.position().y, 3.f);

    body(b).setKinematic(false);
    frames(30);
    // Half a second of free fall from 3 is about 1.25, which puts the ball near 1.75.
    EXPECT_LT(b.position().y, 2.f);
    EXPECT_NEAR(b.position().x, 2.f, 1e-4f);
}

TEST_F(PhysicsTest, PlacingABodyByCodeTeleportsItAndKeepsItsVelocity) {
    SceneObject& b = ball("ball", {0, 10, 0});
    body(b).setUseGravity(false);
    body(b).setVelocity({0, -3, 0});
    frames(30);
    b.setPosition({4, 20, 0});
    frame();
    EXPECT_NEAR(b.position().x, 4.f, 1e-5f);
    // The step after the move starts from the new place and adds one frame of the old velocity, 3
    // / 60 = 0.05, so y is 19.95. The jump itself must not be turned into speed.
    EXPECT_NEAR(b.position().y, 20.f - 3.f * kDt, 1e-4f);
    EXPECT_NEAR(body(b).velocity().y, -3.f, 1e-5f);
}

TEST_F(PhysicsTest, SwitchedOffBodyStandsStillAndResumesWithItsVelocity) {
    SceneObject& b = ball("ball", {0, 10, 0});
    body(b).setUseGravity(false);
    body(b).setVelocity({0, -3, 0});
    frames(10);
    const float y = b.position().y;
    body(b).setEnabled(false);
    frames(10);
    EXPECT_FLOAT_EQ(b.position().y, y);
    EXPECT_FLOAT_EQ(body(b).velocity().y, -3.f);
    // While its body is off, the sphere counts as having no body. Switching the body on attaches
    // it again immediately, which is why the check after setEnabled(true) needs no frame in
    // between.
    EXPECT_EQ(b.get<SphereCollider>()->attachedBody(), nullptr) << "meanwhile a static collider";
    body(b).setEnabled(true);
    EXPECT_EQ(b.get<SphereCollider>()->attachedBody(), &body(b));
    frames(10);
    // Ten frames at speed 3 cover 0.5. The ten frames spent switched off add nothing.
    EXPECT_NEAR(b.position().y, y - 0.5f, 1e-3f);
}

// --- contacts ---

TEST_F(PhysicsTest, BallDroppedOnABoxStopsAndBothSidesGetOneContactNamingEachOther) {
    SceneObject& floor = box("floor", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = ball("ball", {0, 2, 0});
    frames(180);
    // Rest height is the floor's half height plus the radius: 0.25 + 0.25 = 0.5. Many checks below
    // use the same sum.
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f);
    EXPECT_NEAR(body(b).velocity().y, 0.f, 0.05f);
    // The floor registered first, so it hears first.
    EXPECT_EQ(log, (std::vector<std::string>{"hit floor<-ball", "hit ball<-floor"}));
    EXPECT_FLOAT_EQ(floor.position().y, 0.f) << "a static collider is not moved by the simulation";
    // The pair stays counted while the ball rests, although its entry was logged only at the first
    // touch.
    EXPECT_EQ(world.touchingPairCount(), 1u);
}

TEST_F(PhysicsTest, ASecondContactNeedsSeparationFirst) {
    box("floor", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = ball("ball", {0, 1, 0});
    frames(90);
    ASSERT_EQ(count("hit ball<-floor"), 1);
    frames(60);
    EXPECT_EQ(count("hit ball<-floor"), 1) << "resting is one continuous contact";
    // With mass 1 the ball leaves at speed 4 and after ten frames is about half a unit up, clearly
    // apart from the floor. It comes down again after roughly 0.8 s, well inside the 90 frames
    // that follow.
    body(b).addImpulse({0, 4, 0});
    frames(10);
    EXPECT_GT(b.position().y, 0.7f);
    EXPECT_EQ(world.touchingPairCount(), 0u);
    EXPECT_EQ(count("hit ball<-floor"), 1);
    frames(90);
    EXPECT_EQ(count("hit ball<-floor"), 2);
    EXPECT_EQ(count("hit floor<-ball"), 2);
}

TEST_F(PhysicsTest, RestitutionBouncesTheBall) {
    box("floor", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = ball("ball", {0, 3, 0});
    body(b).setRestitution(0.8f);
    float peakAfterContact = 0.f;
    for (int i = 0; i < 120; ++i) {
        frame();
        // The peak is taken only after the first hit, because the starting height of 3 would
        // satisfy the check by itself.
        if (count("hit ball<-floor") > 0) peakAfterContact = std::max(peakAfterContact, b.position().y);
    }
    // Keeping 0.8 of the speed returns 0.64 of the height: a fall of 2.5 would rise 1.6 again, to
    // about 2.1. The bound leaves room below that.
    EXPECT_GT(peakAfterContact, 1.5f);
}

TEST_F(PhysicsTest, TriggerReportsTheEnteringBodyOnceAndDoesNotBlockIt) {
    SceneObject& hole = box("hole", {0, 0, 0}, {2, 0.5f, 2});
    hole.get<BoxCollider>()->setTrigger(true);
    SceneObject& b = ball("ball", {0, 2, 0});
    frames(90);
    EXPECT_LT(b.position().y, -2.f);
    // Comparing the whole log also rules out "hit" entries and further trigger entries while the
    // ball is inside or as it leaves.
    EXPECT_EQ(log, (std::vector<std::string>{"trigger hole<-ball", "trigger ball<-hole"}));
}

TEST_F(PhysicsTest, SwitchedOffColliderNeitherCollidesNorTriggersAndWorksAgainWhenOn) {
    for (bool trigger : {false, true}) {
        SCOPED_TRACE(trigger);
        log.clear();
        SceneObject& target = box("target", {0, 0, 0}, {2, 0.5f, 2});
        BoxCollider& col = *target.get<BoxCollider>();
        col.setTrigger(trigger);
        col.setEnabled(false);
        SceneObject& b = ball("ball", {0, 2, 0});
        frames(60);
        EXPECT_LT(b.position().y, -2.f) << "fell through";
        EXPECT_TRUE(log.empty());

        // The same collider is switched on again and the same ball dropped again from rest. The
        // log was empty until now, so the single entries counted below belong to this second fall.
        col.setEnabled(true);
        b.setPosition({0, 2, 0});
        body(b).setVelocity({0, 0, 0});
        frames(60);
        EXPECT_EQ(count(trigger ? "trigger ball<-target" : "hit ball<-target"), 1);
        EXPECT_EQ(count(trigger ? "trigger target<-ball" : "hit target<-ball"), 1);
        // A trigger reports the ball but lets it through; a solid collider holds it at 0.25 +
        // 0.25.
        if (trigger)
            EXPECT_LT(b.position().y, -2.f);
        else
            EXPECT_NEAR(b.position().y, 0.5f, 0.02f);
        scene.destroy(target);
        scene.destroy(b);
        frame();
    }
}

TEST_F(PhysicsTest, SwitchingAColliderOffUnderARestingBallDropsIt) {
    SceneObject& floor = box("floor", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = ball("ball", {0, 1, 0});
    frames(60);
    ASSERT_NEAR(b.position().y, 0.5f, 0.02f);
    floor.get<BoxCollider>()->setEnabled(false);
    frames(30);
    EXPECT_LT(b.position().y, 0.f);
    // Switching the collider off has to end the pair as well. A pair left behind would still count
    // as touching, though the ball has gone.
    EXPECT_EQ(world.touchingPairCount(), 0u);
}

struct MoveCase {
    const char* name;
    // True moves the block by its parent alone: its own local position stays untouched, yet its
    // shape has to follow.
    bool viaParent;
};

TEST_F(PhysicsTest, ColliderMovedByCodeCollidesAtItsNewPlace) {
    for (const MoveCase c : {MoveCase{"self", false}, MoveCase{"parent", true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        SceneObject& parent = scene.create("bar");
        SceneObject& block = box("block", {0, 0, 0}, {0.9f, 0.3f, 0.9f}, &parent);
        SceneObject& b = ball("ball", {5, 2, 0});
        // The block and the ball start five units apart, so the world has stepped with the block
        // at its old place before it is moved under the falling ball.
        frames(5);
        if (c.viaParent)
            parent.setPosition({5, 0, 0});
        else
            block.setPosition({5, 0, 0});
        frames(60);
        EXPECT_NEAR(b.position().y, 0.4f, 0.02f) << "landed on the moved block";
        EXPECT_EQ(count("hit ball<-block"), 1);

        // Slid away from under the ball, it no longer holds it.
        if (c.viaParent)
            parent.setPosition({8, 0, 0});
        else
            block.setPosition({8, 0, 0});
        frames(30);
        EXPECT_LT(b.position().y, 0.f);
        scene.destroy(parent);
        scene.destroy(b);
        frame();
    }
}

// A moved centre (a bobbing block) places the shape anew, whether the collider is in play when the
// centre moves or only comes into play later.
TEST_F(PhysicsTest, ColliderWhoseCentreMovesCollidesAtItsNewCentre) {
    struct CentreCase {
        const char* name;
        float ballX;  // far away first: the centre moves while the collider is out of play
    };
    for (const CentreCase c : {CentreCase{"in play", 0.f}, CentreCase{"out of play first", 40.f}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        SceneObject& block = box("block", {0, 0, 0}, {0.9f, 0.3f, 0.9f});
        auto* col = block.get<BoxCollider>();
        ASSERT_NE(col, nullptr);
        SceneObject& b = ball("ball", {c.ballX, 2, 0});
        // The ball hovers while the centre climbs, so the fall starts after the last change. The
        // raised shape ends with its top at 1.15, still below the ball's underside at 1.75.
        body(b).setUseGravity(false);
        frames(5);
        for (int i = 1; i <= 10; ++i) {  // raised step by step, as a bob does
            // The object's position stays at the origin; only the offset of the shape changes. The
            // world must notice this without any move of the object.
            col->setCenter({0.f, 0.1f * static_cast<float>(i), 0.f});
            frame();
        }
        b.setPosition({0, 2, 0});
        body(b).setUseGravity(true);
        frames(90);
        EXPECT_NEAR(b.position().y, 1.0f + 0.15f + 0.25f, 0.03f) << "landed on the raised shape";
        EXPECT_EQ(count("hit ball<-block"), 1);

        // The shape now spans x from 5.55 to 6.45, so nothing is left under the ball at x = 0.
        col->setCenter({6.f, 1.f, 0.f});  // slid out from under the ball
        frames(40);
        EXPECT_LT(b.position().y, 0.5f);
        scene.destroy(block);
        scene.destroy(b);
        frame();
    }
}

TEST_F(PhysicsTest, ScaledObjectsScaleTheirShapes) {
    // A unit box scaled 3 wide holds a ball 1.2 off its centre.
    SceneObject& wide = box("wide", {0, 0, 0}, {1, 0.5f, 1});
    // Scaled, the box reaches from -1.5 to 1.5. Unscaled it would end at 0.5 and the ball at 1.2
    // would fall past it.
    wide.setLocalScale({3, 1, 3});
    SceneObject& b1 = ball("b1", {1.2f, 2, 0});
    // A sphere on an object scaled (1, 3, 1) gets three times the radius.
    box("floor", {10, 0, 0}, {4, 0.5f, 4});
    SceneObject& b2 = ball("b2", {10, 3, 0});
    b2.setLocalScale({1, 3, 1});
    frames(120);
    EXPECT_NEAR(b1.position().y, 0.5f, 0.02f);
    EXPECT_NEAR(b2.position().y, 0.25f + 0.75f, 0.02f);
}

TEST_F(PhysicsTest, ColliderOnAChildSpeaksForTheBodyAboveOrForItselfWhenStatic) {
    // Body on "ball", its sphere on the child "shell".
    SceneObject& b = scene.create("ball");
    b.setPosition({0, 2, 0});
    b.add<RigidBody>();
    b.add<Recorder>(&log);
    SceneObject& shell = scene.create("shell", &b);
    SphereCollider& sphere = shell.add<SphereCollider>(0.25f);
    shell.add<Recorder>(&log);
    // Static box on the child "piece" of "block".
    SceneObject& block = scene.create("block");
    block.add<Recorder>(&log);
    SceneObject& piece = box("piece", {0, 0, 0}, {2, 0.5f, 2}, &block);

    frames(90);
    EXPECT_EQ(sphere.attachedBody(), b.get<RigidBody>());
    EXPECT_EQ(piece.get<BoxCollider>()->attachedBody(), nullptr);
    // The moving side is named after the object with the body, not after "shell" that holds the
    // sphere. The static side is named after the collider's own object, so the recorder on its
    // parent "block" stays silent. The sphere was created before the box, so the ball's entry
    // comes first.
    EXPECT_EQ(log, (std::vector<std::string>{"hit ball<-piece", "hit piece<-ball"}));
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f) << "the body object moves, carrying its child";
    EXPECT_NEAR(shell.position().y, 0.5f, 0.02f);
}

TEST_F(PhysicsTest, ColliderOffsetFromItsBodyMovesTheObjectConsistently) {
    box("floor", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = scene.create("ball");
    b.setPosition({0, 2, 0});
    // The sphere's centre comes to rest at 0.5, so the object itself must stop one unit higher, at
    // 1.5.
    b.add<SphereCollider>(0.25f, Vec3(0, -1, 0));  // the shape hangs one unit below the object
    b.add<RigidBody>();
    frames(120);
    EXPECT_NEAR(b.position().y, 1.5f, 0.02f);
}

TEST_F(PhysicsTest, ColliderRegisteredBeforeItsBodyJoinsTheBody) {
    box("floor", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = scene.create("ball");
    b.setPosition({0, 2, 0});
    SphereCollider& sphere = b.add<SphereCollider>(0.25f);
    EXPECT_EQ(sphere.attachedBody(), nullptr) << "static until a body arrives";
    RigidBody& rb = b.add<RigidBody>();
    // Adding the body takes over the sphere that is already there, without a frame. The counts at
    // the end confirm that it was not registered twice: one body, and two colliders with the
    // floor.
    EXPECT_EQ(sphere.attachedBody(), &rb);
    frames(90);
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f);
    EXPECT_EQ(world.bodyCount(), 1u);
    EXPECT_EQ(world.colliderCount(), 2u);
}

TEST_F(PhysicsTest, TriggerPartOfABodyReportsStaticCollidersButNotItsOwnBody) {
    box("wall", {0, 0, 0}, {4, 0.5f, 4});
    SceneObject& b = ball("ball", {0, 3, 0});
    SceneObject& sensor = scene.create("sensor", &b);
    // The sensor overlaps the ball's own sphere the whole time, and the log must show nothing of
    // it. It meets the wall when the ball is at 0.25 + 1 = 1.25, long before the sphere does at
    // 0.5.
    sensor.add<SphereCollider>(1.f).setTrigger(true);
    frames(90);
    // The larger sensor touches first; the wall registered first, so it hears first.
    EXPECT_EQ(log, (std::vector<std::string>{"trigger wall<-ball", "trigger ball<-wall", "hit wall<-ball",
                                             "hit ball<-wall"}));
    EXPECT_NEAR(b.position().y, 0.5f, 0.02f) << "the sensor does not hold the ball up";
}

// --- continuous collision ---

struct SweepCase {
    // Downward speed. At 300 a substep of 1/120 s covers 2.5 units, while block and ball overlap
    // only over 0.3 + 0.5 = 0.8. Starting at 4 the ball is at 1.5, then at -1, and without the
    // sweep never overlaps the block.
    float speed;
    float x;  // where the ball crosses the block, relative to its centre
    bool ccd;
    bool stops;
};

TEST_F(PhysicsTest, FastSmallBallWithContinuousCollisionNeverPassesAThinBlock) {
    const SweepCase cases[] = {
        {20.f, 0.f, true, true},    {100.f, 0.f, true, true},  {100.f, 0.4f, true, true},
        {300.f, 0.f, true, true},   {300.f, 0.4f, true, true}, {500.f, 0.f, true, true},
        {300.f, 0.f, false, false},  // the same ball without the sweep tunnels
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " x " << c.x << " ccd " << c.ccd);
        log.clear();
        SceneObject& block = box("block", {0, 0, 0}, {0.9f, 0.3f, 0.9f});
        SceneObject& b = ball("ball", {c.x, 4, 0});
        body(b).setUseGravity(false);
        body(b).setContinuousCollision(c.ccd);
        body(b).setVelocity({0, -c.speed, 0});
        // The lowest height is followed frame by frame, because a ball that sank in and was pushed
        // out again would look right at the end.
        float lowest = b.position().y;
        for (int i = 0; i < 30; ++i) {
            frame();
            lowest = std::min(lowest, b.position().y);
        }
        if (c.stops) {
            EXPECT_GT(lowest, 0.15f + 0.25f - 0.1f) << "never sank deep into the block";
            // Gravity is off, so the ball has to stay where it was stopped: 0.15 + 0.25 = 0.4.
            EXPECT_NEAR(b.position().y, 0.4f, 0.03f);
            EXPECT_EQ(count("hit ball<-block"), 1);
        } else {
            EXPECT_LT(b.position().y, -10.f);
            EXPECT_EQ(count("hit ball<-block"), 0);
        }
        scene.destroy(block);
        scene.destroy(b);
        frame();
    }
}

// --- locks ---

TEST_F(PhysicsTest, PositionLockKeepsTheBallInThePlayPlaneAfterAnAngledHit) {
    // The unlocked round is the control: it shows that this ramp really pushes the ball along z,
    // so that the locked round proves something.
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked);
        SceneObject& ramp = box("ramp", {0, 0, 0}, {4, 0.5f, 4});
        ramp.setLocalEulerAngles({25, 0, 0});  // its top leans towards z
        SceneObject& b = ball("ball", {0.3f, 2, 0});
        body(b).setVelocity({1, 0, 0});
        if (locked) body(b).setPositionLock({false, false, true});
        frames(90);
        if (locked) {
            // Compared exactly, with no tolerance: a locked axis may not drift even by rounding.
            // The check on x shows that the free axes still move.
            EXPECT_EQ(b.position().z, 0.f);
            EXPECT_EQ(body(b).velocity().z, 0.f);
            EXPECT_GT(b.position().x, 1.f);
        } else {
            EXPECT_GT(std::abs(b.position().z), 0.1f) << "the ramp does push sideways";
        }
        scene.destroy(ramp);
        scene.destroy(b);
        frame();
    }
}

TEST_F(PhysicsTest, RotationLockKeepsTheRotation) {
    SceneObject& ramp = box("ramp", {0, 0, 0}, {4, 0.5f, 4});
    ramp.setLocalEulerAngles({0, 0, 35});  // steeper than friction holds
    SceneObject& free = ball("free", {0, 2, 0});
    // Three units along z puts this ball on a ramp of its own: "ramp" covers z from -2 to 2,
    // "ramp2" from 2 to 4. The two balls therefore do not meet.
    SceneObject& fixed = ball("fixed", {0, 2, 3});
    box("ramp2", {0, 0, 3}, {4, 0.5f, 2}).setLocalEulerAngles({0, 0, 35});
    body(fixed).setRotationLock(AxisLocks::all());
    frames(90);
    EXPECT_FALSE(sameRotation(free.rotation(), Quat(1, 0, 0, 0))) << "rolling turns a free ball";
    EXPECT_TRUE(sameRotation(fixed.rotation(), Quat(1, 0, 0, 0)));
    // The ramps slope down towards -x. Locking the rotation must not hold the position as well.
    EXPECT_LT(fixed.position().x, -0.5f) << "it still slides down";
}

// --- safety of handlers ---

// Destroys the other side of the contact, or switches colliders off, from inside the handler.
struct Vandal : Component {
    // The switches are independent and do nothing at their defaults, so a test sets just the ones
    // it needs. The pointers are not owned, and what they point to must outlive the calls.
    bool destroyOther = false;
    bool destroySelf = false;
    Collider* switchOff = nullptr;
    int* calls = nullptr;
    void onCollisionEnter(SceneObject& other) override {
        if (calls) ++*calls;
        if (destroyOther) object().scene()->destroy(other);
        // switchOff is still read after this call, which relies on destroy() leaving the component
        // in place until the handler returns.
        if (destroySelf) object().scene()->destroy(object());
        if (switchOff) switchOff->setEnabled(false);
    }
};

TEST_F(PhysicsTest, DestroyingTheOtherObjectInAHandlerIsSafeAndSilencesIt) {
    SceneObject& floor = box("floor", {0, 0, 0}, {4, 0.5f, 4});  // registered first: its events go first
    int calls = 0;
    // The floor's recorder was added by box() and so comes before this component; the one expected
    // entry is written although the handler dooms both sides.
    Vandal& v = floor.add<Vandal>();
    v.destroyOther = true;
    v.destroySelf = true;
    v.calls = &calls;
    SceneObject& b = ball("ball", {0, 2, 0});
    // The watch can still be asked after the ball is gone, when the reference b may no longer be
    // used.
    const LifetimeWatch ballAlive = b.watch();
    frames(90);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(ballAlive.alive());
    EXPECT_EQ(log, (std::vector<std::string>{"hit floor<-ball"})) << "the doomed ball hears nothing";
    EXPECT_EQ(world.colliderCount(), 0u);
    EXPECT_EQ(world.bodyCount(), 0u);
    // Runs on with both objects gone, so that anything still referring to the old pair would have
    // a chance to show.
    frames(10);
}

TEST_F(PhysicsTest, SwitchingCollidersOffInAHandlerIsSafe) {
    // The ball lands on the seam of two blocks; the first handler switches both blocks off.
    SceneObject& left = box("left", {-0.5f, 0, 0}, {1, 0.5f, 1});
    SceneObject& right = box("right", {0.5f, 0, 0}, {1, 0.5f, 1});
    SceneObject& b = ball("ball", {0, 2, 0});
    int calls = 0;
    Vandal& v = b.add<Vandal>();
    v.calls = &calls;
    v.switchOff = left.get<BoxCollider>();
    // A Vandal can switch off one collider, so the ball carries two of them, both called for the
    // same contact.
    Vandal& v2 = b.add<Vandal>();
    v2.switchOff = right.get<BoxCollider>();
    frames(90);
    // Only the first Vandal counts. On the seam the ball may meet both blocks in one step, so the
    // exact number of calls is left open.
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(left.get<BoxCollider>()->simulated());
    EXPECT_FALSE(right.get<BoxCollider>()->simulated());
    EXPECT_LT(b.position().y, -2.f) << "both blocks are off; the ball falls on";
}

// --- lifetimes ---

TEST_F(PhysicsTest, InstancesOfATemplateSimulateIndependently) {
    auto proto = Scene::makeTemplate("ball");
    proto->add<SphereCollider>(0.25f);
    proto->add<RigidBody>().setMass(2.f);
    box("floor", {0, 0, 0}, {10, 0.5f, 4});
    SceneObject& a = scene.instantiate(*proto, Vec3(-2, 1, 0), Quat(1, 0, 0, 0));
    SceneObject& c = scene.instantiate(*proto, Vec3(2, 3, 0), Quat(1, 0, 0, 0));
    // The template itself takes no part in the simulation. This is why the world ends up with two
    // bodies and not three.
    EXPECT_FALSE(proto->get<RigidBody>()->simulated());
    frames(120);
    EXPECT_NEAR(a.position().y, 0.5f, 0.02f);
    EXPECT_NEAR(c.position().y, 0.5f, 0.02f);
    EXPECT_FLOAT_EQ(a.get<RigidBody>()->mass(), 2.f);
    EXPECT_EQ(world.bodyCount(), 2u);
}

TEST(PhysicsOutsideAnEngine, WithoutAWorldComponentsDoNothing) {
    // A scene no engine runs has no physics world.
    Scene scene;
    scene.begin();
    SceneObject& b = scene.create("ball");
    b.setPosition({0, 1, 0});
    b.add<SphereCollider>(0.25f);
    RigidBody& rb = b.add<RigidBody>();
    EXPECT_FALSE(rb.simulated());
    rb.setVelocity({1, 0, 0});
    rb.addImpulse({1, 0, 0});
    // Setters and impulses work without a world: 1 + 1 / 1 = 2, with the mass left at its default.
    EXPECT_FLOAT_EQ(rb.velocity().x, 2.f);
    scene.clear();
}

TEST(PhysicsWorldLifetime, WorldMayGoBeforeTheScene) {
    GameClock clock;
    Scene scene;
    // Held by pointer so that the test can end the world while the scene still has its components.
    // The scene gets only a plain pointer to it through Services.
    auto world = std::make_unique<PhysicsWorld>();
    Services s;
    s.clock = &clock;
    s.physics = world.get();
    scene.setServices(s);
    scene.begin();
    SceneObject& b = scene.create("ball");
    b.add<SphereCollider>();
    RigidBody& rb = b.add<RigidBody>();
    scene.create("floor").add<BoxCollider>();
    b.setPosition({0, 3, 0});
    // Steps the world directly, as no engine runs here. After 1/6 s the ball is still falling, so
    // it has a speed worth keeping.
    for (int i = 0; i < 10; ++i) world->step(kDt);
    const float vy = rb.velocity().y;
    world.reset();
    // Replaces the services, whose physics pointer now points to a destroyed world, before the
    // scene is used again.
    scene.setServices(Services{});
    EXPECT_FALSE(rb.simulated());
    EXPECT_FLOAT_EQ(rb.velocity().y, vy) << "the body keeps its velocity";
    scene.clear();
}

// --- determinism ---

// Slides a bar back and forth like a dragged belt, after each frame's physics step.
struct Slide : Component {
    void update() override {
        // Swings between x = -2 and 2, one full swing in about 126 frames. It depends on a frame
        // counter that starts at 0 for each component, not on time, so two runs place the bars
        // identically.
        object().setPosition({std::sin(static_cast<float>(frame) * 0.05f) * 2.f, object().position().y, 0});
        ++frame;
    }
    int frame = 0;
};

std::vector<std::string> runScene(std::vector<float>* finalY) {
    // Log, engine and scene are local, so two runs share no state. The log is declared before the
    // engine and outlives it, as the recorders hold its address.
    std::vector<std::string> log;
    bdtest::HeadlessEngine engine;
    Scene& scene = engine->scene();
    scene.begin();
    for (int bar = 0; bar < 4; ++bar) {
        SceneObject& parent = scene.create("bar" + std::to_string(bar));
        parent.setPosition({0, -2.5f * bar, 0});
        parent.add<Slide>();
        for (int j = 0; j < 8; ++j) {
            SceneObject& block =
                scene.create("block" + std::to_string(bar) + "_" + std::to_string(j), &parent);
            block.setLocalPosition({(j - 4) * 1.f, 0, 0});
            // Puts the triggers in different columns: blocks 0 and 5 on bar 0, 4 on bar 1, 3 on
            // bar 2, 2 and 7 on bar 3. Balls can drop through these gaps to lower bars.
            block.add<BoxCollider>(Vec3(0.9f, 0.3f, 0.9f)).setTrigger((j + bar) % 5 == 0);
            block.add<Recorder>(&log);
        }
    }
    std::vector<SceneObject*> balls;
    for (int i = 0; i < 3; ++i) {
        SceneObject& b = scene.create("ball" + std::to_string(i));
        b.setPosition({-1.3f + 1.1f * i, 2.f + 0.3f * i, 0});
        b.add<SphereCollider>(0.25f);
        RigidBody& rb = b.add<RigidBody>();
        rb.setRestitution(0.3f);
        rb.setPositionLock({false, false, true});
        rb.setContinuousCollision(true);
        b.add<Recorder>(&log);
        balls.push_back(&b);
    }
    for (int f = 0; f < 240; ++f) engine->frame(kDt);
    // The heights have to be read before clear(), which leaves the pointers in balls without their
    // objects.
    for (SceneObject* b : balls) finalY->push_back(b->position().y);
    scene.clear();
    return log;
}

TEST(PhysicsDeterminism, SameInputsGiveTheSameEventsAndPlacements) {
    std::vector<float> y1, y2;
    const std::vector<std::string> first = runScene(&y1);
    const std::vector<std::string> second = runScene(&y2);
    // Two empty logs would also be equal. A contact writes two entries here, one per side, so more
    // than six means at least four contacts.
    EXPECT_GT(first.size(), 6u) << "the scene does produce events";
    EXPECT_EQ(first, second);
    // Exact equality of the floats is intended: a tolerance would hide runs that had begun to
    // drift apart.
    EXPECT_EQ(y1, y2);
}

}  // namespace
