// How the telemetry treats a server that fails: one exchange at a time, a back-off after a failed
// flush, delivery only on a real 200, a report refused for what it is dropped, a player the
// server forgot registered again, registration retried after no reply, failures explained in the
// log once, replies in the log escaped, and stored records that do not read back dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OnlineRig.h"
#include "online/NetworkProxy.h"
#include "support/LoopbackPort.h"
#include "support/RawHttpServer.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::LoopbackPort;
using bd::test::RawHttpServer;
using bd::test::TestHttpServer;

namespace {

// Ends in a slash, so endpoint names are appended directly. The tests compare the result with a
// request's path, which leaves out the query.
const std::string kApi = "/standalone/api/";

// A parameter of a target as the server reads it ("%20" unescaped; nothing else is escaped in
// the reports' values). A retried GET's "?ed=" leaves the other parameters as they were.
std::string Param(const std::string& target, const std::string& name) {
    // A target without a query gives an empty string, the same as a parameter that is absent.
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return {};
    std::string query = target.substr(q + 1);
    std::size_t at = 0;
    while (at <= query.size()) {
        // For the last pair find returns npos, and min cuts it to the query's length. With
        // "a=3&b=7" the ends are 3 and 7, so `at` becomes 4 and then 8, which is past the size and
        // ends the loop.
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        // The whole name has to match, so asking for "d" doesn't pick up "ed". The first matching
        // pair wins.
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            std::string value = pair.substr(eq + 1);
            // "LevelFail:%204" becomes "LevelFail: 4". Searching again from the start still ends,
            // since each pass removes one "%20" and the space put in can't form a new one.
            for (std::size_t p = value.find("%20"); p != std::string::npos; p = value.find("%20"))
                value.replace(p, 3, " ");
            return value;
        }
        at = end + 1;
    }
    return {};
}

// Sets the standing answers: xdqfj is the registration and hands out the player id in "e", jpqkv
// takes the play-time reports and gqhni the level results. A later answer for the same path
// replaces the earlier one, so tests call this first and then break single endpoints, and calling
// it again makes the server well.
void AnswerHealthy(RawHttpServer& raw) {
    raw.answer(kApi + "ping", RawHttpServer::Reply(200, "OK", "OK"));
    raw.answer(kApi + "xdqfj", RawHttpServer::Reply(200, "OK", "{\"e\":\"7\"}"));
    raw.answer(kApi + "jpqkv", RawHttpServer::Reply(200, "OK", ""));
    raw.answer(kApi + "gqhni", RawHttpServer::Reply(200, "OK", ""));
}

// The size is 1 while only the bracket is there, so the first record gets no comma. No records
// give "[]", which is also what the store holds once a queue is drained. Records go in as they
// are, so a test can pass malformed ones.
std::string StoredList(const std::vector<std::string>& records) {
    std::string out = "[";
    for (const auto& r : records) out += (out.size() > 1 ? "," : "") + r;
    return out + "]";
}

// --- delivery means the status code 200 -------------------------------------------------------

TEST(Delivery, ABusyReplyWhoseReasonHolds200KeepsEveryRecord) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    // The reason phrase contains "200" while the code is 503, so looking for 200 anywhere in the
    // status line would wrongly count this as delivered.
    const auto busy = RawHttpServer::Reply(503, "Busy, retry in 200 s", "busy");
    raw.answer(kApi + "jpqkv", busy);
    raw.answer(kApi + "gqhni", busy);
    bdtest::TempDir dir;
    // The player is stored as registered under id 7 and each queue holds one record, so both
    // flushes have something to send without a registration first.
    StoreRegistered(dir.path(), 7, StoredList({LogRecord(20240301, 7, 0, 30)}),
                    StoredList({LevelRecord(5, true)}));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    Rig rig(o);
    ASSERT_TRUE(
        rig.until([&] { return rig.ds().LevelFlushFailures() >= 1 && rig.ds().LogFlushFailures() >= 1; }));

    EXPECT_EQ(raw.countTo(kApi + "gqhni"), 1u);
    EXPECT_EQ(raw.countTo(kApi + "jpqkv"), 1u);  // the first report failed: the flush stopped there
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 1u);
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), StoredList({LevelRecord(5, true)}));
    // The poll has added today's record behind the stored one. It waits there too, because the
    // report in front of it failed.
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"),
              StoredList({LogRecord(20240301, 7, 0, 30), LogRecord(kToday, 7, 1, 0)}));
}

// --- a failing server sees few requests and gets everything once it is back ------------------

enum class Failure { Status500, RateLimited, Reset, EverythingBusy };
// GoogleTest finds this by argument-dependent lookup when it prints the test's parameter.
void PrintTo(Failure f, std::ostream* os) {
    *os << static_cast<int>(f);
}

// The parameter picks how the server fails. Every kind has to give the same outcome: few requests,
// no record lost, and ordered delivery afterwards.
class FailingServer : public ::testing::TestWithParam<Failure> {};

