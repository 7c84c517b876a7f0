// Replays through the built game binary: a run recorded by `sim --record` plays back under
// `replay` to the same summary (autopilot, recorded finger paths, other frame rates, a level text
// of its own that the file carries, a network that decided when the level loaded), and files that
// do not fit are refused with their reason and exit code before a single frame plays. The file
// carries the recorded run's state digest, and a replay that plays to another state says so and
// where.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Replay.h"
#include "app/ReplayRecorder.h"
#include "app/RunHash.h"
#include "support/GameBinary.h"
#include "support/GameFixture.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

namespace {

using bdtest::GameRun;
using bdtest::readAll;
using bdtest::runGame;
using bdtest::tail;

class ReplayBinary : public ::testing::Test {
  protected:
    // Records a sim run (against a port that refuses connections, so the network decides when
    // the level loads) and returns it with the replay file.
    GameRun record(std::vector<std::string> extra, const std::filesystem::path& file) {
        bdtest::TempDir data;
        std::vector<std::string> a{"sim",        "--data-dir",      data.path().string(),
                                   "--api-uri",  api_.url("/api/"), "--record",
                                   file.string()};
        a.insert(a.end(), extra.begin(), extra.end());
        return runGame(a);
    }
    std::filesystem::path path(const std::string& name) const { return files_.path() / name; }
    std::filesystem::path writeFile(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    Replay load(const std::filesystem::path& file) const {
        Replay r;
        std::string error;
        Replay::Refusal refusal{};
        EXPECT_TRUE(LoadReplayFile(file.string(), r, error, refusal)) << error;
        return r;
    }

    bd::test::LoopbackPort api_{bd::test::LoopbackPort::Mode::Refusing};
    bdtest::TempDir files_;
};

// A finger that taps the main menu and then drags left and right across the screen, off the
// pixel grid, as a touch panel reports it, for `seconds`.
std::string fingerPath(double seconds) {
    std::string text = "0.5 down 270 480\n0.55 up 270 480\n";
    for (double t = 1.0; t < seconds; t += 1.3) {
        text += std::to_string(t) + " down 270.3 600.7\n";
        for (int k = 1; k <= 30; ++k)
            text += std::to_string(t + k / 60.0) + " move " +
                    std::to_string(270.3 + ((k * 37) % 11 - 5) * 3.1) + " 600.7\n";
        text += std::to_string(t + 0.6) + " up 250.1 601\n";
    }
    return text;
}

const char* kOwnLevel =
    "LEVEL 1\n"
    "A\n1,1,0,1,1\n1,1,0,1,1\n1,1,0,1,1\n2,2,2,2,2\n"
    "B\n1,1,0,1,1\n1,1,0,1,1\n1,1,0,1,1\n2,2,2,2,2\n"
    "C\n1,1,0,1,1\n1,1,0,1,1\n1,1,0,1,1\n2,2,2,2,2\n"
    "end\n";

}  // namespace

TEST_F(ReplayBinary, ARecordedSimPlaysBackToTheSameSummary) {
    ASSERT_TRUE(api_.valid());
    const std::filesystem::path finger = writeFile("finger.txt", fingerPath(20.0));
    const std::filesystem::path level = writeFile("own.txt", kOwnLevel);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"autopilot, seed 1", {"--autoplay", "--levels", "3", "--seed", "1"}},
        {"autopilot, seed 7, offer fails", {"--autoplay", "--levels", "2", "--seed", "7", "--offer", "fail"}},
        {"autopilot at 144 Hz on a wide screen",
         {"--autoplay", "--frames", "3000", "--seed", "4", "--hz", "144", "--size", "1280x720"}},
        {"a finger path", {"--pointer", finger.string(), "--frames", "1200", "--seed", "2"}},
        {"a finger path at 30 Hz",
         {"--pointer", finger.string(), "--frames", "600", "--hz", "30", "--seed", "3"}},
        {"a level text of its own",
         {"--autoplay", "--frames", "1500", "--seed", "9", "--level-file", level.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = path("run.bdreplay");
        const GameRun recorded = record(c.args, file);
        ASSERT_EQ(recorded.exitCode, 0) << tail(recorded.err);
        ASSERT_TRUE(recorded.summary.is_object()) << recorded.out;
        const GameRun replayed = runGame({"replay", file.string()});
        EXPECT_EQ(replayed.exitCode, 0) << tail(replayed.err);
        EXPECT_EQ(replayed.out, recorded.out);
        const Replay r = load(file);
        EXPECT_EQ(r.frames, recorded.summary["frames"].get<std::uint64_t>());
        EXPECT_GE(r.levelLoadFrame, 1);
        EXPECT_EQ(r.levelText.empty(), c.args.back() != level.string())
            << "only a text not built in rides along";
        std::filesystem::remove(file);
    }
}

TEST_F(ReplayBinary, ALevelThatLoadedLateInTheRecordedRunLoadsAsLateAgain) {
    // An API that takes the connection and never answers: the level data loads when the 3-second
    // guard gives up on it, not within a few frames as offline; the replay, which sends nothing,
    // holds the load until that frame.
    bd::test::LoopbackPort silent(bd::test::LoopbackPort::Mode::Silent);
    ASSERT_TRUE(silent.valid());
    bdtest::TempDir data;
    const std::filesystem::path file = path("late.bdreplay");
    const GameRun recorded =
        runGame({"sim", "--data-dir", data.path().string(), "--api-uri", silent.url("/api/"), "--autoplay",
                 "--frames", "1200", "--seed", "2", "--record", file.string()});
    ASSERT_EQ(recorded.exitCode, 0) << tail(recorded.err);
    EXPECT_EQ(load(file).levelLoadFrame, 180) << "3 s of 1/60 s frames";
    const GameRun replayed = runGame({"replay", file.string()});
    EXPECT_EQ(replayed.exitCode, 0) << tail(replayed.err);
    EXPECT_EQ(replayed.out, recorded.out);
}

TEST_F(ReplayBinary, FilesThatDoNotFitAreRefusedWithTheirReason) {
    const std::filesystem::path good = path("good.bdreplay");
    ASSERT_EQ(record({"--autoplay", "--frames", "400", "--seed", "5"}, good).exitCode, 0);
    const std::string bytes = readAll(good);
    const Replay original = load(good);

    const auto variant = [&](const std::string& name, auto change) {
        Replay r = original;
        change(r);
        const std::filesystem::path p = path(name);
        std::ofstream(p, std::ios::binary) << r.encode();
        return p;
    };
    std::string flipped = bytes;
    flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x20);
    std::string future = bytes;
    future[8] = 2;  // the format version's low byte
    struct Case {
        const char* name;
        std::filesystem::path file;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"a damaged byte", writeFile("flipped.bdreplay", flipped), 4, "checksum does not match"},
        {"cut short", writeFile("cut.bdreplay", bytes.substr(0, bytes.size() - 10)), 4, "cut short"},
        {"no replay at all", writeFile("text.bdreplay", "LEVEL 1\n"), 4, "does not start as one"},
        {"a missing file", path("missing.bdreplay"), 4, "cannot read"},
        {"a later format version", writeFile("future.bdreplay", future), 5, "format version 2"},
        {"another game version", variant("other.bdreplay", [](Replay& r) { r.gameVersion = "0.9"; }), 5,
         "recorded with beltdrop 0.9"},
        {"a level text that is not here",
         variant("digest.bdreplay", [](Replay& r) { r.levelDigest = std::string(64, 'a'); }), 6,
         "not this build's built-in one"},
        {"a carried level text that is not its digest's",
         variant("carried.bdreplay", [](Replay& r) { r.levelText = kOwnLevel; }), 4,
         "does not match its digest"},
        {"fewer frames than its header says", variant("frames.bdreplay", [](Replay& r) { r.frames += 1; }), 4,
         "its header says"},
        {"a state digest that is not one",
         variant("digest-text.bdreplay", [](Replay& r) { r.stateHash = "not a digest"; }), 4,
         "its state digest is not a digest"},
        {"more state digests than frames",
         variant("marks.bdreplay", [](Replay& r) { r.stateHashMarks.push_back(1); }), 4,
         "more state digests than frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GameRun r = runGame({"replay", c.file.string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << tail(r.err);
        EXPECT_NE(r.err.find("refused"), std::string::npos) << tail(r.err);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << tail(r.err);
        EXPECT_EQ(r.out, "") << "nothing played";
    }
}

