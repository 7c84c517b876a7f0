// Every shipped level can be passed at every difficulty: the real game plays each alone, all bars
// at one difficulty, with the autopilot, over several seeds, within a bound of game time. One test
// case per level, so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/LevelTrial.h"
#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"

namespace {

constexpr int kShippedLevels = 32;
// The sanitizer build plays one seed: it looks for memory faults along the same paths, many times
// slower, and the normal build already proves every seed.
#ifndef BELTDROP_TRIAL_SEEDS
#define BELTDROP_TRIAL_SEEDS 3
#endif
constexpr int kSeeds = BELTDROP_TRIAL_SEEDS;
// Game seconds within which each level must be passed; the same bound the level generator proves
// its levels against. The slowest shipped level at one difficulty takes about 70.
constexpr double kBound = 400.0;

const std::vector<Level>& shipped() {
    static const std::vector<Level> levels = [] {
        const char* src = std::getenv("BELTDROP_SOURCE_DIR");
        std::ifstream in(std::string(src ? src : ".") + "/data/DefaultLevelData.txt", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::vector<Level> out;
        std::vector<std::string> lines;
        bd::LogCapture quiet;
        LevelTextLoader::Load(ss.str(), out, lines);
        return out;
    }();
    return levels;
}

class ShippedLevel : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(ShippedLevel, IsPassedByTheAutopilotAtEveryDifficulty) {
    const int index = GetParam();
    ASSERT_EQ(static_cast<int>(shipped().size()), kShippedLevels);
    const char* names[] = {"Easy", "Med", "Hard"};
    for (int d = 0; d < 3; ++d) {
        const std::string text =
            SingleDifficultyLevelText(LevelRows(shipped()[static_cast<std::size_t>(index)], d));
        for (int seed = 1; seed <= kSeeds; ++seed) {
            bd::LogCapture quiet;
            const LevelTrialResult r = PlayLevelTrial(text, static_cast<std::uint64_t>(seed), kBound);
            EXPECT_TRUE(r.passed) << "level " << index << " at " << names[d] << ", seed " << seed << ": "
                                  << r.deaths << " deaths in " << r.gameSeconds << " s";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ShippedLevel, ::testing::Range(0, kShippedLevels),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Level" + std::to_string(info.param);
                         });
