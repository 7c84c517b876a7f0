// Reading the drag frame by frame (direction from the horizontal movement past the dead zone,
// speed from the full movement, clamped), the swipe switch that the run start and stops flip,
// and a run start resetting the run state and labels.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "platform/engine/Engine.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "session/VQ_CameraController.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"

namespace {

// SetUp copies both limits into the controller, so the expected values do not depend on its
// defaults. The dead zone is exclusive: a horizontal movement of exactly 4 gives no direction,
// while 5 does.
constexpr float kDead = 4.f;
constexpr float kMax = 30.f;

// A scene of only the gameplay controller, fed a pointer state per frame.
class DragReading : public ::testing::Test {
  protected:
    // The engine holds just this one controller and saves into the test's own folder. The limits
    // and the input source are in place before begin(), so the first frame already uses them.
    void SetUp() override {
        bd::EngineOptions eo;
        eo.saveFolder = dir.path();
        engine = std::make_unique<bd::Engine>(eo);
        bd::SceneObject& o = engine->scene().create("Gameplay Manager");
        gm = &o.add<VQ_GameplayManager>();
        gm->f_SwipeDeadMagnitude = kDead;
        gm->f_MaxSwipeDeltaMag = kMax;
        // The callback reads the fixture's fields whenever the engine asks for input. Without
        // pressedAt a press begins at the current position, so its first frame has a zero delta.
        engine->setInputSource(
            [this](bd::Input& in) { in.setPointer(held, position, pressedAt.value_or(position)); });
        engine->begin();
    }
    // The engine is destroyed here, while the fields its input callback refers to still exist.
    // Left to the destructor, those fields would go first, because they are declared after it.
    void TearDown() override { engine.reset(); }

    // Each call runs exactly one frame, so each call is one reading, measured against the position
    // of the call before.
    void frame(bool h, bd::Vec2 p) {
        held = h;
        position = p;
        engine->runFrames(1);
    }

    bdtest::TempDir dir;
    std::unique_ptr<bd::Engine> engine;
    // Owned by the engine's scene and valid only until TearDown resets the engine.
    VQ_GameplayManager* gm = nullptr;
    bool held = false;
    bd::Vec2 position{0.f};
    std::optional<bd::Vec2> pressedAt;  // where a press of this frame began, when it moved
};

// One step of a drag: the pointer state fed in and the reading expected after that frame. A step
// depends on the one before it, because movement is measured from the previous position.
struct DragFrame {
    const char* what;
    bool held;
    bd::Vec2 at;
    SwipeStatus status;
    float speed;
};

}  // namespace

TEST_F(DragReading, FrameByFrameStatusAndSpeed) {
    // Starting a run switches the reading on; without this call each row would read None and zero.
    gm->PVO_InitGameplay();
    // The order of the rows matters. From (100, 120) to (103, 124) the movement is (3, 4): 3 is
    // inside the dead zone, so there is no direction, yet the speed is 5. The next step of (6, 8)
    // swipes right at 10. Then x goes from 109 to 40, and the 69 is clamped to 30. A press at
    // (300, 300) after a release at (500, 500) reads zero, so the jump between two touches is not
    // a swipe.
    const std::vector<DragFrame> frames = {
        {"pointer goes down: zero delta", true, {100.f, 100.f}, SwipeStatus::None, 0.f},
        {"held still", true, {100.f, 100.f}, SwipeStatus::None, 0.f},
        {"exactly the dead zone right", true, {104.f, 100.f}, SwipeStatus::None, 4.f},
        {"one pixel past the dead zone", true, {109.f, 100.f}, SwipeStatus::SwipingRight, 5.f},
        {"held still again", true, {109.f, 100.f}, SwipeStatus::None, 0.f},
        {"exactly the dead zone left", true, {105.f, 100.f}, SwipeStatus::None, 4.f},
        {"past the dead zone left", true, {100.f, 100.f}, SwipeStatus::SwipingLeft, 5.f},
        {"purely vertical", true, {100.f, 120.f}, SwipeStatus::None, 20.f},
        {"diagonal: direction from x, speed from both", true, {103.f, 124.f}, SwipeStatus::None, 5.f},
        {"diagonal past the dead zone", true, {109.f, 132.f}, SwipeStatus::SwipingRight, 10.f},
        {"over the clamp", true, {40.f, 132.f}, SwipeStatus::SwipingLeft, kMax},
        {"release keeps the speed", false, {40.f, 132.f}, SwipeStatus::None, kMax},
        {"still released", false, {500.f, 500.f}, SwipeStatus::None, kMax},
        {"down again elsewhere: zero delta", true, {300.f, 300.f}, SwipeStatus::None, 0.f},
        {"exactly the clamp", true, {330.f, 300.f}, SwipeStatus::SwipingRight, kMax},
    };
    for (const DragFrame& f : frames) {
        frame(f.held, f.at);
        // EXPECT lets the later rows run after a mismatch, and the row's text tells which step
        // failed.
        EXPECT_EQ(gm->en_SwipeStatus, f.status) << f.what;
        EXPECT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, f.speed) << f.what;
    }
}