// One rig lives through two phases, ten minutes against the failing server and then its recovery,
// so the back-off reached in the first phase is still in force when the second starts. All limits
// are in game time as told by rig.now().
TEST_P(FailingServer, SeesABoundedNumberOfRequestsAndGetsEveryRecordOnceItRecovers) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    RawHttpServer::Answer bad;
    switch (GetParam()) {
        case Failure::Status500:
            bad = RawHttpServer::Reply(500, "Internal Server Error", "broken");
            break;
        case Failure::RateLimited:
            bad = RawHttpServer::Reply(420, "Enhance Your Calm", "slow down");
            break;
        case Failure::Reset:
            bad = RawHttpServer::Reset();
            break;
        case Failure::EverythingBusy:
            bad = RawHttpServer::Reply(503, "Service Unavailable", "busy");
            break;
    }
    raw.answer(kApi + "jpqkv", bad);
    raw.answer(kApi + "gqhni", bad);
    // With ping down as well, the reports have to survive a server on which nothing but the
    // registration would work.
    if (GetParam() == Failure::EverythingBusy) raw.answer(kApi + "ping", bad);

    // Full queues: every result its own report, every play-time record its own day.
    constexpr int kRecords = 100;
    std::vector<std::string> log, queue;
    for (int i = 0; i < kRecords; ++i) {
        // The days come from integer addition, so i = 31 gives 20230132, which is no calendar
        // date. They only need to be distinct, ascending and different from today, so that no two
        // records merge into one report.
        log.push_back(LogRecord(20230101 + i, 7, 0, i + 1));
        // Even numbers are fails and odd ones passes. The expected labels further down are built
        // by the same rule.
        queue.push_back(LevelRecord(i, i % 2 == 0));
    }
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7, StoredList(log), StoredList(queue));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    o.interval = 60;  // the game's poll interval
    Rig rig(o);

    // Ten minutes of game time against the failing server, transfer time left aside.
    std::vector<std::size_t> perMinute;
    for (int minute = 0; minute < 10; ++minute) {
        const std::size_t before = raw.requests().size();
        const double end = rig.now() + 60.0;
        while (rig.now() < end) rig.settledFrame();
        // Requests made in this minute alone: the running total less its value at the minute's
        // start.
        perMinute.push_back(raw.requests().size() - before);
    }
    const std::size_t most = *std::max_element(perMinute.begin(), perMinute.end());
    std::string counts;
    for (std::size_t n : perMinute) counts += std::to_string(n) + " ";
    // Without the back-off this was thousands: every record at once, at every try.
    EXPECT_LE(most, 25u) << "requests per minute: " << counts;
    // Ten minutes at the limit of 25 would allow 250 requests. The lower total therefore also
    // demands that the rate stays well under that limit over the whole run.
    EXPECT_LE(raw.requests().size(), 100u) << "requests per minute: " << counts;
    // Nothing adds level results during this test, so their number must be exact. The poll may add
    // play-time records of today, so the log only has a lower bound.
    EXPECT_EQ(rig.ds()._LevelFailData.size(), static_cast<std::size_t>(kRecords));
    EXPECT_GE(rig.ds()._LogData.size(), static_cast<std::size_t>(kRecords));

    // The server recovers: everything arrives, once each, in order.
    const std::size_t failedUpTo = raw.requests().size();
    // Replaces the failing answers while the rig keeps running, so the client must find out about
    // the recovery by its own retries.
    AnswerHealthy(raw);
    // Within the longest back-off and a poll interval, in game time.
    const double recovery = rig.now();
    // The 300 seconds only keep a stuck queue from looping forever. The assertion after the loop
    // tells whether it ended because both queues were empty.
    while (!(rig.ds()._LevelFailData.empty() && rig.ds()._LogData.empty()) && rig.now() < recovery + 300.0)
        rig.settledFrame();
    ASSERT_TRUE(rig.ds()._LevelFailData.empty() && rig.ds()._LogData.empty());
    // The real limit on recovery is the longest back-off, plus one poll interval of 60 seconds,
    // plus 30 seconds of slack.
    EXPECT_LE(rig.now() - recovery, VQ_DataServices::kRetryCapSeconds + o.interval + 30.0);
    std::vector<std::string> labels, days;
    const auto all = raw.requests();
    // Requests before failedUpTo are failed tries and repeat the same reports. From there on a
    // record that shows up twice would be a double delivery.
    for (std::size_t i = failedUpTo; i < all.size(); ++i) {
        if (all[i].path == kApi + "gqhni") labels.push_back(Param(all[i].target, "d"));
        if (all[i].path == kApi + "jpqkv") days.push_back(Param(all[i].target, "c"));
        // Checked for each request after the recovery, whichever endpoint it went to.
        EXPECT_EQ(all[i].header("eduKey"), "QUIVERPLANKTON");
    }
    std::vector<std::string> expectedLabels, expectedDays;
    for (int i = 0; i < kRecords; ++i) {
        expectedLabels.push_back(std::string(i % 2 == 0 ? "LevelFail: " : "LevelSuccess: ") +
                                 std::to_string(i));
        expectedDays.push_back(std::to_string(20230101 + i));
    }
    EXPECT_EQ(labels, expectedLabels);
    // Then the poll's own records of today: merged into one report, or in more when a poll step
    // added one while the report before it was on its way (as the back-off's jitter falls).
    ASSERT_GT(days.size(), expectedDays.size());
    // The poll's records of today have to come after all 100 stored days, so the stored ones are
    // compared as a prefix.
    EXPECT_EQ(std::vector<std::string>(days.begin(), days.begin() + kRecords), expectedDays);
    for (std::size_t i = kRecords; i < days.size(); ++i) EXPECT_EQ(days[i], std::to_string(kToday)) << i;
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), "[]");
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), "[]");
    // A flush that gets through sets the count of failures back to zero, so a later failure starts
    // with a short wait again.
    EXPECT_EQ(rig.ds().LevelFlushFailures(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailingServer,
                         ::testing::Values(Failure::Status500, Failure::RateLimited, Failure::Reset,
                                           Failure::EverythingBusy),
                         [](const auto& info) {
                             // GoogleTest needs test names that are unique and made of letters,
                             // digits or underscores. A new enumerator needs a case here as well
                             // as an entry in the Values list, since two that fell through to
                             // "Unknown" would clash.
                             switch (info.param) {
                                 case Failure::Status500:
                                     return std::string("Status500");
                                 case Failure::RateLimited:
                                     return std::string("RateLimited");
                                 case Failure::Reset:
                                     return std::string("Reset");
                                 case Failure::EverythingBusy:
                                     return std::string("EverythingBusy");
                             }
                             return std::string("Unknown");
                         });

TEST(Delivery, AHealthyServerGetsTheSameReportsInTheSameOrderOneAfterAnother) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    bdtest::TempDir dir;
    // Level 4 is stored twice, and both copies are expected on the wire, each in its own place:
    // equal results are not merged.
    StoreRegistered(dir.path(), 7, "",
                    StoredList({LevelRecord(4, true), LevelRecord(5, true), LevelRecord(4, true)}));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.ds()._LevelFailData.empty(); }));
    rig.ds().PVO_SendLevelPass(6, false);
    rig.ds().PVO_SendLevelPass(6, true);  // while the first one's flush runs: goes with the next
    ASSERT_TRUE(rig.until([&] { return rig.ds()._LevelFailData.empty() && !rig.ds().LevelFlushRunning(); }));
    // Collects the raw queries rather than Param's unescaped values, so the order of the
    // parameters and the "%20" escaping are checked too.
    std::vector<std::string> sent;
    for (const auto& r : raw.requests())
        if (r.path == kApi + "gqhni") sent.push_back(r.target.substr(r.target.find('?') + 1));
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  "a=3&b=7&c=20240305&d=LevelFail:%204&e=1", "a=3&b=7&c=20240305&d=LevelFail:%205&e=1",
                  "a=3&b=7&c=20240305&d=LevelFail:%204&e=1", "a=3&b=7&c=20240305&d=LevelSuccess:%206&e=1"}));
    EXPECT_EQ(rig.ds().LevelFlushFailures(), 0);
}

