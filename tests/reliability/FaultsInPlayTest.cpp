// The autopilot plays while the API server fails in every way we know (down, silent, refusing
// with 403, rate-limiting for ever, answering garbage). Frames must keep coming, nothing may
// crash, and once the server is back every telemetry record queued meanwhile must be delivered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "online/VQ_DataServices.h"
#include "support/GameFixture.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using bd::test::LoopbackPort;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

enum class Fault { Down, Silent, Forbidden, RateLimitedForever, Garbage };

const char* kEndpoints[] = {"ping", "xdqfj", "jpqkv", "gqhni", "hveax"};
const std::string kBase = "/standalone/api/";

void scriptFault(TestHttpServer& server, Fault fault) {
    for (const char* e : kEndpoints) {
        switch (fault) {
            case Fault::Forbidden: server.reply(kBase + e, ScriptedReply(403, "no")); break;
            case Fault::RateLimitedForever: server.reply(kBase + e, ScriptedReply(420, "slow down")); break;
            case Fault::Garbage: server.reply(kBase + e, ScriptedReply(200, std::string("\x01\xff{[garbage", 11))); break;
            default: break;
        }
    }
}

void scriptHealthy(TestHttpServer& server) {
    server.reply(kBase + "ping", ScriptedReply(200, "OK"));
    server.reply(kBase + "xdqfj", ScriptedReply(200, R"({"e":"77"})", "application/json"));
    server.reply(kBase + "jpqkv", ScriptedReply(200, "{}", "application/json"));
    server.reply(kBase + "gqhni", ScriptedReply(200, "{}", "application/json"));
    server.reply(kBase + "hveax", ScriptedReply(200, R"({"ex":"","d":1,"e":""})", "application/json"));
}

std::uint64_t maxSeq(const VQ_DataServices& d) {
    std::uint64_t m = 0;
    for (const auto& r : d._LogData) m = std::max(m, r.seq);
    for (const auto& r : d._LevelFailData) m = std::max(m, r.seq);
    return m;
}

bool anyAtOrBelow(const VQ_DataServices& d, std::uint64_t seq) {
    for (const auto& r : d._LogData)
        if (r.seq <= seq) return true;
    for (const auto& r : d._LevelFailData)
        if (r.seq <= seq) return true;
    return false;
}

// Runs frames in batches, letting transfers progress on the wall clock between frames, and
// checks that no batch stalls.
void playFor(bdtest::Game& game, int frames) {
    for (int done = 0; done < frames; done += 60) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 60; ++i) {
            game.frames(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto wall = std::chrono::steady_clock::now() - start;
        // A second of game time must never take more than a few seconds of wall time, whatever
        // the network does: no frame waits on it.
        ASSERT_LT(std::chrono::duration<double>(wall).count(), 5.0) << "the frames stalled";
    }
}

class FaultsInPlay : public ::testing::TestWithParam<Fault> {};

}  // namespace

TEST_P(FaultsInPlay, FramesKeepComingAndQueuedTelemetryArrivesOnceTheServerIsBack) {
    const Fault fault = GetParam();
    TestHttpServer server;
    ASSERT_TRUE(server.running());
    std::unique_ptr<LoopbackPort> port;
    std::string faultyUri = server.url(kBase);
    if (fault == Fault::Down || fault == Fault::Silent) {
        port = std::make_unique<LoopbackPort>(fault == Fault::Down ? LoopbackPort::Mode::Refusing
                                                                   : LoopbackPort::Mode::Silent);
        ASSERT_TRUE(port->valid());
        faultyUri = port->url(kBase);
    } else {
        scriptFault(server, fault);
    }

    bdtest::GameOptions options;
    options.scene.autoplay = true;
    options.scene.offer = OfferMode::Fail;  // deaths restart, so level results pile up
    options.apiUri = faultyUri;
    // The client's time-outs are wall-clock while this test runs game time fast: shorten them so
    // that a silent server's requests end within the test, as they would in 30 s of real play.
    options.httpTimeoutMs = 500;
    bdtest::Game game(options);
    VQ_DataServices& data = *game.scene().data;
    data.i_IntervalTime = 5;

    // A minute and a half of play against the failing server.
    playFor(game, 60 * 90);
    ASSERT_FALSE(data.IsRegistered());
    EXPECT_FALSE(data._LogData.empty()) << "play time was logged while offline";
    const std::uint64_t queuedUpTo = maxSeq(data);
    const std::size_t resultsQueued = data._LevelFailData.size();

    // The server comes back.
    scriptHealthy(server);
    VQ_DataServices::s_ApiUri = server.url(kBase);
    bool delivered = false;
    for (int second = 0; second < 240 && !delivered; ++second) {
        playFor(game, 60);
        delivered = data.IsRegistered() && !anyAtOrBelow(data, queuedUpTo);
    }
    EXPECT_TRUE(delivered) << "records queued during the fault were still waiting";
    EXPECT_EQ(data.i_PlayerID, 77);

    std::size_t levelReports = 0, logReports = 0;
    for (const auto& r : server.requests()) {
        if (r.path == kBase + "gqhni") ++levelReports;
        if (r.path == kBase + "jpqkv") ++logReports;
    }
    EXPECT_GT(logReports, 0u);
    if (resultsQueued > 0) {
        EXPECT_GT(levelReports, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultsInPlay,
                         ::testing::Values(Fault::Down, Fault::Silent, Fault::Forbidden, Fault::RateLimitedForever,
                                           Fault::Garbage),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             switch (info.param) {
                                 case Fault::Down: return std::string("Down");
                                 case Fault::Silent: return std::string("Silent");
                                 case Fault::Forbidden: return std::string("Forbidden");
                                 case Fault::RateLimitedForever: return std::string("RateLimitedForever");
                                 case Fault::Garbage: return std::string("Garbage");
                             }
                             return std::string("Unknown");
                         });