TEST_F(DragReading, NothingIsReadBeforeARunStarts) {
    frame(true, {0.f, 0.f});
    // A movement of 50 is far past the dead zone, so only the switch being off can keep the status
    // at None.
    frame(true, {50.f, 0.f});
    EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::None);
    EXPECT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, 0.f);
    EXPECT_FALSE(gm->IsSwipeEnabled());
}

TEST_F(DragReading, DisabledIgnoresThePointerAndKeepsTheStatusUntilTheFirstEnabledFrame) {
    gm->PVO_InitGameplay();
    frame(true, {100.f, 100.f});
    frame(true, {112.f, 100.f});
    ASSERT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingRight);
    ASSERT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, 12.f);

    gm->PVO_StopGameplay();
    EXPECT_FALSE(gm->IsSwipeEnabled());
    EXPECT_FALSE(gm->b_GameplayActive);
    // Read normally, this step from 112 to 80 would swipe left at the clamp of 30, and the release
    // two frames later would clear the status. Neither may show while reading is off.
    frame(true, {80.f, 100.f});
    frame(true, {40.f, 140.f});
    frame(false, {40.f, 140.f});
    EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingRight) << "the last status stays while disabled";
    EXPECT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, 12.f);

    gm->PVO_InitGameplay();
    // The new run does not clear the old speed of 12, and a frame without a held pointer resets
    // only the status. Code that uses the speed therefore has to look at the status as well.
    frame(false, {40.f, 140.f});
    EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::None);
    EXPECT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, 12.f) << "no held pointer: the speed keeps its value";
}

TEST_F(DragReading, StopGameplayGoMenuAlsoStopsReading) {
    gm->PVO_InitGameplay();
    frame(true, {100.f, 100.f});
    frame(true, {90.f, 100.f});
    ASSERT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingLeft);
    gm->PVO_StopGameplayGoMenu();
    // This moves 110 to the right, which would turn the status to SwipingRight if the pointer were
    // still being read.
    frame(true, {200.f, 100.f});
    EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingLeft);
    EXPECT_FALSE(gm->b_GameplayActive);
}

// The same finger motion, as a share of the screen, on screens of every size and density: it
// reads the same speed and direction on all of them, past the dead zone and under the clamp
// exactly as on the default window, whose pixels are the reference.
TEST_F(DragReading, TheSameShareOfTheScreenReadsTheSameOnEverySizeAndDensity) {
    struct Screen {
        const char* what;
        int width, height;
    };
    const Screen screens[] = {
        {"the default window", 540, 960},
        {"a phone with three pixels per point", 1080 * 3 / 2, 1920 * 3 / 2},
        {"a tall narrow phone", 1080, 2400},
        {"a small window", 270, 480},
        {"a landscape window (fitted by its height)", 1920, 960},
    };
    for (const Screen& sc : screens) {
        SCOPED_TRACE(sc.what);
        // The size has to be set before the scale is read below, because the scale follows from
        // it.
        engine->setScreenSize(sc.width, sc.height);
        gm->PVO_InitGameplay();
        // On the 270 by 480 window this is 0.5, so a motion of 6 reference pixels covers 3 screen
        // pixels; on the 1620 by 2880 phone it is 3, and the same motion covers 18.
        const float perRef =
            1.f / engine->input().referenceUnitsPerPixel();  // screen pixels per reference pixel
        const bd::Vec2 start(200.f * perRef, 300.f * perRef);
        // A released frame at the start point comes first, so the press begins with a zero delta
        // and not with a jump from the last position on the previous screen.
        frame(false, start);
        frame(true, start);
        frame(true, start + bd::Vec2(6.f * perRef, 0.f));
        EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingRight);
        // Scaling to screen pixels and back rounds, so this comparison allows a small tolerance.
        // The clamped speed below is the limit itself and can be compared more tightly.
        EXPECT_NEAR(gm->f_SwipeDeltaMagnitude, 6.f, 1e-3f);
        // The finger goes from 6 back to 3 reference pixels right of the start, a step of 3 to the
        // left.
        frame(true, start + bd::Vec2(6.f * perRef - 3.f * perRef, 0.f));
        EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::None)
            << "3 reference pixels are inside the dead zone of 4";
        // From 3 right of the start to 200 left of it is 203 reference pixels, far over the clamp
        // of 30.
        frame(true, start + bd::Vec2(-200.f * perRef, 0.f));
        EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingLeft);
        EXPECT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, kMax) << "the clamp is in reference pixels too";
        frame(false, start);
    }
    engine->setScreenSize(540, 960);
    EXPECT_FLOAT_EQ(engine->input().referenceUnitsPerPixel(), 1.f);
}