// --- reports the server refuses --------------------------------------------------------------

// A rule that answers requests for one endpoint whose target holds `part` with `answer`.
RawHttpServer::Rule AnswerWhere(std::string endpoint, std::string part, RawHttpServer::Answer answer) {
    // The lambda owns its path, part and answer, because the server keeps the rule and calls it
    // long after this function has returned.
    return [path = kApi + endpoint, part = std::move(part), answer = std::move(answer)](
               const RawHttpServer::Request& r) -> std::optional<RawHttpServer::Answer> {
        // The search runs over the target as sent, still escaped. Callers put the separators into
        // `part`, as in "&b=7&", so that id 7 doesn't also match 70.
        if (r.path == path && r.target.find(part) != std::string::npos) return answer;
        // An empty result leaves the request to the standing answers.
        return std::nullopt;
    };
}
// The first rule with an answer wins, so the order matters when two rules match the same request.
RawHttpServer::Rule AnyOf(std::vector<RawHttpServer::Rule> rules) {
    return
        [rules = std::move(rules)](const RawHttpServer::Request& r) -> std::optional<RawHttpServer::Answer> {
            for (const auto& rule : rules)
                if (auto a = rule(r)) return a;
            return std::nullopt;
        };
}

// What reached an endpoint, one parameter of each request, in arrival order.
std::vector<std::string> ParamsSent(const RawHttpServer& raw, const std::string& endpoint,
                                    const std::string& name) {
    // A request without the parameter still adds an empty string, so the list is as long as the
    // number of requests that reached the endpoint.
    std::vector<std::string> out;
    for (const auto& r : raw.requests())
        if (r.path == kApi + endpoint) out.push_back(Param(r.target, name));
    return out;
}

// Counts log entries, not occurrences: each comparison adds 0 or 1, and entries of other levels
// add nothing.
int WarningsContaining(const bd::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& e : log.entries())
        n += e.level == bd::LogLevel::Warning && e.message.find(text) != std::string::npos;
    return n;
}

// Five level results of five levels, and five play-time days before today: five reports each
// (the poll adds today's record as a sixth), the second of each being the one the server answers
// with the case's status.
const std::vector<int> kFiveDays{20240226, 20240227, 20240228, 20240229, 20240301};
// Levels run from 1 to 5 and no level or day repeats, so each record makes a report of its own and
// a level or a day is enough to pick out a single one.
void StoreFiveOfEach(const std::filesystem::path& dir) {
    std::vector<std::string> log, queue;
    for (int i = 0; i < 5; ++i) {
        log.push_back(LogRecord(kFiveDays[static_cast<std::size_t>(i)], 7, 0, 10 + i));
        queue.push_back(LevelRecord(i + 1, true));
    }
    StoreRegistered(dir, 7, StoredList(log), StoredList(queue));
}
// Hits level 2 and day 20240227, the second record of each queue in StoreFiveOfEach. The closing
// "&" keeps "%202" from matching levels 20 to 29. The first report of each queue still arrives,
// which shows that the flush was working before it met this answer.
RawHttpServer::Rule SecondReportsGet(const RawHttpServer::Answer& answer) {
    return AnyOf(
        {AnswerWhere("gqhni", "d=LevelFail:%202&", answer), AnswerWhere("jpqkv", "&c=20240227&", answer)});
}

struct RefusalCase {
    const char* name;
    RawHttpServer::Answer answer;
    bool dropped;  // refused for what it is: dropped, and the flush goes on
};
// Without this GoogleTest would print the struct as a dump of its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ASecondReportAnswered : public ::testing::TestWithParam<RefusalCase> {};

