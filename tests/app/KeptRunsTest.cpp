// The runs the game keeps of itself: the latest five, newest first, each run's file replaced at
// every checkpoint of that run, and the best run only when a run raises the best score.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/Replay.h"
#include "app/ReplayRecorder.h"
#include "support/GameFixture.h"

namespace {

Replay runNumbered(int run, int checkpoint) {
    Replay r;
    r.gameVersion = "test";
    r.levelDigest = std::string(64, '0');
    r.summary = {{"run", run}, {"checkpoint", checkpoint}};
    return r;
}

int runIn(const std::filesystem::path& file) {
    Replay r;
    std::string error;
    Replay::Refusal refusal{};
    if (!LoadReplayFile(file.string(), r, error, refusal)) return -1;
    return r.summary["run"].get<int>() * 10 + r.summary["checkpoint"].get<int>();
}

}  // namespace

TEST(KeptRuns, TheLatestFiveAndTheRunThatSetTheBest) {
    bdtest::TempDir dir;
    const std::filesystem::path folder = dir.path() / "replays";
    int best = 100;
    for (int run = 1; run <= 7; ++run) {
        KeptRuns kept(folder, best);
        for (int checkpoint = 1; checkpoint <= 2; ++checkpoint) {
            if (run == 3 && checkpoint == 2) best = 150;  // run 3 beats the best at its second checkpoint
            if (run == 6) best = 150;                     // run 6 only equals it
            ASSERT_TRUE(kept.keep(runNumbered(run, checkpoint), best));
        }
    }
    KeptRuns view(folder, 0);
    for (int n = 1; n <= KeptRuns::kLatest; ++n) EXPECT_EQ(runIn(view.latest(n)), (8 - n) * 10 + 2) << n;
    EXPECT_FALSE(std::filesystem::exists(view.latest(KeptRuns::kLatest + 1)));
    EXPECT_EQ(runIn(view.best()), 32) << "run 3 as it was when it set the best score";
}