TEST_F(DragReading, APressThatMovesAndIsReleasedWithinOneFrameStillMoves) {
    gm->PVO_InitGameplay();
    // The pointer is up in this frame, so the next one is the first held frame, which without
    // pressedAt would read a zero delta.
    frame(false, {100.f, 100.f});
    pressedAt = bd::Vec2(100.f, 100.f);  // down, moved 20 to the right and let go, all in one frame
    frame(true, {120.f, 100.f});
    // Cleared so that later frames begin a press at the pointer's own position again.
    pressedAt.reset();
    EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::SwipingRight);
    EXPECT_FLOAT_EQ(gm->f_SwipeDeltaMagnitude, 20.f);
    frame(false, {120.f, 100.f});
    EXPECT_EQ(gm->en_SwipeStatus, SwipeStatus::None);
}

// --- run start and stops in the play scene --------------------------------------------------------

TEST(RunState, StartingARunTwiceResetsTheRunEachTimeAndShowsTheLevelLabels) {
    // Three levels are needed because the loop below sets the index to 1 and then to 2.
    bdtest::Game game(sessiontest::Options(
        sessiontest::LevelText({sessiontest::Rows(5, "1,1,1,1,1"), sessiontest::Rows(5, "1,1,1,1,1"),
                                sessiontest::Rows(5, "1,1,1,1,1")})));
    sessiontest::StartFrozenRun(game);
    // The ASSERT inside StartFrozenRun returns only from that helper, so the test has to stop by
    // itself.
    if (HasFatalFailure()) return;
    VQ_GameplayManager& gm = *game.scene().gameplay;
    auto* follow = gm._CamController;
    ASSERT_NE(follow, nullptr);
    EXPECT_TRUE(follow->enabled());

    // The second round starts from the state the first one left, which shows that the reset works
    // repeatedly and not just after a fresh scene.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        gm.PVO_BarPassed();
        gm.PVO_BarPassed();
        gm.PVO_BarPassed();
        // These must be above zero first, or the zero checks after the restart would prove
        // nothing.
        ASSERT_GT(gm.i_CurrentScore, 0);
        ASSERT_GT(gm.i_Streak, 0);
        ASSERT_EQ(gm.i_PassedBars, 3);
        game.frames(sessiontest::Frames(0.3f));  // the progress display has caught up
        ASSERT_NE(gm.txt_PercText->plainText(), "0%");
        // The index is run + 1, so the bar's labels show run + 2 and run + 3: 2 and 3 in the first
        // round, 3 and 4 in the second. The level label is compared with the level last built
        // instead.
        game.scene().sceneManager->i_LastLevel = run + 1;
        game.scene().ball->object().setPosition(bd::Vec3(0.f, -3.f, 0.f));

        gm.PVO_InitGameplay();
        EXPECT_TRUE(gm.b_GameplayActive);
        EXPECT_TRUE(gm.IsSwipeEnabled());
        EXPECT_TRUE(follow->enabled());
        EXPECT_EQ(gm.i_CurrentScore, 0);
        EXPECT_EQ(gm.i_Streak, 0);
        EXPECT_EQ(gm.i_PassedBars, 0);
        EXPECT_FALSE(gm.IsOnTheFly());
        EXPECT_EQ(gm.GetBonusPoints(), gm.i_OnTheFlyBonusPoints);
        EXPECT_TRUE(gm.IsSecondChanceAvailable());
        EXPECT_FALSE(gm.b_WaitingRewardedCallback);
        EXPECT_EQ(gm.txt_ScoreText->text, "0");
        EXPECT_EQ(gm.txt_CurrentLevel->text, std::to_string(run + 2));
        EXPECT_EQ(gm.txt_NextLevel->text, std::to_string(run + 3));
        EXPECT_EQ(gm.txt_Level->text, std::to_string(game.scene().levels->i_LastPreparedLevel + 1))
            << "player-visible level numbers count from 1";
        EXPECT_EQ(game.scene().ball->object().position(), game.scene().sceneManager->v3_BallStartPos);
        EXPECT_TRUE(game.scene().ball->enabled());
        // The start enabled the ball, which could otherwise fall and pass bars during the next 16
        // frames and move the progress away from zero.
        sessiontest::FreezeBall(game);
        game.frames(sessiontest::Frames(0.25f));
        EXPECT_EQ(gm.txt_PercText->plainText(), "0%");
        EXPECT_FLOAT_EQ(gm.img_ProgressFill->fillAmount(), 0.f);
    }
}

