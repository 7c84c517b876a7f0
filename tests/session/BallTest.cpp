// The ball: its own gravity every physics step, the contact handling (lock-out, block reaction,
// contact rules, bounce, hit sound) with real physics where it matters, and the camera follow
// that only ever moves down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "SessionTestSupport.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/engine/Engine.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/render/AnimationController.h"
#include "session/VQ_CameraController.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

using sessiontest::BallBody;
using sessiontest::Frames;
using sessiontest::HeadBar;

namespace {

// --- gravity, in a scene of only the ball -----------------------------------------------------------

class BallGravity : public ::testing::Test {
  protected:
    // The engine saves into this test's temporary folder. The ball is the sole object in the
    // scene, so no contact can disturb the velocities measured below.
    void SetUp() override {
        bd::EngineOptions eo;
        eo.saveFolder = dir.path();
        engine = std::make_unique<bd::Engine>(eo);
        bd::SceneObject& o = engine->scene().create("Ball");
        o.setPosition(bd::Vec3(0.f, 100.f, 0.f));
        o.add<bd::SphereCollider>(0.2f);
        body = &o.add<bd::RigidBody>();
        body->setMass(3.f);  // gravity is an acceleration: the mass must not matter
        ball = &o.add<VQ_Ball>();
        engine->begin();
        engine->runFrames(1);  // the ball's first frame: it now takes physics steps
    }
    // The body and ball pointers refer to objects in the engine's scene and are dead after this.
    void TearDown() override { engine.reset(); }

    // Vertical velocity change over a number of physics steps (one per frame), from 3 up.
    float deltaOver(int steps) {
        // The velocity is set anew on each call, so successive measurements do not depend on each
        // other, although the ball keeps its position from the last one.
        body->setVelocity(bd::Vec3(0.f, 3.f, 0.f));
        engine->runFrames(steps);
        return body->velocity().y - 3.f;
    }

    bdtest::TempDir dir;
    std::unique_ptr<bd::Engine> engine;
    bd::RigidBody* body = nullptr;
    VQ_Ball* ball = nullptr;
};

}  // namespace

TEST_F(BallGravity, ScaleZeroKeepsTheVelocityAndTwoAcceleratesTwiceAsFastAsOne) {
    // A ball built outside the scene shows the default, whatever the fixture does to its own.
    EXPECT_FLOAT_EQ(VQ_Ball().f_GravScale, 1.f) << "the factor at construction";
    EXPECT_FALSE(body->useGravity()) << "the body's built-in gravity is off";
    ball->f_GravScale = 0.f;
    EXPECT_NEAR(deltaOver(30), 0.f, 1e-5f);
    ball->f_GravScale = 1.f;
    const float one = deltaOver(30);
    // 30 steps of 1/60 s are half a second, so scale 1 changes the velocity by -4.9.
    EXPECT_NEAR(one, -9.8f * 0.5f, 1e-3f);
    ball->f_GravScale = 2.f;
    const float two = deltaOver(30);
    EXPECT_NEAR(two, 2.f * one, 1e-3f);
}

TEST_F(BallGravity, TheScaleIsReadAtEveryStep) {
    body->setVelocity(bd::Vec3(0.f));
    ball->f_GravScale = 1.f;
    engine->runFrames(6);
    ball->f_GravScale = 3.f;
    engine->runFrames(6);
    // Six steps at scale 1 count as 6 and six at scale 3 as 18, so the result is -9.8 * 24 / 60 =
    // -3.92. A scale read once at the start would give -1.96.
    EXPECT_NEAR(body->velocity().y, -9.8f * (6.f + 18.f) / 60.f, 1e-3f);
}

