// How the telemetry treats a server that fails: one exchange at a time, a back-off after a failed
// flush, delivery only on a real 200, registration retried after no reply, failures explained in
// the log once, replies in the log escaped, and stored records that do not read back dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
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

// Ends in a slash, so an endpoint name can be appended directly both for the address given to the
// client and for the paths the servers match.
const std::string kApi = "/standalone/api/";

// A parameter of a target as the server reads it ("%20" unescaped; nothing else is escaped in
// the reports' values). A retried GET's "?ed=" leaves the other parameters as they were.
std::string Param(const std::string& target, const std::string& name) {
    const std::size_t q = target.find('?');
    if (q == std::string::npos) return {};
    std::string query = target.substr(q + 1);
    std::size_t at = 0;
    // For "a=3&b=7" the pairs end at 3 and 7, and the next start, 8, lies past the size and stops
    // the loop. The min turns a missing '&' into the end of the text, so the last pair is read
    // like the others.
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) {
            std::string value = pair.substr(eq + 1);
            // Searching again from the start is enough, since a replacement by a space shortens
            // the value and the loop ends when no "%20" is left. "LevelFail:%205" becomes
            // "LevelFail: 5".
            for (std::size_t p = value.find("%20"); p != std::string::npos; p = value.find("%20"))
                value.replace(p, 3, " ");
            return value;
        }
        at = end + 1;
    }
    return {};
}

// Also called in the middle of a test to end an outage: a later answer for the same path takes the
// place of the failing one. The registration id 7 equals the one the tests store beforehand, so
// reports carry the same id either way.
void AnswerHealthy(RawHttpServer& raw) {
    raw.answer(kApi + "ping", RawHttpServer::Reply(200, "OK", "OK"));
    raw.answer(kApi + "xdqfj", RawHttpServer::Reply(200, "OK", "{\"e\":\"7\"}"));
    raw.answer(kApi + "jpqkv", RawHttpServer::Reply(200, "OK", ""));
    raw.answer(kApi + "gqhni", RawHttpServer::Reply(200, "OK", ""));
}

// Builds the exact text expected in the save file, without spaces, because the tests compare it
// byte for byte. The size test leaves out the comma while only the bracket is there, so no records
// give "[]".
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
    // ClassifyStatusLine looks for substrings and would be misled by the 200 in this reason. The
    // records may leave the queues only on the numeric code, which is 503 here.
    const auto busy = RawHttpServer::Reply(503, "Busy, retry in 200 s", "busy");
    raw.answer(kApi + "jpqkv", busy);
    raw.answer(kApi + "gqhni", busy);
    bdtest::TempDir dir;
    StoreRegistered(dir.path(), 7, StoredList({LogRecord(20240301, 7, 0, 30)}),
                    StoredList({LevelRecord(5, true)}));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    Rig rig(o);
    // Waiting for one failure in each queue makes the counts below meaningful: both flushes have
    // run and ended, and the back-off has kept them from a second try.
    ASSERT_TRUE(
        rig.until([&] { return rig.ds().LevelFlushFailures() >= 1 && rig.ds().LogFlushFailures() >= 1; }));

    EXPECT_EQ(raw.countTo(kApi + "gqhni"), 1u);
    EXPECT_EQ(raw.countTo(kApi + "jpqkv"), 1u);  // the first report failed: the flush stopped there
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 1u);
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), StoredList({LevelRecord(5, true)}));
    // The second record was added while the rig ran. It stands behind the stored one, so a failed
    // flush neither loses nor reorders what was waiting.
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"),
              StoredList({LogRecord(20240301, 7, 0, 30), LogRecord(kToday, 7, 1, 0)}));
}

// --- a failing server sees few requests and gets everything once it is back ------------------

enum class Failure { Status500, RateLimited, Reset, EverythingBusy };
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Failure.
void PrintTo(Failure f, std::ostream* os) {
    *os << static_cast<int>(f);
}

class FailingServer : public ::testing::TestWithParam<Failure> {};

