// The daily challenge through the real game (beltdrop daily: the game's own flow, headless) and the
// real server on loopback: an autoplayed run is sent, verified and ranked and its rank is on the
// game's daily screen; a run played while the server is down is kept and arrives later, ranked;
// a server without the daily endpoint leaves the challenge unranked and the rest of the game as
// it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ServerTestSupport.h"
#include "support/TestHttpServer.h"

using namespace servertest;
using nlohmann::json;

namespace {

json lastJsonLine(const std::string& out) {
    const auto end = out.find_last_not_of("\n");
    if (end == std::string::npos) return json();
    const auto start = out.rfind('\n', end);
    return json::parse(out.substr(start == std::string::npos ? 0 : start + 1, end + 1), nullptr, false);
}

json daily(const std::filesystem::path& gameDir, const std::string& api, std::vector<std::string> extra) {
    std::vector<std::string> argv{
        (BinaryDir() / "beltdrop").string(), "daily", "--data-dir", gameDir.string(), "--api-uri", api};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const ProgramResult r = RunProgram(argv, 180);
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    return lastJsonLine(r.out);
}

bool screenHas(const json& result, const std::string& text) {
    for (const auto& line : result["screen"])
        if (line.get<std::string>().find(text) != std::string::npos) return true;
    return false;
}

TEST(DailyGame, AnAutoplayedRunIsSentVerifiedRankedAndItsRankShownInTheGame) {
    TempDir dir;
    ServerProcess server(dir.path() / "server", {"--rate-limit", "0"});
    ASSERT_TRUE(server.start()) << server.output();
    const json r = daily(dir.path() / "game", server.apiUrl(), {"--autoplay"});
    ASSERT_TRUE(r.is_object());
    EXPECT_TRUE(r["ranked"].get<bool>()) << r.dump();
    EXPECT_GT(r["score"].get<int>(), 0);
    EXPECT_EQ(r["delivered"], 1);
    EXPECT_EQ(r["queued"], 0);
    EXPECT_EQ(r["latest"]["status"], "verified") << r.dump();
    EXPECT_EQ(r["rank"], 1);
    EXPECT_EQ(r["best"], r["score"]);
    EXPECT_TRUE(screenHas(r, "You: #1 of 1, best " + std::to_string(r["score"].get<int>())))
        << r["screen"].dump();
    EXPECT_TRUE(screenHas(r, "1. Player 0001")) << r["screen"].dump();

    // A second player with a better or worse run: both on each other's screen, in score order.
    const json second = daily(dir.path() / "game2", server.apiUrl(), {"--autoplay", "--hz", "50"});
    ASSERT_EQ(second["latest"]["status"], "verified") << second.dump();
    const bool ahead = second["score"].get<int>() > r["score"].get<int>();
    EXPECT_EQ(second["rank"], ahead ? 1 : 2) << second.dump();
    EXPECT_TRUE(screenHas(second, std::string(ahead ? "2" : "1") + ". Player 0001"))
        << second["screen"].dump();
}

TEST(DailyGame, ARunPlayedWhileTheServerIsDownArrivesLaterAndIsRanked) {
    TempDir dir;
    const std::vector<std::string> args{"--rate-limit", "0"};
    auto server = std::make_unique<ServerProcess>(dir.path() / "server", args);
    ASSERT_TRUE(server->start()) << server->output();
    // The game is handed the day's challenge while the server is up (opening the daily screen)...
    const json opened = daily(dir.path() / "game", server->apiUrl(), {"--no-play", "--wait", "5"});
    ASSERT_TRUE(opened.is_object());
    const std::string api = server->apiUrl();
    server->stop();
    // ...and plays it with the server gone: the run is kept.
    const json offline = daily(dir.path() / "game", api, {"--autoplay", "--wait", "2"});
    EXPECT_TRUE(offline["ranked"].get<bool>()) << offline.dump();
    EXPECT_EQ(offline["queued"], 1) << offline.dump();
    EXPECT_TRUE(screenHas(offline, "waits to be sent")) << offline["screen"].dump();
    // The server back (on another port): the next start sends it, and it is ranked.
    ServerProcess again(dir.path() / "server", args);
    ASSERT_TRUE(again.start()) << again.output();
    const json later = daily(dir.path() / "game", again.apiUrl(), {"--no-play", "--wait", "60"});
    EXPECT_EQ(later["queued"], 0) << later.dump();
    EXPECT_EQ(later["delivered"], 1);
    EXPECT_EQ(later["latest"]["status"], "verified") << later.dump();
    EXPECT_EQ(later["rank"], 1);
    EXPECT_EQ(later["best"], offline["score"]);
}

TEST(DailyGame, AServerWithoutTheEndpointLeavesItUnrankedAndTheRestAsItWas) {
    bd::test::TestHttpServer old;  // the game's API only: the daily paths answer 404
    ASSERT_TRUE(old.running());
    old.reply("/standalone/api/ping", {200, "OK"});
    old.reply("/standalone/api/xdqfj", {200, R"({"e":"7"})", "application/json"});
    old.reply("/standalone/api/hveax", {200, R"({"ex":"","d":0,"e":""})", "application/json"});
    old.reply("/standalone/api/jpqkv", {200, "OK"});
    old.reply("/standalone/api/gqhni", {200, "OK"});
    TempDir dir;
    const std::string api = old.url("/standalone/api/");
    const json r = daily(dir.path() / "game", api, {"--autoplay", "--wait", "10"});
    ASSERT_TRUE(r.is_object());
    EXPECT_FALSE(r["ranked"].get<bool>());
    EXPECT_NE(r["note"].get<std::string>().find("no daily challenge"), std::string::npos) << r["note"];
    EXPECT_GT(r["score"].get<int>(), 0) << "the day's generated challenge is played";
    EXPECT_EQ(r["queued"], 0);
    EXPECT_TRUE(screenHas(r, "Unranked")) << r["screen"].dump();

    // The rest of the game: registered once, its play time and level results reported as ever.
    const ProgramResult sim =
        RunProgram({(BinaryDir() / "beltdrop").string(), "sim", "--autoplay", "--levels", "1", "--realtime",
                    "--data-dir", (dir.path() / "game").string(), "--api-uri", api},
                   120);
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    EXPECT_EQ(lastJsonLine(sim.out)["levelsPassed"], 1);
    int registrations = 0, dailyRuns = 0, sessions = 0;
    for (const auto& q : old.requests()) {
        registrations += q.path == "/standalone/api/xdqfj";
        dailyRuns += q.path == "/standalone/daily/v1/runs";
        sessions += q.path == "/standalone/api/jpqkv";
    }
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(dailyRuns, 0) << "an unranked run is not sent";
    EXPECT_GE(sessions, 1);
}

}  // namespace
