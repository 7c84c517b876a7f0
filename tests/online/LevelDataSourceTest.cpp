// Where the level data comes from at start-up: the connectivity check, the level-data query, the
// built-in text and the 3-second guard, in the whole game against a loopback server.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "OnlineRig.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/storage/ResourceStore.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::LoopbackPort;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

constexpr const char* kScenePath = "scene/levels.bundle";

class LevelDataSource : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.running());
        ScriptHealthyApi(server);
        server.reply("/standalone/api/hveax",
                     {200, "{\"ex\":\"ignored\",\"d\":7,\"e\":\"http://127.0.0.1:1/levels.bundle\"}",
                      "application/json"});
    }
    // Makes the game; the scene values the download routine reads after its check are set at once.
    void Start(const std::string& apiUri, bool bypass = false) {
        game = std::make_unique<bdtest::Game>(GameAt(apiUri));
        levels = game->scene().levels;
        levels->s_LevelDataPath = kScenePath;
        game->scene().gameplay->b_BypassJsonCheck = bypass;
    }
    // Runs frames (with wall time for the transfers, or without) until loading has begun;
    // returns the game time at which it did.
    double RunUntilLoading(bool sleepy = true) {
        for (int i = 0; i < 60 * 10 && !levels->b_LevelDataLoading; ++i) {
            if (sleepy)
                SleepyFrames(*game, 1);
            else
                game->frames(1);
        }
        EXPECT_TRUE(levels->b_LevelDataLoading);
        return game->engine().clock().time();
    }
    bool LoadedTheBuiltInText() const {
        auto builtIn = game->engine().resources().loadText("DefaultLevelData");
        return levels->_LevelTextFile && builtIn && levels->_LevelTextFile->text == builtIn->text &&
               levels->_LevelData && !levels->_LevelData->_Levels.empty();
    }
    // Forgets the loaded text, so that a second load would show.
    void ForgetLoad() { levels->_LevelTextFile.reset(); }
    bool DownloadRunning() const { return levels->routineRunning(levels->co_LevelDownload); }

    TestHttpServer server;
    std::unique_ptr<bdtest::Game> game;
    VQ_LevelGenerator* levels = nullptr;
};

TEST_F(LevelDataSource, TheQueryAnswerIsChosenButTheBuiltInTextLoads) {
    Start(ApiOf(server));
    const double at = RunUntilLoading();
    EXPECT_LT(at, 3.0);
    EXPECT_TRUE(LoadedTheBuiltInText());
    EXPECT_EQ(levels->ChosenLevelDataVersion(), 7);
    EXPECT_EQ(levels->ChosenLevelDataPath(), "http://127.0.0.1:1/levels.bundle");
    const auto q = RequestsTo(server, "hveax");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].target, "/standalone/api/hveax?a=3&b=1&c=" + VQ_DataServices::s_AppVersion);
    EXPECT_EQ(q[0].header("eduKey"), "QUIVERPLANKTON");
    EXPECT_TRUE(game->waitUntilReady());
    // The guard, later, does nothing.
    ForgetLoad();
    SleepyFrames(*game, 4 * 60);
    EXPECT_EQ(levels->_LevelTextFile, nullptr);
}

