// The real game against the real server: a headless autoplayed run registers once and reports its
// level results and play time; the operator's summary then shows exactly that, on either database.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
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

// Paced to the wall clock unless `realtime` is false (an offline run has no network to wait for).
ProgramResult runSim(const std::vector<std::string>& extra, const std::filesystem::path& gameDir,
                     const std::string& api, bool realtime = true) {
    std::vector<std::string> argv{
        (BinaryDir() / "beltdrop").string(), "sim", "--data-dir", gameDir.string(), "--api-uri", api};
    if (realtime) argv.push_back("--realtime");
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

TEST(GameAgainstServer, AutoplayedRunIsInTheSummaryWithSqlite) {
    playAndCheck({});
}

TEST(GameAgainstServer, AutoplayedRunIsInTheSummaryWithPostgres) {
    SERVERTEST_PG_OR_SKIP(pg);
    playAndCheck({"--db", pg->url()});
}

// The built-in set with the first bar of its first level taken out of all three rows: still a
// valid set, but a different first level.
std::string withShorterFirstLevel(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    int levels = 0;
    bool dropNext = false;
    while (std::getline(in, line)) {
        if (line.find("LEVEL") != std::string::npos) ++levels;
        if (dropNext) {
            dropNext = false;
            continue;
        }
        if (levels == 1 && (line == "A" || line == "B" || line == "C")) dropNext = true;
        out += line + "\n";
    }
    return out;
}

TEST(GameAgainstServer, APublishedLevelSetIsWhatANewStartPlaysAndABrokenOneIsRefused) {
    TempDir dir;
    const std::string server_bin = (BinaryDir() / "beltdrop-server").string();
    const std::filesystem::path data = dir.path() / "server";
    const std::string builtIn = ReadFile(SourceDir() / "data" / "DefaultLevelData.txt");
    const std::string published = withShorterFirstLevel(builtIn);
    ASSERT_NE(published, builtIn);
    WriteFile(dir.path() / "levels.txt", published);
    WriteFile(dir.path() / "broken.txt", "LEVEL 1\nB\n1,0,1\n");

    const ProgramResult refused = RunProgram(
        {server_bin, "publish", (dir.path() / "broken.txt").string(), "--data-dir", data.string()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("line 3"), std::string::npos) << refused.err;
    const ProgramResult ok = RunProgram(
        {server_bin, "publish", (dir.path() / "levels.txt").string(), "--data-dir", data.string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    ServerProcess server(data);
    ASSERT_TRUE(server.start()) << server.output();

    const ProgramResult online =
        runSim({"--autoplay", "--levels", "1"}, dir.path() / "game", server.apiUrl());
    ASSERT_EQ(online.exitCode, 0) << online.err;
    EXPECT_NE(online.err.find("Level Text File Successfully downloaded"), std::string::npos) << online.err;
    // The same play, offline, with the published text and with the built-in one.
    const std::string nobody = "http://127.0.0.1:1/standalone/api/";
    const ProgramResult local =
        runSim({"--autoplay", "--levels", "1", "--level-file", (dir.path() / "levels.txt").string()},
               dir.path() / "local", nobody, false);
    const ProgramResult plain = runSim({"--autoplay", "--levels", "1"}, dir.path() / "plain", nobody, false);
    const json a = lastJsonLine(online.out), b = lastJsonLine(local.out), c = lastJsonLine(plain.out);
    ASSERT_TRUE(a.is_object() && b.is_object() && c.is_object());
    EXPECT_EQ(a["levelsPassed"], 1);
    EXPECT_EQ(a["score"], b["score"]) << a.dump() << "\n" << b.dump();
    EXPECT_NE(a["score"], c["score"]) << "the published set plays like the built-in one";

    // The text is kept in the game's save folder: the next start takes it without a download.
    EXPECT_NE(ReadFile(dir.path() / "game" / "bd_liveLevels").find("\"version\":1"), std::string::npos);
    const ProgramResult again = runSim({"--frames", "120"}, dir.path() / "game", server.apiUrl());
    EXPECT_NE(again.err.find("taken from the kept copy"), std::string::npos) << again.err;
}

}  // namespace
