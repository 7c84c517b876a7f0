/*
 * Answers the dashboard's JSON requests by turning query, body and path match into store calls and
 * the results into replies. Input is checked first and refused with a 4xx, so the store only gets
 * a well-formed day range, game id, version number or level text that passed the checks.
 * Previewing and publishing share those checks, but only publishing and rolling back hand the
 * actor to the store. Nothing here catches exceptions, so whatever the store throws reaches the
 * caller.
 */
#include "server/AdminApi.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "levels/LevelTextLoader.h"
#include "server/LevelSetCheck.h"
#include "server/SummaryJson.h"
#include "server/WireRequest.h"

namespace server {
namespace {

// A yyyymmdd day as the game writes them, checked like the wire's (0 when `text` is not one).
int parseDay(const std::string& text) {
    // Exactly eight digits keep the value at or below 99999999, so std::stoi below can neither
    // throw nor overflow.
    if (text.size() != 8) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    const int day = std::stoi(text);
    return IsDayNumber(day) ? day : 0;
}

// dump() throws on a string that is not valid UTF-8, so text placed in a body has to be valid.
void json(HttpResponse& res, int status, const nlohmann::ordered_json& body) {
    res.reply(status, body.dump(), "application/json");
}

// What a level text holds, level by level: bars, and red blocks and holes per difficulty.
nlohmann::ordered_json levelFigures(const std::vector<Level>& levels) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        nlohmann::ordered_json reds = nlohmann::ordered_json::array(),
                               holes = nlohmann::ordered_json::array();
        // Pointers to members let one loop read the three rows, and their order here fixes the
        // order of the entries in "reds" and "holes".
        for (auto row : {&Bar::_BarOrder, &Bar::_BarOrderAlt1, &Bar::_BarOrderAlt2}) {
            int red = 0, hole = 0;
            for (const Bar& b : levels[i]._AllBars)
                for (int code : b.*row) {
                    // Each comparison adds 0 or 1: codes 0, 2, 5, 4 give two reds and one hole.
                    red += code >= 2 && code <= 4;
                    hole += code == 0;
                }
            reds.push_back(red);
            holes.push_back(hole);
        }
        out.push_back(
            {{"level", i + 1}, {"bars", levels[i]._AllBars.size()}, {"reds", reds}, {"holes", holes}});
    }
    return out;
}

// Gives all levels or none: a failed load may have filled part of the vector, so it is cleared and
// callers see an empty set.
std::vector<Level> load(const std::string& text) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    if (!LevelTextLoader::Load(text, levels, lines).ok) levels.clear();
    return levels;
}

}  // namespace

void AdminApi::summary(const HttpRequest& req, HttpResponse& res, const Actor&) {
    bool broken = false;
    const auto fields = FormFields(req.query, &broken);
    if (broken) return res.reply(400, "broken percent escape");
    std::string values[3];
    const char* names[3] = {"from", "to", "game"};
    for (int i = 0; i < 3; ++i) {
        bool repeated = false;
        // A missing field and an empty one both become "", which means no limit was given.
        values[i] = FormValue(fields, names[i], &repeated).value_or("");
        if (repeated) return res.reply(400, std::string(names[i]) + " given twice");
    }
    DayRange range;
    for (auto [i, day] : {std::pair{0, &range.from}, std::pair{1, &range.to}}) {
        // Skipping empty values leaves the bound at its default, and lets a 0 from parseDay mean
        // only a malformed day.
        if (values[i].empty()) continue;
        *day = parseDay(values[i]);
        if (*day == 0) return res.reply(400, std::string(names[i]) + " must be a yyyymmdd day");
    }
    if (range.from > range.to) return res.reply(400, "from is after to");
    const std::string& game = values[2];
    // An empty id passes, since all_of holds for an empty range. The cast is needed because
    // isalnum is undefined for negative char values.
    const bool gameOk = game.size() <= 16 && std::all_of(game.begin(), game.end(), [](char c) {
                            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                        });
    if (!gameOk) return res.reply(400, "game must be a game id");
    res.reply(200, SummaryJson(store_.summary(range, game)), "application/json");
}

