// The built game binary's `sim` command, run as a child process (no shell): the autopilot plays
// the shipped levels, the rewarded-offer stand-in's four answers on a level built to kill the
// autopilot past half, determinism, and a level file that does not load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/GameBinary.h"
#include "support/GameFixture.h"
#include "support/LoopbackPort.h"

namespace {

using bdtest::GameRun;
using bdtest::readAll;
using bdtest::runGame;
using bdtest::tail;

class SimBinary : public ::testing::Test {
  protected:
    // Every run talks to a loopback port that refuses connections, whatever the environment says.
    std::vector<std::string> sim(std::vector<std::string> extra, const std::filesystem::path& dataDir) {
        std::vector<std::string> a{"sim", "--data-dir", dataDir.string(), "--api-uri", api_.url("/api/")};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::filesystem::path writeFile(const std::string& name, const std::string& text) {
        const std::filesystem::path p = files_.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    bd::test::LoopbackPort api_{bd::test::LoopbackPort::Mode::Refusing};
    bdtest::TempDir files_;
};

// Three bars with a hole under the ball, then a bar red from end to end: the autopilot never
// needs to drag, passes three of four bars (75%, past the offer's threshold) and dies on the
// fourth with a streak too short to smash red.
const char* kDeadlyLevel =
    "LEVEL 1\n"
    "A\n1,1,0,1,1\n1,1,0,1,1\n1,1,0,1,1\n2,2,2,2,2\n"
    "B\n1,1,0,1,1\n1,1,0,1,1\n1,1,0,1,1\n2,2,2,2,2\n"
    "C\n1,1,0,1,1\n1,1,0,1,1\n1,1,0,1,1\n2,2,2,2,2\n"
    "end\n";

}  // namespace

TEST_F(SimBinary, AutoplayPassesThreeShippedLevelsAndPrintsTheSummaryInOrder) {
    ASSERT_TRUE(api_.valid());
    bdtest::TempDir data;
    const GameRun r = runGame(sim({"--autoplay", "--levels", "3", "--seed", "1"}, data.path()));
    ASSERT_EQ(r.exitCode, 0) << tail(r.err);
    ASSERT_TRUE(r.summary.is_object()) << r.out;
    std::vector<std::string> keys;
    for (auto it = r.summary.begin(); it != r.summary.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected{"frames",        "gameSeconds", "levelsPassed", "deaths",
                                            "secondChances", "restarts",    "score",        "bestScore",
                                            "levelIndex",    "difficulty",  "barsSlide"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(r.summary["levelsPassed"], 3);
    EXPECT_EQ(r.summary["levelIndex"], 3);
    EXPECT_EQ(readAll(data.path() / "zelKRT_lastlvl"), "3") << "the level index reached is stored";
    const auto frames = r.summary["frames"].get<std::int64_t>();
    EXPECT_GT(frames, 0);
    EXPECT_NEAR(r.summary["gameSeconds"].get<double>(), static_cast<double>(frames) / 60.0, 0.05);
    EXPECT_GE(r.summary["bestScore"].get<int>(), r.summary["score"].get<int>());
    EXPECT_GT(r.summary["bestScore"].get<int>(), 0);
    EXPECT_EQ(readAll(data.path() / "zelKRT_bstscr"), std::to_string(r.summary["bestScore"].get<int>()));
    const std::string diff = r.summary["difficulty"];
    EXPECT_TRUE(diff == "Easy" || diff == "Med" || diff == "Hard") << diff;
    EXPECT_LE(r.summary["secondChances"].get<int>() + r.summary["restarts"].get<int>(),
              r.summary["deaths"].get<int>());
}

TEST_F(SimBinary, AutoplayPassesTheLongestShippedLevelWithinTheDefaultCap) {
    // The last shipped level is the longest; play starts there when its index is the saved one.
    const char* src = std::getenv("BELTDROP_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::string text = readAll(std::filesystem::path(src) / "data" / "DefaultLevelData.txt");
    int levels = 0;
    for (std::size_t p = 0; (p = text.find("LEVEL", p)) != std::string::npos; p += 5) ++levels;
    ASSERT_GT(levels, 0);
    bdtest::TempDir data;
    std::ofstream(data.path() / "zelKRT_lastlvl") << (levels - 1);
    const GameRun r = runGame(sim({"--autoplay", "--levels", "1", "--seed", "1"}, data.path()));
    ASSERT_EQ(r.exitCode, 0) << tail(r.err);
    ASSERT_TRUE(r.summary.is_object()) << r.out;
    EXPECT_EQ(r.summary["levelsPassed"], 1) << r.out;
    EXPECT_EQ(r.summary["levelIndex"], 0) << "past the last level play goes on from the first";
}

struct OfferCase {
    const char* mode;
    bool passes;  // a second chance carries the run to the floor
};

void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.mode;
}

class SimOffer : public SimBinary, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(SimOffer, DeathPastHalfEndsAsTheOfferAnswers) {
    const OfferCase c = GetParam();
    bdtest::TempDir data;
    const std::filesystem::path level = writeFile("deadly.txt", kDeadlyLevel);
    const GameRun r = runGame(sim({"--autoplay", "--levels", "1", "--frames", "3600", "--seed", "1",
                                   "--offer", c.mode, "--level-file", level.string()},
                                  data.path()));
    ASSERT_EQ(r.exitCode, 0) << tail(r.err);
    ASSERT_TRUE(r.summary.is_object()) << r.out;
    const int deaths = r.summary["deaths"], chances = r.summary["secondChances"],
              restarts = r.summary["restarts"];
    if (c.passes) {
        // One death, the offer earned, the smashed red bar counts and the ball reaches the floor.
        EXPECT_EQ(r.summary["levelsPassed"], 1);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(chances, 1);
        EXPECT_EQ(restarts, 0);
        EXPECT_LT(r.summary["frames"].get<int>(), 3600) << "stops after the passed level";
    } else {
        // Every death restarts the level, so the run never gets past the red bar.
        EXPECT_EQ(r.summary["levelsPassed"], 0);
        EXPECT_EQ(chances, 0);
        EXPECT_GE(restarts, 2);
        EXPECT_GE(deaths, restarts);
        EXPECT_LE(deaths, restarts + 1) << "only the last death may still wait for its restart";
        EXPECT_EQ(r.summary["frames"], 3600);
        EXPECT_EQ(r.summary["levelIndex"], 0);
        EXPECT_EQ(r.summary["difficulty"], "Easy") << "each restart goes one step easier, down to Easy";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SimOffer,
                         ::testing::Values(OfferCase{"complete", true}, OfferCase{"fail", false},
                                           OfferCase{"close", false}, OfferCase{"none", false}),
                         [](const ::testing::TestParamInfo<OfferCase>& i) {
                             return std::string(i.param.mode);
                         });

TEST_F(SimBinary, SameArgumentsAndSeedGiveTheSameSummary) {
    const std::filesystem::path level = writeFile("deadly.txt", kDeadlyLevel);
    const std::vector<std::vector<std::string>> variants{
        {"--autoplay", "--levels", "2", "--seed", "5"},
        {"--autoplay", "--frames", "1500", "--seed", "9", "--offer", "fail", "--level-file", level.string()},
    };
    for (const auto& v : variants) {
        bdtest::TempDir a, b;
        const GameRun first = runGame(sim(v, a.path()));
        const GameRun second = runGame(sim(v, b.path()));
        ASSERT_EQ(first.exitCode, 0) << tail(first.err);
        ASSERT_EQ(second.exitCode, 0) << tail(second.err);
        ASSERT_TRUE(first.summary.is_object()) << first.out;
        EXPECT_EQ(first.out, second.out);
    }
}

TEST_F(SimBinary, HzSetsTheGameTimeOfEveryFrameAndABadPointerPathExitsWithOne) {
    for (const int hz : {30, 144}) {
        bdtest::TempDir data;
        const GameRun r = runGame(sim({"--hz", std::to_string(hz), "--frames", "90"}, data.path()));
        ASSERT_EQ(r.exitCode, 0) << tail(r.err);
        EXPECT_NEAR(r.summary["gameSeconds"].get<double>(), 90.0 / hz, 1e-4) << hz;
        EXPECT_EQ(r.summary["barsSlide"], 0.0) << "no pointer, no slide";
    }
    bdtest::TempDir data;
    const std::filesystem::path path = writeFile("path.txt", "0 down 10 10\n0.1 sideways 20 10\n");
    const GameRun bad = runGame(sim({"--pointer", path.string(), "--frames", "10"}, data.path()));
    EXPECT_EQ(bad.exitCode, 1) << bad.out;
    EXPECT_NE(bad.err.find("line 2: expected down, move or up"), std::string::npos) << bad.err;
    const GameRun both = runGame(sim({"--pointer", path.string(), "--autoplay"}, data.path()));
    EXPECT_EQ(both.exitCode, 2) << "a path and the autopilot are two fingers";
}

// A drag of 113 reference pixels to the right, recorded as a touch panel reports it: a tap at
// 0.5 s starts the run, the finger goes down at 1.503 s (between frames at every rate) and moves
// over `seconds` in events `rate` a second; the lift comes with the last movement or 40 ms later.
std::string dragPath(double seconds, int rate, bool liftWithLastMove) {
    std::string text = "0.5 down 270 480\n0.55 up 270 480\n";
    const double start = 1.503;
    const auto line = [&text](double t, const char* kind, double x) {
        text += std::to_string(t) + " " + kind + " " + std::to_string(x) + " 600\n";
    };
    line(start, "down", 200.0);
    const int moves = std::max(1, static_cast<int>(std::lround(seconds * rate)));
    for (int k = 1; k <= moves; ++k) line(start + seconds * k / moves, "move", 200.0 + 113.0 * k / moves);
    line(start + seconds + (liftWithLastMove ? 0.0 : 0.04), "up", 313.0);
    return text;
}

TEST_F(SimBinary, TheSameFingerPathSlidesTheBarsAlikeAtEveryFrameRateAndLiftTiming) {
    struct Gesture {
        const char* name;
        double seconds;
        int rate;
    };
    const Gesture gestures[] = {
        {"slow drag, 240 Hz touch", 0.5, 240},
        {"slow drag, 60 Hz touch", 0.5, 60},
        {"3-frame flick, 60 Hz touch", 3.0 / 60.0, 60},
        {"3-frame flick, 240 Hz touch", 3.0 / 60.0, 240},
    };
    constexpr double kDrag = 113.0;
    for (const Gesture& g : gestures) {
        for (const bool liftWithLastMove : {true, false}) {
            const std::filesystem::path path =
                writeFile("drag.txt", dragPath(g.seconds, g.rate, liftWithLastMove));
            for (const int hz : {30, 60, 90, 120, 144}) {
                bdtest::TempDir data;
                const GameRun r = runGame(sim({"--pointer", path.string(), "--hz", std::to_string(hz),
                                               "--frames", std::to_string(hz * 5 / 2)},
                                              data.path()));
                ASSERT_EQ(r.exitCode, 0) << tail(r.err);
                EXPECT_NEAR(r.summary["barsSlide"].get<double>(), kDrag, kDrag * 0.03)
                    << g.name
                    << (liftWithLastMove ? ", lift with the last movement" : ", lift in its own frame")
                    << ", " << hz << " Hz";
            }
        }
    }
}

struct BrokenCase {
    const char* name;
    const char* text;
};

void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class SimBrokenLevelFile : public SimBinary, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(SimBrokenLevelFile, ExitsWithOne) {
    bdtest::TempDir data;
    const std::filesystem::path level = writeFile("broken.txt", GetParam().text);
    const GameRun r = runGame(
        sim({"--autoplay", "--levels", "1", "--seed", "1", "--level-file", level.string()}, data.path()));
    EXPECT_EQ(r.exitCode, 1) << r.out << tail(r.err);
    EXPECT_NE(r.err.find("[error]"), std::string::npos) << "the reason is logged";
    EXPECT_EQ(r.summary.value("levelsPassed", -1), 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SimBrokenLevelFile,
    ::testing::Values(
        // More B rows than A rows: the loader fails at that line.
        BrokenCase{"MoreMedRowsThanBars", "LEVEL 1\nA\n1,0,1\nB\n1,0,1\n1,0,1\nC\n1,0,1\nend\n"},
        // A number row in an open section before the first LEVEL line.
        BrokenCase{"RowBeforeAnyLevel", "A\n1,0,1\nLEVEL 1\nA\n1,0,1\nB\n1,0,1\nC\n1,0,1\nend\n"},
        // Loads, but holds no level to play.
        BrokenCase{"NoLevel", "nothing to see here\n"}, BrokenCase{"Empty", ""}),
    [](const ::testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

// A key or address that cannot be sent as given stops the game at once: exit code 3, and one
// line on stderr naming the setting and its source, never the key.
TEST(SimSettings, AnUnusableKeyOrAddressExitsWithThreeAndSaysWhich) {
    struct Case {
        std::vector<std::string> args;
        const char* envUri;  // BELTDROP_API_URI for the run (nullptr: unset)
        const char* named;
    };
    const Case cases[] = {
        {{"--api-key", "SECRET\nX-Injected: 1"}, nullptr, "API access key (--api-key)"},
        {{"--api-key", "SECRET\x7f"}, nullptr, "API access key (--api-key)"},
        {{"--api-uri", "ftp://127.0.0.1/standalone/api/"}, nullptr, "API address (--api-uri)"},
        {{"--api-uri", "http://127.0.0.1:8080/standalone/api/?x=1"}, nullptr, "API address (--api-uri)"},
        {{}, "gopher://127.0.0.1/standalone/api/", "API address (BELTDROP_API_URI)"},
    };
    for (const Case& c : cases) {
        bdtest::TempDir data;
        std::vector<std::string> args{"sim", "--frames", "10", "--data-dir", data.path().string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const char* old = std::getenv("BELTDROP_API_URI");
        const std::string kept = old ? old : "";
        if (c.envUri)
            ::setenv("BELTDROP_API_URI", c.envUri, 1);
        else
            ::unsetenv("BELTDROP_API_URI");
        const GameRun r = runGame(args);
        if (old)
            ::setenv("BELTDROP_API_URI", kept.c_str(), 1);
        else
            ::unsetenv("BELTDROP_API_URI");
        EXPECT_EQ(r.exitCode, 3) << c.named << "\n" << tail(r.err);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << tail(r.err);
        EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << tail(r.err);
        EXPECT_EQ(r.out, "") << "nothing ran";
    }
}
