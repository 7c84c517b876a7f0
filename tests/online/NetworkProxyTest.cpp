// NetworkProxy against a real loopback server: the request that goes out, the status table, the
// rate-limit schedule in game time, and the reply envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OnlineRig.h"
#include "online/NetworkProxy.h"
#include "online/QueryString.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace onlinetest;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;

namespace {

constexpr const char* kApi = "/standalone/api/";

// Pairs the running routine with the proxy it fills. The shared pointer lets a test read the
// result after the routine has ended, and the handle tells when that is.
struct Call {
    std::shared_ptr<NetworkProxy> proxy;
    bd::RoutineHandle handle;
};

// Starts the request on the rig's engine and returns without running a frame. The caller must
// advance the rig for a reply to be read.
Call StartGet(Rig& rig, const std::string& endpoint, const QueryString& params, bool doReload = false) {
    Call c;
    c.proxy = std::make_shared<NetworkProxy>(&rig.engine().http());
    c.handle = rig.engine().routines().start(c.proxy->GetResponseFromRequest(endpoint, params, doReload));
    return c;
}

// The usual query of these tests. Parameters keep the order of the add calls, so it reads a=3&b=17
// in the targets below.
QueryString AB() {
    QueryString q;
    q.add("a", "3").add("b", "17");
    return q;
}

// Data services are switched off so that no start-up traffic mixes with the requests counted here.
// The rig is a pointer because tests script their replies and adjust the options before building
// it; being declared after the server, it is destroyed first.
class NetworkProxyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.running()); }
    RigOptions options() {
        RigOptions o;
        o.apiUri = server.url(kApi);
        o.withDataServices = false;
        return o;
    }
    // Dereferences the rig, so it may be called only once the test has created one.
    bool running(const Call& c) { return rig->engine().routines().running(c.handle); }

    TestHttpServer server;
    std::unique_ptr<Rig> rig;
};

TEST_F(NetworkProxyTest, AQueryGoesToTheEndpointWithTheKeyHeader) {
    server.reply("/standalone/api/xdqfj", {200, "{}"});
    server.reply("/standalone/api/ping", {200, "OK"});
    rig = std::make_unique<Rig>(options());
    Call q = StartGet(*rig, "xdqfj", AB());
    Call ping = StartGet(*rig, "ping", QueryString{});
    ASSERT_TRUE(rig->until([&] { return !running(q) && !running(ping); }));

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    std::vector<std::string> targets{reqs[0].target, reqs[1].target};
    // Both requests are under way together and may arrive in either order, hence the sort. An
    // empty query still leaves its question mark on the target, as in "ping?".
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/standalone/api/ping?", "/standalone/api/xdqfj?a=3&b=17"}));
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("eduKey"), "QUIVERPLANKTON");
    }
    EXPECT_EQ(ping.proxy->GetJsonResponse(), "OK");
    EXPECT_EQ(q.proxy->GetJsonResponse(), "{}");
}

TEST_F(NetworkProxyTest, GetJsonResponseIsAbsentUntilTheRequestIsDone) {
    ScriptedReply slow{200, "late"};
    slow.delay = std::chrono::milliseconds(300);
    server.reply("/standalone/api/ping", slow);
    rig = std::make_unique<Rig>(options());
    Call c = StartGet(*rig, "ping", QueryString{});
    // Three frames pass while the server still holds the reply back for its 300 ms, so the absent
    // result seen here is that of a pending request.
    rig->frames(3);
    EXPECT_FALSE(c.proxy->isDone);
    EXPECT_FALSE(c.proxy->GetJsonResponse().has_value());
    ASSERT_TRUE(rig->until([&] { return !running(c); }));
    EXPECT_EQ(c.proxy->GetJsonResponse(), "late");
}

// --- status table ---------------------------------------------------------------------------

struct StatusCase {
    int status;
    const char* body;
    bool published;       // a result is published (and is the body)
    const char* logLine;  // the line the status writes ("" for none); UNKNOWN STATUS is checked apart
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status << " \"" << c.body << '"';
}

