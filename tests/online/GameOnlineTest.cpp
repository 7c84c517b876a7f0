// The online services inside the whole game: results that outlive a restart, a network that
// never answers, and the access key kept out of the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "OnlineRig.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/net/HttpClient.h"
#include "support/GameFixture.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::LoopbackPort;
using bd::test::TestHttpServer;

namespace {

TEST(GameOnline, ResultsQueuedOfflineSurviveARestartAndAreSentWhenTheServerIsBack) {
    // Declared outside the inner block so that the folder outlives the first game. It is the only
    // thing that the two games share.
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7);
    {
        LoopbackPort closed(LoopbackPort::Mode::Refusing);
        bdtest::Game game(GameAt(closed.url("/standalone/api/"), dir.path()));
        ASSERT_TRUE(game.waitUntilReady());
        VQ_DataServices* ds = VQ_DataServices::instance;
        ASSERT_NE(ds, nullptr);
        ds->PVO_SendLevelPass(12, true);
        ds->PVO_SendLevelPass(3, false);
        // Gives the refused connections real time to fail. The file is compared after those
        // failures, so a failed send must have left both results in it, in their order.
        SleepyFrames(game, 60);
        EXPECT_EQ(game.savedFile("krt_ds_krt_lfD"),
                  "[" + LevelRecord(12, true) + "," + LevelRecord(3, false) + "]");
    }
    // The first game must have cleared the static pointer when it was destroyed, or the second one
    // would start beside a dangling instance.
    ASSERT_EQ(VQ_DataServices::instance, nullptr);

    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    bdtest::Game game(GameAt(ApiOf(server), dir.path()));
    // The request count alone would be reached before the replies are handled. The empty list in
    // the file shows that both deliveries were also taken off the queue and saved.
    ASSERT_TRUE(SleepyUntil(
        game, [&] { return CountTo(server, "gqhni") == 2 && game.savedFile("krt_ds_krt_lfD") == "[]"; }));
    std::vector<std::string> targets;
    for (const auto& r : RequestsTo(server, "gqhni")) targets.push_back(r.target);
    // Sorting leaves the order of arrival out of this test. "LevelFail" sorts before
    // "LevelSuccess".
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/standalone/api/gqhni?a=3&b=7&c=20240305&d=LevelFail:%2012&e=1",
                                        "/standalone/api/gqhni?a=3&b=7&c=20240305&d=LevelSuccess:%203&e=1"}));
}

TEST(GameOnline, ResultsQueuedBeforeRegistrationAlsoSurviveARestart) {
    bdtest::TempDir dir;
    {
        LoopbackPort closed(LoopbackPort::Mode::Refusing);
        bdtest::Game game(GameAt(closed.url("/standalone/api/"), dir.path()));
        ASSERT_TRUE(game.waitUntilReady());
        VQ_DataServices::instance->PVO_SendLevelPass(0, true);
        // No frame runs between the call and this check, so the result is written within the call
        // itself and would survive a game that ends right after. Level 0 is used because it must
        // count as a real level, not as an empty value.
        EXPECT_EQ(game.savedFile("krt_ds_krt_lfD"), "[" + LevelRecord(0, true) + "]");
    }
    bdtest::Game game(GameAt("", dir.path()));
    ASSERT_TRUE(game.waitUntilReady());
    ASSERT_NE(VQ_DataServices::instance, nullptr);
    ASSERT_EQ(VQ_DataServices::instance->_LevelFailData.size(), 1u);
    EXPECT_EQ(VQ_DataServices::instance->_LevelFailData[0].levelID, 0);
    EXPECT_TRUE(VQ_DataServices::instance->_LevelFailData[0].b_Fail);
}

TEST(GameOnline, AServerThatNeverAnswersNeverHoldsUpAFrame) {
    LoopbackPort silent(LoopbackPort::Mode::Silent);
    ASSERT_TRUE(silent.valid());
    bdtest::Game game(GameAt(silent.url("/standalone/api/")));
    // Making the game may already have run frames, so the check works with a difference.
    const std::uint64_t before = game.engine().frames();
    game.frames(600);  // ten seconds of game time, every request still hanging
    EXPECT_EQ(game.engine().frames(), before + 600);
    // Shows that requests were really pending during those frames. Otherwise the test could pass
    // without any network activity.
    EXPECT_GT(game.engine().http().activeCount(), 0u);
    // The guard gave the game its level data meanwhile; the menu is usable.
    EXPECT_TRUE(game.scene().levels->b_LevelDataLoading);
    EXPECT_TRUE(game.waitUntilReady());
    EXPECT_FALSE(VQ_DataServices::instance->b_InternetAvailable);
    EXPECT_TRUE(game.startRun());
}

// Runs with two different keys, so that a filter for one fixed text could not pass.
class KeyNotLogged : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyNotLogged, NoLogLineCarriesTheAccessKey) {
    const std::string key = GetParam();
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    ScriptHealthyApi(server);
    bdtest::GameOptions o = GameAt(ApiOf(server));
    o.apiKey = key;
    bdtest::Game game(o);
    // The two waits make sure that both kinds of report have been sent before the log is searched,
    // so that their log lines are covered too.
    ASSERT_TRUE(SleepyUntil(game, [&] { return CountTo(server, "jpqkv") >= 1; }));
    VQ_DataServices::instance->PVO_SendLevelPass(1, true);
    ASSERT_TRUE(SleepyUntil(game, [&] { return CountTo(server, "gqhni") >= 1; }));
    // The key has to arrive in every request. This proves that it was in use, which gives its
    // absence from the log a meaning.
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("eduKey"), key);
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(game.log().entries().empty());
    for (const auto& e : game.log().entries()) EXPECT_EQ(e.message.find(key), std::string::npos) << e.message;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyNotLogged, ::testing::Values("QUIVERPLANKTON", "SOMEOTHERSECRETKEY"));

}  // namespace
