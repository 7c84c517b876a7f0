/*
 * Answers the daily challenge's HTTP requests: players fetch a day's level, send runs, read the
 * board and set a nickname, while operators read a summary and publish a level. A handler first
 * passes its gate hook, then checks the fields, and only then calls the store inside withStore, so
 * a refusal ends the request before any storage work. Runs are stored as pending and the verifier
 * is woken; its verdict is not part of the reply but shows later in the board. The store and the
 * verifier are shared by the handlers.
 */
#include "server/DailyApi.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "levels/DailyChallenge.h"
#include "levels/LevelTextLoader.h"
#include "platform/core/Base64.h"
#include "server/LevelSetCheck.h"
#include "server/Log.h"
#include "server/WireRequest.h"

namespace server {
namespace {

using nlohmann::ordered_json;

// Wall-clock milliseconds, because challenge days are calendar days. The day helpers of daily::
// work in seconds, so callers divide by 1000 on the way in and multiply on the way out.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ordered_json keeps the keys in the order they are written in the handlers.
void json(HttpResponse& res, int status, const ordered_json& body) {
    res.reply(status, body.dump(), "application/json");
}

void refuse(HttpResponse& res, int status, const std::string& why) {
    json(res, status, ordered_json{{"error", why}});
}

// Runs f at once on the calling thread, which is why the handlers' lambdas may capture locals by
// reference. A return inside f leaves only f, so a handler must put nothing after withStore that
// relies on success. The exception's text goes to the log and the sender sees only a plain 503.
template <class F>
void withStore(HttpResponse& res, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        LogRepeated("storage", std::string("storage error: ") + e.what());
        res.reply(503, "storage unavailable");
    }
}

// The game and player of a request (a = game id, b = player id), or why not.
struct Who {
    std::string gameId;
    std::int64_t playerId = 0;
    // Who a rate limit counts.
    std::string sender() const { return "sender " + gameId + " player " + std::to_string(playerId); }
};
// On failure `why` holds the text for the 400 reply. The game id is checked only for being present
// and at most 16 bytes long, not for its characters.
std::optional<Who> readWho(const WireParams& p, std::string& why) {
    const auto a = p.values.find("a");
    const auto b = p.values.find("b");
    if (a == p.values.end() || a->second.empty() || a->second.size() > 16) {
        why = "a (the game id) is missing";
        return std::nullopt;
    }
    // Twelve digits at most keep stoll within 64 bits, and digits only rules out signs and spaces,
    // so the conversion below cannot throw and the id is never negative.
    if (b == p.values.end() || b->second.empty() || b->second.size() > 12 ||
        b->second.find_first_not_of("0123456789") != std::string::npos) {
        why = "b (the player id) is not a player id";
        return std::nullopt;
    }
    return Who{a->second, std::stoll(b->second)};
}

// Has three outcomes: a day, nothing with `why` untouched when the field is absent, and nothing
// with `why` set when it is malformed. Callers must pass an empty `why` and look at it to tell the
// last two apart.
std::optional<int> readDay(const WireParams& p, const char* name, std::string& why) {
    const auto c = p.values.find(name);
    if (c == p.values.end()) return std::nullopt;
    // The order matters: stoi runs only on exactly eight digits, so it can neither throw nor
    // overflow. "2024-3-1" has eight characters but stops at the digit test.
    if (c->second.size() != 8 || c->second.find_first_not_of("0123456789") != std::string::npos ||
        !daily::IsDay(std::stoi(c->second))) {
        why = std::string(name) + " is not a yyyymmdd day";
        return std::nullopt;
    }
    return std::stoi(c->second);
}

// A game request's fields and the game and player it comes from; a fault is answered with 400 and
// nothing is returned.
struct Ask {
    WireParams p;
    Who who;
};
// The wire text is the query for GET routes and the body for POST routes. When nothing comes back
// the reply is already written, so the caller just returns.
std::optional<Ask> readAsk(const std::string& wire, HttpResponse& res) {
    Ask ask{ParseWireQuery(wire), {}};
    if (!ask.p.error.empty()) {
        refuse(res, 400, ask.p.error);
        return std::nullopt;
    }
    std::string why;
    std::optional<Who> who = readWho(ask.p, why);
    if (!who) {
        refuse(res, 400, why);
        return std::nullopt;
    }
    ask.who = std::move(*who);
    return ask;
}

// One row shape for the board's top list, the player's own row and the operators' summary.
ordered_json rowJson(const DailyBoard::Row& r) {
    return {{"rank", r.rank}, {"name", r.name}, {"score", r.score}, {"at", r.runAt}};
}

}  // namespace