// Takes the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class StatusTable : public NetworkProxyTest, public ::testing::WithParamInterface<StatusCase> {};

// Runs one request to its end for a status and checks three separate outcomes: whether the body is
// published, how often the request was sent and what was logged.
TEST_P(StatusTable, TheStatusDecidesWhatIsPublished) {
    const StatusCase& c = GetParam();
    server.reply("/standalone/api/gqhni", {c.status, c.body});
    rig = std::make_unique<Rig>(options());
    Call call = StartGet(*rig, "gqhni", AB());
    ASSERT_TRUE(rig->until([&] { return !running(call); }));

    EXPECT_TRUE(call.proxy->isDone);
    EXPECT_EQ(server.requestCount(), 1u);  // no retry for any of these
    if (c.published) {
        EXPECT_EQ(call.proxy->GetJsonResponse(), c.body);
        EXPECT_TRUE(rig->log().contains(bd::LogLevel::Info, c.body));  // the published body is logged
    } else {
        // The request counts as done although it has no result, so a caller that waits for a
        // result alone would wait forever. FinishedWithoutResult tells this state from a pending
        // one.
        EXPECT_FALSE(call.proxy->GetJsonResponse().has_value());
        EXPECT_TRUE(call.proxy->FinishedWithoutResult());
    }
    const std::string status = call.proxy->LastStatusLine();
    // rfind with position 0 tests for a prefix. The space after the code keeps a longer number
    // from matching, and the reason phrase is left open.
    EXPECT_EQ(status.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << status;
    // An empty logLine asks for silence, so the lines of the other outcomes must be missing. The
    // unknown case is built from the actual status line, since its reason phrase is not part of
    // the table.
    if (std::string(c.logLine).empty()) {
        EXPECT_FALSE(AnyLineContains(rig->log(), "UNKNOWN STATUS"));
        EXPECT_FALSE(AnyLineContains(rig->log(), "Logging out"));
    } else if (std::string(c.logLine) == "UNKNOWN STATUS:") {
        EXPECT_TRUE(rig->log().contains("UNKNOWN STATUS:" + status));
    } else {
        EXPECT_TRUE(rig->log().contains(c.logLine));
    }
}

// Of these statuses only 403 withholds its body. 500, 404 and even 201 publish theirs but are
// logged as unknown. The last case shows that an empty body with a 200 is a present, empty result.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusTable,
                         ::testing::Values(StatusCase{200, "{\"e\":\"42\"}", true, ""},
                                           StatusCase{403, "go away", false, "Logging out due to 403"},
                                           StatusCase{500, "server broke", true, "UNKNOWN STATUS:"},
                                           StatusCase{404, "no such thing", true, "UNKNOWN STATUS:"},
                                           StatusCase{201, "created", true, "UNKNOWN STATUS:"},
                                           StatusCase{200, "", true, ""}),
                         [](const auto& info) {
                             // Test names must be unique within a suite, and 200 occurs twice, so
                             // the index is added: Status200_0 and Status200_5.
                             return "Status" + std::to_string(info.param.status) + "_" +
                                    std::to_string(info.index);
                         });

TEST_F(NetworkProxyTest, NoServerPublishesTheEmptyBody) {
    bd::test::LoopbackPort closed(bd::test::LoopbackPort::Mode::Refusing);
    ASSERT_TRUE(closed.valid());
    RigOptions o = options();
    o.apiUri = closed.url(kApi);
    rig = std::make_unique<Rig>(o);
    Call call = StartGet(*rig, "ping", QueryString{});
    ASSERT_TRUE(rig->until([&] { return !running(call); }));
    EXPECT_TRUE(call.proxy->isDone);
    EXPECT_EQ(call.proxy->GetJsonResponse(), "");  // present and empty, not absent
    EXPECT_TRUE(rig->log().contains("STATUS NOT FOUND"));
}

