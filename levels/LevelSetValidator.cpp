/*
 * Runs through a loaded level set once and writes a line of text for every broken rule into the
 * report, so one run shows all the problems instead of just the first. Set-wide limits are tested
 * first, then each level's bars and rows, and last the totals that need a whole level or the whole
 * set. The small predicates classify single block codes, and count applies them to a row.
 */
#include "levels/LevelSetValidator.h"

#include <string>

#include "levels/BlockCodes.h"

namespace {

int count(const std::vector<int>& row, bool (*pred)(int)) {
    int n = 0;
    for (int c : row)
        if (pred(c)) ++n;
    return n;
}
// A code that FindBlockCode does not know is neither a hole nor red; it shows up through isUnknown
// alone.
bool isHole(int c) {
    const BlockCodeInfo* b = FindBlockCode(c);
    return b && b->info().hole;
}
bool isRed(int c) {
    const BlockCodeInfo* b = FindBlockCode(c);
    return b && b->info().red;
}
bool isMovingRed(int c) {
    const BlockCodeInfo* b = FindBlockCode(c);
    return b && b->info().red && b->info().moving;
}
bool isUnknown(int c) {
    return FindBlockCode(c) == nullptr;
}

}  // namespace

LevelSetReport ValidateLevelSet(const std::vector<Level>& levels, const LevelSetRules& rules) {
    LevelSetReport r;
    auto problem = [&r](std::string s) { r.problems.push_back(std::move(s)); };

    if (static_cast<int>(levels.size()) < rules.minLevels)
        problem("only " + std::to_string(levels.size()) + " levels, want at least " +
                std::to_string(rules.minLevels));
    // front() and back() below are undefined on an empty vector, so an empty set ends here.
    if (levels.empty()) return r;

    const int firstBars = static_cast<int>(levels.front()._AllBars.size());
    const int lastBars = static_cast<int>(levels.back()._AllBars.size());
    if (firstBars < rules.minFirstBars || firstBars > rules.maxFirstBars)
        problem("first level has " + std::to_string(firstBars) + " bars");
    if (lastBars < rules.minLastBars || lastBars > rules.maxLastBars)
        problem("last level has " + std::to_string(lastBars) + " bars");

    bool sawMovingLater = false;
    for (std::size_t L = 0; L < levels.size(); ++L) {
        const Level& level = levels[L];
        const std::string where = "level " + std::to_string(L);
        // Equal bar counts pass: 8, 8, 9 is accepted, while 9 followed by 8 is reported.
        if (L > 0 && level._AllBars.size() < levels[L - 1]._AllBars.size())
            problem(where + " has fewer bars than the level before it");
        if (level._AllBars.empty()) problem(where + " has no bars");

        // Reds are summed over the whole level, so a single bar may have equal counts in two rows.
        int reds[3] = {0, 0, 0};
        bool moving = false;
        for (std::size_t b = 0; b < level._AllBars.size(); ++b) {
            const Bar& bar = level._AllBars[b];
            const std::vector<int>* rows[3] = {&bar._BarOrder, &bar._BarOrderAlt1, &bar._BarOrderAlt2};
            static const char* names[3] = {"Easy", "Med", "Hard"};
            const std::string barWhere = where + " bar " + std::to_string(b);
            if (rows[0]->size() != rows[1]->size() || rows[1]->size() != rows[2]->size())
                problem(barWhere + " has rows of different lengths");
            for (int d = 0; d < 3; ++d) {
                const std::vector<int>& row = *rows[d];
                // The length includes the two framing blocks: with the default of 17, a text row
                // needs at least 15 codes.
                if (static_cast<int>(row.size()) < rules.minRowBlocks)
                    problem(barWhere + " " + names[d] + " row has only " + std::to_string(row.size()) +
                            " blocks");
                if (count(row, isHole) == 0) problem(barWhere + " " + names[d] + " row has no hole");
                if (count(row, isUnknown) > 0)
                    problem(barWhere + " " + names[d] + " row has an unknown block code");
                reds[d] += count(row, isRed);
                moving = moving || count(row, isMovingRed) > 0;
            }
        }
        // Growth must be strict: 12, 20, 20 is reported, and so is a level without bars, with 0,
        // 0, 0.
        if (!(reds[0] < reds[1] && reds[1] < reds[2]))
            problem(where + " red blocks do not grow from Easy to Med to Hard (" + std::to_string(reds[0]) +
                    ", " + std::to_string(reds[1]) + ", " + std::to_string(reds[2]) + ")");
        if (static_cast<int>(L) < rules.firstMovingRedLevel && moving)
            problem(where + " has moving red blocks before the middle levels");
        if (static_cast<int>(L) >= rules.firstMovingRedLevel && moving) sawMovingLater = true;
    }
    // A set with no level at or past firstMovingRedLevel also ends up here.
    if (!sawMovingLater) problem("no moving red blocks in the middle and late levels");
    return r;
}
