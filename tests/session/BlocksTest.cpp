// The block behaviours: the hole's reaction to the player only, the red marker on the touched
// object only, and the level-end bar that reports the pass, sways in the level-passed screen,
// stops the run and, once the screen is in, moves on to the next level (wrapping past the last).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/AnimationController.h"
#include "platform/scene/Scene.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "session/VQ_CameraController.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

using sessiontest::Frames;
using sessiontest::HeadBar;

// The tag comparison is case-sensitive and takes the whole string. A matching tag sets the "init"
// trigger on the hole's own animation controller exactly once, and a tag that differs in case,
// spacing or length leaves the controller untouched.
TEST(HoleBlock, ReactsOnlyToTheTagPlayerExactly) {
    struct TagCase {
        const char* tag;
        bool reacts;
    };
    // The near misses rule out looser comparisons: "player" and "PLAYER" would pass one that
    // ignores case, "Player " and " Player" one that trims, and "Players" one that looks at the
    // prefix.
    const TagCase cases[] = {{"Player", true},   {"player", false},  {"PLAYER", false},   {"Player ", false},
                             {" Player", false}, {"Players", false}, {"Untagged", false}, {"", false}};
    for (const TagCase& c : cases) {
        // Both objects are built anew for each row, so a trigger set by the "Player" row cannot
        // leak into the rows after it and the expected count starts from zero.
        auto hole = bd::Scene::makeTemplate("Hole Block");
        bd::AnimationController& anim = hole->add<bd::AnimationController>();
        VQ_NuvikHoleBlock& behaviour = hole->add<VQ_NuvikHoleBlock>();
        auto other = bd::Scene::makeTemplate("Other");
        other->setTag(c.tag);
        behaviour.onTriggerEnter(*other);
        EXPECT_EQ(anim.isTriggerSet("init"), c.reacts) << "tag \"" << c.tag << "\"";
        // The count adds to the flag above: a handler that set the trigger twice for one entry
        // would still pass the flag check but fail here.
        EXPECT_EQ(anim.setCount("init"), c.reacts ? 1u : 0u) << "tag \"" << c.tag << "\"";
    }
}

// The controller is looked up on the hole's own object. Here it sits on the child "Body", so a
// lookup that also searched children would raise the child's count to 1.
TEST(HoleBlock, AControllerOnAnotherObjectIsNotTouched) {
    auto hole = bd::Scene::makeTemplate("Hole Block");
    bd::SceneObject& child = hole->addChild("Body");
    bd::AnimationController& childAnim = child.add<bd::AnimationController>();
    VQ_NuvikHoleBlock& behaviour = hole->add<VQ_NuvikHoleBlock>();
    auto player = bd::Scene::makeTemplate("Ball");
    player->setTag("Player");
    behaviour.onTriggerEnter(*player);  // no controller of its own: nothing happens, no crash
    EXPECT_EQ(childAnim.setCount("init"), 0u);
}

// Redness comes from a marker on the touched object itself; a search up the hierarchy would make
// this child red. The streak of 4 lies between the two thresholds, so the two readings give
// different results: as red, 4 < 5 kills the run with the small shake 1; as not red, 4 >= 3 takes
// the smash branch with the big shake 9.
TEST(RedBlock, AMarkerOnAParentIsNotRed) {
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(5, "1,1,1,1,1")})));
    sessiontest::StartFrozenRun(game);
    if (HasFatalFailure()) return;
    VQ_GameplayManager& gm = *game.scene().gameplay;
    gm.i_MinStreakToBreakRed = 5;
    gm.i_MinStreakToBreakNormal = 3;
    gm.f_CamShakeAmountSmall = 1.f;
    gm.f_CamShakeAmountBig = 9.f;
    bd::SceneObject& parent = game.engine().scene().create("Red Parent");
    parent.add<VQ_RedBlock>();
    // The child has no bar controller, so the smash has no bar to break and its visible effect on
    // the session is the streak going back to 0.
    bd::SceneObject& touched = game.engine().scene().create("Child Block", &parent);
    bd::AnimationController& anim = touched.add<bd::AnimationController>();
    gm.i_Streak = 4;  // kills on red, smashes (with no bar: resets the streak) otherwise
    game.scene().ball->onCollisionEnter(touched);
    EXPECT_TRUE(gm.b_GameplayActive) << "treated as a block that is not red";
    EXPECT_EQ(gm.i_Streak, 0);
    EXPECT_FLOAT_EQ(gm.f_CamShakeAmount, 9.f) << "judged against the normal threshold";
    // The touched object's own controller is still triggered once, whatever the colour decision
    // was.
    EXPECT_EQ(anim.setCount("init"), 1u);
}

// --- the level-end bar ----------------------------------------------------------------------------