TEST_F(NetworkProxyTest, AnEmptyKeySendsNothing) {
    server.reply("/standalone/api/ping", {200, "OK"});
    RigOptions o = options();
    o.key = "";
    rig = std::make_unique<Rig>(o);
    Call call = StartGet(*rig, "ping", QueryString{});
    // Checked before any frame has run, which shows that starting a routine already executes it up
    // to its first wait or its end.
    EXPECT_FALSE(running(call));  // the routine ended at once
    rig->frames(30);
    EXPECT_EQ(server.requestCount(), 0u);
    // Unlike the 403 case, this call never becomes done. Code that starts a request with an empty
    // key cannot rely on isDone to learn that it is over.
    EXPECT_FALSE(call.proxy->isDone);
    EXPECT_FALSE(call.proxy->GetJsonResponse().has_value());
    EXPECT_TRUE(rig->log().contains("EDUKEY IS NULL!"));
}

TEST_F(NetworkProxyTest, RepliesAreNotParsedAndUnreadableBodiesAreNotPublished) {
    server.reply("/standalone/api/a", {200, "{not json at all"});
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the body
    // cannot be decoded. The other reply is valid text and merely bad JSON, which is published
    // untouched.
    server.reply("/standalone/api/b", {200, std::string("bad \xC3\x28 utf8")});
    rig = std::make_unique<Rig>(options());
    Call garbage = StartGet(*rig, "a", QueryString{});
    Call unreadable = StartGet(*rig, "b", QueryString{});
    ASSERT_TRUE(rig->until([&] { return !running(garbage) && !running(unreadable); }));
    EXPECT_EQ(garbage.proxy->GetJsonResponse(), "{not json at all");
    EXPECT_TRUE(unreadable.proxy->isDone);
    EXPECT_FALSE(unreadable.proxy->GetJsonResponse().has_value());
    bool decodeLine = false;
    // Only the start of the message is compared, because the reason that follows it is not fixed
    // by this test.
    for (const auto& e : rig->log().entries())
        decodeLine |= e.message.rfind("COULDNT DECODE RESPONSE! Reason: ", 0) == 0;
    EXPECT_TRUE(decodeLine);
}

// --- rate limiting --------------------------------------------------------------------------

struct StormResult {
    std::vector<double> sends;  // game time of each send, from the first
    double finished = -1;       // game time at which the request was done, from the first send
};

// Runs settled frames (transfer time left aside) until the call ends, noting the game time of
// every send and of the end.
StormResult RunStorm(Rig& rig, const Call& call) {
    StormResult r;
    // Times count from here, so the caller settles the rig first. The opening send has then
    // already happened and is noted as 0 in the first pass of the loop.
    const double start = rig.now();
    int seen = 0;
    // The bound is 2400 frames, or 40 seconds of game time at 60 frames a second: enough for the
    // 31-second schedule, yet finite if the routine never ends.
    for (int i = 0; i < 60 * 40 && rig.engine().routines().running(call.handle); ++i) {
        // Looks at the counter before running the next frame, so a send is stamped with the time
        // reached by the frame that made it. A rise of several sends within one frame would be
        // noted once.
        if (call.proxy->SendCount() != seen) {
            seen = call.proxy->SendCount();
            r.sends.push_back(rig.now() - start);
        }
        rig.settledFrame();
    }
    // A routine can send and end within the same frame; the loop then stops before looking at the
    // counter again, so the last change is picked up here.
    if (call.proxy->SendCount() != seen) r.sends.push_back(rig.now() - start);
    r.finished = rig.now() - start;
    return r;
}

class RateLimit : public NetworkProxyTest, public ::testing::WithParamInterface<bool> {};

