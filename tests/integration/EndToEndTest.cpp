// The three journeys through the whole game, played headless through the pointer as a person
// would: a bar pass, a death (without and with the second chance, and the restart), and a level
// end. Each test crafts its own level text so that the ball's path is known; positions, speeds
// and thresholds are read from the scene, not assumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/StandInRewardedOffer.h"
#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "online/VQ_DataServices.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/render/ParticleEffect.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_Ball.h"
#include "session/VQ_Blocks.h"
#include "session/VQ_CameraController.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

// One level: its rows per difficulty, unframed (the loader adds a flat block at both ends).
struct LevelRows {
    std::vector<std::string> easy, med, hard;
};

LevelRows sameRows(std::vector<std::string> rows) {
    return {rows, rows, rows};
}

std::string levelText(const std::vector<LevelRows>& levels) {
    std::string t;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        t += "LEVEL " + std::to_string(i + 1) + "\nA\n";
        for (const std::string& r : levels[i].easy) t += r + "\n";
        t += "B\n";
        for (const std::string& r : levels[i].med) t += r + "\n";
        t += "C\n";
        for (const std::string& r : levels[i].hard) t += r + "\n";
    }
    return t + "end\n";
}

bdtest::GameOptions withLevels(const std::vector<LevelRows>& levels, OfferMode offer = OfferMode::Complete) {
    bdtest::GameOptions o;
    o.levelText = levelText(levels);
    o.scene.offer = offer;
    return o;
}

bd::SceneObject& ballObject(bdtest::Game& g) {
    return *g.scene().sceneManager->t_Ball;
}
bd::Vec3 ballPos(bdtest::Game& g) {
    return ballObject(g).position();
}
bool ballDead(bdtest::Game& g) {
    return g.scene().ball->anim_This->getBool("dead");
}

// The block of a bar nearest to x among those that satisfy `pick`.
template <class Pick>
bd::SceneObject* nearestBlock(const VQ_BarController& bar, float x, Pick pick) {
    bd::SceneObject* best = nullptr;
    for (bd::SceneObject* b : bar._Blocks)
        if (pick(*b) && (!best || std::fabs(b->position().x - x) < std::fabs(best->position().x - x)))
            best = b;
    return best;
}
bool isHole(const bd::SceneObject& b) {
    return b.get<VQ_NuvikHoleBlock>() != nullptr;
}
bool anyBlock(const bd::SceneObject&) {
    return true;
}

// Drags the pointer horizontally so that every remaining bar moves by `dx` world units: a press
// (which moves nothing), equal steps, a release. The pixels come from the builder's drag factor
// and the share of the target the blocks reach per frame. Returns the frames it took.
int dragBarsBy(bdtest::Game& g, float dx) {
    const VQ_LevelGenerator& gen = *g.scene().levels;
    const VQ_GameplayManager& gm = *g.scene().gameplay;
    const float dt = g.engine().options().frameTime;
    const float follow = std::min(1.f, dt * gen.f_BarInterpolationSpeed);
    const float pixels = std::fabs(dx) * 10.f / (gen.f_BarMovementSpeed * follow);
    const float cap = std::min(gm.f_MaxSwipeDeltaMag * 0.9f, 40.f);
    const int steps = std::max(1, static_cast<int>(std::ceil(pixels / cap)));
    EXPECT_GT(pixels / static_cast<float>(steps), gm.f_SwipeDeadMagnitude)
        << "a step must pass the dead zone";
    const bd::Camera& cam = *g.scene().camera;
    const bd::Vec2 from(static_cast<float>(cam.pixelWidth()) * 0.5f,
                        static_cast<float>(cam.pixelHeight()) * 0.3f);
    const bd::Vec2 to = from + bd::Vec2(dx > 0.f ? pixels : -pixels, 0.f);
    g.pointer().drag(from, to, steps + 1).release(1);
    g.frames(steps + 2);
    return steps + 2;
}

std::vector<VQ_DataServices::LevelPassData> queued(bdtest::Game& g) {
    return g.scene().data->_LevelFailData;
}

nlohmann::json savedJson(bdtest::Game& g, const std::string& key) {
    return nlohmann::json::parse(g.savedFile(key), nullptr, false);
}

}  // namespace

// --- A bar pass, end to end ---------------------------------------------------------------------