TEST(RunState, StopGameplayLeavesTheBallWhereItIsAndGoMenuPutsItBack) {
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(5, "1,1,1,1,1")})));
    sessiontest::StartFrozenRun(game);
    if (HasFatalFailure()) return;
    VQ_GameplayManager& gm = *game.scene().gameplay;
    // StartFrozenRun leaves the ball disabled, so it is enabled here to make the disabling by the
    // stop visible.
    game.scene().ball->setEnabled(true);
    game.scene().ball->object().setPosition(bd::Vec3(0.f, 1.f, 0.f));

    gm.PVO_StopGameplay();
    EXPECT_FALSE(gm.b_GameplayActive);
    EXPECT_FALSE(gm._CamController->enabled());
    EXPECT_FALSE(game.scene().ball->enabled());
    EXPECT_FLOAT_EQ(game.scene().ball->object().position().y, 1.f);

    // Counted after the plain stop, so the increase of one belongs to the return to the menu
    // alone.
    const std::size_t parents = game.scene().levels->LevelParentCount();
    gm.PVO_StopGameplayGoMenu();
    EXPECT_EQ(game.scene().ball->object().position(), game.scene().sceneManager->v3_BallStartPos);
    EXPECT_EQ(game.scene().levels->LevelParentCount(), parents + 1) << "the level is laid out afresh";
    EXPECT_FALSE(gm.b_GameplayActive);
}

TEST(RunState, CameraShakeUsesTheCurrentAmountAndEndsStraight) {
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(5, "1,1,1,1,1")})));
    ASSERT_TRUE(game.waitUntilReady());
    VQ_GameplayManager& gm = *game.scene().gameplay;
    // The two amounts are a factor of ten apart, so the measured peak tells clearly which one was
    // used. Despite its name, the call below takes f_CamShakeAmount, which is set to the small
    // one.
    gm.f_CamShakeAmountSmall = 2.f;
    gm.f_CamShakeAmountBig = 20.f;
    gm.f_CamShakeDur = 0.5f;
    gm.f_CamShakeAmount = gm.f_CamShakeAmountSmall;
    // The tilt of 45 degrees must be gone right after the call, before a frame has run.
    gm.t_CamShake->setLocalEulerAngles(bd::Vec3(0.f, 0.f, 45.f));
    gm.PVO_ShakeCamBigExt();
    EXPECT_NEAR(sessiontest::ShakeAngle(*gm.t_CamShake), 0.f, 1e-3f)
        << "the rotation is reset before the punch";
    // Frames(0.5f) gives 31 frames, one more than the shake lasts at 60 frames a second, so the
    // last check sees the finished punch.
    const float peak = sessiontest::PeakShake(game, *gm.t_CamShake, sessiontest::Frames(0.5f));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 2.f + 1e-3f) << "the small amount of the last contact, not the big one";
    EXPECT_NEAR(sessiontest::ShakeAngle(*gm.t_CamShake), 0.f, 1e-3f) << "a punch ends where it started";
}