// The waits double: 1, 2, 4, 8 and 16 seconds. Their running sums give the retries at 1, 3, 7 and
// 15, and the last wait ends at 31 with no sixth send.
TEST_P(RateLimit, FiveSendsAtZeroOneThreeSevenFifteenThenGiveUpAtThirtyOne) {
    const bool doReload = GetParam();
    server.reply("/standalone/api/xdqfj", {420, "slow down"});
    rig = std::make_unique<Rig>(options());
    int reloads = 0;
    // The hook is static and this lambda holds a reference to a local counter, so it must be
    // cleared before the test returns. That is done right after the run, ahead of the assertions
    // that could leave early.
    NetworkProxy::s_ReloadGame = [&] { ++reloads; };
    Call call = StartGet(*rig, "xdqfj", AB(), doReload);
    rig->settle();
    const StormResult r = RunStorm(*rig, call);
    NetworkProxy::s_ReloadGame = nullptr;

    const std::vector<double> nominal{0, 1, 3, 7, 15};
    ASSERT_EQ(r.sends.size(), nominal.size());
    for (std::size_t i = 0; i < nominal.size(); ++i) {
        // A wait resumes in the first frame past it, one frame after the reply was read.
        EXPECT_GE(r.sends[i], nominal[i]) << "send " << i;
        EXPECT_LT(r.sends[i], nominal[i] + 0.2) << "send " << i;
    }
    // Giving up comes only after the fifth wait, not when the fifth 420 is read. The slack covers
    // the few frames the five waits may add.
    EXPECT_GE(r.finished, 31.0);
    EXPECT_LT(r.finished, 31.25);
    EXPECT_TRUE(call.proxy->isDone);
    EXPECT_FALSE(call.proxy->GetJsonResponse().has_value());

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].target, "/standalone/api/xdqfj?a=3&b=17");
    // A retry puts "ed=" in front of the unchanged query, so a=3 becomes part of the value of ed.
    // The mark is added once: the fourth retry looks the same as the first.
    for (std::size_t i = 1; i < reqs.size(); ++i)
        EXPECT_EQ(reqs[i].target, "/standalone/api/xdqfj?ed=a=3&b=17");
    for (const auto& q : reqs) EXPECT_EQ(q.header("eduKey"), "QUIVERPLANKTON");
    // Five sends are one original and four retries. Giving up writes no further retry line.
    EXPECT_EQ(rig->log().count("Retrying Request!"), 4);
    EXPECT_EQ(rig->log().contains("Request count exceeded! Reloading App..."), doReload);
    // The number of sends is the same with and without doReload; the flag decides only whether the
    // hook is called, and then once.
    EXPECT_EQ(reloads, doReload ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Reload, RateLimit, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithReload" : "WithoutReload"; });

TEST_F(NetworkProxyTest, ARetryOfAnEmptyQueryEndsInEd) {
    server.reply("/standalone/api/ping", {420, ""});
    rig = std::make_unique<Rig>(options());
    Call call = StartGet(*rig, "ping", QueryString{});
    rig->settle();
    // At 60 frames a second this allows over three seconds, while the first retry is due after
    // one. Stopping at the second request avoids running the whole schedule.
    for (int i = 0; i < 200 && server.requestCount() < 2; ++i) rig->settledFrame();
    const auto reqs = server.requests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/standalone/api/ping?");
    EXPECT_EQ(reqs[1].target, "/standalone/api/ping?ed=");
}

TEST_F(NetworkProxyTest, ARateLimitThenSuccessPublishesTheSecondReply) {
    server.reply("/standalone/api/xdqfj", {420, "wait"});
    rig = std::make_unique<Rig>(options());
    Call call = StartGet(*rig, "xdqfj", AB());
    rig->settle();
    rig->settledFrame();  // the 420 is read; the retry waits a second of game time
    ASSERT_EQ(server.requestCount(), 1u);
    // Changed while the retry is still waiting, so the first send has met the 420 and the second
    // meets the 200. The count above confirms that no retry went out early.
    server.reply("/standalone/api/xdqfj", {200, "{\"e\":\"5\"}"});
    const StormResult r = RunStorm(*rig, call);
    ASSERT_EQ(r.sends.size(), 2u);  // the first send, then the retry a second of game time on
    // One frame was already run before RunStorm took its start time, so the retry may appear up to
    // a sixtieth of a second before a full second.
    EXPECT_GE(r.sends[1], 1.0 - 1.0 / 60.0);
    EXPECT_LT(r.sends[1], 1.2);
    EXPECT_EQ(call.proxy->GetJsonResponse(), "{\"e\":\"5\"}");
    EXPECT_EQ(call.proxy->SendCount(), 2);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].target, "/standalone/api/xdqfj?ed=a=3&b=17");
    EXPECT_EQ(reqs[1].header("eduKey"), "QUIVERPLANKTON");
    EXPECT_EQ(rig->log().count("Retrying Request!"), 1);
}