TEST_F(BallGravity, ADisabledBallIsHeldStillAndAnEnabledOneStartsFromRest) {
    // Motion in two directions, so that disabling has to clear the whole velocity and not just the
    // fall.
    body->setVelocity(bd::Vec3(1.f, 3.f, 0.f));
    ball->setEnabled(false);
    EXPECT_TRUE(body->isKinematic());
    EXPECT_EQ(body->velocity(), bd::Vec3(0.f));
    const bd::Vec3 at = ball->object().position();
    body->addImpulse(bd::Vec3(0.f, 10.f, 0.f));  // a bounce after the run stopped moves nothing
    engine->runFrames(30);
    EXPECT_EQ(ball->object().position(), at) << "no gravity, no drift";

    // Moved while held: enabling must keep the new place but bring back neither the old velocity
    // nor the impulse given in between.
    ball->object().setPosition(at + bd::Vec3(0.f, 5.f, 0.f));
    ball->setEnabled(true);
    EXPECT_FALSE(body->isKinematic());
    EXPECT_EQ(body->velocity(), bd::Vec3(0.f)) << "placed for a run: from rest";
    engine->runFrames(1);
    EXPECT_LT(ball->object().position().y, at.y + 5.f) << "and it falls from there";
}

TEST_F(BallGravity, EnablingMakesTheBodyDynamicWithoutBuiltInGravity) {
    ball->setEnabled(false);
    // Both flags are put in the wrong state on purpose, so enabling has to set them itself.
    // Built-in gravity left on would add to the ball's own.
    body->setKinematic(true);
    body->setUseGravity(true);
    ball->setEnabled(true);
    EXPECT_FALSE(body->isKinematic());
    EXPECT_FALSE(body->useGravity());
}

// --- contacts in the play scene --------------------------------------------------------------------

namespace {

// Counts over the whole play log, so callers take the number beforehand and compare the
// difference. It needs the null audio backend, which BallContacts::start asserts.
int HitSounds(bdtest::Game& game) {
    int n = 0;
    for (const auto& p : game.engine().audio().nullBackend()->plays())
        if (p.clip == "hit") ++n;
    return n;
}

class BallContacts : public ::testing::Test {
  protected:
    // In a row 0 is a gap, 1 a flat block and 2 a red one. Tests call this themselves so they can
    // choose the row. A failed ASSERT in here returns only from this helper, so callers must check
    // HasFatalFailure before using the pointers.
    void start(const std::string& row = "2,1,0,1,2") {
        game = std::make_unique<bdtest::Game>(
            sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(6, row)})));
        sessiontest::StartFrozenRun(*game);
        if (HasFatalFailure()) return;
        gm = game->scene().gameplay;
        ball = game->scene().ball;
        // Fixed thresholds for the streaks the tests set: 3 smashes a flat block, 5 also a red
        // one, and 0 neither.
        gm->i_MinStreakToBreakNormal = 3;
        gm->i_MinStreakToBreakRed = 5;
        ASSERT_NE(game->engine().audio().nullBackend(), nullptr);
    }
    void TearDown() override { game.reset(); }

    // One contact as the physics reports it; returns the change of the ball's vertical velocity.
    float touch(bd::SceneObject& other) {
        // The ball is at rest before the call, so the velocity read afterwards is the change
        // itself. The handler is called directly, without a real collision adding its own
        // response. The second freeze keeps the bounce from carrying the ball into real contacts
        // during later frames.
        sessiontest::FreezeBall(*game);
        ball->onCollisionEnter(other);
        const float dv = BallBody(*game).velocity().y;
        sessiontest::FreezeBall(*game);
        return dv;
    }
    // An impulse changes the velocity by its size over the mass. Taken from the live values, it
    // stays right when the speed or mass is tuned.
    float bounceSize() { return ball->f_Speed / BallBody(*game).mass(); }

    std::unique_ptr<bdtest::Game> game;
    VQ_GameplayManager* gm = nullptr;
    VQ_Ball* ball = nullptr;
};

}  // namespace