// Members are initialised in the order the class declares them, whatever this list says, so
// config_ and store_ must stay declared before verifier_, which is built from both.
DailyService::DailyService(DailyConfig config, Database& db, DailyHooks hooks)
    : config_(std::move(config)), store_(db), hooks_(std::move(hooks)), verifier_(config_.verifier, store_) {}

// Stops the verifier while the store it uses still exists. After an explicit stop() this is a
// second call.
DailyService::~DailyService() {
    stop();
}

void DailyService::start() {
    verifier_.start(config_.soleProcess);
}

void DailyService::stop() {
    verifier_.stop();
}

// The handlers capture `this`, so the service must outlive both routers' use of them. The POST
// routes carry their own body limits; the publish route's is 2 MiB, and its eight-digit group
// reaches the handler as matches[1].
void DailyService::addRoutes(Router& api, Router& admin) {
    using R = const HttpRequest&;
    using W = HttpResponse&;
    api.add("GET", "/standalone/daily/v1/challenge", "daily challenge",
            [this](R q, W r) { handleChallenge(q, r); })
        .add(
            "POST", "/standalone/daily/v1/runs", "daily run", [this](R q, W r) { handleRun(q, r); }, kRunBody)
        .add("GET", "/standalone/daily/v1/board", "daily board", [this](R q, W r) { handleBoard(q, r); })
        .add(
            "POST", "/standalone/daily/v1/name", "daily name", [this](R q, W r) { handleName(q, r); },
            kSmallBody);
    admin.add("GET", "/admin/api/daily", "daily summary", [this](R q, W r) { handleSummary(q, r); })
        .add(
            "POST", "/admin/api/daily/([0-9]{8})", "daily publish", [this](R q, W r) { handlePublish(q, r); },
            2 * 1024 * 1024);
}

// Fetching the challenge also records the hand-out, which handleRun depends on: a run for a day
// never handed to the player is refused there.
void DailyService::handleChallenge(const HttpRequest& req, HttpResponse& res) {
    if (!hooks_.gameRequest(req, res)) return;
    const std::optional<Ask> ask = readAsk(req.query, res);
    if (!ask) return;
    const Who& who = ask->who;
    if (!hooks_.rateOk(who.sender(), res)) return;
    const std::int64_t now = nowMs();
    const int day = daily::UtcDay(now / 1000);
    withStore(res, [&] {
        // An empty result means the player is unknown. The time returned is the one sent as
        // issuedAt, rather than `now`.
        const std::optional<std::int64_t> issued = store_.handOut(who.gameId, who.playerId, day, now);
        if (!issued) return refuse(res, 404, "unknown player");
        const DailyChallengeInfo c = store_.challenge(day);
        // Submissions close at the start of the next day plus the grace hours, in milliseconds.
        // handleRun computes the same limit, and the two must agree or players are told a wrong
        // closing time.
        const std::int64_t closes = daily::DayStart(daily::NextDay(day)) * 1000 +
                                    static_cast<std::int64_t>(config_.graceHours * 3600e3);
        // The seed travels as a string because many JSON readers hold numbers as doubles, which
        // are exact only up to 2^53.
        json(res, 200,
             ordered_json{{"version", 1},
                          {"day", day},
                          {"seed", std::to_string(c.seed)},
                          {"digest", c.digest},
                          {"published", c.published},
                          {"issuedAt", *issued},
                          {"closesAt", closes},
                          {"levelText", c.text}});
    });
}

