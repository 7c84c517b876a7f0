// Checks a level set against the rules every shipped level must keep: enough levels, bar counts
// that grow over the set, a hole in every row of every difficulty, red blocks that grow from Easy
// to Med to Hard, moving red blocks only from the middle levels on, rows long enough for the belt
// wrap, and only known block codes. Used by the operator server before a level set goes live, by
// the tests on the shipped file and by level designers.
#pragma once

#include <string>
#include <vector>

#include "levels/VQ_LevelData.h"

struct LevelSetRules {
    int minLevels = 30;
    int minFirstBars = 6, maxFirstBars = 10;  // the first level has about 8 bars
    int minLastBars = 36, maxLastBars = 44;   // the last level has about 40
    // Framed row length (blocks) that keeps both ends of a bar beyond the 7-unit wrap distance
    // and off the screen at the shipped block size.
    int minRowBlocks = 17;
    // Levels before this index carry no moving red blocks; some level from it on does.
    int firstMovingRedLevel = 10;
};

struct LevelSetReport {
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// `levels` are loaded (framed) records.
LevelSetReport ValidateLevelSet(const std::vector<Level>& levels, const LevelSetRules& rules = {});