// Both outcomes share one setup. A dropped report must leave the queues running to the end, with a
// warning; any other failure must leave the report at the front, with no such warning.
TEST_P(ASecondReportAnswered, IsDroppedOnlyWhenRefusedForWhatItIsAndOtherwiseStopsTheFlush) {
    const RefusalCase& c = GetParam();
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    // The script is asked before the standing answers, so only the two second reports get the
    // case's status and the rest still get a 200.
    raw.script(SecondReportsGet(c.answer));
    bdtest::TempDir dir;
    StoreFiveOfEach(dir.path());
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    Rig rig(o);
    auto& ds = rig.ds();

    if (c.dropped) {
        ASSERT_TRUE(rig.until([&] { return ds._LevelFailData.empty() && ds._LogData.empty(); }));
        // Every report was sent once, in order; all but the refused one arrived.
        EXPECT_EQ(ParamsSent(raw, "gqhni", "d"),
                  (std::vector<std::string>{"LevelFail: 1", "LevelFail: 2", "LevelFail: 3", "LevelFail: 4",
                                            "LevelFail: 5"}));
        EXPECT_EQ(ParamsSent(raw, "jpqkv", "c"),
                  (std::vector<std::string>{"20240226", "20240227", "20240228", "20240229", "20240301",
                                            "20240305"}));
        EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), "[]");
        EXPECT_EQ(rig.saved("krt_ds_krt_lD"), "[]");
        EXPECT_EQ(ds.LevelFlushFailures(), 0);
        EXPECT_EQ(ds.LogFlushFailures(), 0);
        // One warning per refused report, naming its queue, its status and what it carried.
        const std::string status = c.answer.bytes.substr(0, c.answer.bytes.find("\r\n"));
        // One warning for each queue and no more. The two checks after this pin the wording, which
        // quotes the first line of the server's own answer.
        EXPECT_EQ(WarningsContaining(rig.log(), "refused"), 2);
        EXPECT_EQ(
            WarningsContaining(rig.log(), "Level results: the server refused the report of level 2, day " +
                                              std::to_string(kToday) + " with \"" + status + "\""),
            1);
        EXPECT_EQ(WarningsContaining(
                      rig.log(),
                      "Session log: the server refused the report of day 20240227 with \"" + status + "\""),
                  1);
        // A refusal concerns one report, so it must not be taken for a server that has forgotten
        // the player.
        EXPECT_TRUE(ds.IsRegistered());
    } else {
        // Both counts are awaited because the two queues flush separately and fail at different
        // moments.
        ASSERT_TRUE(rig.until([&] { return ds.LevelFlushFailures() >= 1 && ds.LogFlushFailures() >= 1; }));
        // The flush stopped at the second report and keeps it and everything behind it.
        EXPECT_EQ(ParamsSent(raw, "gqhni", "d").back(), "LevelFail: 2");
        EXPECT_EQ(ParamsSent(raw, "jpqkv", "c").back(), "20240227");
        // Report 1 was delivered and has left the queue, so levels 2 to 5 remain.
        ASSERT_EQ(ds._LevelFailData.size(), 4u);
        EXPECT_EQ(ds._LevelFailData.front().levelID, 2);
        ASSERT_EQ(ds._LogData.size(), 5u);  // 27 Feb to 1 Mar, and today's
        EXPECT_EQ(ds._LogData.front().date, 20240227);
        EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), StoredList({LevelRecord(2, true), LevelRecord(3, true),
                                                           LevelRecord(4, true), LevelRecord(5, true)}));
        EXPECT_EQ(WarningsContaining(rig.log(), "refused"), 0);
        EXPECT_TRUE(ds.IsRegistered());
        // None of these statuses may set off a registration, not even the 403 for a wrong key.
        EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 0u);
    }
}

// Stands for a reply that is neither a delivery nor a refusal: the report has to stay queued as
// after a server error.
RawHttpServer::Answer RedirectElsewhere() {
    return RawHttpServer::Reply(307, "Temporary Redirect", "moved",
                                "Location: http://127.0.0.1:9/elsewhere\r\n");
}