// Checks run from cheap to costly: fields, replay encoding and size, rate limits, the day's
// window, and the store last.
void DailyService::handleRun(const HttpRequest& req, HttpResponse& res) {
    if (!hooks_.gameRequest(req, res)) return;
    const std::optional<Ask> ask = readAsk(req.body, res);
    if (!ask) return;
    const WireParams& p = ask->p;
    const Who& who = ask->who;
    std::string why;
    const std::optional<int> day = readDay(p, "c", why);
    // An empty `why` here means the field was absent; here, unlike in handleBoard, the day has no
    // default.
    if (!day) return refuse(res, 400, why.empty() ? "c (the day) is missing" : why);
    // Nine digits at most, so the later stoi fits an int: 999999999 is below 2147483647.
    const auto score = p.values.find("d");
    if (score == p.values.end() || score->second.empty() || score->second.size() > 9 ||
        score->second.find_first_not_of("0123456789") != std::string::npos)
        return refuse(res, 400, "d (the score) is not a score");
    const auto replay = p.values.find("e");
    if (replay == p.values.end() || replay->second.empty())
        return refuse(res, 400, "e (the replay) is missing");
    // The decoded bytes serve only to check the encoding and measure the size; the store is given
    // the base64url text as it arrived.
    std::string bytes;
    if (!bd::Base64UrlDecode(replay->second, bytes))
        return refuse(res, 400, "e (the replay) is not base64url");
    if (bytes.size() > dailyrules::kMaxReplayBytes)
        return refuse(res, 413,
                      "the replay is larger than a run's may be (" +
                          std::to_string(dailyrules::kMaxReplayBytes / 1024) + " KB)");
    const std::string sender = who.sender();
    if (!hooks_.rateOk(sender, res)) return;
    // A second limiter for runs alone, keyed by the same sender text and consulted only once the
    // general limit has let the request through.
    if (config_.limitRuns && !runs_.allow(sender)) return res.reply(420, "slow down");
    const std::int64_t now = nowMs();
    const int today = daily::UtcDay(now / 1000);
    // With graceHours at 2, runs for 20240301 are taken until 02:00 UTC on 20240302; the closing
    // millisecond itself is already too late.
    const std::int64_t closes =
        daily::DayStart(daily::NextDay(*day)) * 1000 + static_cast<std::int64_t>(config_.graceHours * 3600e3);
    if (*day > today) return refuse(res, 422, "the challenge of " + std::to_string(*day) + " has not begun");
    if (now >= closes) return refuse(res, 422, "the challenge of " + std::to_string(*day) + " is closed");
    withStore(res, [&] {
        std::int64_t id = 0;
        // Every outcome but Stored answers and leaves the lambda, so the code after the switch
        // runs only for a stored run, with `id` filled in.
        switch (store_.submit(who.gameId, who.playerId, *day, std::stoi(score->second), replay->second, now,
                              config_.runsPerDay, &id)) {
            case DailySubmit::UnknownPlayer:
                return refuse(res, 404, "unknown player");
            case DailySubmit::NoTicket:
                return refuse(res, 422, "the challenge of that day was never handed to this player");
            case DailySubmit::TooMany:
                return refuse(res, 422, "too many runs today (" + std::to_string(config_.runsPerDay) + ")");
            case DailySubmit::Stored:
                break;
        }
        // Comes after the run is stored, so that the woken verifier can find it.
        verifier_.poke();
        json(res, 200, ordered_json{{"run", id}, {"status", "pending"}});
    });
}

void DailyService::handleBoard(const HttpRequest& req, HttpResponse& res) {
    if (!hooks_.gameRequest(req, res)) return;
    const std::optional<Ask> ask = readAsk(req.query, res);
    if (!ask) return;
    const WireParams& p = ask->p;
    const Who& who = ask->who;
    std::string why;
    std::optional<int> day = readDay(p, "c", why);
    if (!why.empty()) return refuse(res, 400, why);
    // A missing day means today; a malformed one was already refused above.
    if (!day) day = daily::UtcDay(nowMs() / 1000);
    withStore(res, [&] {
        const DailyBoard b = store_.board(who.gameId, *day, who.playerId);
        ordered_json top = ordered_json::array();
        for (const auto& r : b.top) top.push_back(rowJson(r));
        // "you" and "latest" start as null and are replaced when there is something to show, so
        // the keys are present in every reply.
        ordered_json body{{"day", b.day},   {"players", b.players}, {"top", top},       {"name", b.yourName},
                          {"you", nullptr}, {"pending", b.pending}, {"latest", nullptr}};
        if (b.you) body["you"] = rowJson(*b.you);
        if (b.latest)
            body["latest"] = {{"run", b.latest->id},
                              {"status", b.latest->status},
                              {"reason", b.latest->reason},
                              {"score", b.latest->score}};
        json(res, 200, body);
    });
}

