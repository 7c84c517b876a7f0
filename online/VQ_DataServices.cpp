#include "online/VQ_DataServices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "online/ApiReplies.h"
#include "online/NetworkProxy.h"
#include "online/QueryString.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/storage/SaveStore.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// A member that is a JSON integer within int32; nothing for anything else (missing, a float, a
// string, out of range), so that a damaged record is never read as a real-looking one.
std::optional<int> jsonInt(const ordered_json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer()) return std::nullopt;
    // Unsigned values are compared before any signed read: 18446744073709551615 read as int64
    // would turn into -1 and pass the range test below.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
        return static_cast<int>(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int>(v);
}

// Strict like jsonInt: a stored 0, 1 or "true" gives nothing, and the optional keeps a stored
// false apart from a missing member.
std::optional<bool> jsonBool(const ordered_json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

void warnDropped(const std::string& key, std::size_t dropped) {
    bd::Log::warning("Stored records under \"" + key + "\": " + std::to_string(dropped) +
                     (dropped == 1 ? " record was" : " records were") +
                     " missing members or held the wrong types and " + (dropped == 1 ? "was" : "were") +
                     " dropped");
}

// A stored queue longer than the bound (written by an older build, or edited) keeps its newest
// records. Returns whether any were dropped.
template <typename Record>
bool keepNewest(std::vector<Record>& queue, const char* full, const char* what) {
    if (queue.size() <= VQ_DataServices::kMaxQueuedRecords) return false;
    // New records are appended at the back, so the surplus at the front is the oldest. The true
    // result tells awake to write the shortened queue back.
    const std::size_t drop = queue.size() - VQ_DataServices::kMaxQueuedRecords;
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(drop));
    bd::Log::warning(std::string(full) + ": the oldest " + std::to_string(drop) + " " + what +
                     " were dropped");
    return true;
}

}  // namespace

VQ_DataServices::~VQ_DataServices() {
    // Only the object that instance points to clears it; destroying a second one leaves the first
    // reachable.
    if (instance == this) instance = nullptr;
}