// Runs in two phases against one server and one rig. First the server fails for ten minutes of
// game time and the requests are counted per minute, then its answers are replaced and the
// arrivals are compared with the full list. Nothing is restarted between the phases, so the
// recovery has to come from the back-off's own next try.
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
    if (GetParam() == Failure::EverythingBusy) raw.answer(kApi + "ping", bad);

    // Full queues: every result its own report, every play-time record its own day.
    constexpr int kRecords = 100;
    std::vector<std::string> log, queue;
    for (int i = 0; i < kRecords; ++i) {
        // The dates are only distinct, rising integers, 20230101 to 20230200, and not all of them
        // are calendar days. Distinct values keep the records from being merged, and rising ones
        // make the order of arrival checkable.
        log.push_back(LogRecord(20230101 + i, 7, 0, i + 1));
        queue.push_back(LevelRecord(i, i % 2 == 0));
    }
    bdtest::TempDir dir;
    // The files must be in place before the rig is made, because it loads the stored queues as it
    // starts.
    StoreRegistered(dir.path(), 7, StoredList(log), StoredList(queue));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.dataDir = dir.path();
    o.interval = 60;  // the game's poll interval
    Rig rig(o);

    // Ten minutes of game time against the failing server, transfer time left aside.
    std::vector<std::size_t> perMinute;
    for (int minute = 0; minute < 10; ++minute) {
        // The server's request list only grows, so each minute's share is the difference between
        // two sizes.
        const std::size_t before = raw.requests().size();
        const double end = rig.now() + 60.0;
        while (rig.now() < end) rig.settledFrame();
        perMinute.push_back(raw.requests().size() - before);
    }
    const std::size_t most = *std::max_element(perMinute.begin(), perMinute.end());
    std::string counts;
    for (std::size_t n : perMinute) counts += std::to_string(n) + " ";
    // Without the back-off this was thousands: every record at once, at every try.
    EXPECT_LE(most, 25u) << "requests per minute: " << counts;
    // Two hundred records are waiting, so even a single request for each would break this bound.
    // Over ten minutes it allows ten a minute on average, while the limit above leaves room for a
    // busier minute.
    EXPECT_LE(raw.requests().size(), 100u) << "requests per minute: " << counts;
    EXPECT_EQ(rig.ds()._LevelFailData.size(), static_cast<std::size_t>(kRecords));
    // At least, not exactly: the running poll adds a record for the current day to the hundred
    // stored ones. The result queue gets nothing new and must match exactly.
    EXPECT_GE(rig.ds()._LogData.size(), static_cast<std::size_t>(kRecords));

    // The server recovers: everything arrives, once each, in order.
    const std::size_t failedUpTo = raw.requests().size();
    AnswerHealthy(raw);
    // Within the longest back-off and a poll interval, in game time.
    const double recovery = rig.now();
    // The 300 seconds only keep a broken recovery from looping for ever. The check after the loop
    // tells whether the queues really emptied, and the one after that holds the actual time limit.
    while (!(rig.ds()._LevelFailData.empty() && rig.ds()._LogData.empty()) && rig.now() < recovery + 300.0)
        rig.settledFrame();
    ASSERT_TRUE(rig.ds()._LevelFailData.empty() && rig.ds()._LogData.empty());
    // The worst case is an outage that ends just after a failed try: the longest back-off has to
    // pass, then up to one poll interval of 60 seconds. The last 30 seconds are slack for sending
    // the records one after another.
    EXPECT_LE(rig.now() - recovery, VQ_DataServices::kRetryCapSeconds + o.interval + 30.0);
    std::vector<std::string> labels, days;
    const auto all = raw.requests();
    // Only requests from the recovery on are collected, since the failed tries before it carry the
    // same labels and days and would look like duplicates.
    for (std::size_t i = failedUpTo; i < all.size(); ++i) {
        if (all[i].path == kApi + "gqhni") labels.push_back(Param(all[i].target, "d"));
        if (all[i].path == kApi + "jpqkv") days.push_back(Param(all[i].target, "c"));
        EXPECT_EQ(all[i].header("eduKey"), "QUIVERPLANKTON");
    }
    std::vector<std::string> expectedLabels, expectedDays;
    for (int i = 0; i < kRecords; ++i) {
        // Follows the parity used when the queue was filled: record 0 was a fail and gives
        // "LevelFail: 0", record 1 gives "LevelSuccess: 1". Comparing whole vectors catches a
        // missing, a repeated and a misplaced report alike.
        expectedLabels.push_back(std::string(i % 2 == 0 ? "LevelFail: " : "LevelSuccess: ") +
                                 std::to_string(i));
        expectedDays.push_back(std::to_string(20230101 + i));
    }
    expectedDays.push_back(std::to_string(kToday));  // the poll's own records, merged
    EXPECT_EQ(labels, expectedLabels);
    EXPECT_EQ(days, expectedDays);
    EXPECT_EQ(rig.saved("krt_ds_krt_lfD"), "[]");
    EXPECT_EQ(rig.saved("krt_ds_krt_lD"), "[]");
    EXPECT_EQ(rig.ds().LevelFlushFailures(), 0);
}

