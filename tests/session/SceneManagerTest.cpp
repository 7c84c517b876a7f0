// The scene manager: the saved level index across application restarts and its write points,
// the camera base placement and its reset, and the ball operations.
#include <gtest/gtest.h>

#include <string>

#include "SessionTestSupport.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Label.h"
#include "session/VQ_Constants.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

using sessiontest::Frames;
using sessiontest::LevelText;
using sessiontest::Rows;

namespace {

// The key is spelled out here instead of being read from VQ_Constants::s_LastLevelID, so a changed
// key makes these tests fail. That variable also follows the variant switch, so it can't serve as
// the fixed name of the first variant's file.
const char* kLevelKey = "zelKRT_lastlvl";

// Five identical levels of two bars give the indices 0 to 4, and 4 is the highest index these
// tests store.
std::string FiveLevels() {
    return LevelText({Rows(2, "1,1,0,1,1"), Rows(2, "1,1,0,1,1"), Rows(2, "1,1,0,1,1"), Rows(2, "1,1,0,1,1"),
                      Rows(2, "1,1,0,1,1")});
}

// Ends the current level the way the floor below the last bar does, waits for the level-passed
// screen and its continue control, and starts the next run.
void PassLevel(bdtest::Game& game) {
    // The collision handler is called directly because the ball is held still and would not reach
    // the end bar by falling.
    auto* end = game.scene().levels->t_LevelEndBar->get<VQ_LevelEndCollision>();
    ASSERT_NE(end, nullptr);
    end->onCollisionEnter(game.scene().ball->object());
    ASSERT_TRUE(game.until([&] { return game.scene().menus->IsLevelEndPassAccepted(); }, 60 * 10));
    ASSERT_TRUE(game.tap("LevelPassed", "Continue Button"));
    // An ASSERT in a helper returns from the helper alone, so callers have to check
    // HasFatalFailure() before they go on.
    ASSERT_TRUE(VQ_GameplayManager::instance->b_GameplayActive);
    // Starting a run enables the ball again, so it has to be frozen anew after each passed level.
    sessiontest::FreezeBall(game);
}

}  // namespace

TEST(SceneManagerSaves, FirstStartBeginsAtLevelZeroAndTheFirstPauseWritesIt) {
    // The index is loaded while the Game is constructed: the value and the log line are checked
    // before a single frame is run.
    bdtest::Game game(sessiontest::Options(FiveLevels()));
    EXPECT_EQ(VQ_Constants::s_LastLevelID, kLevelKey);
    EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 0);
    EXPECT_TRUE(game.log().contains(bd::LogLevel::Info, "Loaded Level: 0"));
    ASSERT_TRUE(game.waitUntilReady());
    EXPECT_FALSE(game.engine().saves().hasKey(kLevelKey)) << "nothing writes the index before a pause";
    game.engine().pause(true);
    EXPECT_EQ(game.savedFile(kLevelKey), "0");
}

TEST(SceneManagerSaves, ThreePassedLevelsSurviveARestartOfTheApplication) {
    // The folder is declared outside the inner block, so it outlives the first Game. The block
    // destroys that Game before the second one opens the same data.
    bdtest::TempDir dir;
    {
        bdtest::GameOptions o = sessiontest::Options(FiveLevels());
        o.dataDir = dir.path();
        bdtest::Game game(o);
        ASSERT_TRUE(game.startRun());
        sessiontest::FreezeBall(game);
        // Starting from index 0, three passes leave index 3. The check after each pass stops the
        // loop when an ASSERT inside the helper has failed.
        for (int i = 0; i < 3; ++i) {
            PassLevel(game);
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 3);
        EXPECT_TRUE(game.log().contains("Saved Level: 3"));
    }
    // The second life of the application on the same data folder, without a pause or quit first.
    bdtest::GameOptions o = sessiontest::Options(FiveLevels());
    o.dataDir = dir.path();
    bdtest::Game game(o);
    EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 3);
    EXPECT_TRUE(game.log().contains("Loaded Level: 3"));
    ASSERT_TRUE(game.startRun());
    EXPECT_EQ(game.scene().levels->i_LastPreparedLevel, 3);
    // Indices count from 0 and labels from 1, so index 3 shows as 4 and the level after it as 5.
    EXPECT_EQ(game.scene().gameplay->txt_CurrentLevel->text, "4");
    EXPECT_EQ(game.scene().gameplay->txt_NextLevel->text, "5");
    EXPECT_EQ(game.scene().gameplay->txt_Level->text, "4")
        << "the label counts from 1, as the progress bar does";
}

