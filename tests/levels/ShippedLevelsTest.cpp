/*
 * Loads the level text that ships with the game and holds it to the design rules, then sends a
 * deliberately broken text down the same path to show that the rules are really checked. In both
 * tests the text goes through LevelTextLoader::Load into ValidateLevelSet, and the report's
 * problems decide the result. The log capture has to exist before the load, because the first test
 * counts what was logged during it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "levels/BlockCodes.h"
#include "levels/LevelSetValidator.h"
#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"

namespace {

// Without the environment variable the path starts at the working directory. A file that can't be
// opened yields an empty string, which the caller asserts on.
std::string readShipped() {
    const char* src = std::getenv("BELTDROP_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : ".") + "/data/DefaultLevelData.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<Level> load(const std::string& text, bd::LogCapture& log) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    const LevelTextLoadResult r = LevelTextLoader::Load(text, levels, lines);
    EXPECT_TRUE(r.ok) << r.error;
    (void)log;
    return levels;
}

}  // namespace

TEST(ShippedLevels, LoadCleanlyAndKeepEveryDesignRule) {
    const std::string text = readShipped();
    ASSERT_FALSE(text.empty()) << "data/DefaultLevelData.txt is missing";
    bd::LogCapture log;
    const std::vector<Level> levels = load(text, log);
    EXPECT_EQ(log.entries().size(), 0u) << "the shipped text loads without size errors";
    const LevelSetReport report = ValidateLevelSet(levels);
    // Each problem becomes a failure of its own, so one run lists them all.
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
}

TEST(ShippedLevels, TheValidatorCatchesBrokenSets) {
    // A set that breaks several rules at once: too few levels, a row without a hole, reds that do
    // not grow, a short row, an unknown code, moving reds too early.
    const std::string text = "LEVEL\nA\n1,1,1\nB\n1,2,1\nC\n1," + std::to_string(kBlockCodeEnd) + ",3\nend\n";
    // kBlockCodeEnd is 5, so the Hard row is 1,5,3.
    bd::LogCapture log;
    const std::vector<Level> levels = load(text, log);
    const LevelSetReport report = ValidateLevelSet(levels);
    auto has = [&](const std::string& part) {
        for (const auto& p : report.problems)
            if (p.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("only 1 levels"));
    EXPECT_TRUE(has("row has no hole"));
    EXPECT_TRUE(has("unknown block code"));
    EXPECT_TRUE(has("blocks"));
    EXPECT_TRUE(has("do not grow"));
    EXPECT_TRUE(has("moving red blocks before"));
}
