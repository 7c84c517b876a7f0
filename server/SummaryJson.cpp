/*
 * Copies a finished Summary into one JSON object and returns it as text, without computing or
 * sorting anything, so the order of the lists is the one Store::summary() gave them.
 */
#include "server/SummaryJson.h"

#include <nlohmann/json.hpp>

namespace server {

std::string SummaryJson(const Summary& s) {
    // ordered_json keeps keys in the order they are added, where the plain json type would sort
    // them by name.
    nlohmann::ordered_json out{{"from", s.range.from},
                               {"to", s.range.to},
                               {"players", s.players},
                               {"sessions", s.sessions},
                               {"playSeconds", s.playSeconds},
                               {"levelResults", s.levelResults},
                               {"levelSetVersion", s.levelSetVersion}};
    // Made an array explicitly, as are the two lists below: a default-made value is null, and an
    // empty list would be written as null instead of [].
    nlohmann::ordered_json days = nlohmann::ordered_json::array();
    for (const auto& d : s.days)
        days.push_back({{"day", d.day},
                        {"newPlayers", d.newPlayers},
                        {"activePlayers", d.activePlayers},
                        {"sessions", d.sessions},
                        {"playSeconds", d.playSeconds},
                        {"levelResults", d.levelResults}});
    nlohmann::ordered_json levels = nlohmann::ordered_json::array();
    for (const auto& l : s.levels)
        levels.push_back({{"level", l.levelId},
                          {"passes", l.passes},
                          {"failures", l.failures},
                          {"players", l.players},
                          {"stopped", l.stopped}});
    nlohmann::ordered_json sets = nlohmann::ordered_json::array();
    for (const auto& p : s.levelSets)
        sets.push_back({{"version", p.version}, {"digest", p.digest}, {"publishedAt", p.publishedAt}});
    out["days"] = std::move(days);
    out["levels"] = std::move(levels);
    out["levelSets"] = std::move(sets);
    // Without an indent argument the result is a single compact line.
    return out.dump();
}

}  // namespace server