TEST_F(BallContacts, OnlyTheFirstOfTwoContactsFiftyMillisecondsApartCounts) {
    start();
    if (HasFatalFailure()) return;
    const int sounds = HitSounds(*game);
    VQ_BarController* first = HeadBar(*game);
    gm->i_Streak = 3;  // a handled contact smashes the bar
    EXPECT_FLOAT_EQ(touch(*sessiontest::BlockOf(first, false)), bounceSize());
    EXPECT_TRUE(first->b_Deformed);
    EXPECT_EQ(HitSounds(*game), sounds + 1);
    EXPECT_FALSE(ball->CanCollide());

    game->frames(3);  // 0.05 s
    // The first bar is smashed, so the head is now another one. Without that, the check that the
    // second bar stays whole would look at a bar already deformed.
    VQ_BarController* second = HeadBar(*game);
    ASSERT_NE(second, first);
    // Set to the threshold again, so this contact would smash the bar if it were handled. What
    // stops it is then the lock-out and not a low streak.
    gm->i_Streak = 3;
    EXPECT_FLOAT_EQ(touch(*sessiontest::BlockOf(second, false)), 0.f) << "no bounce";
    EXPECT_EQ(HitSounds(*game), sounds + 1) << "no sound";
    EXPECT_FALSE(second->b_Deformed) << "no contact rules";
    EXPECT_FALSE(game->scene().levels->b_ShakenCamOnThisBar) << "no contact effects";
    // The one passed bar is the first; the ignored contact adds none and leaves the streak as it
    // was.
    EXPECT_EQ(gm->i_PassedBars, 1);
    EXPECT_EQ(gm->i_Streak, 3);

    // 0.05 + 0.06 = 0.11 s. This also shows that the ignored contact did not restart the lock-out,
    // which would then last until 0.15 s.
    game->frames(Frames(0.06f));  // past 0.1 s after the first contact
    EXPECT_TRUE(ball->CanCollide());
    EXPECT_FLOAT_EQ(touch(*sessiontest::BlockOf(second, false)), bounceSize());
    EXPECT_TRUE(second->b_Deformed);
    EXPECT_EQ(HitSounds(*game), sounds + 2);
}

TEST_F(BallContacts, TheLevelEndBarBouncesTheBallLikeAnyBar) {
    start();
    if (HasFatalFailure()) return;
    const int sounds = HitSounds(*game);
    // The object touched is the end bar itself and not a block of a row, so bounce and sound must
    // not depend on finding one.
    EXPECT_FLOAT_EQ(touch(*game->scene().levels->t_LevelEndBar), bounceSize());
    EXPECT_EQ(HitSounds(*game), sounds + 1);
}

TEST_F(BallContacts, TheBounceAddsToTheVelocityTheCollisionLeft) {
    start();
    if (HasFatalFailure()) return;
    // touch() would clear the velocity first, so the handler is called directly. A bounce that
    // replaced the velocity would give bounceSize() without the -4.
    BallBody(*game).setVelocity(bd::Vec3(0.f, -4.f, 0.f));
    ball->onCollisionEnter(*sessiontest::BlockOf(HeadBar(*game), false));
    EXPECT_NEAR(BallBody(*game).velocity().y, -4.f + bounceSize(), 1e-4f);
}

TEST_F(BallContacts, ForceBouncesWithoutAContactAndLiftsTheLockOut) {
    start();
    if (HasFatalFailure()) return;
    // Leaves the ball locked out but at rest again. No frame runs before VO_Force, so time cannot
    // have lifted the lock-out, and the velocity afterwards is the forced bounce alone.
    touch(*sessiontest::BlockOf(HeadBar(*game), false));
    ASSERT_FALSE(ball->CanCollide());
    ball->VO_Force();
    EXPECT_TRUE(ball->CanCollide());
    EXPECT_FLOAT_EQ(BallBody(*game).velocity().y, bounceSize());
}

namespace {

// One hand-made block: which block component it carries, whether its animation controller sits on
// the block or on its child, and whether the "init" trigger is expected.
struct AnimCase {
    const char* name;
    bool red;
    bool green;
    bool animOnChild;
    bool expectInit;
};
// Lets the test framework print a case by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const AnimCase& c) {
    return os << c.name;
}

// BallContacts is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class BlockReaction : public BallContacts, public ::testing::WithParamInterface<AnimCase> {};

}  // namespace