TEST(SceneManagerSaves, PauseResumeAndQuitEachWriteTheIndexAgain) {
    bdtest::Game game(sessiontest::Options(FiveLevels()));
    ASSERT_TRUE(game.waitUntilReady());
    VQ_SceneManager& sm = *game.scene().sceneManager;
    bd::SaveStore& saves = game.engine().saves();

    // Setting the field stores nothing by itself, so the value in the file has to come from the
    // pause that follows.
    sm.i_LastLevel = 2;
    game.engine().pause(true);
    EXPECT_EQ(game.savedFile(kLevelKey), "2");
    // The key is deleted between the steps because the "2" already stored would otherwise satisfy
    // the next check even if nothing had been written.
    ASSERT_TRUE(saves.deleteKey(kLevelKey));
    game.engine().pause(false);  // unchanged index: written again all the same
    EXPECT_EQ(game.savedFile(kLevelKey), "2");
    ASSERT_TRUE(saves.deleteKey(kLevelKey));
    game.engine().pause(true);
    EXPECT_EQ(game.savedFile(kLevelKey), "2");

    // No deletion is needed here: the file still holds 2, so a 4 in it can only come from the
    // quit.
    sm.i_LastLevel = 4;
    game.engine().quit();
    EXPECT_EQ(game.savedFile(kLevelKey), "4");
}

TEST(SceneManagerSaves, SaveLastLevelAsSetsAndStores) {
    bdtest::Game game(sessiontest::Options(FiveLevels()));
    ASSERT_TRUE(game.waitUntilReady());
    // The file is read right after each call, with no pause or quit between, so the call itself
    // must store. Going from 4 back to 0 shows that zero is written like any other index.
    game.scene().sceneManager->PVO_SaveLastLevelAs(4);
    EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 4);
    EXPECT_EQ(game.savedFile(kLevelKey), "4");
    game.scene().sceneManager->PVO_SaveLastLevelAs(0);
    EXPECT_EQ(game.savedFile(kLevelKey), "0");
}

TEST(SceneManagerSaves, AStoredIndexIsUsedForTheFirstBuild) {
    bdtest::TempDir dir;
    {
        // The index is planted through a separate store, which is gone before the Game opens the
        // same folder.
        bd::SaveStore store(dir.path());
        ASSERT_TRUE(store.saveInt(kLevelKey, 2));
    }
    bdtest::GameOptions o = sessiontest::Options(FiveLevels());
    o.dataDir = dir.path();
    bdtest::Game game(o);
    ASSERT_TRUE(game.waitUntilReady());
    EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 2);
    // The generator's own index is checked too: loading 2 into the scene manager would not be
    // enough if the first level were still built from index 0.
    EXPECT_EQ(game.scene().levels->i_LastPreparedLevel, 2);
}

// --- camera base ---------------------------------------------------------------------------------

class CameraBase : public ::testing::TestWithParam<float> {};

TEST_P(CameraBase, IsPlacedAtMinusSevenWhateverZTheSceneGivesAndResetsTweenBackThere) {
    bdtest::Game game(sessiontest::Options(FiveLevels()));
    VQ_SceneManager& sm = *game.scene().sceneManager;
    // Scene values set before the first frame: any z, and a camera base somewhere else.
    sm.v3_CamPosition = bd::Vec3(0.5f, 1.25f, GetParam());
    // The base starts away from the expected place, so the checks below pass only if the first
    // frame really moves it.
    sm.t_CamBase->setPosition(bd::Vec3(3.f, 3.f, 3.f));
    game.frames(1);
    // The z is replaced in v3_CamPosition itself, not just on the camera object, while x and y
    // keep the scene's values.
    EXPECT_FLOAT_EQ(sm.v3_CamPosition.z, -VQ_SceneManager::f_CameraDistance);
    EXPECT_FLOAT_EQ(VQ_SceneManager::f_CameraDistance, 7.f);
    const bd::Vec3 placed = sm.t_CamBase->position();
    EXPECT_FLOAT_EQ(placed.x, 0.5f);
    EXPECT_FLOAT_EQ(placed.y, 1.25f);
    EXPECT_FLOAT_EQ(placed.z, -7.f);

    ASSERT_TRUE(game.waitUntilReady());
    sm.t_CamBase->setPosition(bd::Vec3(0.5f, -20.f, -7.f));  // as after following the ball down
    sm.t_Ball->setPosition(bd::Vec3(0.f, -21.f, 0.f));
    sm.PVO_ResetBallAndCamera();
    const bd::Vec3 ball = sm.t_Ball->position();
    EXPECT_FLOAT_EQ(ball.y, sm.v3_BallStartPos.y) << "the ball goes back at once";
    // Frames(0.25f) gives 16 frames and Frames(0.3f) below gives 19. The tween must still be under
    // way after 16 frames and be finished after 35, a little under 0.6 seconds.
    game.frames(Frames(0.25f));
    const float midway = sm.t_CamBase->position().y;
    EXPECT_GT(midway, -20.f);
    EXPECT_LT(midway, 1.25f) << "the camera base tweens, it does not jump";
    game.frames(Frames(0.3f));
    const bd::Vec3 back = sm.t_CamBase->position();
    EXPECT_FLOAT_EQ(back.x, 0.5f);
    EXPECT_FLOAT_EQ(back.y, 1.25f);
    EXPECT_FLOAT_EQ(back.z, -7.f);
}