std::tm VQ_DataServices::LocalNow() {
    // A clock set in s_LocalNow replaces the system's, for the dates of records and reports alike.
    if (s_LocalNow) return s_LocalNow();
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

int VQ_DataServices::ReturnDate(const std::tm& date) {
    // tm_year counts from 1900 and tm_mon from 0, so year 99, month 0, day 5 becomes 19990105. Two
    // moments on one day give the same number, which is what CO_FlushLog groups by.
    return (date.tm_year + 1900) * 10000 + (date.tm_mon + 1) * 100 + date.tm_mday;
}

// --- creation and storage -----------------------------------------------------------------------

void VQ_DataServices::awake() {
    if (!instance) instance = this;
    // Room up front for full queues and their stored forms: appending and saving in play allocate
    // nothing.
    _LogData.reserve(kMaxQueuedRecords + 1);
    _LevelFailData.reserve(kMaxQueuedRecords + 1);
    s_SaveText.reserve(kMaxQueuedRecords * 80);  // a full queue of either kind in its stored form
    s_SaveKey.reserve(64);
    // The names must be switched before the first key is built, or the load below would read one
    // set of keys and later saves would write another.
    if (b_UseV2) {
        s_GameID = "4";
        s_PP_GameName = "krt_ds_2";
        s_PP_PlayerID = "krt_PID_2";
        s_PP_RegisterDone = "krt_rD_2";
        s_PP_LogData = "krt_lD_2";
        s_PP_LevelFailData = "krt_lfD_2";
    }
    bd::SaveStore* saves = &bd::required(services().saves);
    // The game name's key marks that an earlier run has stored something. On a first run the else
    // branch writes that mark, and the queues start empty.
    if (saves->hasKey(s_PP_GameName)) {
        i_PlayerID = saves->loadInt(VO_Key(s_PP_PlayerID), -1);
        b_RegisterDone = saves->loadBool(VO_Key(s_PP_RegisterDone), false);
        VO_LoadQueues(*saves);
        if (keepNewest(_LogData, "Session log is full", "records")) VO_SaveLog();
        if (keepNewest(_LevelFailData, "Level result queue is full", "results")) VO_SaveLevelQueue();
    } else if (saves) {
        saves->saveString(s_PP_GameName, "0");
    }
    if (!b_RegisterDone) {
        startRoutine(CO_SendRegister(1));
    } else {
        // A level of -1 queues nothing and only flushes results left from an earlier run. The 1
        // passed to the poll counts this start as one session.
        startRoutine(CO_SendLevelFail(-1, false));
        startRoutine(CO_PollLogins(1));
    }
}

// Rebuilds both queues in stored order. Sequence numbers and in-flight marks are not stored, so
// each record gets a new number and starts as not in flight. One missing or mistyped member drops
// the whole record, and an array element that is no object ends up the same way because find gives
// end() for it.
void VQ_DataServices::VO_LoadQueues(bd::SaveStore& saves) {
    const std::string logKey = VO_Key(s_PP_LogData);
    std::size_t badLog = 0;
    for (const auto& r : saves.loadJson(logKey, ordered_json::array())) {
        const auto date = jsonInt(r, "date"), pID = jsonInt(r, "pID"), count = jsonInt(r, "count"),
                   duration = jsonInt(r, "duration");
        if (!date || !pID || !count || !duration) {
            ++badLog;
            continue;
        }
        _LogData.push_back({*date, *pID, *count, *duration, i_NextSeq++, false});
    }
    const std::string queueKey = VO_Key(s_PP_LevelFailData);
    std::size_t badQueue = 0;
    for (const auto& r : saves.loadJson(queueKey, ordered_json::array())) {
        const auto levelID = jsonInt(r, "levelID");
        const auto fail = jsonBool(r, "b_Fail");
        if (!levelID || !fail) {
            ++badQueue;
            continue;
        }
        _LevelFailData.push_back({*levelID, *fail, i_NextSeq++, false});
    }
    // The damaged records go from the file too, so that the warning is not repeated every start.
    if (badLog > 0) {
        warnDropped(logKey, badLog);
        VO_SaveLog();
    }
    if (badQueue > 0) {
        warnDropped(queueKey, badQueue);
        VO_SaveLevelQueue();
    }
}

namespace {

void appendInt(std::string& out, long long value) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

// Writes the JSON by hand into a reused buffer. With integers only, nothing needs escaping, and an
// empty queue gives "[]". The member names must stay those that VO_LoadQueues asks for, or every
// stored record would be dropped as damaged at the next start.
void VQ_DataServices::VO_EncodeLog(const std::vector<LogData>& records, std::string& out) {
    out.clear();
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        const LogData& r = records[i];
        out += i == 0 ? "{\"date\":" : ",{\"date\":";
        appendInt(out, r.date);
        out += ",\"pID\":";
        appendInt(out, r.pID);
        out += ",\"count\":";
        appendInt(out, r.count);
        out += ",\"duration\":";
        appendInt(out, r.duration);
        out += '}';
    }
    out += ']';
}

void VQ_DataServices::VO_EncodeLevelQueue(const std::vector<LevelPassData>& records, std::string& out) {
    out.clear();
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        const LevelPassData& r = records[i];
        out += i == 0 ? "{\"levelID\":" : ",{\"levelID\":";
        appendInt(out, r.levelID);
        // jsonBool accepts only a JSON boolean, so b_Fail must be written as true or false and not
        // as 1 or 0.
        out += r.b_Fail ? ",\"b_Fail\":true}" : ",\"b_Fail\":false}";
    }
    out += ']';
}

// The returned view points into s_SaveKey and holds only until the next call rewrites that string.
std::string_view VQ_DataServices::VO_SaveKey(const std::string& suffix) {
    s_SaveKey.assign(s_PP_GameName).append(suffix);
    return s_SaveKey;
}

// Encodes the whole queue, including records in flight, so a report cut off by the end of the game
// is still stored and can be sent again.
void VQ_DataServices::VO_SaveLog() {
    bd::SaveStore& saves = bd::required(services().saves);
    VO_EncodeLog(_LogData, s_SaveText);
    saves.saveEncodedRecords(VO_SaveKey(s_PP_LogData), s_SaveText);
}