// 400, 413, 414 and 422 are about the report itself, so sending it again would fail the same way
// and block everything behind it. The others concern the server, the key or the connection, so the
// report is kept. 404 is not among them: it means an unknown player and has its own tests below.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ASecondReportAnswered,
    ::testing::Values(
        RefusalCase{"BadRequest", RawHttpServer::Reply(400, "Bad Request", "bad level id"), true},
        RefusalCase{"TooLarge", RawHttpServer::Reply(413, "Payload Too Large", ""), true},
        RefusalCase{"TooLong", RawHttpServer::Reply(414, "URI Too Long", "query too long"), true},
        RefusalCase{"Unprocessable", RawHttpServer::Reply(422, "Unprocessable Entity", "far future"), true},
        RefusalCase{"Busy", RawHttpServer::Reply(503, "Service Unavailable", "busy"), false},
        RefusalCase{"ServerError", RawHttpServer::Reply(500, "Internal Server Error", ""), false},
        RefusalCase{"Forbidden", RawHttpServer::Reply(403, "Forbidden", "wrong key"), false},
        RefusalCase{"TooManyRequests", RawHttpServer::Reply(429, "Too Many Requests", ""), false},
        RefusalCase{"RateLimited", RawHttpServer::Reply(420, "Enhance Your Calm", ""), false},
        RefusalCase{"NoReply", RawHttpServer::Reset(), false},
        RefusalCase{"Redirect", RedirectElsewhere(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs two rigs one after the other on the same directory, so the second sees only what the first
// one saved.
TEST(Delivery, AReportDroppedAsRefusedDoesNotComeBackAfterARestart) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    // The second reports are refused, the third ones find the server busy: the flushes stop there.
    const auto busy = RawHttpServer::Reply(503, "Service Unavailable", "busy");
    // The three rules match different reports, so their order doesn't matter here: the second of
    // each queue gets the 400 and the third the 503.
    raw.script(
        AnyOf({SecondReportsGet(RawHttpServer::Reply(400, "Bad Request", "bad")),
               AnswerWhere("gqhni", "d=LevelFail:%203&", busy), AnswerWhere("jpqkv", "&c=20240228&", busy)}));
    bdtest::TempDir dir;
    StoreFiveOfEach(dir.path());
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    {
        // The block ends the first run before the second rig opens the same directory. Ending it
        // also stores a quit record for today, which shows up in the days sent later.
        Rig rig(o);
        ASSERT_TRUE(rig.until(
            [&] { return rig.ds().LevelFlushFailures() >= 1 && rig.ds().LogFlushFailures() >= 1; }));
    }
    // Report 1 arrives, 2 is refused and dropped, and 3 meets the busy server and stops the flush,
    // so 4 and 5 are never tried in this run.
    EXPECT_EQ(ParamsSent(raw, "gqhni", "d"),
              (std::vector<std::string>{"LevelFail: 1", "LevelFail: 2", "LevelFail: 3"}));
    EXPECT_EQ(ParamsSent(raw, "jpqkv", "c"), (std::vector<std::string>{"20240226", "20240227", "20240228"}));

    // The next start, with the server well again: the refused reports are not among what goes out.
    raw.script(nullptr);
    // The server outlives both runs and keeps all requests, so the second run's are those from
    // this index on.
    const std::size_t before = raw.requests().size();
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.ds()._LevelFailData.empty() && rig.ds()._LogData.empty(); }));
    std::vector<std::string> labels, days;
    const auto all = raw.requests();
    for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].path == kApi + "gqhni") labels.push_back(Param(all[i].target, "d"));
        if (all[i].path == kApi + "jpqkv") days.push_back(Param(all[i].target, "c"));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"LevelFail: 3", "LevelFail: 4", "LevelFail: 5"}));
    // The last run's quit record (today) merges with this start's first.
    EXPECT_EQ(days, (std::vector<std::string>{"20240228", "20240229", "20240301", "20240305"}));
}

// --- a server that forgot the player -------------------------------------------------------------

TEST(Delivery, APlayerTheServerForgotRegistersOnceAtTheNextPollStepAndEverythingGoesUnderTheNewId) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    // A new registration hands out 8, which keeps the new id apart from the forgotten 7 in every
    // later check.
    raw.answer(kApi + "xdqfj", RawHttpServer::Reply(200, "OK", "{\"e\":\"8\"}"));
    const auto unknown = RawHttpServer::Reply(404, "Not Found", "unknown player");
    // Only reports under id 7 get the 404. Those under 8 fall through to the healthy answers, so
    // the new id is what makes delivery work.
    raw.script(AnyOf({AnswerWhere("gqhni", "&b=7&", unknown), AnswerWhere("jpqkv", "&b=7&", unknown)}));
    bdtest::TempDir dir;
    StoreFiveOfEach(dir.path());
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    o.interval = 10;
    Rig rig(o);
    auto& ds = rig.ds();
    ASSERT_TRUE(rig.until([&] { return !ds.IsRegistered(); }));
    const double forgotAt = rig.now();
    // The cleared id and flag are saved as soon as the player is forgotten, not only at the next
    // registration.
    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "-1");
    EXPECT_EQ(rig.saved("krt_ds_krt_rD"), "false");
    // Both queues send under the forgotten id, yet the loss is reported once.
    EXPECT_EQ(WarningsContaining(rig.log(), "The server does not know player 7"), 1);
    // A result of the time in between goes with the others.
    ds.PVO_SendLevelPass(6, false);

    ASSERT_TRUE(rig.until([&] { return ds._LevelFailData.empty() && ds._LogData.empty(); }, 60 * 60));
    EXPECT_GE(rig.now(), forgotAt + 5.0);  // at the next poll step, not at once
    // A single registration serves both queues.
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 1u);
    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "8");
    EXPECT_EQ(rig.saved("krt_ds_krt_rD"), "true");
    EXPECT_EQ(WarningsContaining(rig.log(), "The server does not know player"), 1);
    // A 404 on a report is about the player, so no report may be dropped as refused because of it.
    EXPECT_EQ(WarningsContaining(rig.log(), "refused"), 0);

    // Every record arrived, under the new id, in its order.
    std::vector<std::string> labels, days;
    for (const auto& r : raw.requests()) {
        if (r.path != kApi + "gqhni" && r.path != kApi + "jpqkv") continue;
        const std::string id = Param(r.target, "b");
        ASSERT_TRUE(id == "7" || id == "8") << r.target;
        // Requests under 7 are the tries that met the 404. Under 8 each stored record has to show
        // up once, which the exact lists below check.
        if (id != "8") continue;
        (r.path == kApi + "gqhni" ? labels : days)
            .push_back(Param(r.target, r.path == kApi + "gqhni" ? "d" : "c"));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"LevelFail: 1", "LevelFail: 2", "LevelFail: 3",
                                                "LevelFail: 4", "LevelFail: 5", "LevelSuccess: 6"}));
    // The five stored days, then today's records: the first poll's and the registration's poll's.
    ASSERT_GE(days.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(days.begin(), days.begin() + 5),
              (std::vector<std::string>{"20240226", "20240227", "20240228", "20240229", "20240301"}));
    for (std::size_t i = 5; i < days.size(); ++i) EXPECT_EQ(days[i], std::to_string(kToday));
    // The stored records keep the id they were made with until they are delivered: none is left.
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), "[]");
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), "[]");
    // Delivery under the new id ends the row of forgotten registrations, so the count is back at
    // zero.
    EXPECT_EQ(ds.PlayerForgottenInARow(), 0);
}

