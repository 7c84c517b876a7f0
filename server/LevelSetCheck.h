// Checks a level text before it is published: the game's own loader must read it, and the level
// set must keep the rules every shipped set keeps. A text the game would fall back from is never
// offered to players.
#pragma once

#include <string>
#include <vector>

namespace server {

// The game's HTTP client takes replies up to 1 MiB; a larger text could never reach a player.
constexpr std::size_t kMaxLevelTextBytes = 1024 * 1024;

// Empty when the text may be published; otherwise one line per problem.
std::vector<std::string> CheckLevelText(const std::string& text);

}  // namespace server