TEST_P(BlockReaction, InitTriggerOnlyOnTheTouchedObjectsOwnControllerAndNeverForRed) {
    start();
    if (HasFatalFailure()) return;
    const AnimCase& c = GetParam();
    bd::SceneObject& block = game->engine().scene().create("Crafted Block");
    bd::SceneObject& child = game->engine().scene().create("Body", &block);
    // The controller exists in one of the two places only, so a count of 0 in the child cases
    // shows that the contact does not search the children.
    bd::AnimationController& anim = (c.animOnChild ? child : block).add<bd::AnimationController>();
    if (c.red) block.add<VQ_RedBlock>();
    if (c.green) block.add<VQ_GreenBlock>();
    const float dv = touch(block);
    EXPECT_EQ(anim.setCount("init"), c.expectInit ? 1u : 0u);
    EXPECT_FLOAT_EQ(dv, bounceSize()) << "the ball bounces in every case";
    EXPECT_EQ(gm->b_GameplayActive, !c.red) << "a red block kills at streak 0";
}

// The flags are red, green, animOnChild and expectInit, in that order. The trigger is expected
// just where the controller is the block's own and the block is not red.
INSTANTIATE_TEST_SUITE_P(Blocks, BlockReaction,
                         ::testing::Values(AnimCase{"FlatWithOwnController", false, false, false, true},
                                           AnimCase{"GreenWithOwnController", false, true, false, true},
                                           AnimCase{"FlatWithControllerOnAChild", false, false, true, false},
                                           AnimCase{"RedWithOwnController", true, false, false, false},
                                           AnimCase{"RedWithControllerOnAChild", true, false, true, false}),
                         [](const ::testing::TestParamInfo<AnimCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(BallContacts, PooledBlocksReactAsTheirTemplatesSay) {
    start();
    if (HasFatalFailure()) return;
    // Both blocks are fetched before the first contact, so they belong to the same bar whatever
    // that contact does to the head.
    bd::SceneObject* flat = sessiontest::BlockOf(HeadBar(*game), false);
    bd::SceneObject* red = sessiontest::BlockOf(HeadBar(*game), true);
    touch(*flat);
    // Waits out the lock-out of the first contact. Otherwise the red block's contact would be
    // ignored, and its count of 0 would prove nothing.
    game->frames(Frames(0.1f));
    gm->i_Streak = 5;  // the red block is smashed, not deadly
    touch(*red);
    EXPECT_EQ(flat->get<bd::AnimationController>()->setCount("init"), 1u);
    // The red block does have a controller of its own, so the 0 means the trigger was held back,
    // not that there was nothing to trigger.
    EXPECT_EQ(red->get<bd::AnimationController>()->setCount("init"), 0u);
    EXPECT_TRUE(gm->b_GameplayActive);
}

// --- real physics: a ball dropped on a red block ------------------------------------------------------

TEST(BallDrop, ARedBlockBelowTheRedThresholdKillsAndHoldsTheBallWhereItDiedAndSounds) {
    // The block under the ball's start (x = 0) is red.
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(4, "1,1,2,1,1")})));
    ASSERT_TRUE(game.startRun());
    VQ_GameplayManager& gm = *game.scene().gameplay;
    // At or above the threshold the ball would smash the block and the run would go on.
    ASSERT_LT(gm.i_Streak, gm.i_MinStreakToBreakRed);
    const int sounds = HitSounds(game);
    ASSERT_TRUE(game.until([&] { return !gm.b_GameplayActive; }, 60 * 3))
        << "the ball lands on the red block";
    EXPECT_EQ(game.currentMenu(), "SecondChance");
    EXPECT_TRUE(game.scene().ball->anim_This->getBool("dead"));
    // Exactly one more: the contact that ends the run sounds like any other.
    EXPECT_EQ(HitSounds(game), sounds + 1);
    EXPECT_EQ(gm.i_PassedBars, 0);
    const bd::Vec3 diedAt = game.scene().ball->object().position();
    // An upper bound: the ball was stopped down at the bar and not in the air above it.
    EXPECT_LT(diedAt.y, game.scene().levels->_CurrentBars[0]->object().position().y + 0.6f) << "on the bar";
    game.frames(60 * 2);
    // Compared exactly, since a held ball is not moved at all, not even by a rounding error.
    EXPECT_EQ(game.scene().ball->object().position(), diedAt) << "held there under the failure screen";
}

