// The passability proof itself: it passes a level that can be passed, fails one that cannot
// within its bound, and reads a level's rows back exactly as a level text writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LevelTrial.h"
#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"

TEST(LevelTrial, PassesAPassableLevelAndFailsOneThatIsNotWithinTheBound) {
    const struct {
        const char* name;
        std::vector<std::string> rows;
        bool passed;
    } cases[] = {
        {"a hole under the start in every bar", {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1"}, true},
        {"holes to bring under the ball", {"0,1,1,1,1,1,1", "1,1,1,1,1,2,0", "1,0,1,1,1,1,1"}, true},
        {"no hole in the second bar", {"1,1,0,1,1", "1,1,1,1,1", "1,1,0,1,1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bd::LogCapture quiet;
        const LevelTrialResult r = PlayLevelTrial(SingleDifficultyLevelText(c.rows), 1, 30.0);
        EXPECT_EQ(r.passed, c.passed);
        if (c.passed) {
            EXPECT_LT(r.gameSeconds, 30.0);
        } else {
            EXPECT_GE(r.gameSeconds, 30.0) << "played to the bound";
        }
    }
}

TEST(LevelTrial, DeathsRestartTheLevelAndAreCounted) {
    // The block under the start is red: the first landing kills, and every restart lands there
    // again unless the autopilot moves the bar first.
    bd::LogCapture quiet;
    const LevelTrialResult r =
        PlayLevelTrial(SingleDifficultyLevelText({"2,2,2,2,2,2,2,2,2,2,2,2,2,2,2"}), 1, 20.0);
    EXPECT_FALSE(r.passed);
    EXPECT_GE(r.deaths, 2) << "each death restarted the level";
}

TEST(LevelTrial, RowsComeBackWithoutTheirFraming) {
    const std::string text = "LEVEL\nA\n1,0,2\n0,1,1\nB\n1,0,3\n0,2,1\nC\n4,0,2\n0,2,2\nend\n";
    std::vector<Level> levels;
    std::vector<std::string> lines;
    bd::LogCapture quiet;
    ASSERT_TRUE(LevelTextLoader::Load(text, levels, lines).ok);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(LevelRows(levels[0], 0), (std::vector<std::string>{"1,0,2", "0,1,1"}));
    EXPECT_EQ(LevelRows(levels[0], 1), (std::vector<std::string>{"1,0,3", "0,2,1"}));
    EXPECT_EQ(LevelRows(levels[0], 2), (std::vector<std::string>{"4,0,2", "0,2,2"}));
    EXPECT_EQ(SingleDifficultyLevelText({"1,0,2", "0,1,1"}),
              "LEVEL 1\nA\n1,0,2\n0,1,1\nB\n1,0,2\n0,1,1\nC\n1,0,2\n0,1,1\nend\n");
}
