// Proof of a daily challenge's score: a submitted replay is checked against the rules of the day's
// challenge and played again, headless, by the same code the game runs; only a run that plays
// exactly as recorded and breaks no rule is verified, with the score it reproduced. The operator
// server runs this in a child process (`beltdrop daily-verify`), so that no replay, however made,
// can take the server down with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "levels/DailyChallenge.h"

struct Replay;

// What the server knows of the challenge a run claims to be of.
struct DailyFacts {
    int day = 0;
    std::uint64_t seed = 0;
    std::string levelDigest;  // SHA-256 (hex) of the day's level text
    // The run's frames may add up to at most this: the wall time between the challenge being
    // handed to the player and the run's arrival, with some slack.
    double maxGameSeconds = dailyrules::kMaxRunSeconds;
};

struct DailyVerdict {
    bool verified = false;
    // Why not: "<kind>: <detail>", the kind one of damaged, version, challenge, rules, frame-time,
    // wall-time, unfinished, reproduce (the dashboard groups rejections by it).
    std::string reason;
    int score = 0;  // the reproduced score (verified runs)
    double gameSeconds = 0.0;
    std::uint64_t frames = 0;
    std::string inputDigest;  // SHA-256 (hex) of the recorded input: copies of a run have the same
};

// Every check that needs no play: the file, its challenge, its start and its frame times. Empty
// when the replay passes; else the reason, as DailyVerdict::reason.
std::string CheckDailyReplay(const Replay& replay, const DailyFacts& facts, double* frameSeconds = nullptr);

// The whole verification of a replay file's bytes.
DailyVerdict VerifyDailyReplay(std::string_view bytes, const DailyFacts& facts);

struct DailyVerifyCommand {
    static constexpr const char* kSummary =
        "check a daily challenge run and play it again (the server's proof)";
    static constexpr const char* kHelp =
        "Checks a replay file against the daily challenge of --day (its level text's SHA-256\n"
        "--level-digest and its seed --seed): the file whole and of this game's version, the\n"
        "challenge's level, seed, start and rules (no second chance, no tuning panel), every frame\n"
        "between 1 ms and 0.1 s, all of them adding up to at most --max-game-seconds; then plays it\n"
        "headless with its recorded input and requires one attempt that ends within the recording\n"
        "and plays exactly as recorded. Prints one JSON object on stdout:\n"
        "  {\"verdict\":\"verified\",\"score\",\"gameSeconds\",\"frames\",\"input\"} or\n"
        "  {\"verdict\":\"rejected\",\"reason\"}\n"
        "Exit code 0 verified, 1 rejected.";
};