TEST(EndToEnd, DraggingBringsHolesUnderTheBallWhichDropsThroughScoringPassesAndStreaks) {
    // Rows as laid out (7 blocks at -3..3 block sizes): bars 0 and 1 have their hole one block
    // right of the ball, bars 2 and 3 under the ball (one block left of it once the first drag
    // has moved every bar), bar 4 none near the ball.
    bdtest::Game game(
        withLevels({sameRows({"1,1,1,0,1", "1,1,1,0,1", "1,1,0,1,1", "1,1,0,1,1", "0,1,1,1,1"})}));
    ASSERT_TRUE(game.startRun());
    PlayScene& s = game.scene();
    VQ_GameplayManager& gm = *s.gameplay;
    VQ_LevelGenerator& gen = *s.levels;
    ASSERT_EQ(gen._CurrentBars.size(), 5u);
    VQ_BarController* bar0 = gen._CurrentBars[0];
    VQ_BarController* bar1 = gen._CurrentBars[1];
    VQ_BarController* bar2 = gen._CurrentBars[2];
    VQ_BarController* bar3 = gen._CurrentBars[3];
    VQ_BarController* bar4 = gen._CurrentBars[4];
    const int base = gm.i_BaseScorePerBar, bonus = gm.i_OnTheFlyBonusPoints;
    // The fire look follows the streak from its threshold on (checked at every pass).
    auto fireLookMatchesStreak = [&] {
        return gm.ps_Trail->isPlaying() == (gm.i_Streak >= gm.i_MinStreakToTrail);
    };

    // Bar 0: the nearest hole lies right of the ball, so the bars must move left.
    const float ballX = ballPos(game).x;
    bd::SceneObject* hole0 = nearestBlock(*bar0, ballX, isHole);
    ASSERT_NE(hole0, nullptr);
    const float dx0 = ballX - hole0->position().x;
    ASSERT_LT(dx0, -0.5f * VQ_LevelGenerator::f_BlockSize);
    const float blockX = bar4->_Blocks[0]->position().x;
    dragBarsBy(game, dx0);
    EXPECT_NEAR(hole0->position().x, ballX, 0.02f);
    EXPECT_NEAR(bar4->_Blocks[0]->position().x, blockX + dx0, 0.02f)
        << "every remaining bar follows the drag";
    ASSERT_GT(ballPos(game).y, bar0->object().position().y) << "the drag must end before the ball arrives";

    ASSERT_TRUE(game.until([&] { return gm.i_PassedBars >= 1; }, 120));
    EXPECT_LT(ballPos(game).y, bar0->object().position().y + VQ_BarController::f_HeightAddition);
    EXPECT_EQ(gm.i_PassedBars, 1);
    EXPECT_EQ(gm.i_CurrentScore, base) << "the first pass of a run is not on the fly";
    EXPECT_EQ(gm.i_Streak, 0);
    EXPECT_EQ(s.gameplay->txt_ScoreText->text, std::to_string(base));
    EXPECT_TRUE(bar0->b_Deformed);
    for (const bd::Collider* c : bar0->_Cols) EXPECT_FALSE(c->enabled()) << "a broken bar no longer blocks";
    EXPECT_EQ(gen._LastBar, bar1);
    ASSERT_FALSE(gen._CurrentBars.empty());
    EXPECT_EQ(gen._CurrentBars.front(), bar1);
    EXPECT_EQ(gen._CurrentBars.size(), 4u);
    EXPECT_FALSE(gen.b_ShakenCamOnThisBar);
    EXPECT_TRUE(fireLookMatchesStreak());

    // Bar 1's hole came along with the drag: the ball drops through without touching anything.
    bd::SceneObject* hole1 = nearestBlock(*bar1, ballX, isHole);
    ASSERT_NE(hole1, nullptr);
    EXPECT_NEAR(hole1->position().x, ballX, 0.02f);
    ASSERT_TRUE(game.until([&] { return gm.i_PassedBars >= 2; }, 120));
    EXPECT_EQ(gm.i_CurrentScore, 2 * base + bonus) << "a pass on the fly adds the bonus";
    EXPECT_EQ(gm.i_Streak, 1);
    EXPECT_EQ(gen._LastBar, bar2);
    EXPECT_TRUE(fireLookMatchesStreak());

    // Bar 2: its hole is now left of the ball, so the bars must move right.
    bd::SceneObject* hole2 = nearestBlock(*bar2, ballX, isHole);
    ASSERT_NE(hole2, nullptr);
    const float dx2 = ballX - hole2->position().x;
    ASSERT_GT(dx2, 0.5f * VQ_LevelGenerator::f_BlockSize);
    dragBarsBy(game, dx2);
    EXPECT_NEAR(hole2->position().x, ballX, 0.02f);
    ASSERT_TRUE(game.until([&] { return gm.i_PassedBars >= 3; }, 120));
    EXPECT_EQ(gm.i_CurrentScore, 3 * base + 3 * bonus)
        << "the bonus grows by its step on every pass on the fly";
    EXPECT_EQ(gm.i_Streak, 2);
    EXPECT_EQ(gen._LastBar, bar3);
    EXPECT_TRUE(fireLookMatchesStreak());

    // Bar 3 came back with the second drag: a fourth pass on the fly.
    ASSERT_TRUE(game.until([&] { return gm.i_PassedBars >= 4; }, 120));
    EXPECT_EQ(gm.i_CurrentScore, 4 * base + 6 * bonus);
    EXPECT_EQ(gm.i_Streak, 3);
    EXPECT_TRUE(gm.IsOnTheFly());
    EXPECT_EQ(gen._LastBar, bar4);
    EXPECT_TRUE(fireLookMatchesStreak());

    // The progress display settles on 4 of 5 bars; the broken bars' pieces shrink away.
    game.frames(16);
    EXPECT_EQ(gm.txt_PercText->text, "80%");
    EXPECT_NEAR(gm.img_ProgressFill->fillAmount(), 0.8f, 1e-4f);
    EXPECT_LT(bar0->_Blocks[0]->child(0)->localScale().x, 0.9f);
    EXPECT_FALSE(bar4->b_Deformed);
}

