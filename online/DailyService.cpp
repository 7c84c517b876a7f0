/*
 * Turns the day's server traffic into state that the game polls through plain getters. Four
 * routines (ask, flush, board, name) do the work, and each has its own handle, so a second start
 * of a running one sends nothing in parallel. They depend on the player id that VQ_DataServices
 * gets by registering: ask and flush wait for it, board and name end without it. Runs pass from
 * QueueRun into the save store, from there into _Runs at awake, and leave both when the flush has
 * a final answer. A finished flush or name request then refreshes the board.
 */
#include "online/DailyService.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "levels/DailyChallenge.h"
#include "online/ApiReplies.h"
#include "online/NetworkProxy.h"
#include "online/QueryString.h"
#include "online/VQ_DataServices.h"
#include "platform/core/Base64.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Services.h"
#include "platform/storage/SaveStore.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

}  // namespace

// Day changes and closing times both read this clock, so setting s_Now moves them together.
std::int64_t DailyService::NowSeconds() {
    return s_Now ? s_Now() : static_cast<std::int64_t>(std::time(nullptr));
}

int DailyService::Today() {
    return daily::UtcDay(NowSeconds());
}

std::string DailyService::DailyBase() {
    std::string base = VQ_DataServices::s_ApiUri;
    // Only a base that ends in "api/" loses those four characters: ".../api/" gives
    // ".../daily/v1/", while ".../v2" gives ".../v2/daily/v1/".
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, "api/") == 0)
        return base.substr(0, base.size() - 4) + "daily/v1/";
    // The empty test must come first, because back() on an empty string is undefined.
    if (!base.empty() && base.back() != '/') base += '/';
    return base + "daily/v1/";
}

DailyService::~DailyService() {
    // A second service never became the instance, so its end must not clear the first one's
    // pointer.
    if (instance == this) instance = nullptr;
}

void DailyService::awake() {
    if (!instance) instance = this;
    bd::SaveStore& saves = bd::required(services().saves);
    const ordered_json runs = saves.loadJson(s_RunsKey, ordered_json::array());
    for (const auto& r : runs) {
        // A record without a text replay has nothing to send and is skipped; the next VO_SaveRuns
        // drops it from the store too.
        if (!r.is_object() || !r.contains("replay") || !r["replay"].is_string()) continue;
        Run run;
        run.day = r.value("day", 0);
        run.score = r.value("score", 0);
        // A missing closing time becomes 0, which the flush reads as "no limit".
        run.closesAt = r.value("closesAt", std::int64_t{0});
        run.replay = r["replay"].get<std::string>();
        _Runs.push_back(std::move(run));
    }
    if (!_Runs.empty()) PVO_Flush();
}

// Gives -1 both without a data service and before registration, so callers need only test for a
// negative id.
int DailyService::VO_PlayerId() const {
    const VQ_DataServices* data = VQ_DataServices::instance;
    return data && data->IsRegistered() ? data->i_PlayerID : -1;
}

void DailyService::PVO_Ask() {
    if (routineRunning(co_Ask)) return;
    const int today = Today();
    // A challenge of today handed out earlier is ranked still (its runs may go out later).
    const ordered_json list = bd::required(services().saves).loadJson(s_ChallengeKey, ordered_json::array());
    // An empty or malformed list becomes a null value, which fails the is_object test below and
    // leads to a new request.
    const ordered_json kept = list.is_array() && !list.empty() ? list[0] : ordered_json();
    if (kept.is_object() && kept.value("day", 0) == today && kept.contains("levelText")) {
        _Challenge.day = today;
        // The seed is kept as decimal text because a 64-bit value above 2^53 loses digits in any
        // JSON reader that uses doubles.
        _Challenge.seed = std::strtoull(kept.value("seed", std::string("0")).c_str(), nullptr, 10);
        _Challenge.levelText = kept["levelText"].get<std::string>();
        _Challenge.closesAt = kept.value("closesAt", std::int64_t{0});
        _Challenge.ranked = true;
        s_Note = "Ranked: your best run of the day counts";
        en_Ask = Ask::Ready;
        return;
    }
    // Set before the routine starts, so that an outcome it reaches early is not overwritten with
    // Asking.
    en_Ask = Ask::Asking;
    s_Note = "Asking the server for today's challenge...";
    co_Ask = startRoutine(CO_Ask());
}