// The last argument names the instances. GoogleTest needs names that are unique and made of
// letters, digits or underscores, so a new Failure value needs its own case here.
INSTANTIATE_TEST_SUITE_P(Failures, FailingServer,
                         ::testing::Values(Failure::Status500, Failure::RateLimited, Failure::Reset,
                                           Failure::EverythingBusy),
                         [](const auto& info) {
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
                             // Reached only by a value outside the enumerators. It gives every
                             // path of the lambda a return value.
                             return std::string("Unknown");
                         });

TEST(Delivery, AHealthyServerGetsTheSameReportsInTheSameOrderOneAfterAnother) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    bdtest::TempDir dir;
    // Level 4 is queued twice on purpose: equal results are separate reports and must arrive
    // twice, not be merged.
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
    std::vector<std::string> sent;
    // The query is compared as it came over the wire, with "%20" still escaped, so this also fixes
    // the order and the escaping of the parameters.
    for (const auto& r : raw.requests())
        if (r.path == kApi + "gqhni") sent.push_back(r.target.substr(r.target.find('?') + 1));
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  "a=3&b=7&c=20240305&d=LevelFail:%204&e=1", "a=3&b=7&c=20240305&d=LevelFail:%205&e=1",
                  "a=3&b=7&c=20240305&d=LevelFail:%204&e=1", "a=3&b=7&c=20240305&d=LevelSuccess:%206&e=1"}));
    EXPECT_EQ(rig.ds().LevelFlushFailures(), 0);
}

// --- registration without any reply -----------------------------------------------------------

struct NoReplyCase {
    const char* name;
    RawHttpServer::Answer answer;
    const char* reason;  // in the warning
};
// Without this GoogleTest would print the parameter as raw bytes, as it knows no other way to show
// the struct.
void PrintTo(const NoReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationWithoutReply : public ::testing::TestWithParam<NoReplyCase> {};

// Each case is one way for a request to end without a usable reply. The poll must start all the
// same, registration must wait for the poll's next step, and that second try must succeed once the
// server answers.
TEST_P(RegistrationWithoutReply, StartsThePollAndIsTriedAgainAtItsNextStep) {
    const NoReplyCase& c = GetParam();
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    AnswerHealthy(raw);
    raw.answer(kApi + "xdqfj", c.answer);
    RigOptions o;
    o.apiUri = raw.url(kApi);
    o.interval = 5;
    // Wall time, unlike the interval above, which runs on game time. It is kept short so that the
    // case that never gets an answer ends quickly.
    o.httpTimeoutMs = 400;  // for the server that never answers
    Rig rig(o);
    ASSERT_TRUE(rig.until([&] { return rig.log().contains("Starting Poll"); }));
    const double pollStart = rig.now();
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 1u);
    bool explained = false;
    // rfind with position 0 is a prefix test. The reason may stand anywhere in the message, so the
    // wording around it can change without breaking the check.
    for (const auto& e : rig.log().entries())
        explained |= e.level == bd::LogLevel::Warning &&
                     e.message.rfind("Registration got no reply: ", 0) == 0 &&
                     e.message.find(c.reason) != std::string::npos;
    EXPECT_TRUE(explained) << "no warning naming \"" << c.reason << "\"";
    ASSERT_TRUE(rig.until([&] { return rig.hasSaved("krt_ds_krt_lD"); }));  // the poll runs
    EXPECT_FALSE(rig.ds().IsRegistered());

    // Not again before the next poll step.
    while (rig.now() < pollStart + 4.0) rig.frame();
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 1u);
    // The new answer must be set before the poll's next step. Its id 42 differs from the 7 in
    // AnswerHealthy, so the saved value shows that this very reply was used.
    raw.answer(kApi + "xdqfj", RawHttpServer::Reply(200, "OK", "{\"e\":\"42\"}"));
    ASSERT_TRUE(rig.until([&] { return rig.ds().IsRegistered(); }));
    EXPECT_GE(rig.now(), pollStart + 5.0);
    EXPECT_EQ(raw.countTo(kApi + "xdqfj"), 2u);
    EXPECT_EQ(rig.saved("krt_ds_krt_PID"), "42");
}