void VQ_DataServices::VO_SaveLevelQueue() {
    bd::SaveStore& saves = bd::required(services().saves);
    VO_EncodeLevelQueue(_LevelFailData, s_SaveText);
    saves.saveEncodedRecords(VO_SaveKey(s_PP_LevelFailData), s_SaveText);
}

// The sequence number is set here, whatever the caller put in. Dropping the oldest before the push
// keeps the queue within the room reserved in awake. The dropped record may be in flight;
// VO_Settle then finds no match for its number and passes over it.
void VQ_DataServices::VO_AppendLog(LogData record) {
    record.seq = i_NextSeq++;
    if (_LogData.size() >= kMaxQueuedRecords) {
        _LogData.erase(_LogData.begin());
        bd::Log::warning("Session log is full: the oldest record was dropped");
    }
    _LogData.push_back(record);
    VO_SaveLog();
}

void VQ_DataServices::VO_AppendLevelResult(LevelPassData record) {
    record.seq = i_NextSeq++;
    if (_LevelFailData.size() >= kMaxQueuedRecords) {
        _LevelFailData.erase(_LevelFailData.begin());
        bd::Log::warning("Level result queue is full: the oldest result was dropped");
    }
    _LevelFailData.push_back(record);
    VO_SaveLevelQueue();
}

// --- connectivity and registration --------------------------------------------------------------

bd::Routine VQ_DataServices::CO_InternetCheck() {
    std::shared_ptr<NetworkProxy> proxy;
    // VO_Run holds a reference to its proxy while it runs, so a count of 1 means no request uses
    // the kept proxy and Reset is allowed. A check that overlaps another gets a proxy of its own.
    if (_CheckProxy && _CheckProxy.use_count() == 1) {
        proxy = _CheckProxy;
        proxy->Reset();
    } else {
        proxy = std::make_shared<NetworkProxy>(services().http);
        if (!_CheckProxy) _CheckProxy = proxy;
    }
    const bd::RoutineHandle request =
        startRoutine(proxy->GetResponseFromRequest(s_InternetCheck, QueryString{}, false));
    // A request that ends without a result counts as no reply, so the check always ends.
    while (!proxy->GetJsonResponse() && routineRunning(request) && !proxy->FinishedWithoutResult())
        co_await bd::NextFrame{};
    const std::optional<std::string> reply = proxy->GetJsonResponse();
    // The body must be exactly "OK". A send without any HTTP reply publishes an empty body and so
    // counts as offline, as does some other page's text.
    if (reply && *reply == "OK") {
        b_InternetAvailable = true;
    } else {
        b_InternetAvailable = false;
        bd::Log::info("No Net Connection");
    }
}