void DailyService::VO_Unranked(const std::string& why) {
    const int today = Today();
    // Clears the whole record first, so no closing time of an earlier ranked challenge stays
    // behind. Seed and text follow from the day number alone. Nothing is saved here, so the next
    // PVO_Ask tries the server again.
    _Challenge = Challenge{};
    _Challenge.day = today;
    _Challenge.seed = daily::SeedOf(today);
    _Challenge.levelText = daily::GeneratedLevelText(today);
    _Challenge.ranked = false;
    s_Note = "Unranked: " + why;
    bd::Log::info("Daily challenge of " + std::to_string(today) + " unranked: " + why);
    en_Ask = Ask::Ready;
}

bd::Routine DailyService::CO_Ask() {
    const bd::GameClock& clock = bd::required(services().clock);
    // One count covers both waits: if registration takes 3 s, the request has 11 of the 14 s left.
    // Unscaled time keeps it running while the game is slowed or paused.
    double waited = 0.0;
    // The device registers at start-up; the challenge is handed to a player.
    while (VO_PlayerId() < 0 && waited < kAskSeconds) {
        waited += static_cast<double>(clock.unscaledDeltaTime());
        co_await bd::NextFrame{};
    }
    if (VO_PlayerId() < 0) {
        VO_Unranked("offline, today's challenge is played but not ranked");
        co_return;
    }
    auto proxy = std::make_shared<NetworkProxy>(services().http);
    proxy->baseUri = DailyBase();
    QueryString params;
    params.add("a", VQ_DataServices::s_GameID).add("b", std::to_string(VO_PlayerId()));
    const bd::RoutineHandle request = startRoutine(proxy->GetResponseFromRequest("challenge", params, false));
    // Also ends when the request routine stops without setting isDone, as it does with an empty
    // key. After a timeout the routine may run on; it holds its own reference to the proxy.
    while (routineRunning(request) && !proxy->isDone && waited < kAskSeconds + 10.0) {
        waited += static_cast<double>(clock.unscaledDeltaTime());
        co_await bd::NextFrame{};
    }
    const int status = proxy->isDone ? proxy->LastStatusCode() : 0;
    // With exceptions off, a malformed body parses to a discarded value, which is no object and so
    // fails the check below.
    const json reply =
        status == 200 && proxy->jsonResponse ? json::parse(*proxy->jsonResponse, nullptr, false) : json();
    // A 404 can also mean that the endpoint exists but does not know this player; that case goes
    // on to the general refusal below.
    if (status == 404 &&
        !(proxy->jsonResponse && proxy->jsonResponse->find("unknown player") != std::string::npos)) {
        VO_Unranked("this server has no daily challenge, today's challenge is played but not ranked");
        co_return;
    }
    // The object test must come before value(), which throws on other types. The day is compared
    // with Today() at arrival, so a reply that crosses midnight is not taken for the new day.
    if (status != 200 || !reply.is_object() || reply.value("version", 0) != 1 ||
        !reply.contains("levelText") || !reply["levelText"].is_string() || reply.value("day", 0) != Today()) {
        VO_Unranked(status == 0
                        ? "offline, today's challenge is played but not ranked"
                        : "the server did not hand out today's challenge, it is played but not ranked");
        co_return;
    }
    _Challenge.day = reply["day"].get<int>();
    _Challenge.seed = std::strtoull(reply.value("seed", std::string("0")).c_str(), nullptr, 10);
    _Challenge.levelText = reply["levelText"].get<std::string>();
    _Challenge.closesAt = reply.value("closesAt", std::int64_t{0});
    _Challenge.ranked = true;
    // These member names must match those PVO_Ask reads back.
    ordered_json kept{{"day", _Challenge.day},
                      {"seed", std::to_string(_Challenge.seed)},
                      {"closesAt", _Challenge.closesAt},
                      {"levelText", _Challenge.levelText}};
    // Kept as a one-record list, the save store's form for records.
    bd::required(services().saves).saveJson(s_ChallengeKey, ordered_json::array({kept}));
    s_Note = "Ranked: your best run of the day counts";
    en_Ask = Ask::Ready;
}

// Works on the store alone and needs no live service; a service already awake does not see the run
// in its _Runs.
bool DailyService::QueueRun(bd::SaveStore& saves, const Challenge& challenge, int score,
                            const std::string& replay) {
    ordered_json runs = saves.loadJson(s_RunsKey, ordered_json::array());
    if (!runs.is_array()) runs = ordered_json::array();
    // Makes room before adding: 20 stored runs shrink to 19, and the new one makes 20 again. The
    // loop also trims a list that was already longer.
    while (runs.size() >= kMaxQueuedRuns) {
        runs.erase(runs.begin());
        bd::Log::warning("Daily runs: the queue is full, the oldest run was dropped");
    }
    // The replay is encoded once, here; loading, saving and sending pass the text on unchanged.
    runs.push_back({{"day", challenge.day},
                    {"score", score},
                    {"closesAt", challenge.closesAt},
                    {"replay", bd::Base64UrlEncode(replay)}});
    return saves.saveJson(s_RunsKey, runs);
}

