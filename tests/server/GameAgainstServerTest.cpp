// The real game against the real server: a headless autoplayed run registers once and reports its
// level results and play time; the operator's summary then shows exactly that, on either database.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "ServerTestSupport.h"

using namespace servertest;
using nlohmann::json;

namespace {

json lastJsonLine(const std::string& out) {
    const auto end = out.find_last_not_of("\n");
    if (end == std::string::npos) return json();
    const auto start = out.rfind('\n', end);
    return json::parse(out.substr(start == std::string::npos ? 0 : start + 1, end + 1), nullptr, false);
}

ProgramResult runSim(const std::vector<std::string>& extra, const std::filesystem::path& gameDir, const std::string& api) {
    std::vector<std::string> argv{(BinaryDir() / "beltdrop").string(), "sim", "--realtime", "--data-dir",
                                  gameDir.string(), "--api-uri", api};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, 120);
}

// Polls the summary until `done` holds for it (reports are sent in the background of a run).
json summaryWhen(const ServerProcess& server, const std::function<bool(const json&)>& done) {
    json s;
    for (int i = 0; i < 100; ++i) {
        s = json::parse(server.summary(), nullptr, false);
        if (!s.is_discarded() && done(s)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return s;
}

void playAndCheck(const std::vector<std::string>& serverArgs) {
    TempDir dir;
    ServerProcess server(dir.path() / "server", serverArgs);
    ASSERT_TRUE(server.start()) << server.output();

    // First run: the autopilot passes two levels. The result the run ends on and the play-time
    // record made at quit go out with the next start, as the game's own rules have it.
    const ProgramResult first = runSim({"--autoplay", "--levels", "2"}, dir.path() / "game", server.apiUrl());
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const json run = lastJsonLine(first.out);
    ASSERT_TRUE(run.is_object()) << first.out;
    const int passed = run["levelsPassed"].get<int>();
    const int restarts = run["restarts"].get<int>();
    const double seconds = run["gameSeconds"].get<double>();
    ASSERT_EQ(passed, 2);

    const ProgramResult second = runSim({"--frames", "240"}, dir.path() / "game", server.apiUrl());
    ASSERT_EQ(second.exitCode, 0) << second.err;

    const json s = summaryWhen(server, [&](const json& j) {
        return j["levelResults"].get<int>() >= passed + restarts && j["playSeconds"].get<int>() > 0;
    });
    ASSERT_TRUE(s.is_object()) << server.output();
    EXPECT_EQ(s["players"], 1) << s.dump();
    EXPECT_EQ(s["levelResults"], passed + restarts) << s.dump();
    // The quit record covers the run from its first poll step (a moment after start) to its end.
    const int play = s["playSeconds"].get<int>();
    EXPECT_LE(play, static_cast<int>(seconds)) << s.dump();
    EXPECT_GE(play, static_cast<int>(seconds) - 2) << s.dump();
    EXPECT_GE(s["sessions"].get<int>(), 2) << s.dump();  // each start counts one session

    // Levels 0 and 1 passed once each (failures only if the autopilot died and restarted).
    ASSERT_TRUE(s["levels"].is_array());
    int passes = 0, failures = 0;
    for (const auto& l : s["levels"]) {
        passes += l["passes"].get<int>();
        failures += l["failures"].get<int>();
        EXPECT_LE(l["level"].get<int>(), 1) << s.dump();
    }
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(failures, restarts);
    ASSERT_EQ(s["days"].size(), 1u) << s.dump();
    const int day = s["days"][0]["day"].get<int>();
    EXPECT_GT(day, 20000101);
    EXPECT_LT(day, 21991231);
}

TEST(GameAgainstServer, AutoplayedRunIsInTheSummaryWithSqlite) { playAndCheck({}); }

TEST(GameAgainstServer, AutoplayedRunIsInTheSummaryWithPostgres) {
    SERVERTEST_PG_OR_SKIP(pg);
    playAndCheck({"--db", pg->url()});
}

}  // namespace