TEST_F(ReplayBinary, ARunThatComesOutOtherwiseThanRecordedSaysSo) {
    const std::filesystem::path good = path("good.bdreplay");
    ASSERT_EQ(record({"--autoplay", "--frames", "600", "--seed", "5"}, good).exitCode, 0);
    Replay r = load(good);
    r.summary["score"] = r.summary["score"].get<int>() + 1;
    const std::filesystem::path changed = writeFile("changed.bdreplay", r.encode());
    const GameRun played = runGame({"replay", changed.string()});
    EXPECT_EQ(played.exitCode, 1);
    EXPECT_NE(played.err.find("played differently"), std::string::npos) << tail(played.err);
    EXPECT_TRUE(played.summary.is_object()) << "the summary of what it played is printed";
}

TEST_F(ReplayBinary, TheRecordedStateDigestIsCheckedAndARunThatPartsSaysWhere) {
    const std::filesystem::path good = path("good.bdreplay");
    const std::filesystem::path recordedDigests = path("recorded.digests");
    ASSERT_EQ(
        record({"--autoplay", "--frames", "2500", "--seed", "5", "--hash-out", recordedDigests.string()},
               good)
            .exitCode,
        0);
    const Replay original = load(good);
    ASSERT_TRUE(original.stateHash.has_value());
    EXPECT_EQ(original.stateHashKind, RunHash::kReplayKind);
    EXPECT_EQ(original.stateHashEvery, ReplayRecorder::kMarkEvery);
    ASSERT_EQ(original.stateHashMarks.size(), 2u) << "after frames 1200 and 2400";
    const std::string digests = readAll(recordedDigests);
    ASSERT_EQ(digests.size(), 2500u * 8);

    // Played as recorded: the digest of every frame is the recorded run's.
    const std::filesystem::path replayedDigests = path("replayed.digests");
    const GameRun same = runGame({"replay", good.string(), "--hash-out", replayedDigests.string()});
    EXPECT_EQ(same.exitCode, 0) << tail(same.err);
    EXPECT_EQ(readAll(replayedDigests), digests);

    const auto variant = [&](const std::string& name, auto change) {
        Replay r = original;
        change(r);
        return writeFile(name, r.encode());
    };
    struct Case {
        const char* name;
        std::filesystem::path file;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"the last frame's digest differs",
         variant("last.bdreplay", [](Replay& r) { r.stateHash = RunHash::Hex(1); }), 1,
         "the summary is the same, but its state parted from the recorded run's between frame 2400 and its "
         "last frame (2500)"},
        {"the second mark differs", variant("mark2.bdreplay", [](Replay& r) { r.stateHashMarks[1] ^= 1; }), 1,
         "between frame 1200 and frame 2400"},
        {"the first mark differs", variant("mark1.bdreplay", [](Replay& r) { r.stateHashMarks[0] ^= 1; }), 1,
         "between frame 0 and frame 1200"},
        {"the summary and the state differ",
         variant("both.bdreplay",
                 [](Replay& r) {
                     r.summary["score"] = r.summary["score"].get<int>() + 5;
                     r.stateHash = RunHash::Hex(1);
                 }),
         1, "the summary differs, and its state parted"},
        {"a digest of another kind", variant("kind.bdreplay", [](Replay& r) { r.stateHashKind = "other-9"; }),
         0, "of another kind (other-9); only its summary is compared"},
        {"a file without a digest",
         variant("none.bdreplay",
                 [](Replay& r) {
                     r.stateHash.reset();
                     r.stateHashEvery = 0;
                     r.stateHashMarks.clear();
                 }),
         0, "holds no state digest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GameRun r = runGame({"replay", c.file.string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << tail(r.err);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << tail(r.err);
        EXPECT_EQ(r.summary, original.summary) << "it played the whole run";
    }
}