// Replaces the whole stored list with _Runs. The flush calls it after each removal, so that a
// restart does not send an answered run again.
void DailyService::VO_SaveRuns() {
    ordered_json runs = ordered_json::array();
    for (const Run& r : _Runs)
        runs.push_back({{"day", r.day}, {"score", r.score}, {"closesAt", r.closesAt}, {"replay", r.replay}});
    bd::required(services().saves).saveJson(s_RunsKey, runs);
}

void DailyService::PVO_Flush() {
    if (routineRunning(co_Flush)) {
        // The running flush sees this flag at the end of its pass and goes round once more.
        b_FlushAgain = true;
        return;
    }
    co_Flush = startRoutine(CO_Flush());
}

bd::Routine DailyService::CO_Flush() {
    const bd::GameClock& clock = bd::required(services().clock);
    for (;;) {
        // Cleared at the start of the pass, so that a call arriving during any wait below still
        // counts.
        b_FlushAgain = false;
        while (clock.unscaledTime() < f_RetryAt || VO_PlayerId() < 0) co_await bd::NextFrame{};
        bool failed = false;
        while (!_Runs.empty()) {
            // A copy, so that its fields stay valid across the co_await whatever happens to _Runs
            // meanwhile.
            const Run run = _Runs.front();
            // closesAt is in milliseconds, hence the factor: with 86400000, a run is still sent at
            // second 86399 and dropped at 86400.
            if (run.closesAt > 0 && NowSeconds() * 1000 >= run.closesAt) {
                bd::Log::warning("Daily runs: the run of " + std::to_string(run.day) +
                                 " was dropped: its challenge closed before the server could have it");
                _Runs.erase(_Runs.begin());
                VO_SaveRuns();
                continue;
            }
            auto proxy = std::make_shared<NetworkProxy>(services().http);
            proxy->baseUri = DailyBase();
            bd::HttpForm form{{"a", VQ_DataServices::s_GameID},
                              {"b", std::to_string(VO_PlayerId())},
                              {"c", std::to_string(run.day)},
                              {"d", std::to_string(run.score)},
                              {"e", run.replay}};
            bd::Log::info("Daily run of " + std::to_string(run.day) + " sent, score " +
                          std::to_string(run.score));
            const bd::RoutineHandle request =
                startRoutine(proxy->RequestWithPost("runs", std::move(form), false));
            co_await bd::WaitFor{request};
            // A proxy that ended without isDone has no status to read, so the run counts as not
            // delivered and stays queued.
            const ReportVerdict verdict =
                proxy->isDone ? ReadReportVerdict(proxy->LastStatusCode()) : ReportVerdict::NotDelivered;
            // A refused run must leave the queue as well, or it would block those behind it.
            // PlayerUnknown is not listed here, so it keeps the run and takes the retry path.
            if (verdict == ReportVerdict::Delivered || verdict == ReportVerdict::Refused) {
                if (verdict == ReportVerdict::Refused)
                    bd::Log::warning("Daily runs: the server refused the run of " + std::to_string(run.day) +
                                     " with \"" + LogSafe(proxy->LastStatusLine(), 120) +
                                     "\"; it was dropped");
                else
                    ++i_Delivered;
                _Runs.erase(_Runs.begin());
                VO_SaveRuns();
                // Either answer shows that the server responds, so the next failure starts again
                // from the shortest delay.
                i_Failures = 0;
                continue;
            }
            // The first failure ends the pass; this run and those behind it keep their order for
            // the next try.
            failed = true;
            break;
        }
        if (failed) {
            ++i_Failures;
            // Doubles with each failure in a row: the first gives the base delay, the third four
            // times that, up to the cap. Limiting the exponent to 16 keeps the power small however
            // long the failures last.
            const double ceiling =
                std::min(VQ_DataServices::kRetryCapSeconds,
                         VQ_DataServices::kRetryBaseSeconds * std::pow(2.0, std::min(i_Failures - 1, 16)));
            bd::Random* random = services().random;
            // Waits between half and all of the ceiling, so 40 s becomes 20 to 40 s and many games
            // do not retry at the same moment. Without a random source it is the full ceiling.
            const double wait = ceiling * (random ? static_cast<double>(random->range(0.5f, 1.0f)) : 1.0);
            f_RetryAt = clock.unscaledTime() + wait;
            bd::Log::info("Sending the daily runs failed; next try in " +
                          std::to_string(static_cast<int>(wait)) + " s");
            // Back to the top, where the wait for f_RetryAt and for a player id takes place.
            continue;
        }
        f_RetryAt = 0.0;
        PVO_RefreshBoard();
        if (!b_FlushAgain) co_return;
    }
}