// Here c is the session count handed on to the poll: awake passes 1, while the poll passes 0
// because it has already logged the session when it asks for a new try.
bd::Routine VQ_DataServices::CO_SendRegister(int c) {
    bd::Log::info("Sending Register");
    co_await bd::WaitFor{startRoutine(CO_InternetCheck())};
    if (!b_InternetAvailable) {
        // The poll starts even without a connection or a player id, so that play time is recorded;
        // a later step tries the registration again.
        startRoutine(CO_PollLogins(c));
        co_return;
    }
    QueryString params;
    params.add("a", s_GameID)
        .add("b", s_DeviceUniqueIdentifier)
        .add("c", s_DeviceModel + " " + s_OperatingSystem)
        .add("d", "1");
    auto proxy = std::make_shared<NetworkProxy>(services().http);
    const bd::RoutineHandle request =
        startRoutine(proxy->GetResponseFromRequest(s_RegisterKey, params, false));
    bool gotReply = true;
    // Three things end this wait: a published body, a request that finished without one, and a
    // routine that is no longer running. Without the last, a stopped request would keep this loop
    // going for good.
    while (!proxy->GetJsonResponse()) {
        if (proxy->FinishedWithoutResult() || !routineRunning(request)) {
            gotReply = false;
            break;
        }
        co_await bd::NextFrame{};
    }
    // No HTTP reply at all publishes an empty body; that is no answer to the registration either.
    if (gotReply && proxy->GotNoReply()) gotReply = false;
    if (!gotReply) {
        // Stay unregistered; the poll tries again at its next step with a connection. Its first
        // step comes at once and must not retry, or a server that refuses registrations would
        // get one every few frames.
        const ApiStatus status = ClassifyStatusLine(proxy->LastStatusLine());
        // The missing reply is tested first because the status line is empty then, and the later
        // cases are told apart by that line.
        const std::string why =
            proxy->GotNoReply()              ? proxy->LastFailure()
            : status == ApiStatus::Forbidden ? "refused with " + LogSafe(proxy->LastStatusLine())
            : status == ApiStatus::RateLimited
                ? "rate-limited; gave up after " + std::to_string(proxy->SendCount()) + " sends"
            : proxy->FinishedWithoutResult()
                ? "the reply (" + LogSafe(proxy->LastStatusLine()) + ") was not readable text"
                : "the request did not finish";
        bd::Log::warning("Registration got no reply: " + why + "; trying again at the next poll step");
        b_RegisterRetryHeld = true;
        startRoutine(CO_PollLogins(c));
        co_return;
    }
    const RegisterReply reply = ReadRegisterReply(*proxy->GetJsonResponse());
    if (reply.kind == RegisterReply::Kind::NotAnObject) co_return;
    if (reply.kind == RegisterReply::Kind::BadPlayerId) {
        bd::Log::error("Player ID Couldnt be Parsed!");
        co_return;
    }
    const int id = reply.playerId;
    // The id is saved before the flag, so a stop between the two calls leaves the device
    // unregistered instead of registered without an id.
    i_PlayerID = id;
    b_RegisterDone = true;
    bd::SaveStore& saves = bd::required(services().saves);
    saves.saveInt(VO_Key(s_PP_PlayerID), i_PlayerID);
    saves.saveBool(VO_Key(s_PP_RegisterDone), true);
    co_await bd::NextFrame{};
    startRoutine(CO_PollLogins(c));
}

// --- session log --------------------------------------------------------------------------------

bd::Routine VQ_DataServices::CO_PollLogins(int Ccount) {
    bd::Log::info("Starting Poll");
    float counter = 0.f;
    int pendingCount = Ccount;
    int pendingDuration = 0;
    const bd::GameClock& clock = *services().clock;
    for (;;) {
        co_await bd::WaitFor{startRoutine(CO_InternetCheck())};
        VO_AppendLog({ReturnDate(LocalNow()), i_PlayerID, pendingCount, pendingDuration, 0, false});
        pendingCount = 0;
        pendingDuration = i_IntervalTime;
        f_LastStepTime = static_cast<float>(clock.time());
        // Right after a registration that got no reply, this step does not try again; nor while
        // the back-off after a fresh id that the server forgot again runs.
        const bool registerHeld =
            std::exchange(b_RegisterRetryHeld, false) || clock.time() < _Reregistration.f_RetryAt;
        if (b_InternetAvailable) {
            bd::Log::info("Net Available");
            if (!b_RegisterDone) {
                if (!registerHeld) {
                    startRoutine(CO_SendRegister(0));
                    co_return;
                }
            } else {
                VO_SendLogRecords();
            }
        } else {
            bd::Log::info("Net Not Available");
        }
        while (counter < static_cast<float>(i_IntervalTime)) {
            counter += clock.deltaTime();
            co_await bd::NextFrame{};
        }
        counter = 0.f;
        co_await bd::NextFrame{};
    }
}

void VQ_DataServices::VO_SendLogRecords() {
    // One flush at a time, and none before the back-off of a failed one has passed: the records
    // stay queued (and stored) for a later poll step.
    if (routineRunning(_LogDelivery.co_Flush)) return;
    // A successful flush sets f_RetryAt to 0, so this holds back only after a failure.
    if (services().clock->time() < _LogDelivery.f_RetryAt) return;
    _LogDelivery.co_Flush = startRoutine(CO_FlushLog());
}

