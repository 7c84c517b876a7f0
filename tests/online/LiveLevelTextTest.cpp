// Live level sets in the whole game: the text the level-data query names is fetched, kept in the
// save folder and played; a kept copy of the same version is used without a download; a text
// that does not load falls back to the built-in one and is not fetched again until a new version
// is named; a slow download never holds play past the 3-second guard.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OnlineRig.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "online/LiveLevelText.h"
#include "support/GameFixture.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

std::string builtInText() {
    std::ifstream in(std::string(std::getenv("BELTDROP_SOURCE_DIR")) + "/data/DefaultLevelData.txt",
                     std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The built-in set with its first level one bar shorter: a set the game can tell apart.
std::string shorterFirstLevel() {
    std::istringstream in(builtInText());
    std::string out, line;
    int levels = 0;
    bool drop = false;
    while (std::getline(in, line)) {
        if (line.find("LEVEL") != std::string::npos) ++levels;
        if (drop) {
            drop = false;
            continue;
        }
        if (levels == 1 && (line == "A" || line == "B" || line == "C")) drop = true;
        out += line + "\n";
    }
    return out;
}

std::size_t count(const TestHttpServer& server, const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path;
    return n;
}

void nameVersion(TestHttpServer& server, int version) {
    server.reply("/standalone/api/hveax", {200,
                                           "{\"ex\":\"\",\"d\":" + std::to_string(version) + ",\"e\":\"" +
                                               server.url("/levels/" + std::to_string(version)) + "\"}",
                                           "application/json"});
}

// Starts the game on `dir` and runs it until its level data is loaded; the bar count of its
// first level tells which text it is (8 built in, 7 in the shorter set); 0 when nothing loaded.
std::size_t firstLevelBars(TestHttpServer& server, const std::filesystem::path& dir) {
    bdtest::Game game(GameAt(server.url("/standalone/api/"), dir));
    VQ_LevelGenerator* gen = VQ_LevelGenerator::instance;
    if (!gen || !SleepyUntil(game, [&] { return gen->b_LevelPrepRdy; })) return 0;
    const auto& levels = gen->_LevelData->_Levels;
    return levels.empty() ? 0 : levels[0]._AllBars.size();
}

class LiveLevels : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.running());
        ScriptHealthyApi(server_);
        server_.reply("/levels/5", {200, shorterFirstLevel()});
        server_.reply("/levels/6", {200, "LEVEL 1\nB\n1,0,1\n"});  // the loader refuses it (line 3)
        server_.reply("/levels/7", {404, "gone"});
    }
    TestHttpServer server_;
    bdtest::TempDir dir_;
};

TEST_F(LiveLevels, TheNamedVersionIsFetchedOnceThenPlayedFromTheKeptCopy) {
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 8u);  // nothing named yet: the built-in text
    nameVersion(server_, 5);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 7u);
    EXPECT_EQ(count(server_, "/levels/5"), 1u);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 7u);
    EXPECT_EQ(count(server_, "/levels/5"), 1u) << "the kept copy was downloaded again";
    // The download carries no access key: the text's location need not be the API's origin.
    for (const auto& r : server_.requests()) {
        if (r.path == "/levels/5") {
            EXPECT_FALSE(r.hasHeader("eduKey"));
        }
    }
}

TEST_F(LiveLevels, AVersionThatDoesNotLoadIsNotTriedAgainUntilANewOneIsNamed) {
    nameVersion(server_, 6);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 8u);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 8u);
    EXPECT_EQ(count(server_, "/levels/6"), 1u);
    nameVersion(server_, 5);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 7u);
}

TEST_F(LiveLevels, AFailedDownloadFallsBackAndIsTriedAgainAtTheNextStart) {
    nameVersion(server_, 7);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 8u);
    EXPECT_EQ(firstLevelBars(server_, dir_.path()), 8u);
    EXPECT_EQ(count(server_, "/levels/7"), 2u);
}

TEST_F(LiveLevels, ASlowDownloadLeavesTheGuardToLoadTheBuiltInText) {
    ScriptedReply slow(200, shorterFirstLevel());
    slow.delay = std::chrono::milliseconds(4500);
    server_.reply("/levels/5", slow);
    nameVersion(server_, 5);
    bdtest::Game game(GameAt(server_.url("/standalone/api/"), dir_.path()));
    VQ_LevelGenerator* gen = VQ_LevelGenerator::instance;
    ASSERT_NE(gen, nullptr);
    ASSERT_TRUE(SleepyUntil(game, [&] { return gen->b_LevelPrepRdy; }));
    const double readyAt = game.engine().clock().time();
    EXPECT_LT(readyAt, 3.5);
    EXPECT_EQ(gen->_LevelData->_Levels[0]._AllBars.size(), 8u);
    // The late reply changes nothing in this run.
    SleepyUntil(
        game, [&] { return game.savedFile(LiveLevelText::kKeptKey) != ""; }, 60 * 8);
    EXPECT_EQ(gen->_LevelData->_Levels[0]._AllBars.size(), 8u);
}

}  // namespace
