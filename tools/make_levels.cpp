// Writes the game's level text from a seed:  beltdrop-make-levels [--seed N] [--levels N] > file
// The set starts with short, forgiving levels and grows to long ones with more red blocks; the
// shipped data/DefaultLevelData.txt is this tool's output for the default seed.
//
// Every level it writes is proved passable: the real game plays it alone at each difficulty with
// the autopilot, over several seeds, and a level that is not passed within the bound of game time
// is made again. `--check FILE` plays every level of a level text that way and prints the results.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/LevelTrial.h"
#include "levels/LevelMaker.h"
#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"

namespace {

using levelmaker::Rows;
using levelmaker::RowText;

struct Proof {
    int seeds = 3;           // autopilot seeds per difficulty
    double seconds = 400.0;  // game time within which each must pass
    int attempts = 20;       // makes of one level before giving up
    bool on = true;
};

const char* const kDifficulty[] = {"Easy", "Med", "Hard"};

// Passes on error lines only.
class ErrorsOnly : public bd::LogSink {
  public:
    void write(bd::LogLevel level, std::string_view message) override {
        if (level == bd::LogLevel::Error)
            std::fprintf(stderr, "[error] %.*s\n", static_cast<int>(message.size()), message.data());
    }
};

// Plays the level at every difficulty and seed; the first failure is described in `why`.
bool passable(const std::vector<std::vector<std::string>>& rowsByDifficulty, const Proof& proof,
              std::string& why) {
    for (int d = 0; d < 3; ++d) {
        const std::string text = SingleDifficultyLevelText(rowsByDifficulty[static_cast<std::size_t>(d)]);
        for (int seed = 1; seed <= proof.seeds; ++seed) {
            const LevelTrialResult r = PlayLevelTrial(text, static_cast<std::uint64_t>(seed), proof.seconds);
            if (!r.passed) {
                why = std::string("not passed at ") + kDifficulty[d] + " with seed " + std::to_string(seed) +
                      " (" + std::to_string(r.deaths) + " deaths)";
                return false;
            }
        }
    }
    return true;
}

// Plays every level of a level text at every difficulty and seed; prints one JSON line each.
int check(const char* path, const Proof& proof) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<Level> levels;
    std::vector<std::string> lines;
    if (!LevelTextLoader::Load(text, levels, lines).ok || levels.empty()) {
        std::fprintf(stderr, "%s is not a level text\n", path);
        return 2;
    }
    bool all = true;
    for (std::size_t L = 0; L < levels.size(); ++L) {
        for (int d = 0; d < 3; ++d) {
            const std::string one = SingleDifficultyLevelText(LevelRows(levels[L], d));
            for (int seed = 1; seed <= proof.seeds; ++seed) {
                const LevelTrialResult r =
                    PlayLevelTrial(one, static_cast<std::uint64_t>(seed), proof.seconds);
                all = all && r.passed;
                nlohmann::ordered_json j;
                j["level"] = L;
                j["difficulty"] = kDifficulty[d];
                j["seed"] = seed;
                j["passed"] = r.passed;
                j["deaths"] = r.deaths;
                j["gameSeconds"] = r.gameSeconds;
                std::printf("%s\n", j.dump().c_str());
            }
        }
    }
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 20261223;
    int levels = 32;
    Proof proof;
    const char* checkFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--levels") == 0 && i + 1 < argc) {
            levels = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--proof-seeds") == 0 && i + 1 < argc) {
            proof.seeds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--proof-seconds") == 0 && i + 1 < argc) {
            proof.seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--no-proof") == 0) {
            proof.on = false;
        } else if (std::strcmp(argv[i], "--check") == 0 && i + 1 < argc) {
            checkFile = argv[++i];
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--seed N] [--levels N] [--proof-seeds N] [--proof-seconds S] [--no-proof]"
                " > DefaultLevelData.txt\n"
                "       %s --check FILE [--proof-seeds N] [--proof-seconds S]\n",
                argv[0], argv[0]);
            return 2;
        }
    }
    // The game's own information lines (start-up, every run of the proofs) are no news here.
    ErrorsOnly errorsOnly;
    bd::Log::setSink(&errorsOnly);
    struct Restore {
        ~Restore() { bd::Log::setSink(nullptr); }
    } restore;
    if (checkFile) return check(checkFile, proof);
    if (levels < 1) levels = 1;
    bd::Random rnd(seed);
    std::string out;
    for (int L = 0; L < levels; ++L) {
        const int bars = levelmaker::BarCount(L, levels);
        std::vector<Rows> rows;
        for (int attempt = 1;; ++attempt) {
            rows.clear();
            for (int b = 0; b < bars; ++b) rows.push_back(levelmaker::MakeBar(rnd, L, levels));
            if (!proof.on) break;
            std::vector<std::vector<std::string>> byDifficulty(3);
            for (const Rows& r : rows) {
                byDifficulty[0].push_back(RowText(r.easy));
                byDifficulty[1].push_back(RowText(r.med));
                byDifficulty[2].push_back(RowText(r.hard));
            }
            std::string why;
            if (passable(byDifficulty, proof, why)) break;
            if (attempt >= proof.attempts) {
                std::fprintf(stderr, "level %d, make %d: %s; no passable make in %d tries\n", L + 1, attempt,
                             why.c_str(), attempt);
                return 1;
            }
            std::fprintf(stderr, "level %d, make %d: %s; making it again\n", L + 1, attempt, why.c_str());
        }
        out += levelmaker::LevelBlock(L + 1, rows);
    }
    out += "end\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
