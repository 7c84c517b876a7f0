// The autopilot plays while the API server fails in every way we know (down, silent, refusing
// with 403, rate-limiting for ever, answering garbage). Frames must keep coming, nothing may
// crash, and once the server is back every telemetry record queued meanwhile must be delivered.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "online/VQ_DataServices.h"
#include "support/GameFixture.h"
#include "support/LoopbackPort.h"
#include "support/RawHttpServer.h"
#include "support/TestHttpServer.h"

using bd::test::LoopbackPort;
using bd::test::RawHttpServer;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

enum class Fault { Down, Silent, Forbidden, RateLimitedForever, Garbage };

const char* kEndpoints[] = {"ping", "xdqfj", "jpqkv", "gqhni", "hveax"};
const std::string kBase = "/standalone/api/";

void scriptFault(TestHttpServer& server, Fault fault) {
    for (const char* e : kEndpoints) {
        switch (fault) {
            case Fault::Forbidden:
                server.reply(kBase + e, ScriptedReply(403, "no"));
                break;
            case Fault::RateLimitedForever:
                server.reply(kBase + e, ScriptedReply(420, "slow down"));
                break;
            case Fault::Garbage:
                server.reply(kBase + e, ScriptedReply(200, std::string("\x01\xff{[garbage", 11)));
                break;
            default:
                break;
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
    // The failing server hears from the device only a little: the poll's connectivity check
    // every interval (5 s here; each a rate-limit schedule of at most five sends), the start's
    // level-data query and the registration it retries at poll steps. Nothing piles up.
    EXPECT_LE(server.requestCount(), 60u);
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
                         ::testing::Values(Fault::Down, Fault::Silent, Fault::Forbidden,
                                           Fault::RateLimitedForever, Fault::Garbage),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             switch (info.param) {
                                 case Fault::Down:
                                     return std::string("Down");
                                 case Fault::Silent:
                                     return std::string("Silent");
                                 case Fault::Forbidden:
                                     return std::string("Forbidden");
                                 case Fault::RateLimitedForever:
                                     return std::string("RateLimitedForever");
                                 case Fault::Garbage:
                                     return std::string("Garbage");
                             }
                             return std::string("Unknown");
                         });

namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file-descriptor limit of this process lowered for one test (each test runs in its own
// process under ctest), and put back after.
class LowFileLimit {
  public:
    explicit LowFileLimit(rlim_t limit) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &old_) == 0;
        if (ok_ && old_.rlim_cur > limit) {
            rlimit low = old_;
            low.rlim_cur = limit;
            ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        }
    }
    ~LowFileLimit() {
        if (ok_) ::setrlimit(RLIMIT_NOFILE, &old_);
    }

  private:
    rlimit old_{};
    bool ok_ = false;
};

}  // namespace

// A registered device starts with long queues (400 records each, every one its own report), under a low
// file-descriptor limit, against a server whose reports fail; the autopilot plays a minute, ending levels and
// dying. The server hears a handful of requests, the log stays short, and once the server is back every
// record arrives, once, in order.
TEST(FaultsInPlayRegistered, LongQueuesAgainstAFailingServerSendLittleAndLoseNothing) {
    LowFileLimit limit(256);
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    const auto ok = [](const char* body) { return RawHttpServer::Reply(200, "OK", body); };
    raw.answer(kBase + "ping", ok("OK"));
    raw.answer(kBase + "hveax", ok(R"({"ex":"","d":1,"e":""})"));
    const auto broken = RawHttpServer::Reply(503, "Busy, retry in 200 s", "busy");
    raw.answer(kBase + "jpqkv", broken);
    raw.answer(kBase + "gqhni", broken);

    bdtest::TempDir dir;
    constexpr int kFull = 400;
    std::string log = "[", queue = "[";
    for (int i = 0; i < kFull; ++i) {
        log += (i ? "," : "") + std::string("{\"date\":") + std::to_string(20200101 + i) +
               ",\"pID\":77,\"count\":0,\"duration\":1}";
        queue += (i ? "," : "") + std::string("{\"levelID\":") + std::to_string(i) + ",\"b_Fail\":true}";
    }
    writeFile(dir.path() / "krt_ds_", "\"0\"");
    writeFile(dir.path() / "krt_ds_krt_PID", "77");
    writeFile(dir.path() / "krt_ds_krt_rD", "true");
    writeFile(dir.path() / "krt_ds_krt_lD", log + "]");
    writeFile(dir.path() / "krt_ds_krt_lfD", queue + "]");

    bdtest::GameOptions options;
    options.scene.autoplay = true;
    options.scene.offer = OfferMode::Fail;
    options.apiUri = raw.url(kBase);
    options.dataDir = dir.path();
    options.httpTimeoutMs = 500;
    bdtest::Game game(options);
    VQ_DataServices& data = *game.scene().data;

    playFor(game, 60 * 60);
    const std::size_t requests = raw.requests().size();
    EXPECT_LE(requests, 25u);
    EXPECT_LE(game.log().entries().size(), 400u);
    EXPECT_GE(data._LevelFailData.size(), static_cast<std::size_t>(kFull));  // nothing was lost

    // Back to health: the queues empty, and each stored result arrives exactly once.
    const std::uint64_t queuedUpTo = maxSeq(data);
    raw.answer(kBase + "jpqkv", ok(""));
    raw.answer(kBase + "gqhni", ok(""));
    bool delivered = false;
    for (int second = 0; second < 900 && !delivered; ++second) {
        playFor(game, 60);
        delivered = !anyAtOrBelow(data, queuedUpTo);
    }
    ASSERT_TRUE(delivered) << data._LevelFailData.size() << " results and " << data._LogData.size()
                           << " play-time records still waiting";
    std::map<std::string, int> labels;
    const auto all = raw.requests();
    for (std::size_t i = requests; i < all.size(); ++i)
        if (all[i].path == kBase + "gqhni") {
            const std::string& t = all[i].target;
            const std::size_t d = t.find("&d=");
            ++labels[t.substr(d + 3, t.find('&', d + 3) - d - 3)];
        }
    for (const auto& [label, n] : labels) EXPECT_EQ(n, 1) << label;
    for (int i = 0; i < kFull; ++i) EXPECT_EQ(labels.count("LevelFail:%20" + std::to_string(i)), 1u) << i;
}
