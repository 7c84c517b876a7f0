// Writes the game's level text from a seed:  beltdrop-make-levels [--seed N] [--levels N] > file
// The set starts with short, forgiving levels and grows to long ones with more red blocks; the
// shipped data/DefaultLevelData.txt is this tool's output for the default seed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Random.h"

namespace {

constexpr int kCodes = 15;      // codes per row; framing adds a flat block at both ends
constexpr int kCentre = kCodes / 2;  // the code laid out under the ball at the start

struct Rows {
    std::vector<int> easy, med, hard;
};

// Picks `n` distinct positions from `free`, removing them.
std::vector<int> take(bd::Random& rnd, std::vector<int>& free, int n) {
    std::vector<int> out;
    for (int i = 0; i < n && !free.empty(); ++i) {
        const int k = rnd.range(0, static_cast<int>(free.size()));
        out.push_back(free[static_cast<std::size_t>(k)]);
        free.erase(free.begin() + k);
    }
    return out;
}

Rows makeBar(bd::Random& rnd, int level, int levels) {
    const float progress = levels > 1 ? static_cast<float>(level) / static_cast<float>(levels - 1) : 0.f;
    // Holes: Hard has the fewest; each easier row opens one more.
    const int hardHoles = progress < 0.35f ? 2 : 1;
    // Reds: Hard has the most; each easier row has one fewer (never below zero).
    const int hardReds = 2 + static_cast<int>(progress * 4.f + 0.5f) + (rnd.range(0, 3) == 0 ? 1 : 0);
    const bool moving = level >= levels / 3;

    std::vector<int> free;
    for (int i = 0; i < kCodes; ++i)
        if (i != kCentre) free.push_back(i);  // the start position stays a plain flat block
    const std::vector<int> holes = take(rnd, free, hardHoles + 2);
    const std::vector<int> reds = take(rnd, free, hardReds);

    Rows r;
    r.easy.assign(kCodes, 1);
    r.med.assign(kCodes, 1);
    r.hard.assign(kCodes, 1);
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const int p = holes[i];
        if (static_cast<int>(i) < hardHoles) r.hard[static_cast<std::size_t>(p)] = 0;
        if (static_cast<int>(i) < hardHoles + 1) r.med[static_cast<std::size_t>(p)] = 0;
        r.easy[static_cast<std::size_t>(p)] = 0;
    }
    for (std::size_t i = 0; i < reds.size(); ++i) {
        const std::size_t p = static_cast<std::size_t>(reds[i]);
        const int code = moving && rnd.range(0, 3) == 0 ? 3 + rnd.range(0, 2) : 2;
        r.hard[p] = code;
        if (i + 1 < reds.size()) r.med[p] = code;
        if (i + 2 < reds.size()) r.easy[p] = code;
    }
    return r;
}

void writeRow(std::string& out, const std::vector<int>& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(row[i]);
    }
    out += '\n';
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 20261223;
    int levels = 32;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--levels") == 0 && i + 1 < argc) {
            levels = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seed N] [--levels N] > DefaultLevelData.txt\n", argv[0]);
            return 2;
        }
    }
    if (levels < 1) levels = 1;
    bd::Random rnd(seed);
    std::string out;
    for (int L = 0; L < levels; ++L) {
        const float progress = levels > 1 ? static_cast<float>(L) / static_cast<float>(levels - 1) : 0.f;
        const int bars = 8 + static_cast<int>(progress * 32.f + 0.5f);
        std::vector<Rows> rows;
        for (int b = 0; b < bars; ++b) rows.push_back(makeBar(rnd, L, levels));
        out += "LEVEL " + std::to_string(L + 1) + "\nA\n";
        for (const Rows& r : rows) writeRow(out, r.easy);
        out += "B\n";
        for (const Rows& r : rows) writeRow(out, r.med);
        out += "C\n";
        for (const Rows& r : rows) writeRow(out, r.hard);
    }
    out += "end\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