// --- A death, end to end ------------------------------------------------------------------------

TEST(EndToEnd, RedBlockUnderTheBallKillsOnFirstContactWithoutOfferAndRestartRebuildsEasier) {
    // The first build after start-up lays out the Med rows: a red block under the ball. The Easy
    // rows, which a rebuild of the same level uses, have a hole there instead.
    LevelRows rows;
    rows.easy = {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1"};
    rows.med = {"1,1,2,1,1", "1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1"};
    rows.hard = rows.med;
    bdtest::Game game(withLevels({rows}));
    ASSERT_TRUE(game.startRun());
    PlayScene& s = game.scene();
    VQ_GameplayManager& gm = *s.gameplay;
    VQ_LevelGenerator& gen = *s.levels;
    EXPECT_EQ(gen.en_CurLevelDiff, VQ_LevelGenerator::LevelDiff::Med);
    EXPECT_EQ(gen.i_CountForSameLevel, 1);
    game.log().clear();

    ASSERT_TRUE(game.until([&] { return game.currentMenu() == "SecondChance"; }, 180));
    EXPECT_TRUE(ballDead(game));
    EXPECT_FALSE(gm.b_GameplayActive);
    EXPECT_FALSE(gm.IsSwipeEnabled());
    EXPECT_FALSE(s.ball->enabled());
    EXPECT_EQ(gm.i_PassedBars, 0);
    EXPECT_FALSE(gm.IsOfferShownForThisDeath()) << "0% is not past the threshold";
    EXPECT_FALSE(gm.img_SecondChanceCircle->object().activeSelf());
    EXPECT_EQ(gm.txt_CompletionText->text, "You have cleared <color=red>0</color> floor(s).");
    EXPECT_EQ(gm.txt_CompletionPerc->text, "0%");
    EXPECT_EQ(gm.txt_Points->text, "0");
    EXPECT_EQ(gm.txt_SecChanceTitle->text, "Second Chance");
    EXPECT_EQ(gm.img_OKButtonImg->sprite, gm.spr_TryAgain);
    // The three trace lines: percent, passed bars, bar count.
    const std::vector<std::string> msgs = game.log().messages();
    const std::vector<std::string> trace{"0", "0", "4"};
    const auto at = std::search(msgs.begin(), msgs.end(), trace.begin(), trace.end());
    EXPECT_NE(at, msgs.end()) << "percent, passed bars and bar count are logged";

    // The screen settles: labels slid in, title typed over, restart control shown.
    game.frames(75);
    EXPECT_EQ(gm.txt_SecChanceTitle->text, "Failed Level");
    EXPECT_NEAR(gm.txt_CompletionPerc->object().get<bd::UiRect>()->anchoredPosition.x, 29.f, 0.01f);
    EXPECT_NEAR(gm.txt_CompletionText->object().get<bd::UiRect>()->anchoredPosition.x, 29.f, 0.01f);
    const bd::Vec2 restartAt = gm.rt_Restart->anchoredPosition;
    EXPECT_NEAR(restartAt.x, gm.v3_RestartDeadPos.x, 0.01f);
    EXPECT_NEAR(restartAt.y, gm.v3_RestartDeadPos.y, 0.01f);
    EXPECT_EQ(s.offer->requests, 0);
    EXPECT_TRUE(queued(game).empty()) << "a death alone reports nothing";

    // Restart through the restart control.
    const std::size_t builds = gen.LevelParentCount();
    ASSERT_TRUE(game.tap("SecondChance", "Restart"));
    EXPECT_EQ(game.currentMenu(), "Gameplay");
    EXPECT_EQ(gen.LevelParentCount(), builds + 1) << "the level is laid out afresh";
    EXPECT_EQ(gen.en_CurLevelDiff, VQ_LevelGenerator::LevelDiff::Easy) << "one step easier";
    EXPECT_EQ(gen.i_CountForSameLevel, 2);
    EXPECT_EQ(gen.i_LastPreparedLevel, 0);
    EXPECT_EQ(s.sceneManager->i_LastLevel, 0) << "a death keeps the level";
    ASSERT_EQ(gen._CurrentBars.size(), 4u);
    const bd::SceneObject* under = nearestBlock(*gen._CurrentBars[0], ballPos(game).x, anyBlock);
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(isHole(*under)) << "the Easy row lies under the ball now";
    // A new run.
    EXPECT_TRUE(gm.b_GameplayActive);
    EXPECT_FALSE(ballDead(game));
    EXPECT_TRUE(s.ball->enabled());
    EXPECT_EQ(gm.i_PassedBars, 0);
    EXPECT_EQ(gm.i_CurrentScore, 0);
    EXPECT_TRUE(gm.IsSecondChanceAvailable());
    EXPECT_NEAR(ballPos(game).y, s.sceneManager->v3_BallStartPos.y, 1.f);
    // The failure is reported: unregistered (the API cannot be reached), so it is queued and stored.
    EXPECT_FALSE(s.data->IsRegistered());
    const auto q = queued(game);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].levelID, 0);
    EXPECT_TRUE(q[0].b_Fail);
    const nlohmann::json stored = savedJson(game, "krt_ds_krt_lfD");
    ASSERT_TRUE(stored.is_array()) << game.savedFile("krt_ds_krt_lfD");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].value("levelID", -1), 0);
    EXPECT_EQ(stored[0].value("b_Fail", false), true);

    // And the rebuilt level plays: the ball drops through the hole.
    EXPECT_TRUE(game.until([&] { return gm.i_PassedBars >= 1; }, 240));
}