namespace {

// Fixture for landings on the level-end bar. Tests call start() themselves instead of relying on
// SetUp, because they differ in the number of levels and in the saved data the game begins with.
// The raw pointers belong to the scene and are valid only while the game lives.
class LevelEnd : public ::testing::Test {
  protected:
    // Builds the given number of identical levels, three bars each with the hole in the middle
    // column. A data directory filled beforehand lets a test begin from a stored level index or
    // best score.
    void start(int levels = 3, const std::filesystem::path& dataDir = {}) {
        std::vector<std::vector<std::string>> text;
        for (int i = 0; i < levels; ++i) text.push_back(sessiontest::Rows(3, "1,1,0,1,1"));
        bdtest::GameOptions o = sessiontest::Options(sessiontest::LevelText(text));
        o.dataDir = dataDir;
        game = std::make_unique<bdtest::Game>(o);
        sessiontest::StartFrozenRun(*game);
        // A fatal assertion inside a helper ends just that helper, so the failure has to be
        // checked before the scene's pointers are used. Callers of start() repeat the check for
        // the same reason.
        if (HasFatalFailure()) return;
        gm = game->scene().gameplay;
        end = game->scene().levels->t_LevelEndBar->get<VQ_LevelEndCollision>();
        ASSERT_NE(end, nullptr);
    }
    void TearDown() override { game.reset(); }

    // The ball lands on the floor below the last bar: the physics reports the contact to both
    // sides (the ball's handling chooses the shake angle). The ball is then held still again.
    void land() {
        // The ball's handler goes first, while the run is still active; the bar's handler then
        // ends the run and disables the ball.
        game->scene().ball->onCollisionEnter(end->object());
        end->onCollisionEnter(game->scene().ball->object());
        sessiontest::FreezeBall(*game);
    }
    // Runs frames until the menus accept the pass, at most 600 of them. This comes later than the
    // menu's name changing to "LevelPassed", which happens during the contact itself. A timeout
    // gives false, so callers assert the result.
    bool passedScreenIn() {
        return game->until([&] { return game->scene().menus->IsLevelEndPassAccepted(); }, 60 * 10);
    }
    // Despite its name the list receives passes as well as failures, told apart by b_Fail. Tests
    // compare its size before and after a landing.
    std::vector<VQ_DataServices::LevelPassData>& results() { return game->scene().data->_LevelFailData; }

    std::unique_ptr<bdtest::Game> game;
    VQ_GameplayManager* gm = nullptr;
    VQ_LevelEndCollision* end = nullptr;
};

}  // namespace

// Follows one landing through its stages. The report, the menu change and the stop happen inside
// the contact; the level index, the save and the new layout follow once the screen has swayed in;
// the camera is checked half a second after that, and the Continue button starts the next run.
TEST_F(LevelEnd, ReportsThePassSwaysTheScreenInStopsTheRunAndMovesOn) {
    start();
    if (HasFatalFailure()) return;
    gm->PVO_BarPassed();
    const std::size_t reports = results().size();
    land();
    ASSERT_EQ(results().size(), reports + 1);
    EXPECT_EQ(results().back().levelID, 0);
    EXPECT_FALSE(results().back().b_Fail);
    EXPECT_EQ(game->currentMenu(), "LevelPassed");
    EXPECT_FALSE(gm->b_GameplayActive);
    EXPECT_FALSE(gm->IsSwipeEnabled());
    EXPECT_FALSE(game->scene().ball->enabled());
    EXPECT_FALSE(gm->_CamController->enabled());
    // The failure screen uses the same image with another sprite, so a pass has to put the OK
    // sprite in place.
    EXPECT_EQ(gm->img_OKButtonImg->sprite, gm->spr_OK);
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 0) << "not before the screen is in";
    EXPECT_GT(sessiontest::PeakShake(*game, *gm->t_CamShake, 6), 0.05f) << "the camera shakes";

    // The ball was held still, so it and the camera are moved down by hand. Without this they
    // would still be near their start and the return checks below would prove little.
    game->scene().sceneManager->t_CamBase->setPosition(bd::Vec3(0.f, -30.f, -7.f));  // followed the ball
    game->scene().ball->object().setPosition(bd::Vec3(0.f, -31.f, 0.f));
    game->frames(Frames(0.5f));  // the screen has swayed in
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 1);
    EXPECT_EQ(game->savedFile("zelKRT_lastlvl"), "1");
    EXPECT_EQ(game->scene().levels->i_LastPreparedLevel, 1);
    // The ball is already back at its start when the next level is laid out, while the camera's
    // height is checked after another half second. The camera's z stays at the -7 given above.
    EXPECT_EQ(game->scene().ball->object().position(), game->scene().sceneManager->v3_BallStartPos);
    game->frames(Frames(0.5f));
    const bd::Vec3 cam = game->scene().sceneManager->t_CamBase->position();
    EXPECT_FLOAT_EQ(cam.y, game->scene().sceneManager->v3_CamPosition.y);
    EXPECT_FLOAT_EQ(cam.z, -7.f);

    ASSERT_TRUE(passedScreenIn());
    ASSERT_TRUE(game->tap("LevelPassed", "Continue Button"));
    EXPECT_TRUE(gm->b_GameplayActive);
    // The index counts from 0 and the label from 1, so index 1 reads "2".
    EXPECT_EQ(gm->txt_CurrentLevel->text, "2");
}