// The header promises 40 bytes but only 7 follow before the connection closes. The fragment breaks
// off inside the id, so taking the body as it stands could register a wrong player.
RawHttpServer::Answer CutShort() {
    RawHttpServer::Answer a;
    a.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n{\"e\":\"4";
    return a;
}

// The oversized body is 1048577 spaces and "{}", together 1048579 bytes. JSON allows leading
// spaces, so its size is the only thing wrong with it. Reset and CutShort share one reason text:
// to the client both are connections that ended too early.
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
    // The other server would answer every report with success. If the client followed the
    // redirect, the record would leave the queue and the request would be counted, so both checks
    // below would notice.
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
    // No request at all is stronger than no key in a request, and it covers both report endpoints
    // because each has failed once by now.
    EXPECT_EQ(elsewhere.requestCount(), 0u);
    EXPECT_TRUE(rig.log().contains("UNKNOWN STATUS:HTTP/1.1 307 Temporary Redirect"));
    EXPECT_EQ(rig.ds()._LevelFailData.size(), 1u);  // a redirect is not a delivery
}

// --- the log ------------------------------------------------------------------------------------

TEST(Delivery, RepliesReachTheLogAsOneShortLineWithTheirControlCharactersEscaped) {
    RawHttpServer raw;
    ASSERT_TRUE(raw.running());
    // Mixes line breaks that could fake a log entry, a terminal escape sequence and a bell with
    // 5000 more characters, so escaping and cutting are tested on one text.
    const std::string body = "first\nERROR: a forged line\r\n\x1b[2J\x07" + std::string(5000, 'x');
    raw.answer(kApi + "gqhni", RawHttpServer::Reply(200, "OK", body));
    raw.answer(kApi + "jpqkv", RawHttpServer::Reply(500, "Bad\x1b[31m", body));
    RigOptions o;
    o.apiUri = raw.url(kApi);
    // Without the data services the only requests are the two below, so no telemetry of its own
    // gets in between.
    o.withDataServices = false;
    Rig rig(o);
    // The first endpoint answers 200 and the second 500 with an escape byte in its reason, so a
    // body is logged after a success and after a failure, and a hostile status line is covered
    // too.
    for (const char* endpoint : {"gqhni", "jpqkv"}) {
        auto proxy = std::make_shared<NetworkProxy>(&rig.engine().http());
        const auto h =
            rig.engine().routines().start(proxy->GetResponseFromRequest(endpoint, QueryString{}, false));
        ASSERT_TRUE(rig.until([&] { return !rig.engine().routines().running(h); })) << endpoint;
        EXPECT_EQ(proxy->GetJsonResponse(), body) << endpoint;  // the caller still gets it whole
    }
    ASSERT_TRUE(AnyLineContains(rig.log(), "first\\nERROR: a forged line\\r\\n\\x1b[2J\\x07xxx"));
    for (const auto& e : rig.log().entries()) {
        EXPECT_LT(e.message.size(), 400u) << e.message.substr(0, 80);
        for (char ch : e.message) {
            // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20.
            // The cast keeps UTF-8 letters from being reported as control bytes.
            const auto b = static_cast<unsigned char>(ch);
            ASSERT_FALSE(b < 0x20 || b == 0x7F) << "raw control byte in: " << e.message.substr(0, 80);
        }
    }
}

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
    o.httpTimeoutMs = 300;
    Rig rig(o);
    // Sends one request and waits until its routine has ended, so the failures come strictly one
    // after another. Each call makes a new proxy, so the memory of the last reason can't live in
    // the proxy.
    auto ping = [&] {
        auto proxy = std::make_shared<NetworkProxy>(&rig.engine().http());
        const auto h =
            rig.engine().routines().start(proxy->GetResponseFromRequest("ping", QueryString{}, false));
        EXPECT_TRUE(rig.until([&] { return !rig.engine().routines().running(h); }));
    };
    // Counts over the whole log since the start, so the numbers expected below are running totals.
    // Adding the bool adds 1 for a match.
    auto warnings = [&](const std::string& reason) {
        int n = 0;
        for (const auto& e : rig.log().entries())
            n += e.level == bd::LogLevel::Warning &&
                 e.message.rfind("API request got no reply: " + reason, 0) == 0;
        return n;
    };
    for (int i = 0; i < 3; ++i) ping();
    EXPECT_EQ(warnings("connection refused"), 1);
    // The address is a static that is read again for each request, so changing it here redirects
    // the next ping without a new rig.
    VQ_DataServices::s_ApiUri = silent.url(kApi);
    for (int i = 0; i < 2; ++i) ping();
    EXPECT_EQ(warnings("timed out"), 1);
    // The port is the one that refuses connections. If the scheme were ignored the failure would
    // read "connection refused", so the expected reason shows that the URL was turned down before
    // any connection.
    VQ_DataServices::s_ApiUri = "ftp://127.0.0.1:" + std::to_string(refusing.port()) + kApi;
    ping();
    EXPECT_EQ(warnings("URL not usable"), 1);
    // A reply in between: the same failure afterwards is news again.
    VQ_DataServices::s_ApiUri = refusing.url(kApi);
    ping();
    VQ_DataServices::s_ApiUri = ApiOf(server);
    ping();
    VQ_DataServices::s_ApiUri = refusing.url(kApi);
    ping();
    // The first three pings gave one warning. The ping after the unusable URL gave the second
    // because the reason had changed, and the last gave the third because a successful reply lay
    // in between.
    EXPECT_EQ(warnings("connection refused"), 3);
    // Unlike the warnings this line comes with every failure: 3 refused, 2 timed out, 1 unusable
    // URL and 2 more refused make 8. The one successful ping adds none.
    EXPECT_EQ(rig.log().count("STATUS NOT FOUND"), 8);
    for (const auto& e : rig.log().entries())
        EXPECT_EQ(e.message.find("ZEBRAKEYSECRET"), std::string::npos) << e.message;
}