struct QueryReplyCase {
    const char* name;
    int status;
    const char* body;
    bool loadsAtOnce;  // false: the routine ends without loading, the guard loads at 3 s
};
void PrintTo(const QueryReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelDataQueryReply : public LevelDataSource, public ::testing::WithParamInterface<QueryReplyCase> {};

TEST_P(LevelDataQueryReply, AFailedOrEmptyAnswerKeepsTheScenePathAndVersionZero) {
    const QueryReplyCase& c = GetParam();
    server.reply("/standalone/api/hveax", {c.status, c.body});
    Start(ApiOf(server));
    const double at = RunUntilLoading();
    if (c.loadsAtOnce) {
        EXPECT_LT(at, 3.0);
        EXPECT_EQ(levels->ChosenLevelDataPath(), kScenePath);
        EXPECT_EQ(levels->ChosenLevelDataVersion(), 0);
    } else {
        EXPECT_GE(at, 3.0);
        EXPECT_LT(at, 3.05);
    }
    EXPECT_TRUE(LoadedTheBuiltInText());
    EXPECT_EQ(CountTo(server, "hveax"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Replies, LevelDataQueryReply,
                         ::testing::Values(QueryReplyCase{"Refused403", 403, "{\"d\":7,\"e\":\"x\"}", true},
                                           QueryReplyCase{"EmptyBody", 200, "", true},
                                           QueryReplyCase{"NotAnObject", 200, "[7]", false},
                                           QueryReplyCase{"Garbage", 200, "<html>", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelDataSource, WithTheCheckBypassedNoQueryIsSent) {
    Start(ApiOf(server), true);
    const double at = RunUntilLoading();
    EXPECT_LT(at, 3.0);
    EXPECT_TRUE(LoadedTheBuiltInText());
    EXPECT_EQ(levels->ChosenLevelDataPath(), kScenePath);
    EXPECT_EQ(levels->ChosenLevelDataVersion(), 0);
    SleepyFrames(*game, 30);
    EXPECT_EQ(CountTo(server, "hveax"), 0u);
    EXPECT_GE(CountTo(server, "ping"), 1u);
}

TEST_F(LevelDataSource, WithoutAConnectionTheBuiltInTextLoadsWhenTheCheckEnds) {
    server.reply("/standalone/api/ping", {200, "NO"});
    Start(ApiOf(server));
    const double at = RunUntilLoading();
    EXPECT_LT(at, 1.0);
    EXPECT_TRUE(LoadedTheBuiltInText());
    EXPECT_TRUE(game->log().contains("No Net Connection"));
    ForgetLoad();
    SleepyFrames(*game, 4 * 60);
    EXPECT_EQ(levels->_LevelTextFile, nullptr);  // the guard did nothing
    EXPECT_EQ(CountTo(server, "hveax"), 0u);
}

TEST_F(LevelDataSource, WithNoServerAtAllTheBuiltInTextLoadsAtOnce) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    ASSERT_TRUE(closed.valid());
    Start(closed.url("/standalone/api/"));
    const double at = RunUntilLoading();
    EXPECT_LT(at, 1.0);
    EXPECT_TRUE(LoadedTheBuiltInText());
    EXPECT_TRUE(game->waitUntilReady());
}

TEST_F(LevelDataSource, TheGuardLoadsAtThreeSecondsWhenThePingNeverComesAndALateReplyChangesNothing) {
    ScriptedReply late{200, "OK"};
    late.delay = std::chrono::milliseconds(
        10000);  // wall time: well past the 3 s of game time below, even on a loaded machine
    server.reply("/standalone/api/ping", late);
    Start(ApiOf(server));
    const double at = RunUntilLoading(false);
    EXPECT_GE(at, 3.0);
    EXPECT_LT(at, 3.05);
    EXPECT_TRUE(LoadedTheBuiltInText());
    EXPECT_FALSE(DownloadRunning());
    EXPECT_TRUE(game->waitUntilReady());
    // The telemetry's and the download routine's; the 3 s above went by in far less wall time,
    // so the second request may still be on its way to the server.
    EXPECT_TRUE(SleepyUntil(
        *game, [&] { return CountTo(server, "ping") >= 2; }, 60 * 5));
    EXPECT_EQ(CountTo(server, "ping"), 2u);

    // The late replies arrive and are published ...
    ForgetLoad();
    ASSERT_TRUE(SleepyUntil(
        *game, [&] { return game->log().count("OK") >= 2; }, 60 * 60 * 5));
    SleepyFrames(*game, 30);
    // ... and the stopped routine neither queries nor loads.
    EXPECT_EQ(CountTo(server, "hveax"), 0u);
    EXPECT_EQ(levels->_LevelTextFile, nullptr);
    EXPECT_EQ(levels->ChosenLevelDataPath(), "");
}

}  // namespace

namespace {

TEST(LevelDataSourceAlone, WithoutTheDataServicesTheGuardLoadsAtThreeSeconds) {
    bd::EngineOptions eo;
    bdtest::TempDir dir;
    eo.saveFolder = dir.path();
    bd::Engine engine(eo);
    bd::addEmbeddedResources(engine.resources());
    bd::SceneObject& o = engine.scene().create("Level Generator");
    o.add<VQ_LevelData>();
    auto& gen = o.add<VQ_LevelGenerator>();
    ASSERT_EQ(VQ_DataServices::instance, nullptr);
    engine.begin();
    EXPECT_FALSE(gen.routineRunning(gen.co_LevelDownload));  // ended at its first step
    while (!gen.b_LevelDataLoading && engine.clock().time() < 5.0) engine.runFrames(1);
    EXPECT_GE(engine.clock().time(), 3.0);
    EXPECT_LT(engine.clock().time(), 3.05);
    ASSERT_NE(gen._LevelData, nullptr);
    EXPECT_FALSE(gen._LevelData->_Levels.empty());
}

}  // namespace
