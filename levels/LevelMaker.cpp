/*
 * Draws the easy, medium and hard rows of a bar from a random stream and writes bars out as level
 * text. The three rows share one set of drawn positions, so an easier row keeps the harder row's
 * holes and adds one, and its reds are among the harder row's reds. MakeBar advances the caller's
 * generator, so the same bars come back only from the same seed and the same order of calls.
 */
#include "levels/LevelMaker.h"

#include "levels/BlockCodes.h"

namespace levelmaker {
namespace {

// Picks `n` distinct positions from `free`, removing them.
std::vector<int> take(bd::Random& rnd, std::vector<int>& free, int n) {
    std::vector<int> out;
    // Stops early when `free` runs out, so the result can be shorter than n.
    for (int i = 0; i < n && !free.empty(); ++i) {
        const int k = rnd.range(0, static_cast<int>(free.size()));
        out.push_back(free[static_cast<std::size_t>(k)]);
        free.erase(free.begin() + k);
    }
    return out;
}

}  // namespace

Rows MakeBar(bd::Random& rnd, int level, int levels) {
    // Runs from 0 at the first level to 1 at the last; a single level counts as 0, which avoids
    // dividing by zero. Level 10 of 32 gives about 0.32: two hard holes, three reds or sometimes
    // four, and moving reds allowed, as 10 >= 32 / 3.
    const float progress = levels > 1 ? static_cast<float>(level) / static_cast<float>(levels - 1) : 0.f;
    // Holes: Hard has the fewest; each easier row opens one more.
    const int hardHoles = progress < 0.35f ? 2 : 1;
    // Reds: Hard has the most; each easier row has one fewer (never below zero).
    const int hardReds = 2 + static_cast<int>(progress * 4.f + 0.5f) + (rnd.range(0, 3) == 0 ? 1 : 0);
    const bool moving = level >= levels / 3;

    std::vector<int> free;
    for (int i = 0; i < kCodes; ++i)
        if (i != kCentre) free.push_back(i);  // the start position stays a plain flat block
    // Holes are taken out of `free` first, so no red can land on one. With hardHoles 2, four are
    // drawn: hard uses the first two, medium three, easy all four.
    const std::vector<int> holes = take(rnd, free, hardHoles + 2);
    const std::vector<int> reds = take(rnd, free, hardReds);

    Rows r;
    r.easy.assign(kCodes, blockcode::Flat);
    r.med.assign(kCodes, blockcode::Flat);
    r.hard.assign(kCodes, blockcode::Flat);
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const int p = holes[i];
        if (static_cast<int>(i) < hardHoles) r.hard[static_cast<std::size_t>(p)] = blockcode::Hole;
        if (static_cast<int>(i) < hardHoles + 1) r.med[static_cast<std::size_t>(p)] = blockcode::Hole;
        r.easy[static_cast<std::size_t>(p)] = blockcode::Hole;
    }
    for (std::size_t i = 0; i < reds.size(); ++i) {
        const std::size_t p = static_cast<std::size_t>(reds[i]);
        // A moving red is either of its two codes.
        const int code =
            moving && rnd.range(0, 3) == 0 ? blockcode::RedMoving + rnd.range(0, 2) : blockcode::Red;
        r.hard[p] = code;
        // Medium leaves out the last red drawn and easy the last two: three reds in hard leave two
        // in medium and one in easy.
        if (i + 1 < reds.size()) r.med[p] = code;
        if (i + 2 < reds.size()) r.easy[p] = code;
    }
    return r;
}

int BarCount(int level, int levels) {
    const float progress = levels > 1 ? static_cast<float>(level) / static_cast<float>(levels - 1) : 0.f;
    // Grows from 8 bars to 40, rounded to nearest: level 10 of 32 gives 18.
    return 8 + static_cast<int>(progress * 32.f + 0.5f);
}

std::string RowText(const std::vector<int>& row) {
    std::string out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(row[i]);
    }
    return out;
}

std::string LevelBlock(int number, const std::vector<Rows>& bars) {
    std::string out = "LEVEL " + std::to_string(number) + "\nA\n";
    // Rows are grouped by difficulty, not by bar, so the nth row of A, B and C belongs to the same
    // bar and all three loops must keep the order of `bars`.
    for (const Rows& r : bars) out += RowText(r.easy) + '\n';
    out += "B\n";
    for (const Rows& r : bars) out += RowText(r.med) + '\n';
    out += "C\n";
    for (const Rows& r : bars) out += RowText(r.hard) + '\n';
    return out;
}

}  // namespace levelmaker