bd::Routine VQ_DataServices::CO_FlushLog() {
    // Neighbouring records of one day travel as one report. The reports are formed from the
    // records queued now; records added while they go out wait for the next flush.
    struct Group {
        LogData merged;
        std::vector<std::uint64_t> seqs;
    };
    std::vector<Group> groups;
    for (const LogData& r : _LogData) {
        if (!groups.empty() && r.date == groups.back().merged.date) {
            groups.back().merged.count += r.count;
            groups.back().merged.duration += r.duration;
            groups.back().seqs.push_back(r.seq);
        } else {
            groups.push_back({r, {r.seq}});
        }
    }
    for (Group& g : groups) {
        // The server forgot the player while this flush ran (a level result's reply said so): the
        // rest goes under the new id, from the first poll step after the device registered again.
        if (!b_RegisterDone) co_return;
        const int sentId = i_PlayerID;
        const auto [proxy, request, day] = VO_SendLogin(g.merged);
        VO_MarkInFlight(g.seqs, false);
        co_await bd::WaitFor{request};
        const ReportVerdict verdict = VO_Verdict(proxy.get());
        VO_Settle(g.seqs, false, verdict == ReportVerdict::Delivered || verdict == ReportVerdict::Refused);
        if (verdict == ReportVerdict::Delivered) {
            VO_ReportDelivered();
        } else if (verdict == ReportVerdict::Refused) {
            VO_WarnRefused("Session log", *proxy, "day " + std::to_string(day), g.seqs.size());
        } else if (verdict == ReportVerdict::PlayerUnknown) {
            VO_PlayerUnknown(sentId, *proxy);
            co_return;  // the records wait for the new id; this is no failure of the server's
        } else {
            VO_FlushFailed(_LogDelivery, "session log");
            co_return;
        }
    }
    VO_FlushSucceeded(_LogDelivery);
}

// Records are found by sequence number and not by position, because an append during a send can
// remove the front record and shift all the others.
void VQ_DataServices::VO_MarkInFlight(const std::vector<std::uint64_t>& seqs, bool levelQueue) {
    auto mark = [&](auto& queue) {
        for (auto& r : queue)
            if (std::find(seqs.begin(), seqs.end(), r.seq) != seqs.end()) r.inFlight = true;
    };
    if (levelQueue)
        mark(_LevelFailData);
    else
        mark(_LogData);
}

void VQ_DataServices::VO_Settle(const std::vector<std::uint64_t>& seqs, bool levelQueue, bool gone) {
    auto settle = [&](auto& queue) {
        const auto in = [&](const auto& r) {
            return std::find(seqs.begin(), seqs.end(), r.seq) != seqs.end();
        };
        if (gone) {
            std::erase_if(queue, in);
        } else {
            for (auto& r : queue)
                if (in(r)) r.inFlight = false;
        }
    };
    if (levelQueue) {
        settle(_LevelFailData);
        if (gone) VO_SaveLevelQueue();
    } else {
        settle(_LogData);
        if (gone) VO_SaveLog();
    }
}

void VQ_DataServices::VO_FlushSucceeded(Delivery& d) {
    d.i_Failures = 0;
    d.f_RetryAt = 0.0;
}