TEST(BallDrop, AFlatBlockBouncesTheBallBackUpAgainAndAgain) {
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(4, "1,1,1,1,1")})));
    ASSERT_TRUE(game.startRun());
    const int sounds = HitSounds(game);
    game.frames(60 * 3);
    EXPECT_TRUE(game.scene().gameplay->b_GameplayActive);
    // A second sound needs the ball to leave the block and come back. With no bar passed, the
    // sounds cannot come from bars further down.
    EXPECT_GE(HitSounds(game), sounds + 2) << "several bounces in three seconds";
    EXPECT_EQ(game.scene().gameplay->i_PassedBars, 0);
    EXPECT_GT(game.scene().ball->object().position().y, -0.5f) << "it never falls through";
}

// --- camera follow ------------------------------------------------------------------------------------

TEST(CameraFollow, StaysWhileTheBallRisesAndFollowsItDown) {
    bd::LogCapture log;
    bdtest::TempDir dir;
    bd::EngineOptions eo;
    eo.saveFolder = dir.path();
    bd::Engine engine(eo);
    bd::SceneObject& ball = engine.scene().create("Ball");
    // This ball has no body, so it stays exactly where the test puts it.
    ball.setPosition(bd::Vec3(0.f, 2.f, 0.f));
    VQ_SceneManager& sm = engine.scene().create("Scene Manager").add<VQ_SceneManager>();
    sm.t_Ball = &ball;
    bd::SceneObject& camBase = engine.scene().create("Camera Base");
    camBase.setPosition(bd::Vec3(0.5f, 1.f, -7.f));
    VQ_CameraController& follow = camBase.add<VQ_CameraController>();
    engine.begin();
    engine.runFrames(1);
    EXPECT_EQ(camBase.position(), bd::Vec3(0.5f, 1.f, -7.f)) << "the ball is above the camera";

    struct Step {
        float ballY;
        float camY;
    };
    // The camera's height is the lowest the ball has been, starting from 1: it goes down to 0.5
    // and -2, stays for -1 and 3, and moves again only at -2.5, below the old low.
    const Step steps[] = {{0.5f, 0.5f}, {-2.f, -2.f}, {-1.f, -2.f}, {3.f, -2.f}, {-2.5f, -2.5f}};
    for (const Step& s : steps) {
        // The ball is also put off to the side; the camera must keep its own x and z.
        ball.setPosition(bd::Vec3(4.f, s.ballY, 0.f));
        engine.runFrames(1);
        EXPECT_EQ(camBase.position(), bd::Vec3(0.5f, s.camY, -7.f)) << "ball at " << s.ballY;
    }
    follow.setEnabled(false);
    ball.setPosition(bd::Vec3(0.f, -10.f, 0.f));
    engine.runFrames(1);
    EXPECT_FLOAT_EQ(camBase.position().y, -2.5f) << "a disabled follow stays";
}

// --- real physics: where a run is placed anew, the ball starts from rest --------------------------

namespace {

// One way a run can stop, with the level that makes it possible.
struct StopCase {
    const char* name;
    const char* row;  // every bar of the level
    // Brings play from a run in progress back to a run, or to the main menu.
    void (*stop)(bdtest::Game& game);
    // True when stop ends in the main menu, so the test has to start the next run itself;
    // otherwise stop must leave a run active.
    bool toMenu;
};
std::ostream& operator<<(std::ostream& os, const StopCase& c) {
    return os << c.name;
}

class BallAtStops : public ::testing::TestWithParam<StopCase> {};

// Needs a red block under the ball. Declining the second chance is what starts the run anew.
void restartAfterDeath(bdtest::Game& game) {
    VQ_GameplayManager& gm = *game.scene().gameplay;
    ASSERT_TRUE(game.until([&] { return !gm.b_GameplayActive; }, 60 * 3)) << "dies on the red block";
    game.frames(Frames(1.f));
    gm.PVO_CancelSecondChance();
}
// Needs a gap under the ball in every bar, so that it drops through all of them to the floor.
void nextLevelAfterTheFloor(bdtest::Game& game) {
    VQ_GameplayManager& gm = *game.scene().gameplay;
    ASSERT_TRUE(game.until([&] { return !gm.b_GameplayActive; }, 60 * 5)) << "lands on the floor";
    // Tapping is tried again until it succeeds with play active right afterwards, so the helper
    // need not know when the button becomes usable.
    ASSERT_TRUE(game.until([&] { return game.tap("LevelPassed", "Continue Button") && gm.b_GameplayActive; },
                           60 * 5));
}
void menuFromPauseWhileFalling(bdtest::Game& game) {
    game.frames(Frames(0.3f));  // falling towards the first bar
    // Makes sure there is a speed that could be carried over; from a ball at rest the test would
    // pass without proving anything.
    ASSERT_LT(BallBody(game).velocity().y, -1.f);
    ASSERT_TRUE(game.tap("Gameplay", "Pause Button"));
    game.scene().menus->PVO_GoBackToMenuFromPauseDown();
}

}  // namespace