// The nickname belongs to one player on one day, so the day is required.
void DailyService::handleName(const HttpRequest& req, HttpResponse& res) {
    if (!hooks_.gameRequest(req, res)) return;
    const std::optional<Ask> ask = readAsk(req.body, res);
    if (!ask) return;
    const WireParams& p = ask->p;
    const Who& who = ask->who;
    std::string why;
    const std::optional<int> day = readDay(p, "c", why);
    if (!day) return refuse(res, 400, why.empty() ? "c (the day) is missing" : why);
    const auto name = p.values.find("d");
    if (name == p.values.end()) return refuse(res, 400, "d (the nickname) is missing");
    if (!hooks_.rateOk(who.sender(), res)) return;
    if (const std::string problem = NicknameProblem(name->second); !problem.empty())
        return refuse(res, 422, problem);
    withStore(res, [&] {
        // The hand-out comes before the name is set and also tells whether the player exists; its
        // time is not needed here.
        if (!store_.handOut(who.gameId, who.playerId, *day, nowMs()))
            return refuse(res, 404, "unknown player");
        if (store_.setName(who.gameId, who.playerId, *day, name->second) == DailyName::Taken)
            return refuse(res, 422, "another player has that nickname today");
        json(res, 200, ordered_json{{"name", name->second}});
    });
}

void DailyService::handleSummary(const HttpRequest& req, HttpResponse& res) {
    if (!hooks_.admin(req, res, false)) return;
    bool broken = false;
    const auto fields = FormFields(req.query, &broken);
    if (broken) return res.reply(400, "broken percent escape");
    const int today = daily::UtcDay(nowMs() / 1000);
    // The default range is 14 days counting today: on 20240314 it starts at 20240301.
    int from = daily::UtcDay(nowMs() / 1000 - 13 * 86400), to = today;
    // Each pair carries a pointer to its variable, so a valid field overwrites the default in
    // place, and an absent or empty one leaves it.
    for (auto [name, day] : {std::pair{"from", &from}, std::pair{"to", &to}}) {
        const std::optional<std::string> v = FormValue(fields, name);
        if (!v || v->empty()) continue;
        if (v->size() != 8 || v->find_first_not_of("0123456789") != std::string::npos ||
            !daily::IsDay(std::stoi(*v)))
            return res.reply(400, std::string(name) + " must be a yyyymmdd day");
        *day = std::stoi(*v);
    }
    withStore(res, [&] {
        ordered_json days = ordered_json::array();
        for (const DailyDaySummary& d : store_.summary(from, to)) {
            ordered_json reasons = ordered_json::array();
            for (const auto& [kind, n] : d.reasons) reasons.push_back({{"kind", kind}, {"runs", n}});
            ordered_json top = ordered_json::array();
            for (const auto& r : d.top) top.push_back(rowJson(r));
            ordered_json bins = ordered_json::array();
            for (const auto& b : d.distribution)
                bins.push_back({{"from", b.from}, {"to", b.to}, {"players", b.players}});
            days.push_back({{"day", d.day},
                            {"submissions", d.submissions},
                            {"verified", d.verified},
                            {"rejected", d.rejected},
                            {"pending", d.pending},
                            {"players", d.players},
                            {"reasons", reasons},
                            {"top", top},
                            {"distribution", bins}});
        }
        // "verifying" reports whether the verifier can check runs at all, which helps to explain a
        // pending count that does not fall.
        json(res, 200,
             ordered_json{{"from", from}, {"to", to}, {"verifying", verifier_.canVerify()}, {"days", days}});
    });
}

void DailyService::handlePublish(const HttpRequest& req, HttpResponse& res) {
    if (!hooks_.admin(req, res, true)) return;
    // The route's pattern admits exactly eight digits, so stoi cannot fail; whether they form a
    // day is tested next.
    const int day = std::stoi(req.matches[1]);
    if (!daily::IsDay(day)) return res.reply(400, "not a yyyymmdd day");
    std::vector<std::string> problems;
    // Size is tested first, so an oversized text is never parsed.
    if (req.body.size() > kMaxLevelTextBytes) {
        problems.push_back("the level text is larger than " + std::to_string(kMaxLevelTextBytes) + " bytes");
    } else {
        std::vector<Level> levels;
        std::vector<std::string> lines;
        // Loading is only a trial: the parsed level is dropped, and the text itself is what gets
        // published. The level count is judged only after a successful load.
        const LevelTextLoadResult loaded = LevelTextLoader::Load(req.body, levels, lines);
        if (!loaded.ok)
            problems.push_back("the game's loader refuses it: " + loaded.error);
        else if (levels.size() != 1)
            problems.push_back("a daily challenge is one level; this text holds " +
                               std::to_string(levels.size()));
    }
    if (!problems.empty()) return json(res, 422, ordered_json{{"errors", problems}});
    withStore(res, [&] {
        store_.publish(day, req.body, nowMs());
        // The digest is read back from the store after publishing, so the operator sees what the
        // store now holds for that day.
        json(res, 200, ordered_json{{"day", day}, {"digest", store_.challenge(day).digest}});
    });
}

}  // namespace server