TEST(Delivery, AServerThatForgetsEveryFreshIdGetsFewRegistrationsAndNothingIsLost) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    // The rule owns its counter: it lives as long as the server that calls it.
    raw.script(
        [nextId = 100](const RawHttpServer::Request& r) mutable -> std::optional<RawHttpServer::Answer> {
            // The counter is changed by the lambda itself, hence `mutable`. Ids run 100, 101, 102
            // and so on, so the client can't mistake a registration for a repeat of the last one.
            if (r.path == kApi + "xdqfj")
                return RawHttpServer::Reply(200, "OK", "{\"e\":\"" + std::to_string(nextId++) + "\"}");
            // Every report gets a 404 whatever its id, so each new registration is forgotten as
            // soon as it is used.
            if (r.path == kApi + "gqhni" || r.path == kApi + "jpqkv")
                return RawHttpServer::Reply(404, "Not Found", "unknown player");
            return std::nullopt;
        });
    bdtest::TempDir dir;
    StoreFiveOfEach(dir.path());
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    o.interval = 2;  // a poll step every 2 s: without a back-off, a registration every 2 s
    Rig rig(o);
    const double end = rig.now() + 300.0;
    while (rig.now() < end) {
        rig.settledFrame();
        // Adds a result in each frame in which the player is registered, so the flushes always
        // have work and only the back-off can hold the requests down.
        if (rig.ds().IsRegistered() && rig.now() > 1.0) rig.ds().PVO_SendLevelPass(9, true);
    }
    const std::size_t registrations = raw.countTo(kApi + "xdqfj");
    // Waits of 5-10, 10-20, 20-40, 40-80 s, then 60-120 s between registrations.
    EXPECT_GE(registrations, 3u);
    // With a poll step every 2 seconds and no back-off, 300 seconds would allow about 150
    // registrations.
    EXPECT_LE(registrations, 10u);
    // Each registration lets a report or two of each queue go out before the next 404.
    EXPECT_LE(raw.countTo(kApi + "gqhni") + raw.countTo(kApi + "jpqkv"), 4 * registrations + 2)
        << raw.countTo(kApi + "gqhni") << " level reports, " << raw.countTo(kApi + "jpqkv") << " log reports";
    EXPECT_GE(rig.ds().PlayerForgottenInARow(), 3);
    // Nothing was dropped, and no report went out without an id.
    ASSERT_GE(rig.ds()._LevelFailData.size(), 5u);
    // The five stored results must still be in front and in order, with the level 9 results added
    // during the run behind them. That is why the size above has only a lower bound.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.ds()._LevelFailData[static_cast<std::size_t>(i)].levelID, i + 1);
    ASSERT_GE(rig.ds()._LogData.size(), 5u);
    EXPECT_EQ(rig.ds()._LogData.front().date, 20240226);
    // -1 is the id saved while no player is registered, so it would appear here if a flush ran
    // between the 404 and the next registration.
    for (const auto& r : raw.requests()) EXPECT_NE(Param(r.target, "b"), "-1") << r.target;
}

// --- registration without any reply -----------------------------------------------------------

struct NoReplyCase {
    const char* name;
    RawHttpServer::Answer answer;
    const char* reason;  // in the warning
};
void PrintTo(const NoReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationWithoutReply : public ::testing::TestWithParam<NoReplyCase> {};

// Checks three things in order: a registration without a reply doesn't keep the poll from
// starting, the next try waits for the poll step, and that try can succeed.
TEST_P(RegistrationWithoutReply, StartsThePollAndIsTriedAgainAtItsNextStep) {
    const NoReplyCase& c = GetParam();
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    raw.answer(kApi + "xdqfj", c.answer);
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.interval = 5;
    o.httpTimeoutMs = 400;  // for the server that never answers
    Rig rig(o);
    // This log line marks the point at which the first registration has been given up, so the
    // interval is measured from here.
    ASSERT_TRUE(rig.until([&] { return rig.log().contains("Starting Poll"); }));
    const double pollStart = rig.now();
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 1u);
    bool explained = false;
    // The message has to begin with the fixed text and name the case's reason somewhere in it. One
    // matching entry is enough.
    for (const auto& e : rig.log().entries())
        explained |= e.level == bd::LogLevel::Warning &&
                     e.message.rfind("Registration got no reply: ", 0) == 0 &&
                     e.message.find(c.reason) != std::string::npos;
    EXPECT_TRUE(explained) << "no warning naming \"" << c.reason << "\"";
    ASSERT_TRUE(rig.until([&] { return rig.hasSaved("krt_ds_krt_lD"); }));  // the poll runs
    // The poll has saved its record although there is no player id yet, so play time is recorded
    // before any registration succeeds.
    EXPECT_FALSE(rig.ds().IsRegistered());

    // Not again before the next poll step.
    while (rig.now() < pollStart + 4.0) rig.frame();
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 1u);
    // Swapped in after 4 of the interval's 5 seconds, so the try at the poll step is the second
    // one and already meets a working server.
    raw.answer(kApi + "xdqfj", RawHttpServer::Reply(200, "OK", "{\"e\":\"42\"}"));
    ASSERT_TRUE(rig.until([&] { return rig.ds().IsRegistered(); }));
    EXPECT_GE(rig.now(), pollStart + 5.0);
    // The failed try and the one that worked, with no extra try in between.
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 2u);
    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "42");
}

