// Checks a level text before it is published: the game's own loader must read it, and the level
// set must keep the rules every shipped set keeps. A text the game would fall back from is never
// offered to players.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/Store.h"

namespace server {

// The game's HTTP client takes replies up to 1 MiB; a larger text could never reach a player.
constexpr std::size_t kMaxLevelTextBytes = 1024 * 1024;

// Empty when the text may be published; otherwise one line per problem.
std::vector<std::string> CheckLevelText(const std::string& text);

// How many levels the game's loader reads from `text` (0 when it refuses it).
int LevelCount(const std::string& text);

// The level ids a game can report: the game plays its built-in level set or a published one and
// wraps to the first level after the last, so every id it sends lies below the largest level
// count among those sets.
class LiveLevels {
  public:
    explicit LiveLevels(Store& store);
    // Whether `levelId` can come from a set the game may be playing. Looks at the published sets
    // again (reading only versions it has not seen) before it says no.
    bool known(int levelId);
    // Whether it is known without reading anything (false: ask known()).
    bool knownNow(int levelId);

  private:
    Store& store_;
    std::mutex mutex_;
    int limit_ = 0;
    std::map<int, int> counts_;  // published version -> its level count
};

// Why the server refuses a report the game never sends (a level id outside the live sets, a day
// more than one day after the server's today), or nothing.
std::optional<std::string> RefuseReport(const LevelResultReport& r, LiveLevels& live, int today);
std::optional<std::string> RefuseReport(const SessionReport& r, int today);

}  // namespace server
