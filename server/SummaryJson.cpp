#include "server/SummaryJson.h"

#include <nlohmann/json.hpp>

namespace server {

std::string SummaryJson(const Summary& s) {
    nlohmann::ordered_json out{{"players", s.players},
                               {"sessions", s.sessions},
                               {"playSeconds", s.playSeconds},
                               {"levelResults", s.levelResults},
                               {"levelSetVersion", s.levelSetVersion}};
    nlohmann::ordered_json days = nlohmann::ordered_json::array();
    for (const auto& d : s.days)
        days.push_back({{"day", d.day},
                        {"newPlayers", d.newPlayers},
                        {"sessions", d.sessions},
                        {"playSeconds", d.playSeconds},
                        {"levelResults", d.levelResults}});
    nlohmann::ordered_json levels = nlohmann::ordered_json::array();
    for (const auto& l : s.levels) levels.push_back({{"level", l.levelId}, {"passes", l.passes}, {"failures", l.failures}});
    out["days"] = std::move(days);
    out["levels"] = std::move(levels);
    return out.dump();
}

}  // namespace server