RawHttpServer::Answer CutShort() {
    RawHttpServer::Answer a;
    // Announces 40 bytes but sends 7 before the connection ends. The status is 200 and the piece
    // that arrived looks like the start of an id, so only the missing length shows that it must
    // not be used.
    a.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n{\"e\":\"4";
    return a;
}

// Reset and CutShort end in the same reason, since both lose the connection before the reply is
// complete. The TooLarge body is 1,048,577 spaces and "{}", valid JSON that is 3 bytes over 1 MiB,
// so its size alone makes it fail. NeverAnswered ends through the 400 ms timeout set in the test.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RegistrationWithoutReply,
    ::testing::Values(
        NoReplyCase{"Reset", RawHttpServer::Reset(), "connection closed before a complete reply"},
        NoReplyCase{"CutShort", CutShort(), "connection closed before a complete reply"},
        NoReplyCase{"TooLarge", RawHttpServer::Reply(200, "OK", std::string(1024 * 1024 + 1, ' ') + "{}"),
                    "reply too large"},
        NoReplyCase{"NeverAnswered", RawHttpServer::Hang(), "timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- redirects ----------------------------------------------------------------------------------

TEST(Delivery, ARedirectToAnotherOriginNeverCarriesTheKeyAndDeliversNothing) {
    TestHttpServer api, elsewhere;
    ASSERT_TRUE(api.running());
    ASSERT_TRUE(elsewhere.running());
    // The other server would accept the reports, so a redirect that was followed would show up in
    // its request count and empty the queue.
    ScriptHealthyApi(elsewhere);
    api.reply(kApi + "ping", {200, "OK"});
    for (const char* e : {"jpqkv", "gqhni"})
        api.reply(kApi + e, {307, "moved", "text/plain", {{"Location", elsewhere.url(kApi + e)}}});
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7, "", StoredList({LevelRecord(3, true)}));
    RigOptions o;
    o.apiUri = ApiOf(api);
    o.dataDir = dir.path();
    Rig rig(o);
    ASSERT_TRUE(
        rig.until([&] { return rig.ds().LevelFlushFailures() >= 1 && rig.ds().LogFlushFailures() >= 1; }));
    // No request at all arrived there, so no header, and with it no key, can have reached it
    // either.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
    // The redirect is logged as a status of its own instead of being treated as a missing reply.
    EXPECT_TRUE(rig.log().contains("UNKNOWN STATUS:HTTP/1.1 307 Temporary Redirect"));
    EXPECT_EQ(rig.ds()._LevelFailData.size(), 1u);  // a redirect is not a delivery
}

// --- the log ------------------------------------------------------------------------------------

TEST(Delivery, RepliesReachTheLogAsOneShortLineWithTheirControlCharactersEscaped) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    // Printed raw, the line feed would start a line that looks like a real error, the escape
    // sequence would clear a terminal and the last control byte would ring its bell. The 5000
    // letters make the body far longer than a log line may be.
    const std::string body = "first\nERROR: a forged line\r\n\x1b[2J\x07" + std::string(5000, 'x');
    raw.answer(kApi + "gqhni", RawHttpServer::Reply(200, "OK", body));
    // Here the reason phrase holds an escape byte as well, so the status line needs the same
    // treatment as the body.
    raw.answer(kApi + "jpqkv", RawHttpServer::Reply(500, "Bad\x1b[31m", body));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    // No data services run, so the only requests are the two made below.
    o.withDataServices = false;
    Rig rig(o);
    for (const char* endpoint : {"gqhni", "jpqkv"}) {
        auto proxy = std::make_shared<NetworkProxy>(&rig.engine().http());
        const auto h =
            rig.engine().routines().start(proxy->GetResponseFromRequest(endpoint, QueryString{}, false));
        ASSERT_TRUE(rig.until([&] { return !rig.engine().routines().running(h); })) << endpoint;
        // Escaping and shortening apply to the log only.
        EXPECT_EQ(proxy->GetJsonResponse(), body) << endpoint;  // the caller still gets it whole
    }
    // Line feed and carriage return appear as \n and \r, other control bytes as \x and two hex
    // digits. Printable characters such as "[2J" stay as they are.
    ASSERT_TRUE(AnyLineContains(rig.log(), "first\\nERROR: a forged line\\r\\n\\x1b[2J\\x07xxx"));
    for (const auto& e : rig.log().entries()) {
        EXPECT_LT(e.message.size(), 400u) << e.message.substr(0, 80);
        for (char ch : e.message) {
            // char may be signed, and a byte from 0x80 up would then be negative and wrongly count
            // as below 0x20. 0x7F is the delete character.
            const auto b = static_cast<unsigned char>(ch);
            ASSERT_FALSE(b < 0x20 || b == 0x7F) << "raw control byte in: " << e.message.substr(0, 80);
        }
    }
}

// Walks through a series of failures with one success near the end. Nine pings are made, in the
// order refused three times, silent twice, unusable, refused, answered, refused.
TEST(Delivery, TransferFailuresAreExplainedOncePerChangeOfReasonAndNeverShowTheKey) {
    LoopbackPort refusing(LoopbackPort::Mode::Refusing);
    LoopbackPort silent(LoopbackPort::Mode::Silent);
    TestHttpServer server;
    ASSERT_TRUE(refusing.valid() && silent.valid() && server.running());
    server.reply(kApi + "ping", {200, "OK"});
    RigOptions o;
    o.apiUri = refusing.url(kApi);
    o.key = "ZEBRAKEYSECRET";
    o.withDataServices = false;
    // Bounds the wait on the silent port, which accepts no request and would otherwise hold up the
    // test.
    o.httpTimeoutMs = 300;
    Rig rig(o);
    auto ping = [&] {
        // Each ping has its own proxy, so the reason last explained has to be remembered outside
        // the proxy for repeats to stay quiet.
        auto proxy = std::make_shared<NetworkProxy>(&rig.engine().http());
        const auto h =
            rig.engine().routines().start(proxy->GetResponseFromRequest("ping", QueryString{}, false));
        EXPECT_TRUE(rig.until([&] { return !rig.engine().routines().running(h); }));
    };
    auto warnings = [&](const std::string& reason) {
        // rfind with position 0 matches only at the start of the message, so a reason quoted
        // further in doesn't count.
        int n = 0;
        for (const auto& e : rig.log().entries())
            n += e.level == bd::LogLevel::Warning &&
                 e.message.rfind("API request got no reply: " + reason, 0) == 0;
        return n;
    };
    for (int i = 0; i < 3; ++i) ping();
    // Three equal failures in a row give one warning.
    EXPECT_EQ(warnings("connection refused"), 1);
    VQ_DataServices::s_ApiUri = silent.url(kApi);
    for (int i = 0; i < 2; ++i) ping();
    EXPECT_EQ(warnings("timed out"), 1);
    // The port is the refusing one again but the scheme is unusable, so the warning must name the
    // URL and not the connection.
    VQ_DataServices::s_ApiUri = "ftp://127.0.0.1:" + std::to_string(refusing.port()) + kApi;
    ping();
    EXPECT_EQ(warnings("URL not usable"), 1);
    // A reply in between: the same failure afterwards is news again.
    VQ_DataServices::s_ApiUri = refusing.url(kApi);
    // The reason changes back from the unusable URL to a refused connection, which is the second
    // warning for it. The answered ping after this clears the memory, and the last ping brings the
    // third.
    ping();
    VQ_DataServices::s_ApiUri = ApiOf(server);
    ping();
    VQ_DataServices::s_ApiUri = refusing.url(kApi);
    ping();
    EXPECT_EQ(warnings("connection refused"), 3);
    // Eight of the nine pings got no reply. Unlike the explanation, this line is logged for each
    // of them, repeats included.
    EXPECT_EQ(rig.log().count("STATUS NOT FOUND"), 8);
    for (const auto& e : rig.log().entries())
        EXPECT_EQ(e.message.find("ZEBRAKEYSECRET"), std::string::npos) << e.message;
}

// --- stored records ------------------------------------------------------------------------------

TEST(Delivery, StoredRecordsThatDoNotReadBackAreDroppedWithOneWarningPerKey) {
    // Nothing can be delivered to this port, so the queues hold what was read from the store.
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    // Five of the seven log records fail: a date in quotes, no date, a fractional duration, a date
    // too large for 32 bits, and a null date. Four of the six level records fail: b_Fail as a
    // string, no levelID, levelID written as 3.0, and b_Fail as a number. Types must match
    // exactly, so 3.0 is not read as 3.
    StoreRegistered(
        dir.path(), 7,
        StoredList({LogRecord(20240301, 7, 1, 0), R"({"date":"20240301","pID":7,"count":0,"duration":5})",
                    R"({"pID":7,"count":0,"duration":5})",
                    R"({"date":20240301,"pID":7,"count":0,"duration":1.5})",
                    R"({"date":99999999999,"pID":7,"count":0,"duration":5})", R"({"date":null})",
                    LogRecord(20240302, 7, 0, 60)}),
        StoredList({LevelRecord(1, true), R"({"levelID":2,"b_Fail":"yes"})", R"({"b_Fail":true})",
                    R"({"levelID":3.0,"b_Fail":false})", R"({"levelID":-4,"b_Fail":1})",
                    LevelRecord(4, false)}));
    RigOptions o;
    o.apiUri = closed.url(kApi);
    o.dataDir = dir.path();
    Rig rig(o);
    // No frame has run yet, so the poll has not added a record of today. The good records stand
    // first and last, which shows that a bad one doesn't end the reading.
    ASSERT_EQ(rig.ds()._LogData.size(), 2u);
    EXPECT_EQ(rig.ds()._LogData[0].date, 20240301);
    EXPECT_EQ(rig.ds()._LogData[1].date, 20240302);
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 2u);
    EXPECT_EQ(rig.ds()._LevelFailData[0].levelID, 1);
    EXPECT_EQ(rig.ds()._LevelFailData[1].levelID, 4);
    int logWarnings = 0, queueWarnings = 0;
    for (const auto& e : rig.log().entries()) {
        if (e.level != bd::LogLevel::Warning) continue;
        // The warning gives the number of dropped records for the key, so five bad records still
        // make one line.
        logWarnings += e.message.find("\"krt_ds_krt_lD\": 5 records") != std::string::npos;
        queueWarnings += e.message.find("\"krt_ds_krt_lfD\": 4 records") != std::string::npos;
    }
    EXPECT_EQ(logWarnings, 1);
    EXPECT_EQ(queueWarnings, 1);
    // The file keeps only what reads back, so the next start has nothing to warn about.
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), StoredList({LevelRecord(1, true), LevelRecord(4, false)}));
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"),
              StoredList({LogRecord(20240301, 7, 1, 0), LogRecord(20240302, 7, 0, 60)}));
}

}  // namespace