TEST_F(ReplayBinary, ARunWhoseReportsFailedAndRetriedReplaysToTheSameState) {
    // A server that answers the connectivity check and the registration but fails every report:
    // the reports back off with jittered waits. The jitter draws from a generator of the
    // network's own, so the run's state (its random generator included) is what an offline
    // replay computes, frame by frame.
    bd::test::TestHttpServer server;
    ASSERT_TRUE(server.running());
    server.reply("/api/ping", {200, "OK"});
    server.reply("/api/xdqfj", {200, R"({"e":"17"})", "application/json"});
    server.reply("/api/jpqkv", {503, "busy"});
    server.reply("/api/gqhni", {503, "busy"});
    const std::filesystem::path file = path("flaky.bdreplay");
    const std::filesystem::path recorded = path("flaky.digests"), replayed = path("flaky-replay.digests");
    // When the server's first replies come is wall-clock time, and a headless run is quick (ten
    // levels take about a tenth of a second): on a busy machine a run may end before its network
    // got to fail a report. So the run plays the whole set, and one that proves nothing here is
    // recorded again (a few times at most).
    GameRun run;
    bool retried = false;
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts && !retried; ++attempt) {
        bdtest::TempDir data;
        run = runGame({"sim", "--data-dir", data.path().string(), "--api-uri", server.url("/api/"),
                       "--autoplay", "--levels", "32", "--seed", "2", "--record", file.string(), "--hash-out",
                       recorded.string()});
        ASSERT_EQ(run.exitCode, 0) << tail(run.err);
        retried = run.err.find("failed; next try in") != std::string::npos;
    }
    ASSERT_TRUE(retried) << "no report backed off in " << kAttempts << " runs: " << tail(run.err);
    const GameRun again = runGame({"replay", file.string(), "--hash-out", replayed.string()});
    EXPECT_EQ(again.exitCode, 0) << tail(again.err);
    EXPECT_EQ(again.out, run.out);
    EXPECT_EQ(readAll(replayed), readAll(recorded));
}