TEST_P(BallAtStops, TheBallWaitsAtItsStartAndTheNextRunStartsFromRest) {
    const StopCase& c = GetParam();
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(3, c.row)})));
    ASSERT_TRUE(game.startRun());
    c.stop(game);
    // A failed ASSERT inside stop returns from that function only, so it has to be caught here.
    if (HasFatalFailure()) return;
    const bd::Vec3 start = game.scene().sceneManager->v3_BallStartPos;
    if (c.toMenu) {
        game.frames(60 * 3);
        EXPECT_EQ(game.currentMenu(), "Main") << "no failure screen sways in over the menu";
        EXPECT_EQ(game.scene().ball->object().position(), start) << "the ball stays in sight";
        ASSERT_TRUE(game.startRun());
    }
    ASSERT_TRUE(game.scene().gameplay->b_GameplayActive);
    float highest = -1e9f;
    // Twenty frames are a third of a second. The height is sampled before each frame, so the first
    // sample is the place where the run begins; velocity left over from a bounce would lift a
    // later one above it.
    for (int i = 0; i < 20; ++i) {
        highest = std::max(highest, game.scene().ball->object().position().y);
        game.frames(1);
    }
    EXPECT_LE(highest, start.y + 1e-4f) << "not thrown upward";
    // Rules out a ball that passes the check above just because it is still held.
    EXPECT_LT(game.scene().ball->object().position().y, start.y - 0.1f) << "it falls";
}

// The middle figure of a row lies under the ball at x = 0: 2 is the red block it dies on, 0 the
// gap it falls through. The menu case pauses before the first landing.
INSTANTIATE_TEST_SUITE_P(
    Stops, BallAtStops,
    ::testing::Values(StopCase{"RestartAfterDeath", "1,1,2,1,1", restartAfterDeath, false},
                      StopCase{"NextLevelAfterTheFloor", "1,1,0,1,1", nextLevelAfterTheFloor, false},
                      StopCase{"MainMenuFromPauseWhileFalling", "1,1,2,1,1", menuFromPauseWhileFalling,
                               true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// --- real physics: landing on the seam of a red block and a flat one ------------------------------

namespace {

struct SeamCase {
    const char* name;
    const char* row;  // framed, the blocks at x = -size and x = 0 meet at x = -size / 2
    // Tells which side of the seam is red, that is, whether the third figure of the row is 2 and
    // the second 1, or the other way round.
    bool redOnTheRight;
};
std::ostream& operator<<(std::ostream& os, const SeamCase& c) {
    return os << c.name;
}

class SeamDrop : public ::testing::TestWithParam<SeamCase> {};

}  // namespace

// The block the ball is over decides, whichever of the two was laid out first: the outcome flips
// at the seam, the same way for both orders.
TEST_P(SeamDrop, TheBlockTheBallIsOverDecides) {
    const SeamCase& c = GetParam();
    // Both sides of the seam, as close as 0.02. Zero is left out, since the ball would then be
    // over neither block more than the other.
    for (const float u : {-0.3f, -0.12f, -0.05f, -0.02f, 0.02f, 0.05f, 0.12f, 0.3f}) {
        SCOPED_TRACE("ball " + std::to_string(u) + " right of the seam");
        // A new game for each offset, because a landing may end the run.
        bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(3, c.row)})));
        sessiontest::StartFrozenRun(game);
        if (HasFatalFailure()) return;
        VQ_GameplayManager& gm = *game.scene().gameplay;
        const float seam = -0.5f * VQ_LevelGenerator::f_BlockSize;
        // The blocks are moved and the ball stays at x = 0. The shift brings the seam to -u: with
        // u = 0.3 it lies at -0.3, and the ball is 0.3 to its right.
        for (bd::SceneObject* b : HeadBar(game)->_Blocks)
            b->setPosition(b->position() - bd::Vec3(seam + u, 0.f, 0.f));
        game.scene().ball->setEnabled(true);  // dropped from rest at x = 0
        const int passed = gm.i_PassedBars;
        // The lock-out begins with the first handled contact, so it marks the landing whether or
        // not the ball survives.
        ASSERT_TRUE(game.until([&] { return !game.scene().ball->CanCollide(); }, 60 * 2)) << "it lands";
        // With u = 0.3 the ball is over the right block, red if redOnTheRight; with u = -0.3 it is
        // over the left one, red if not.
        const bool overRed = (u > 0.f) == c.redOnTheRight;
        EXPECT_EQ(!gm.b_GameplayActive, overRed)
            << (overRed ? "dies over the red block" : "lives over the flat one");
        // The bar is neither smashed nor slipped through, so the outcome comes from the contact
        // alone.
        EXPECT_EQ(gm.i_PassedBars, passed);
    }
}

