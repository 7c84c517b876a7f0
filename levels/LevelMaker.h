// Makes level rows from a random generator: the recipe of the level-set generator
// (beltdrop-make-levels) and of the daily challenge, one place so both make the same levels from
// the same seed. Pure code: the same numbers give the same text on every build.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Random.h"

namespace levelmaker {

constexpr int kCodes = 15;           // codes per row; framing adds a flat block at both ends
constexpr int kCentre = kCodes / 2;  // the code laid out under the ball at the start

// One bar's three rows (Easy, Medium, Hard), block codes as a level text writes them.
struct Rows {
    std::vector<int> easy, med, hard;
};

// The bar of level `level` of a set of `levels`: later levels have fewer holes, more reds and
// moving reds; each easier row opens one more hole and has one red fewer.
Rows MakeBar(bd::Random& rnd, int level, int levels);

// How many bars level `level` of a set of `levels` has (8 at the start, 40 at the end).
int BarCount(int level, int levels);

// "1,0,2,..."
std::string RowText(const std::vector<int>& row);

// The LEVEL block of one level: "LEVEL n", then its A, B and C rows (without "end").
std::string LevelBlock(int number, const std::vector<Rows>& bars);

}  // namespace levelmaker
