// RunStats watching the real play scene frame by frame: a death with a second chance that then
// reaches the floor, and deaths without an offer ended by the restart control, in a level text
// whose last level wraps back to the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunStats.h"
#include "levels/VQ_LevelGenerator.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

std::string sameRowsLevel(const std::vector<std::string>& rows) {
    std::string t = "LEVEL\n";
    for (const char* section : {"A", "B", "C"}) {
        t += std::string(section) + "\n";
        for (const std::string& r : rows) t += r + "\n";
    }
    return t;
}

}  // namespace

TEST(RunStats, CountsPassesDeathsSecondChancesAndRestartsOfARealRun) {
    bdtest::GameOptions o;
    o.scene.offer = OfferMode::Complete;
    // Level 0: three holes under the ball, then a red bar (death at 75%, with the offer).
    // Level 1: red under the ball at once (death at 0%, no offer).
    o.levelText = sameRowsLevel({"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "2,2,2,2,2"}) +
                  sameRowsLevel({"1,1,2,1,1", "1,1,0,1,1"}) + "end\n";
    bdtest::Game game(o);
    RunStats stats;
    PlayScene& s = game.scene();
    game.engine().setEndOfFrameHook([&stats, &s] { stats.observe(s); });
    VQ_GameplayManager& gm = *s.gameplay;

    ASSERT_TRUE(game.startRun());
    // Death past half, the offer taken and earned: the run resumes and reaches the floor.
    ASSERT_TRUE(game.until([&] { return game.currentMenu() == "SecondChance"; }, 300));
    EXPECT_EQ(stats.deaths, 1);
    game.frames(45);
    ASSERT_TRUE(game.tap("SecondChance", "Second Chance Ring"));
    ASSERT_TRUE(game.until([&] { return gm.b_GameplayActive; }, 180));
    EXPECT_EQ(stats.secondChances, 1);
    EXPECT_EQ(stats.restarts, 0);
    ASSERT_TRUE(game.until([&] { return game.currentMenu() == "LevelPassed"; }, 600));
    EXPECT_EQ(stats.levelsPassed, 0) << "the pass counts once the next level is laid out";
    ASSERT_TRUE(game.until([&] { return s.sceneManager->i_LastLevel == 1; }, 120));
    EXPECT_EQ(stats.levelsPassed, 1);
    ASSERT_TRUE(game.until([&] { return s.menus->IsLevelEndPassAccepted(); }, 240));
    ASSERT_TRUE(game.tap("LevelPassed", "Continue Button"));
    ASSERT_TRUE(gm.b_GameplayActive);

    // Two deaths without an offer, each ended by the restart control: restarts, not passes.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(game.until([&] { return game.currentMenu() == "SecondChance"; }, 300)) << i;
        game.frames(60);
        ASSERT_TRUE(game.tap("SecondChance", "Restart"));
        ASSERT_TRUE(gm.b_GameplayActive);
    }
    game.frames(2);
    EXPECT_EQ(stats.levelsPassed, 1);
    EXPECT_EQ(stats.deaths, 3);
    EXPECT_EQ(stats.secondChances, 1);
    EXPECT_EQ(stats.restarts, 2);

    const nlohmann::ordered_json j = stats.summary(s, game.engine().frames(), game.engine().clock().time());
    EXPECT_EQ(j["levelsPassed"], 1);
    EXPECT_EQ(j["levelIndex"], 1);
    EXPECT_EQ(j["score"], gm.i_CurrentScore);
    EXPECT_EQ(j["bestScore"], s.menus->GetBestScore());
    EXPECT_EQ(j["difficulty"], "Easy") << "level 1 built at Hard, then twice one step easier";
    EXPECT_EQ(j["frames"], game.engine().frames());
}

TEST(RunStats, ALevelTextOfOneLevelStillCountsEachPass) {
    // After its only level the index wraps straight back to 0, so the index never changes.
    bdtest::GameOptions o;
    o.levelText = sameRowsLevel({"1,1,0,1,1"}) + "end\n";
    bdtest::Game game(o);
    RunStats stats;
    PlayScene& s = game.scene();
    game.engine().setEndOfFrameHook([&stats, &s] { stats.observe(s); });
    ASSERT_TRUE(game.startRun());
    for (int pass = 1; pass <= 2; ++pass) {
        ASSERT_TRUE(game.until([&] { return stats.levelsPassed == pass; }, 600)) << pass;
        EXPECT_EQ(s.sceneManager->i_LastLevel, 0);
        ASSERT_TRUE(game.until([&] { return s.menus->IsLevelEndPassAccepted(); }, 240));
        ASSERT_TRUE(game.tap("LevelPassed", "Continue Button"));
    }
    EXPECT_EQ(stats.deaths, 0);
    EXPECT_EQ(stats.restarts, 0);
}