// The two rows swap the colours at the seam, so a rule that favoured one side, or red as such,
// would fail in one of them.
INSTANTIATE_TEST_SUITE_P(Orders, SeamDrop,
                         ::testing::Values(SeamCase{"FlatLeftRedRight", "1,1,2,2,2", true},
                                           SeamCase{"RedLeftFlatRight", "2,2,1,1,1", false}),
                         [](const ::testing::TestParamInfo<SeamCase>& info) {
                             return std::string(info.param.name);
                         });

// At a display rate above the physics rate the follow moves with the ball as it is drawn, evenly
// every frame, not in jumps at the physics steps.
TEST(CameraFollow, FollowsTheBallAsItIsDrawnAtAnyDisplayRate) {
    bd::LogCapture log;
    bdtest::TempDir dir;
    bd::EngineOptions eo;
    eo.saveFolder = dir.path();
    // Twice the physics rate of 60 steps a second, so about every other frame is drawn without a
    // new physics step.
    eo.frameTime = 1.f / 120.f;
    bd::Engine engine(eo);
    bd::SceneObject& ball = engine.scene().create("Ball");
    ball.setPosition(bd::Vec3(0.f, 0.f, 0.f));
    ball.add<bd::SphereCollider>(0.2f);
    auto& body = ball.add<bd::RigidBody>();
    // Without gravity the ball falls at a constant 6, so evenly spaced frames must show evenly
    // spaced heights.
    body.setUseGravity(false);
    body.setVelocity(bd::Vec3(0.f, -6.f, 0.f));
    VQ_SceneManager& sm = engine.scene().create("Scene Manager").add<VQ_SceneManager>();
    sm.t_Ball = &ball;
    bd::SceneObject& camBase = engine.scene().create("Camera Base");
    camBase.setPosition(bd::Vec3(0.f, 1.f, -7.f));
    camBase.add<VQ_CameraController>();
    engine.begin();
    // The camera starts at 1, above the ball, and first drops to it. That jump is no even step and
    // must be over before measuring.
    engine.runFrames(4);
    float last = camBase.position().y;
    for (int i = 0; i < 10; ++i) {
        engine.runFrames(1);
        // Column 3 of the matrix is the translation, here the place where the body is drawn, which
        // between physics steps differs from its simulated position.
        EXPECT_FLOAT_EQ(camBase.position().y, body.presentedWorld()[3].y) << "frame " << i;
        // 6 / 120 = 0.05 per frame. A camera tied to the physics steps would move by 0 and 0.1 in
        // turn.
        EXPECT_NEAR(last - camBase.position().y, 6.f / 120.f, 1e-4f) << "frame " << i << ": an even step";
        last = camBase.position().y;
    }
}
