// Proof that a level can be passed: the real game plays one level alone, headless, with the
// autopilot, every bar at one difficulty, until the level is passed or a bound of game time runs
// out. Each death restarts the level (no second chance helps it along). The level generator
// proves every level it writes this way, and a test proves the shipped set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "levels/VQ_LevelData.h"

struct LevelTrialResult {
    bool passed = false;
    int deaths = 0;
    double gameSeconds = 0.0;  // game time played, up to the pass or the bound
};

// A one-level text whose three sections all hold `rows` (top bar first, as written in a level
// text, without the flat blocks the loader frames each row with).
std::string SingleDifficultyLevelText(const std::vector<std::string>& rows);

// The rows of one difficulty (0 Easy, 1 Med, 2 Hard) of a loaded (framed) level, written back as
// level-text rows without their framing.
std::vector<std::string> LevelRows(const Level& level, int difficulty);

// Plays the first level of `levelText` with the autopilot from a fresh save folder, with the
// given random seed, for at most `maxGameSeconds`. Makes no network request that leaves the
// machine (the API address is a closed loopback port).
LevelTrialResult PlayLevelTrial(const std::string& levelText, std::uint64_t seed, double maxGameSeconds);