TEST(EndToEnd, DeathPastTheThresholdOffersASecondChanceWhichResumesTheRunAboveTheSmashedBar) {
    // Holes under the ball in bars 0..2; bar 3 is red all along: the ball dies there with 75%.
    bdtest::Game game(
        withLevels({sameRows({"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "2,2,2,2,2"})}, OfferMode::Complete));
    ASSERT_TRUE(game.startRun());
    PlayScene& s = game.scene();
    VQ_GameplayManager& gm = *s.gameplay;
    VQ_LevelGenerator& gen = *s.levels;
    ASSERT_EQ(gen._CurrentBars.size(), 4u);
    VQ_BarController* deadly = gen._CurrentBars[3];
    ASSERT_GT(gm.i_MinStreakToBreakRed, 2) << "the level relies on the ball not smashing the red bar";

    ASSERT_TRUE(game.until([&] { return game.currentMenu() == "SecondChance"; }, 300));
    EXPECT_EQ(gm.i_PassedBars, 3);
    ASSERT_GT(75, gm.i_MinCompletionPercToSecChance);
    EXPECT_EQ(gm.txt_CompletionPerc->text, "75%");
    EXPECT_EQ(gm.txt_CompletionText->text, "You have cleared <color=red>3</color> floor(s).");
    EXPECT_TRUE(gm.IsOfferShownForThisDeath());
    EXPECT_FALSE(gm.IsSecondChanceAvailable()) << "once per run";
    EXPECT_TRUE(gm.img_SecondChanceCircle->object().activeSelf());
    EXPECT_FALSE(gm.SecondChanceButton->activeSelf());
    EXPECT_FALSE(deadly->b_Deformed);
    const int scoreAtDeath = gm.i_CurrentScore;
    const int streakAtDeath = gm.i_Streak;

    // The ring drains from a moment after the screen is in (sway-in, then a short delay); tap it.
    game.frames(60);
    const float fillBefore = gm.img_SecondChanceCircle->fillAmount();
    EXPECT_LT(fillBefore, 1.f) << "the countdown runs";
    EXPECT_GT(fillBefore, 0.f);
    game.log().clear();
    ASSERT_TRUE(game.tap("SecondChance", "Second Chance Ring"));
    EXPECT_TRUE(game.log().contains("show AD"));
    EXPECT_EQ(s.offer->requests, 1);
    EXPECT_TRUE(gm.b_WaitingRewardedCallback);
    const float frozen = gm.img_SecondChanceCircle->fillAmount();
    game.frames(10);
    EXPECT_FLOAT_EQ(gm.img_SecondChanceCircle->fillAmount(), frozen) << "accepting stops the countdown";
    EXPECT_FALSE(gm.b_GameplayActive);

    // The offer completes a moment later: the run resumes 5 units above where the ball was.
    float yBefore = ballPos(game).y, vyBefore = 0.f;
    const bd::RigidBody* body = ballObject(game).get<bd::RigidBody>();
    ASSERT_NE(body, nullptr);
    const bool resumed = game.until(
        [&] {
            if (gm.b_GameplayActive) return true;
            yBefore = ballPos(game).y;
            vyBefore = body->velocity().y;
            return false;
        },
        180);
    ASSERT_TRUE(resumed);
    const float dt = game.engine().options().frameTime;
    EXPECT_NEAR(ballPos(game).y, yBefore + vyBefore * dt + 5.f, 0.05f) << "lifted 5 units from where it was";
    EXPECT_EQ(game.currentMenu(), "Gameplay");
    EXPECT_FALSE(ballDead(game));
    EXPECT_TRUE(s.ball->enabled());
    EXPECT_TRUE(gm.IsSwipeEnabled());
    EXPECT_FALSE(gm.b_WaitingRewardedCallback);
    EXPECT_TRUE(deadly->b_Deformed) << "the bar that killed the run is smashed";
    for (const bd::Collider* c : deadly->_Cols) EXPECT_FALSE(c->enabled());
    EXPECT_EQ(gm.i_PassedBars, 4) << "the smashed bar counts as passed";
    EXPECT_EQ(gm.i_CurrentScore, scoreAtDeath + gm.i_BaseScorePerBar);
    EXPECT_EQ(gm.i_Streak, streakAtDeath);
    EXPECT_TRUE(gen._CurrentBars.empty());
    EXPECT_TRUE(queued(game).empty()) << "a death followed by an earned offer reports nothing";

    // The resumed run reaches the floor.
    EXPECT_TRUE(game.until([&] { return game.currentMenu() == "LevelPassed"; }, 600));
}

// --- A level end, end to end --------------------------------------------------------------------

TEST(EndToEnd, LandingOnTheFloorPassesTheLevelAdvancesItAndContinueStartsTheNextRun) {
    // Level 0: two bars with holes under the ball, so the ball drops onto the floor on the fly.
    bdtest::Game game(withLevels(
        {sameRows({"1,1,0,1,1", "1,1,0,1,1"}), sameRows({"1,1,0,1,1", "1,0,1,1,1", "1,1,1,0,1"})}));
    ASSERT_TRUE(game.startRun());
    PlayScene& s = game.scene();
    VQ_GameplayManager& gm = *s.gameplay;
    VQ_LevelGenerator& gen = *s.levels;
    VQ_MenuManagerInherited& menus = *s.menus;
    VQ_SceneManager& sm = *s.sceneManager;
    const std::size_t builds = gen.LevelParentCount();
    const float floorY = gen.t_LevelEndBar->position().y;
    EXPECT_LT(floorY, gen._CurrentBars.back()->object().position().y);

    ASSERT_TRUE(game.until([&] { return game.currentMenu() == "LevelPassed"; }, 300));
    const int score = gm.i_CurrentScore;
    EXPECT_EQ(score, 2 * gm.i_BaseScorePerBar + gm.i_OnTheFlyBonusPoints);
    EXPECT_EQ(gm.i_PassedBars, 2);
    EXPECT_FALSE(gm.b_GameplayActive) << "the run stops on the floor";
    EXPECT_FALSE(s.ball->enabled());
    EXPECT_FALSE(ballDead(game));
    EXPECT_NEAR(ballPos(game).y, floorY, 1.f);
    // Reported as passed (queued: the device is not registered) and stored.
    const auto q = queued(game);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].levelID, 0);
    EXPECT_FALSE(q[0].b_Fail);
    const nlohmann::json stored = savedJson(game, "krt_ds_krt_lfD");
    ASSERT_TRUE(stored.is_array() && stored.size() == 1u) << game.savedFile("krt_ds_krt_lfD");
    EXPECT_EQ(stored[0].value("b_Fail", true), false);
    // The score and the new best.
    EXPECT_EQ(menus.GetBestScore(), score);
    EXPECT_EQ(game.savedFile("zelKRT_bstscr"), std::to_string(score));
    EXPECT_EQ(menus.txt_LevelEndScore->text, std::to_string(score));
    EXPECT_EQ(menus.txt_BestScore->text, std::to_string(score));
    EXPECT_EQ(gm.img_OKButtonImg->sprite, gm.spr_OK);
    // Nothing moves on before the panel is in.
    EXPECT_EQ(sm.i_LastLevel, 0);
    EXPECT_EQ(gen.LevelParentCount(), builds);

    // Once "LevelPassed" is in: the next level is laid out and stored, the ball goes home.
    ASSERT_TRUE(game.until([&] { return sm.i_LastLevel == 1; }, 120));
    EXPECT_EQ(game.savedFile("zelKRT_lastlvl"), "1");
    EXPECT_EQ(gen.i_LastPreparedLevel, 1);
    EXPECT_EQ(gen.LevelParentCount(), builds + 1);
    EXPECT_EQ(gen._CurrentBars.size(), 3u);
    const bd::Vec3 start = sm.v3_BallStartPos;
    EXPECT_NEAR(glm::length(ballPos(game) - start), 0.f, 1e-4f) << "the ball is back at its start";
    EXPECT_EQ(game.currentMenu(), "LevelPassed");

    // Continue is refused while the score animation runs.
    game.frames(15);
    ASSERT_FALSE(menus.IsLevelEndPassAccepted()) << "a new best animates for about 1.8 s";
    ASSERT_TRUE(game.tap("LevelPassed", "Continue Button"));
    EXPECT_EQ(game.currentMenu(), "LevelPassed");
    EXPECT_FALSE(gm.b_GameplayActive);

    // The camera base has tweened back to its start.
    game.frames(20);
    const bd::Vec3 cam = sm.t_CamBase->position();
    EXPECT_NEAR(cam.x, sm.v3_CamPosition.x, 1e-3f);
    EXPECT_NEAR(cam.y, sm.v3_CamPosition.y, 1e-3f);
    EXPECT_NEAR(cam.z, -VQ_SceneManager::f_CameraDistance, 1e-3f);

    // Once the animation has ended, continue starts a run of the next level.
    ASSERT_TRUE(game.until([&] { return menus.IsLevelEndPassAccepted(); }, 240));
    ASSERT_TRUE(game.tap("LevelPassed", "Continue Button"));
    EXPECT_EQ(game.currentMenu(), "Gameplay");
    EXPECT_TRUE(gm.b_GameplayActive);
    EXPECT_TRUE(s.ball->enabled());
    EXPECT_EQ(gm.i_CurrentScore, 0);
    EXPECT_EQ(gm.i_PassedBars, 0);
    EXPECT_EQ(gm.txt_Level->text, "2");
    EXPECT_EQ(gm.txt_CurrentLevel->text, "2");
    EXPECT_EQ(gm.txt_NextLevel->text, "3");
    EXPECT_NEAR(ballPos(game).y, start.y, 1.f);
    EXPECT_EQ(gen._LastBar, gen._CurrentBars.front());
}