// --- stored records ------------------------------------------------------------------------------

TEST(Delivery, StoredRecordsThatDoNotReadBackAreDroppedWithOneWarningPerKey) {
    // Refuses every connection, so a record missing below was dropped while loading and not
    // delivered.
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    bdtest::TempDir dir;
    // Valid records stand first and last in both lists, so a bad one must be skipped without
    // ending the reading. The five bad log records have a date that is text, missing, null or too
    // large for an int, or a fractional duration. Among the four bad results, 3.0 is refused as a
    // level although its value is whole, and text or a number is refused as a flag.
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
    // Checked before the first frame, while the poll has not yet added a record of its own. Only
    // the two that read back can be there.
    ASSERT_EQ(rig.ds()._LogData.size(), 2u);
    EXPECT_EQ(rig.ds()._LogData[0].date, 20240301);
    EXPECT_EQ(rig.ds()._LogData[1].date, 20240302);
    ASSERT_EQ(rig.ds()._LevelFailData.size(), 2u);
    EXPECT_EQ(rig.ds()._LevelFailData[0].levelID, 1);
    EXPECT_EQ(rig.ds()._LevelFailData[1].levelID, 4);
    int logWarnings = 0, queueWarnings = 0;
    for (const auto& e : rig.log().entries()) {
        if (e.level != bd::LogLevel::Warning) continue;
        // The counts are of dropped records: 5 of the 7 in the log and 4 of the 6 in the queue.
        // Finding each message exactly once shows that they are summed up per key.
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