void AdminApi::preview(const HttpRequest& req, HttpResponse& res, const Actor&) {
    const std::vector<std::string> problems = CheckLevelText(req.body);
    // A text over the size limit is not parsed, so its figures show zero levels while "problems"
    // tells why.
    const std::vector<Level> levels =
        req.body.size() <= kMaxLevelTextBytes ? load(req.body) : std::vector<Level>{};
    // "live" stays null when the store has no current level set.
    nlohmann::ordered_json out{
        {"ok", problems.empty()},      {"problems", problems},           {"digest", Store::Digest(req.body)},
        {"levelCount", levels.size()}, {"levels", levelFigures(levels)}, {"live", nullptr}};
    if (const std::optional<LevelSet> current = store_.currentLevelSet()) {
        // The current set supplies version and digest; its text is read separately by version, and
        // counts as no levels if that finds nothing.
        const std::optional<LevelSet> live = store_.levelSet(current->version);
        const std::vector<Level> was = live ? load(live->text) : std::vector<Level>{};
        nlohmann::ordered_json changed = nlohmann::ordered_json::array();
        // Levels are compared by position, not matched up: with A, B, C live, a text X, A, B, C
        // reports 1, 2 and 3 as changed and one added.
        for (std::size_t i = 0; i < std::min(levels.size(), was.size()); ++i)
            if (!(levels[i] == was[i])) changed.push_back(i + 1);
        // The sizes are unsigned, so each difference is taken only when positive; 3 levels against
        // 5 live ones give 0 added and 2 removed.
        out["live"] = {{"version", current->version},
                       {"digest", current->digest},
                       {"levelCount", was.size()},
                       {"identical", current->digest == Store::Digest(req.body)},
                       {"changedLevels", changed},
                       {"addedLevels", levels.size() > was.size() ? levels.size() - was.size() : 0},
                       {"removedLevels", was.size() > levels.size() ? was.size() - levels.size() : 0}};
    }
    json(res, 200, out);
}

void AdminApi::publish(const HttpRequest& req, HttpResponse& res, const Actor& who) {
    const std::vector<std::string> problems = CheckLevelText(req.body);
    if (!problems.empty()) return json(res, 422, {{"errors", problems}});
    const PublishResult done = store_.publish(req.body, who);
    // The store decides whether the text is identical, and then done.version is the version
    // already live.
    if (done.identical)
        return json(res, 409,
                    {{"error", "this text is identical to the live level set (version " +
                                   std::to_string(done.version) + "); nothing is published"},
                     {"version", done.version}});
    json(res, 200, {{"version", done.version}});
}

void AdminApi::rollback(const HttpRequest& req, HttpResponse& res, const Actor& who) {
    // At most 999999999, which fits an int.
    const int version = std::stoi(req.matches.at(1));  // the route allows 1..9 digits only
    const std::optional<PublishResult> done = store_.rollback(version, who);
    // No result means the version does not exist, which is kept apart from one that is already
    // live.
    if (!done) return res.reply(404, "no such level set");
    if (done->identical)
        return json(res, 409,
                    {{"error", "version " + std::to_string(version) + " is the live level set already"},
                     {"version", done->version}});
    json(res, 200, {{"version", done->version}, {"rolledBackTo", version}});
}

void AdminApi::audit(const HttpRequest&, HttpResponse& res, const Actor&) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Entries go out in the order the store returns them; nothing is sorted or cut off here.
    for (const AuditEntry& e : store_.auditLog())
        out.push_back({{"at", e.at},
                       {"action", e.action},
                       {"version", e.version},
                       {"fromVersion", e.fromVersion},
                       {"digest", e.digest},
                       {"address", e.address},
                       {"session", e.session}});
    json(res, 200, out);
}

}  // namespace server