// The values cover zero, a z on the other side, a z at another distance and the z that is already
// right. With 12 the result is still -7, so the scene's z is neither negated nor used as an
// offset.
INSTANTIATE_TEST_SUITE_P(AnySceneZ, CameraBase, ::testing::Values(0.f, 12.f, -3.f, -7.f));

// --- ball operations -----------------------------------------------------------------------------

TEST(SceneManagerBall, InitBallNoPosLiftsTheBallFiveUnitsLogsItsNameAndEnablesIt) {
    bdtest::Game game(sessiontest::Options(FiveLevels()));
    ASSERT_TRUE(game.waitUntilReady());
    VQ_SceneManager& sm = *game.scene().sceneManager;
    VQ_Ball& ball = *game.scene().ball;
    // The ball is disabled first so that the enabled check at the end shows the effect of the
    // call. The log is cleared below for the same reason: an earlier "BC: " line must not count.
    ball.setEnabled(false);
    // The lift is relative to where the ball is: y goes from -4 to -4 + 5 = 1, while x and z stay
    // as set.
    sm.t_Ball->setPosition(bd::Vec3(0.3f, -4.f, 0.f));
    game.log().clear();
    sm.PVO_InitBallNoPos();
    const bd::Vec3 p = sm.t_Ball->position();
    EXPECT_FLOAT_EQ(p.x, 0.3f);
    EXPECT_FLOAT_EQ(p.y, 1.f);
    EXPECT_FLOAT_EQ(p.z, 0.f);
    EXPECT_TRUE(ball.enabled());
    EXPECT_TRUE(game.log().contains(bd::LogLevel::Info, "BC: " + ball.object().name()));
}

TEST(SceneManagerBall, InitBallPlacesAtStartAndStopBallDisables) {
    bdtest::Game game(sessiontest::Options(FiveLevels()));
    ASSERT_TRUE(game.waitUntilReady());
    VQ_SceneManager& sm = *game.scene().sceneManager;
    // The ball is moved well below its start first, so that the return to v3_BallStartPos can be
    // seen.
    sm.t_Ball->setPosition(bd::Vec3(0.f, -9.f, 0.f));
    sm.PVO_InitBall();
    EXPECT_EQ(sm.t_Ball->position(), sm.v3_BallStartPos);
    EXPECT_TRUE(game.scene().ball->enabled());
    sm.PVO_StopBall();
    EXPECT_FALSE(game.scene().ball->enabled());
}

// --- variant switch ------------------------------------------------------------------------------

namespace {

// Turns the scene manager's copy of the variant switch on for one test.
struct SecondVariant {
    // The switch is static and would carry over into later tests, so the destructor turns it off
    // even when an ASSERT leaves the test early.
    SecondVariant() { VQ_SceneManager::b_UseV2 = true; }
    ~SecondVariant() { VQ_SceneManager::b_UseV2 = false; }
};

}  // namespace

TEST(SceneManagerSaves, TheSecondVariantKeepsItsOwnIndexBesideTheFirst) {
    bdtest::TempDir dir;
    {
        // The two files get different values, 3 and 1, so reading the wrong one shows at once in
        // the loaded index.
        bd::SaveStore store(dir.path());
        ASSERT_TRUE(store.saveInt(kLevelKey, 3));
        ASSERT_TRUE(store.saveInt("zelKRT_lastlvl2", 1));
    }
    {
        // This must be declared before the Game, whose construction picks the key and loads the
        // index. Being destroyed in reverse order, the Game is also gone before the switch is
        // turned off.
        SecondVariant variant;
        bdtest::GameOptions o = sessiontest::Options(FiveLevels());
        o.dataDir = dir.path();
        bdtest::Game game(o);
        EXPECT_EQ(VQ_Constants::s_LastLevelID, "zelKRT_lastlvl2");
        EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 1) << "the second variant's file is read";
        ASSERT_TRUE(game.waitUntilReady());
        // The value 2 differs from both stored ones, so the checks can tell which of the two files
        // the pause wrote.
        game.scene().sceneManager->i_LastLevel = 2;
        game.engine().pause(true);
        EXPECT_EQ(game.savedFile("zelKRT_lastlvl2"), "2");
        EXPECT_EQ(game.savedFile(kLevelKey), "3") << "the first variant's file is left alone";
    }
    bdtest::GameOptions o = sessiontest::Options(FiveLevels());
    o.dataDir = dir.path();
    bdtest::Game game(o);
    // The key name is static and was changed by the previous Game, so this also checks that a
    // start with the switch off sets it back.
    EXPECT_EQ(VQ_Constants::s_LastLevelID, kLevelKey);
    EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 3);
}