// A proxy reset after a finished exchange sends as a fresh one would: the query without the
// retry's mark, and only its own reply, status and sends to report.
TEST_F(NetworkProxyTest, AResetProxySendsAsAFreshOne) {
    server.reply("/standalone/api/xdqfj", {420, "wait"});
    rig = std::make_unique<Rig>(options());
    Call call = StartGet(*rig, "xdqfj", AB());
    rig->settle();
    rig->settledFrame();
    server.reply("/standalone/api/xdqfj", {200, "{\"e\":\"5\"}"});
    RunStorm(*rig, call);
    ASSERT_EQ(call.proxy->SendCount(), 2);

    // Called only after the routine has ended. It has to clear the result, the send count, the
    // status and the retry's form of the query; a leftover of the last would show as "ed=" in the
    // next target.
    call.proxy->Reset();
    EXPECT_FALSE(call.proxy->GetJsonResponse().has_value());
    EXPECT_EQ(call.proxy->SendCount(), 0);
    EXPECT_EQ(call.proxy->LastStatusCode(), 0);
    server.reply("/standalone/api/xdqfj", {200, "{\"e\":\"6\"}"});
    // The handle is replaced along with the new routine; with the old one, running() would report
    // the finished exchange and the wait would end at once.
    call.handle = rig->engine().routines().start(call.proxy->GetResponseFromRequest("xdqfj", AB(), false));
    ASSERT_TRUE(rig->until([&] { return !running(call); }));
    EXPECT_EQ(call.proxy->GetJsonResponse(), "{\"e\":\"6\"}");
    EXPECT_EQ(call.proxy->SendCount(), 1);
    EXPECT_EQ(call.proxy->LastStatusCode(), 200);
    const auto reqs = server.requests();
    // The server's list spans both exchanges: the 420, its retry and the request after the reset.
    // Index 2 is therefore the one that must look like a first send.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].target, "/standalone/api/xdqfj?a=3&b=17");
}

TEST_F(NetworkProxyTest, APostGoesWithoutQueryAndIsRetriedWithTheSameForm) {
    server.reply("/standalone/api/xdqfj", {420, ""});
    rig = std::make_unique<Rig>(options());
    // Put together by hand because StartGet only issues queries. The space in "x y" makes the
    // form's encoding part of the check.
    Call c;
    c.proxy = std::make_shared<NetworkProxy>(&rig->engine().http());
    c.handle = rig->engine().routines().start(
        c.proxy->RequestWithPost("xdqfj", bd::HttpForm{{"a", "3"}, {"b", "x y"}}, false));
    rig->settle();
    rig->settledFrame();
    server.reply("/standalone/api/xdqfj", {200, "done"});
    RunStorm(*rig, c);
    EXPECT_EQ(c.proxy->GetJsonResponse(), "done");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Both the first send and the retry are held to the same expectations: the target has neither
    // a question mark nor the "ed=" mark a retried query gets, and the form arrives whole the
    // second time too.
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/standalone/api/xdqfj");
        EXPECT_EQ(r.param("b"), "x y");
        EXPECT_EQ(r.header("eduKey"), "QUIVERPLANKTON");
    }
}

}  // namespace