// A pass is reported and moves the level on whether or not the score is a new best. The run's own
// score is shown, while the stored 5000 stays as it was.
TEST_F(LevelEnd, AScoreBelowTheBestStillReportsThePassAndSwaysTheScreenIn) {
    bdtest::TempDir dir;
    {
        // The inner scope ends the store's life before the game opens the same directory.
        bd::SaveStore store(dir.path());
        ASSERT_TRUE(store.saveInt("zelKRT_bstscr", 5000));
    }
    start(3, dir.path());
    if (HasFatalFailure()) return;
    gm->PVO_BarPassed();
    // Guards the premise: had one passed bar brought 5000 points or more, this would be a new-best
    // run and the test would check the wrong case.
    ASSERT_LT(gm->i_CurrentScore, 5000);
    const std::size_t reports = results().size();
    land();
    ASSERT_EQ(results().size(), reports + 1);
    EXPECT_FALSE(results().back().b_Fail);
    EXPECT_EQ(game->currentMenu(), "LevelPassed");
    ASSERT_TRUE(passedScreenIn());
    EXPECT_EQ(game->scene().menus->GetBestScore(), 5000);
    EXPECT_EQ(game->savedFile("zelKRT_bstscr"), "5000");
    EXPECT_EQ(game->scene().menus->txt_LevelEndScore->text, std::to_string(gm->i_CurrentScore));
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 1);
}

// With two levels and a stored index of 1, the game starts on the last level. Landing takes the
// index from 1 to 2, which equals the level count, and then to 0; the 0 must reach the save file
// as well as memory.
TEST_F(LevelEnd, AfterTheLastLevelTheIndexWrapsToZeroAndZeroIsStored) {
    bdtest::TempDir dir;
    {
        bd::SaveStore store(dir.path());
        ASSERT_TRUE(store.saveInt("zelKRT_lastlvl", 1));
    }
    start(2, dir.path());
    if (HasFatalFailure()) return;
    // Confirms that the stored index was picked up; a start on level 0 would never reach the wrap.
    ASSERT_EQ(game->scene().levels->i_LastPreparedLevel, 1);
    land();
    ASSERT_TRUE(passedScreenIn());
    EXPECT_TRUE(game->log().contains("Saved Level: 2")) << "the index first goes past the end";
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 0);
    EXPECT_EQ(game->savedFile("zelKRT_lastlvl"), "0");
    EXPECT_EQ(game->scene().levels->i_LastPreparedLevel, 0);
    ASSERT_TRUE(game->tap("LevelPassed", "Continue Button"));
    // After the wrap the labels again show index 0 as "1" and its successor as "2".
    EXPECT_EQ(gm->txt_CurrentLevel->text, "1");
    EXPECT_EQ(gm->txt_NextLevel->text, "2");
}

// Lands three times in one run: at first contact, two frames later while the screen is swaying in,
// and again once it is in. A repeat that got through would add a report or move the index to 2.
TEST_F(LevelEnd, ASecondContactBeforeTheNextRunIsIgnored) {
    start();
    if (HasFatalFailure()) return;
    const std::size_t reports = results().size();
    land();
    game->frames(2);
    land();
    ASSERT_TRUE(passedScreenIn());
    land();
    EXPECT_EQ(results().size(), reports + 1);
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 1) << "one level further, not two";
    // Waits another second so that a level step scheduled with a delay by one of the repeats would
    // show up too.
    game->frames(Frames(1.f));
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 1);

    ASSERT_TRUE(game->tap("LevelPassed", "Continue Button"));
    ASSERT_TRUE(gm->b_GameplayActive);
    // The new run starts with a live ball. Holding it keeps the physics from making a contact
    // before the landing made by hand.
    sessiontest::FreezeBall(*game);
    land();  // the next run's landing counts again
    EXPECT_EQ(results().size(), reports + 2);
    // The report carries the index of the level just played, 1, while i_LastLevel moves on to 2
    // after the screen is in.
    EXPECT_EQ(results().back().levelID, 1);
    ASSERT_TRUE(passedScreenIn());
    EXPECT_EQ(game->scene().sceneManager->i_LastLevel, 2);
}