void DailyService::PVO_RefreshBoard() {
    if (routineRunning(co_Board)) return;
    co_Board = startRoutine(CO_Board());
}

bd::Routine DailyService::CO_Board() {
    if (VO_PlayerId() < 0) co_return;
    auto proxy = std::make_shared<NetworkProxy>(services().http);
    proxy->baseUri = DailyBase();
    QueryString params;
    params.add("a", VQ_DataServices::s_GameID)
        .add("b", std::to_string(VO_PlayerId()))
        .add("c", std::to_string(Today()));
    const bd::RoutineHandle request = startRoutine(proxy->GetResponseFromRequest("board", params, false));
    co_await bd::WaitFor{request};
    // Each early return leaves _Board as it was, so a failed refresh keeps showing the last good
    // board.
    if (!proxy->isDone || proxy->LastStatusCode() != 200 || !proxy->jsonResponse) co_return;
    const json b = json::parse(*proxy->jsonResponse, nullptr, false);
    if (!b.is_object() || !b.contains("top") || !b["top"].is_array()) co_return;
    // Filled aside and moved in at the end: readers never see a half-read board, and members the
    // reply lacks fall back to their defaults.
    Board board;
    board.known = true;
    board.day = b.value("day", 0);
    board.players = b.value("players", 0);
    for (const auto& r : b["top"]) {
        if (!r.is_object()) continue;
        board.top.push_back({r.value("rank", 0), r.value("name", std::string()), r.value("score", 0)});
        // Counts accepted rows, so skipped entries do not use up the ten places.
        if (board.top.size() >= 10) break;
    }
    board.yourName = b.value("name", std::string());
    if (b.contains("you") && b["you"].is_object()) {
        board.yourRank = b["you"].value("rank", 0);
        board.yourBest = b["you"].value("score", 0);
    }
    board.pending = b.value("pending", 0);
    if (b.contains("latest") && b["latest"].is_object()) {
        board.latestStatus = b["latest"].value("status", std::string());
        board.latestReason = b["latest"].value("reason", std::string());
        board.latestScore = b["latest"].value("score", 0);
    }
    _Board = std::move(board);
}

void DailyService::PVO_SetName(const std::string& name) {
    if (routineRunning(co_Name)) return;
    // Stored before sending, so the choice is kept even when the request fails or the player is
    // offline.
    bd::required(services().saves).saveString(s_NameKey, name);
    co_Name = startRoutine(CO_Name(name));
}

// Takes the name by value: a coroutine copies it into its frame, whereas a reference could dangle
// after the first suspension.
bd::Routine DailyService::CO_Name(std::string name) {
    if (VO_PlayerId() < 0) {
        s_NameNote = "Offline: the name is set when the server answers";
        co_return;
    }
    auto proxy = std::make_shared<NetworkProxy>(services().http);
    proxy->baseUri = DailyBase();
    s_NameNote = "Setting your name...";
    const bd::RoutineHandle request =
        startRoutine(proxy->RequestWithPost("name",
                                            bd::HttpForm{{"a", VQ_DataServices::s_GameID},
                                                         {"b", std::to_string(VO_PlayerId())},
                                                         {"c", std::to_string(Today())},
                                                         {"d", name}},
                                            false));
    co_await bd::WaitFor{request};
    const int status = proxy->isDone ? proxy->LastStatusCode() : 0;
    // Parsed whatever the status, because a 422 carries its reason in the body.
    const json reply = proxy->jsonResponse ? json::parse(*proxy->jsonResponse, nullptr, false) : json();
    if (status == 200)
        s_NameNote = "You show as " + name + " today";
    else if (status == 422 && reply.is_object() && reply.contains("error") && reply["error"].is_string())
        s_NameNote = "Not set: " + reply["error"].get<std::string>();
    else
        s_NameNote = status == 0 ? "Not set: the server did not answer" : "Not set: the server refused it";
    // Runs after a refusal too, so the board shows the name the server holds now.
    PVO_RefreshBoard();
}