double VQ_DataServices::VO_RetryWait(int failures) {
    const double ceiling =
        std::min(kRetryCapSeconds, kRetryBaseSeconds * std::pow(2.0, std::min(failures - 1, 16)));
    // Jitter spreads the retries of many devices that failed together.
    if (!b_RetryJitterSeeded) {
        b_RetryJitterSeeded = true;
        std::uint64_t seed = 0xcbf29ce484222325ULL;  // FNV-1a of the device's identifier
        for (const char c : s_DeviceUniqueIdentifier)
            seed = (seed ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
        _RetryJitter.setSeed(seed);
    }
    return ceiling * static_cast<double>(_RetryJitter.range(0.5f, 1.0f));
}

void VQ_DataServices::VO_FlushFailed(Delivery& d, const char* what) {
    ++d.i_Failures;
    const double wait = VO_RetryWait(d.i_Failures);
    d.f_RetryAt = services().clock->time() + wait;
    bd::Log::info(std::string("Sending the ") + what + " failed; next try in " +
                  std::to_string(static_cast<int>(wait)) + " s");
}

ReportVerdict VQ_DataServices::VO_Verdict(const NetworkProxy* proxy) {
    if (!proxy || !proxy->isDone) return ReportVerdict::NotDelivered;
    return ReadReportVerdict(proxy->LastStatusCode());
}

void VQ_DataServices::VO_ReportDelivered() {
    // The server knows the id the device holds: a later 404 is a new forgetting, not a repeat.
    _Reregistration = {};
}

void VQ_DataServices::VO_WarnRefused(const char* queue, const NetworkProxy& proxy, const std::string& what,
                                     std::size_t records) {
    bd::Log::warning(std::string(queue) + ": the server refused the report of " + what + " with \"" +
                     LogSafe(proxy.LastStatusLine(), 120) + "\"; it was dropped (" + std::to_string(records) +
                     (records == 1 ? " record" : " records") + ") and the rest go on");
}

void VQ_DataServices::VO_PlayerUnknown(int sentId, const NetworkProxy& proxy) {
    // Heard already (both queues' reports may say it), or the id was replaced since this report left.
    if (!b_RegisterDone || sentId != i_PlayerID) return;
    // A server that forgets every fresh id at once would otherwise get a registration at every
    // poll step: the first forgetting registers at the next one, repeats wait a growing delay.
    ++_Reregistration.i_Failures;
    const double wait = _Reregistration.i_Failures == 1 ? 0.0 : VO_RetryWait(_Reregistration.i_Failures - 1);
    _Reregistration.f_RetryAt = services().clock->time() + wait;
    bd::Log::warning(
        "The server does not know player " + std::to_string(i_PlayerID) + " (\"" +
        LogSafe(proxy.LastStatusLine(), 120) + "\"): registering again at the next poll step" +
        (wait > 0.0 ? " after " + std::to_string(static_cast<int>(wait)) + " s" : std::string()) +
        "; queued records go out under the new id");
    i_PlayerID = -1;
    b_RegisterDone = false;
    bd::SaveStore& saves = bd::required(services().saves);
    saves.saveInt(VO_Key(s_PP_PlayerID), i_PlayerID);
    saves.saveBool(VO_Key(s_PP_RegisterDone), false);
}

VQ_DataServices::SentReport VQ_DataServices::VO_SendLogin(const LogData& data) {
    LogData d = data;
    // A record goes out under the id the device holds now. One made before registration carries
    // -1; one made under an id that the server has since forgotten (a 404, after which the device
    // registered again) carries that old id. The stored record keeps the id it was made with.
    d.pID = i_PlayerID;
    QueryString params;
    params.add("a", s_GameID)
        .add("b", std::to_string(d.pID))
        .add("c", std::to_string(d.date))
        .add("d", std::to_string(d.count))
        .add("e", std::to_string(d.duration));
    bd::Log::info(params.text());
    auto proxy = std::make_shared<NetworkProxy>(services().http);
    const bd::RoutineHandle request = startRoutine(proxy->GetResponseFromRequest(s_LoginKey, params, false));
    return {std::move(proxy), request, d.date};
}

void VQ_DataServices::onApplicationQuit() {
    const double now = bd::required(services().clock).time();
    // With the last poll step at 100 and the quit at 137.8, the record gets 37 seconds. Its count
    // is 0 because the session was counted by the poll, and it is only stored here, to be sent in
    // a later run.
    const int duration = static_cast<int>(std::trunc(now - static_cast<double>(f_LastStepTime)));
    VO_AppendLog({ReturnDate(LocalNow()), i_PlayerID, 0, duration, 0, false});
}

// --- level results ------------------------------------------------------------------------------

void VQ_DataServices::PVO_SendLevelPass(int levelID, bool fail) {
    if (b_RegisterDone) {
        startRoutine(CO_SendLevelFail(levelID, fail));
        return;
    }
    // Before registration there is no player id to report under, so the result is only queued and
    // stored until a flush runs.
    VO_AppendLevelResult({levelID, fail, 0, false});
}

bd::Routine VQ_DataServices::CO_SendLevelFail(int levelID, bool fail) {
    // The result is queued before the flush is requested, so a flush started by this call already
    // finds it.
    if (levelID >= 0) VO_AppendLevelResult({levelID, fail, 0, false});
    VO_RequestLevelFlush();
    co_return;
}

void VQ_DataServices::VO_RequestLevelFlush() {
    // A flush that runs (or waits to retry) takes this request over: it flushes again when done.
    if (routineRunning(_LevelDelivery.co_Flush)) {
        _LevelDelivery.b_Again = true;
        return;
    }
    _LevelDelivery.b_Again = false;
    _LevelDelivery.co_Flush = startRoutine(CO_FlushLevelQueue());
}

bd::Routine VQ_DataServices::CO_FlushLevelQueue() {
    const bd::GameClock& clock = *services().clock;
    for (;;) {
        // Never sooner than the back-off of the last failed flush allows, and never without a
        // player id (after the server forgot the player, until the device has registered again).
        while (clock.time() < _LevelDelivery.f_RetryAt || !b_RegisterDone) co_await bd::NextFrame{};
        co_await bd::WaitFor{startRoutine(CO_InternetCheck())};
        // Held: the player id went while sending; the rest waits for the new one.
        enum class Outcome { Done, Failed, Held } outcome = Outcome::Done;
        if (!b_InternetAvailable) {
            // Nothing to deliver is no failure; queued results wait for the retry.
            if (!_LevelFailData.empty()) outcome = Outcome::Failed;
        } else {
            // Neighbouring results of one level travel as one report, its first result deciding
            // pass or fail. The reports are formed from the results queued now.
            struct Run {
                LevelPassData head;
                int length;
                std::vector<std::uint64_t> seqs;
            };
            std::vector<Run> runs;
            for (const LevelPassData& r : _LevelFailData) {
                if (!runs.empty() && r.levelID == runs.back().head.levelID) {
                    ++runs.back().length;
                    runs.back().seqs.push_back(r.seq);
                } else {
                    runs.push_back({r, 1, {r.seq}});
                }
            }
            for (Run& run : runs) {
                if (!b_RegisterDone) {  // the session log's reply said the player is forgotten
                    outcome = Outcome::Held;
                    break;
                }
                const int sentId = i_PlayerID;
                const auto [proxy, request, day] = VO_SendLevelFail(run.head, run.length);
                VO_MarkInFlight(run.seqs, true);
                co_await bd::WaitFor{request};
                const ReportVerdict verdict = VO_Verdict(proxy.get());
                VO_Settle(run.seqs, true,
                          verdict == ReportVerdict::Delivered || verdict == ReportVerdict::Refused);
                if (verdict == ReportVerdict::Delivered) {
                    VO_ReportDelivered();
                } else if (verdict == ReportVerdict::Refused) {
                    VO_WarnRefused(
                        "Level results", *proxy,
                        "level " + std::to_string(run.head.levelID) + ", day " + std::to_string(day),
                        run.seqs.size());
                } else if (verdict == ReportVerdict::PlayerUnknown) {
                    // Kept, and sent again under the new id; no back-off of this queue's own: the
                    // registration's decides when that comes.
                    VO_PlayerUnknown(sentId, *proxy);
                    outcome = Outcome::Held;
                    break;
                } else {
                    outcome = Outcome::Failed;
                    break;
                }
            }
        }
        if (outcome == Outcome::Held) continue;  // waits above for the new id
        if (outcome == Outcome::Done) {
            VO_FlushSucceeded(_LevelDelivery);
            // Results that arrived while this flush ran go out now, as they would have alone.
            if (!std::exchange(_LevelDelivery.b_Again, false)) co_return;
            continue;
        }
        VO_FlushFailed(_LevelDelivery, "level results");
        // The loop waits out the back-off, then tries again with whatever is queued by then.
        _LevelDelivery.b_Again = false;
        if (_LevelFailData.empty()) co_return;
    }
}

VQ_DataServices::SentReport VQ_DataServices::VO_SendLevelFail(const LevelPassData& data, int count) {
    const std::string label = (data.b_Fail ? "LevelFail: " : "LevelSuccess: ") + std::to_string(data.levelID);
    const int day = ReturnDate(LocalNow());
    QueryString params;
    params.add("a", s_GameID)
        .add("b", std::to_string(i_PlayerID))
        .add("c", std::to_string(day))
        .add("d", label)
        .add("e", std::to_string(data.b_Fail ? count : 1));
    bd::Log::info(params.text());
    auto proxy = std::make_shared<NetworkProxy>(services().http);
    const bd::RoutineHandle request =
        startRoutine(proxy->GetResponseFromRequest(s_LevelDataKey, params, false));
    return {std::move(proxy), request, day};
}
