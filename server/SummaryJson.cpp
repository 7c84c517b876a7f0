/*
 * Turns a Summary into one JSON object and returns it as text. ordered_json does not sort its
 * keys, so the order in which they are first set below is the order a reader sees. Each table is
 * filled as a local array and then moved into the object. The activity block alone computes
 * figures, from rows the Summary already holds. A missing figure is written as null, so its key
 * stays present.
 */
#include "server/SummaryJson.h"

#include <nlohmann/json.hpp>

namespace server {

std::string SummaryJson(const Summary& s) {
    nlohmann::ordered_json out{{"from", s.range.from},
                               {"to", s.range.to},
                               {"players", s.players},
                               {"sessions", s.sessions},
                               {"playSeconds", s.playSeconds},
                               {"levelResults", s.levelResults},
                               {"levelSetVersion", s.levelSetVersion}};
    // Made as an array from the start, so a range without days gives [] and not the null of an
    // untouched JSON value.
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
        sets.push_back({{"version", p.version},
                        {"digest", p.digest},
                        {"publishedAt", p.publishedAt},
                        {"rolledBackTo", p.rolledBackTo}});
    out["days"] = std::move(days);
    out["levels"] = std::move(levels);
    out["levelSets"] = std::move(sets);
    out["game"] = s.gameId;
    out["games"] = s.gameIds;

    // An empty optional becomes null while a held 0 stays 0, so the two cannot be confused.
    auto optional = [](const std::optional<std::int64_t>& v) {
        return v ? nlohmann::ordered_json(*v) : nullptr;
    };
    nlohmann::ordered_json retention = nlohmann::ordered_json::array();
    for (const auto& k : s.retention)
        retention.push_back({{"day", k.day},
                             {"players", k.players},
                             {"d1", optional(k.d1)},
                             {"d7", optional(k.d7)},
                             {"d30", optional(k.d30)}});
    out["retention"] = std::move(retention);

    // Active players: the days' average, the last week and month that meet the range, and how
    // much of that month's crowd comes on an average day of it.
    nlohmann::ordered_json activity{
        {"dau", nullptr}, {"wau", nullptr}, {"mau", nullptr}, {"dauOverMau", nullptr}};
    // The mean is over the rows in days, so a day without a row does not lower it: 10, 20 and 30
    // active players give 20. Without rows the null stays and nothing is divided by 0.
    if (!s.days.empty()) {
        double sum = 0;
        for (const auto& d : s.days) sum += static_cast<double>(d.activePlayers);
        activity["dau"] = sum / static_cast<double>(s.days.size());
    }
    if (!s.weeks.empty()) activity["wau"] = s.weeks.back().players;
    // back() is the latest month only if the list comes oldest first. A month of 0 players leaves
    // both figures null, since players is the divisor below.
    if (!s.months.empty() && s.months.back().players > 0) {
        const auto& m = s.months.back();
        activity["mau"] = m.players;
        double sum = 0;
        int n = 0;
        // Dividing by 100 drops the day of the month: 20240315 becomes 202403, the form period
        // must have to match. With 10 and 20 players on two such days and 60 in the month, the
        // ratio is 30 / 2 / 60 = 0.25.
        for (const auto& d : s.days)
            if (d.day / 100 == m.period) sum += static_cast<double>(d.activePlayers), ++n;
        if (n > 0) activity["dauOverMau"] = sum / n / static_cast<double>(m.players);
    }
    out["activity"] = std::move(activity);
    auto periods = [](const std::vector<Summary::Period>& list, const char* key) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const auto& p : list) a.push_back({{key, p.period}, {"players", p.players}});
        return a;
    };
    out["weeks"] = periods(s.weeks, "week");
    out["months"] = periods(s.months, "month");

    nlohmann::ordered_json lengths = nlohmann::ordered_json::array();
    // A negative toSeconds becomes null: bounds of 3600 and -1 are written as 3600 and null.
    for (const auto& b : s.sessionLengths)
        lengths.push_back({{"fromSeconds", b.fromSeconds},
                           {"toSeconds", b.toSeconds < 0 ? nlohmann::ordered_json(nullptr)
                                                         : nlohmann::ordered_json(b.toSeconds)},
                           {"playerDays", b.playerDays}});
    out["sessionLengths"] = std::move(lengths);

    nlohmann::ordered_json churnLevels = nlohmann::ordered_json::array();
    for (const auto& [level, n] : s.churn.levels)
        churnLevels.push_back(
            {{"level", level < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(level)},
             {"players", n}});
    out["churn"] = {{"quietDays", s.churn.quietDays},
                    {"asOf", s.churn.asOf},
                    {"players", s.churn.players},
                    {"levels", std::move(churnLevels)}};
    out["stuck"] = s.stuck ? nlohmann::ordered_json{{"level", s.stuck->levelId},
                                                    {"stopped", s.stuck->stopped},
                                                    {"attempts", s.stuck->attempts},
                                                    {"minAttempts", Summary::kMinAttempts}}
                           : nlohmann::ordered_json(nullptr);
    // Also set outside stuck, so the threshold can be read when stuck is null.
    out["stuckMinAttempts"] = Summary::kMinAttempts;
    // dump() throws on a string that is not valid UTF-8, so the caller must expect an exception.
    return out.dump();
}

}  // namespace server