// --- real physics: through the holes onto the floor -------------------------------------------------

TEST(LevelEndDrop, TheBallFallsThroughTheHolesLandsOnTheFloorAndStaysThere) {
    // Every bar has its hole under the ball's start (x = 0).
    bdtest::Game game(sessiontest::Options(
        sessiontest::LevelText({sessiontest::Rows(3, "1,1,0,1,1"), sessiontest::Rows(3, "1,1,0,1,1")})));
    // The bars and their blocks have to exist before the holes are collected below. The second
    // level leaves room for the index to step to 1 instead of wrapping to 0.
    ASSERT_TRUE(game.waitUntilReady());
    // The holes' controllers are gathered before the run, while the level's three bars are still
    // in the list.
    std::vector<bd::AnimationController*> holes;
    for (VQ_BarController* bar : game.scene().levels->_CurrentBars)
        for (bd::SceneObject* b : bar->_Blocks)
            if (b->get<VQ_NuvikHoleBlock>()) holes.push_back(b->get<bd::AnimationController>());
    ASSERT_EQ(holes.size(), 3u);
    const std::size_t reports = game.scene().data->_LevelFailData.size();
    ASSERT_TRUE(game.startRun());
    VQ_GameplayManager& gm = *game.scene().gameplay;
    // The run also ends on a death, so this wait alone does not prove a landing; the menu name
    // checked next tells the two apart.
    ASSERT_TRUE(game.until([&] { return !gm.b_GameplayActive; }, 60 * 5)) << "the ball reaches the floor";
    EXPECT_EQ(game.currentMenu(), "LevelPassed");
    EXPECT_EQ(gm.i_PassedBars, 3);
    EXPECT_GT(gm.i_Streak, 0) << "passes on the fly";
    for (bd::AnimationController* hole : holes) EXPECT_GE(hole->setCount("init"), 1u) << "each hole reacts";
    const bd::RigidBody& body = *game.scene().ball->object().get<bd::RigidBody>();
    // Compared exactly, because a held ball has no remaining speed, not merely a small one.
    EXPECT_EQ(body.velocity(), bd::Vec3(0.f)) << "the run stopped: the ball is held on the floor";
    const float floorY = game.scene().levels->t_LevelEndBar->position().y;
    EXPECT_NEAR(game.scene().ball->object().position().y, floorY, 0.6f);
    ASSERT_EQ(game.scene().data->_LevelFailData.size(), reports + 1);
    EXPECT_FALSE(game.scene().data->_LevelFailData.back().b_Fail);
    // The ball keeps resting on the floor for these 60 frames, and the level must still have moved
    // on by exactly one.
    game.frames(60);
    EXPECT_EQ(game.scene().sceneManager->i_LastLevel, 1);
}

// --- moving red blocks ------------------------------------------------------------------------------

TEST(MovingRedBlock, ItsColliderBobsWithItsVisibleBody) {
    // The codes 3 and 4 each place a moving red block, which gives the two expected below.
    bdtest::Game game(sessiontest::Options(sessiontest::LevelText({sessiontest::Rows(2, "1,3,4,1,1")})));
    sessiontest::StartFrozenRun(game);
    if (HasFatalFailure()) return;
    std::vector<bd::SceneObject*> moving;
    // The red marker alone would also match red blocks that stand still, so the name is checked as
    // well.
    for (bd::SceneObject* b : sessiontest::HeadBar(game)->_Blocks)
        if (b->get<VQ_RedBlock>() && b->name().find("Moving") != std::string::npos) moving.push_back(b);
    ASSERT_EQ(moving.size(), 2u);
    // The limits start inverted so that the first sample replaces both.
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < 60; ++i) {
        game.frames(1);
        for (bd::SceneObject* block : moving) {
            const auto* col = block->get<bd::BoxCollider>();
            ASSERT_NE(col, nullptr);
            // Height of the visible child relative to its block, which leaves out the block's own
            // place in the level.
            const float body = block->child(0)->position().y - block->position().y;
            // The collider's centre is in local space. It is transformed as a point, with w = 1,
            // so that scale, rotation and translation apply, and then made relative to the block
            // to compare with the body.
            const float shape =
                (block->localToWorld() * bd::Vec4(col->center(), 1.f)).y - block->position().y;
            EXPECT_NEAR(shape, body, 1e-5f) << "the solid part is where the body is seen";
            lowest = std::min(lowest, body);
            highest = std::max(highest, body);
        }
    }
    // A body and collider that both stood still would pass the equality above, so the movement has
    // to be shown separately.
    EXPECT_GT(highest - lowest, 0.05f) << "the body does bob";
}
