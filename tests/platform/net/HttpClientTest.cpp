/*
 * Drives HttpClient against servers and ports on the loopback address and checks both what arrives
 * there and what comes back in the request object. get() and postForm() return a shared
 * HttpRequest at once; an accepted one then advances through poll(), which pumpUntilDone() keeps
 * going until the request is done. Letting go of a request withdraws it. A request ends either
 * with a response, whatever its status, or with none, an error text and an HttpFailure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HttpPump.h"
#include "platform/core/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UriEscape.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace bd;
using namespace std::chrono_literals;
using bd::test::LoopbackPort;
using bd::test::ScriptedReply;
using bd::test::TestHttpServer;
using Clock = std::chrono::steady_clock;

namespace {

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.running()); }

    // Starts a GET and drives it to the end.
    std::shared_ptr<HttpRequest> fetch(const std::string& url, const HttpHeaders& headers = {}) {
        auto req = client.get(url, headers);
        // An EXPECT, because ASSERT needs a function returning void; the caller gets the request
        // even if it did not finish in time.
        EXPECT_TRUE(pumpUntilDone(client, *req)) << url;
        return req;
    }

    // What a failure looks like from outside: done, with a zero status and empty texts, and only
    // error() filled. An empty body alone is no sign of failure, so callers have to ask
    // hasResponse().
    static void expectNoResponse(const HttpRequest& req) {
        EXPECT_TRUE(req.done());
        EXPECT_FALSE(req.hasResponse());
        EXPECT_EQ(req.statusLine(), "");
        EXPECT_EQ(req.statusCode(), 0);
        EXPECT_EQ(req.body(), "");
        EXPECT_NE(req.error(), "");
    }

    // Declared before the client, which closes its connections to it first.
    TestHttpServer server;
    HttpClient client{loopbackSettings()};
};

}  // namespace

// --- responses -------------------------------------------------------------------------------

TEST_F(HttpClientTest, GetDeliversStatusLineAndBodyAndSendsHeadersAndTheExactQuery) {
    // Replies are registered by path alone; the query takes no part in the match.
    server.reply("/standalone/api/hveax", {200, "{\"ex\":\"x\",\"d\":2}", "application/json"});
    // escapeUri() leaves ?, & and = standing and escapes the spaces and the two UTF-8 bytes of the
    // accented letter, as %20 and %C3%A9.
    const std::string url = escapeUri(server.url("/standalone/api/hveax?a=3&b=1&c=1.0 beta caf\xC3\xA9"));
    auto req = client.get(url, {{"eduKey", "QUIVERPLANKTON"}});
    EXPECT_FALSE(req->done());
    EXPECT_EQ(req->url(), url);
    ASSERT_TRUE(pumpUntilDone(client, *req));

    EXPECT_TRUE(req->hasResponse());
    EXPECT_EQ(req->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(req->statusCode(), 200);
    EXPECT_EQ(req->body(), "{\"ex\":\"x\",\"d\":2}");
    EXPECT_EQ(req->error(), "");
    // An ended request leaves the count even while the test still holds it.
    EXPECT_EQ(client.activeCount(), 0u);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/standalone/api/hveax?a=3&b=1&c=1.0%20beta%20caf%C3%A9");
    EXPECT_EQ(seen[0].param("c"), "1.0 beta caf\xC3\xA9");
    EXPECT_EQ(seen[0].header("eduKey"), "QUIVERPLANKTON");
    // rfind(text, 0) == 0 asks for a prefix, so whatever follows the slash may change.
    EXPECT_EQ(seen[0].header("User-Agent").rfind("beltdrop/", 0), 0u) << seen[0].header("User-Agent");
}

// Escaping a finished URL cannot protect a value, since & and = must stay for the URL to work: the
// first target arrives with three parameters and d cut to x. Escaped alone, & becomes %26 and =
// becomes %3D, so two parameters arrive.
TEST_F(HttpClientTest, QueryValuesSplitWhenRawAndStayWholeWhenEscapedAlone) {
    server.reply("/q", {200, "ok"});
    // The whole URL escaped at once: an "&" in a value splits it into two parameters.
    fetch(escapeUri(server.url("/q?a=3&d=x&b=forged 1")));
    // Each value escaped on its own and the pieces joined: the value arrives whole.
    fetch(server.url("/q?a=3&d=" + escapeQueryValue("x&b=forged 1")));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/q?a=3&d=x&b=forged%201");
    EXPECT_EQ(seen[0].param("d"), "x");
    EXPECT_EQ(seen[0].param("b"), "forged 1");
    EXPECT_EQ(seen[1].target, "/q?a=3&d=x%26b%3Dforged%201");
    EXPECT_EQ(seen[1].paramCount(), 2u);
    EXPECT_EQ(seen[1].param("d"), "x&b=forged 1");
}

// A status such as 403 or 500 is an answer, not a failure: error() stays empty and the body is
// kept for the caller.
TEST_F(HttpClientTest, EveryStatusIsAResponseWithItsStatusLineAndBody) {
    const struct {
        int status;
        std::string body;
        std::string statusLine;
    } cases[] = {
        {403, "", "HTTP/1.1 403 Forbidden"},
        {500, "database on fire", "HTTP/1.1 500 Internal Server Error"},
        {404, "no such endpoint", "HTTP/1.1 404 Not Found"},
        // The test server has no phrase of its own for 420; the line is whatever came on the wire.
        {420, "slow down", "HTTP/1.1 420 Internal Server Error"},
        {201, "made", "HTTP/1.1 201 Created"},
    };
    for (const auto& c : cases) {
        // A path for each status, so no case can pick up the reply of another.
        const std::string path = "/status" + std::to_string(c.status);
        server.reply(path, {c.status, c.body});
        auto req = fetch(server.url(path));
        EXPECT_TRUE(req->hasResponse()) << c.status << ": " << req->error();
        EXPECT_EQ(req->statusLine(), c.statusLine);
        EXPECT_EQ(req->statusCode(), c.status);
        EXPECT_EQ(req->body(), c.body);
        EXPECT_EQ(req->error(), "");
    }
}

// The counterpart of expectNoResponse(): the body is empty in both, and hasResponse() and the
// status line tell them apart. The bare ? at the end of the URL is sent as it stands.
TEST_F(HttpClientTest, AnEmptyBodyIsAResponseWithAnEmptyBody) {
    server.reply("/standalone/api/jpqkv", {200, ""});
    auto req = fetch(server.url("/standalone/api/jpqkv?"));
    EXPECT_TRUE(req->hasResponse());
    EXPECT_EQ(req->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(req->body(), "");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/standalone/api/jpqkv?");
}

TEST_F(HttpClientTest, FormPostArrivesWithItsFieldsAndHeaders) {
    server.reply("/standalone/api/form", {200, "stored"});
    // The values cover what form encoding changes: a space becomes +, a real + becomes %2B, and &,
    // = and % are escaped so that they do not split or spoil the fields. An empty value still
    // sends its name.
    const HttpForm fields = {
        {"a", "3"}, {"d", "LevelSuccess: 12"}, {"x", "p&q=r+s%"}, {"e", "caf\xC3\xA9"}, {"empty", ""}};
    auto req = client.postForm(server.url("/standalone/api/form"), fields, {{"eduKey", "QUIVERPLANKTON"}});
    ASSERT_TRUE(pumpUntilDone(client, *req));
    EXPECT_EQ(req->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(req->body(), "stored");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/standalone/api/form");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].header("eduKey"), "QUIVERPLANKTON");
    // An Expect header would make the client wait for a go-ahead before sending the body, which
    // can cost a round trip.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
    EXPECT_EQ(seen[0].body, "a=3&d=LevelSuccess%3A+12&x=p%26q%3Dr%2Bs%25&e=caf%C3%A9&empty=");
    for (const auto& [name, value] : fields) EXPECT_EQ(seen[0].param(name), value) << name;
}

TEST_F(HttpClientTest, SameOriginRedirectsAreFollowedWithTheHeadersAndTheFinalResponseCounts) {
    // Location comes once as a bare path and once as a full URL on the same server; both stay
    // within the origin.
    server.reply("/old", {302, "moved", "text/plain", {{"Location", "/new"}}});
    server.reply("/new", {301, "", "text/plain", {{"Location", server.url("/newest?x=1")}}});
    server.reply("/newest", {200, "moved here"});
    auto req = fetch(server.url("/old"), {{"eduKey", "QUIVERPLANKTON"}});
    EXPECT_TRUE(req->hasResponse());
    EXPECT_EQ(req->statusLine(), "HTTP/1.1 200 OK");
    EXPECT_EQ(req->body(), "moved here");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].target, "/newest?x=1");
    for (const auto& r : seen) EXPECT_EQ(r.header("eduKey"), "QUIVERPLANKTON") << r.target;
}

// Custom headers may carry a key, so they must not follow a redirect to another origin. The client
// does not fetch the target without them either: it hands back the redirect itself, with its
// status and body.
TEST_F(HttpClientTest, ARedirectToAnotherOriginIsTheResponseAndTheHeadersStayHome) {
    TestHttpServer other;  // another port on the same address is another origin
    ASSERT_TRUE(other.running());
    other.reply("/steal", {200, "thanks for the key"});
    for (int status : {301, 302, 303, 307, 308}) {
        server.reply("/away", {status, "gone", "text/plain", {{"Location", other.url("/steal")}}});
        auto req = fetch(server.url("/away"), {{"eduKey", "QUIVERPLANKTON"}});
        EXPECT_TRUE(req->hasResponse()) << status;
        EXPECT_EQ(req->statusCode(), status);
        EXPECT_EQ(req->body(), "gone");
    }
    // A POST is not redirected even on the same origin.
    server.reply("/form", {307, "again", "text/plain", {{"Location", "/form2"}}});
    auto post = client.postForm(server.url("/form"), {{"a", "1"}}, {{"eduKey", "QUIVERPLANKTON"}});
    ASSERT_TRUE(pumpUntilDone(client, *post));
    EXPECT_EQ(post->statusCode(), 307);
    // The direct proof: the other server was not contacted at all. The home server saw five GETs
    // and one POST, six in all.
    EXPECT_EQ(other.requestCount(), 0u);
    EXPECT_EQ(server.requestCount(), 6u);
}

TEST_F(HttpClientTest, EndlessRedirectsGiveNoResponseAfterAFewHops) {
    server.reply("/loop", {302, "", "text/plain", {{"Location", "/loop"}}});
    auto req = fetch(server.url("/loop"));
    expectNoResponse(*req);
    EXPECT_EQ(req->failure(), HttpFailure::TooManyRedirects);
    // The first request plus one for each allowed hop.
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(client.settings().maxRedirects + 1));
}

TEST_F(HttpClientTest, AtMostTheCapRunsAtOnceAndTheRestStartInOrder) {
    ScriptedReply slow{200, "slow"};
    slow.delay = 150ms;
    server.reply("/slow", slow);
    HttpSettings settings = loopbackSettings();
    settings.maxConcurrent = 2;
    HttpClient capped(settings);
    std::vector<std::shared_ptr<HttpRequest>> reqs;
    for (int i = 0; i < 7; ++i) reqs.push_back(capped.get(server.url("/slow?n=" + std::to_string(i))));
    // activeCount() takes in waiting and running requests, runningCount() only those that have a
    // place.
    EXPECT_EQ(capped.activeCount(), 7u);
    EXPECT_EQ(capped.runningCount(), 2u);
    std::size_t most = 0;
    // Seven replies of 150 ms, two at a time, need four rounds, about 0.6 s; the limit only stops
    // a stuck run.
    const auto end = Clock::now() + 10s;
    while (capped.activeCount() > 0 && Clock::now() < end) {
        capped.poll();
        most = std::max(most, capped.runningCount());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(most, 2u);
    for (const auto& r : reqs) EXPECT_EQ(r->body(), "slow") << r->url() << ": " << r->error();
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 7u);
    // Two go at a time, in the order they were made: each arrives within one place of its turn.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const int n = std::stoi(seen[i].target.substr(seen[i].target.find('=') + 1));
        // Two requests travel side by side and may overtake each other, so a difference of one is
        // allowed.
        EXPECT_LE(std::abs(n - static_cast<int>(i)), 1) << seen[i].target << " arrived " << i;
    }
    // A waiting request that is released leaves the line without ever being sent.
    auto a = capped.get(server.url("/slow?keep"));
    auto b = capped.get(server.url("/slow?keep2"));
    auto dropped = capped.get(server.url("/slow?dropped"));
    EXPECT_EQ(capped.activeCount(), 3u);
    // This drops the last reference. With a and b holding both places, the request is still
    // waiting and disappears without a poll().
    dropped.reset();
    EXPECT_EQ(capped.activeCount(), 2u);
    ASSERT_TRUE(pumpUntilDone(capped, *a));
    ASSERT_TRUE(pumpUntilDone(capped, *b));
    // Seven from the first batch and the two kept ones.
    EXPECT_EQ(server.requestCount(), 9u);
}

// --- failures --------------------------------------------------------------------------------

TEST_F(HttpClientTest, RefusedConnectionEndsQuicklyWithNoResponse) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    ASSERT_TRUE(closed.valid());
    const auto start = Clock::now();
    auto req = client.get(closed.url("/standalone/api/ping?"), {{"eduKey", "QUIVERPLANKTON"}});
    ASSERT_TRUE(pumpUntilDone(client, *req, 3s));  // far below the 10 s connect time-out
    EXPECT_LT(Clock::now() - start, 3s);
    expectNoResponse(*req);
    EXPECT_EQ(req->failure(), HttpFailure::Refused);
}

// A request made after others have ended (the client hands their room on) reports only its own
// URL, status, body and failure text, whatever the ones before it held.
TEST_F(HttpClientTest, RequestsAfterEndedOnesReportOnlyTheirOwnResult) {
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    ASSERT_TRUE(closed.valid());
    // The first reply is longer than the second in path and body, so anything left over from it
    // would show up in the second.
    server.reply("/a/rather/long/path/for/the/first/reply", {200, "the first, longer body"});
    server.reply("/b", {404, "b"});
    const std::string longUrl = server.url("/a/rather/long/path/for/the/first/reply");
    // Repeated, so that room given up in one round can be taken again in the next.
    for (int round = 0; round < 3; ++round) {
        {
            // The inner blocks release their request before the next one starts, so that its room
            // can be handed on.
            auto refused = client.get(closed.url("/refused/with/a/long/path?x=1"));
            ASSERT_TRUE(pumpUntilDone(client, *refused, 3s));
            expectNoResponse(*refused);
            EXPECT_FALSE(refused->error().empty());
        }
        {
            auto first = fetch(longUrl);
            EXPECT_EQ(first->url(), longUrl);
            EXPECT_EQ(first->statusCode(), 200);
            EXPECT_EQ(first->body(), "the first, longer body");
            EXPECT_EQ(first->error(), "");
        }
        auto second = fetch(server.url("/b"));
        EXPECT_EQ(second->url(), server.url("/b"));
        EXPECT_EQ(second->statusCode(), 404);
        EXPECT_EQ(second->body(), "b");
        EXPECT_EQ(second->error(), "");
        EXPECT_EQ(second->failure(), HttpFailure::None);
    }
}

TEST_F(HttpClientTest, ASilentServerNeverStallsTheFramesAndTimesOut) {
    LoopbackPort silent(LoopbackPort::Mode::Silent);
    ASSERT_TRUE(silent.valid());
    HttpSettings settings = loopbackSettings();
    // Short, so the test has to wait only about a second for the time-out.
    settings.transferTimeout = 1s;
    HttpClient shortClient(settings);

    const auto start = Clock::now();
    auto req = shortClient.get(silent.url("/standalone/api/ping?"));
    int polls = 0;
    Clock::duration longestPoll{};
    while (!req->done() && Clock::now() - start < 5s) {
        const auto before = Clock::now();
        shortClient.poll();
        longestPoll = std::max(longestPoll, Clock::now() - before);
        // Only the first 300 ms are judged here, far from the 1 s time-out, so the request must
        // still be open at each of these polls.
        if (Clock::now() - start < 300ms) {
            ++polls;
            EXPECT_FALSE(req->done());
        }
        std::this_thread::sleep_for(1ms);
    }
    // The frames kept coming while the request waited: every poll returned at once.
    EXPECT_GT(polls, 50);
    // A poll that blocked until the time-out would take about a second, ten times this bound.
    EXPECT_LT(longestPoll, 100ms);
    ASSERT_TRUE(req->done());
    // Slightly under the full second, to leave room for coarse timing.
    EXPECT_GE(Clock::now() - start, 900ms);
    expectNoResponse(*req);
    EXPECT_EQ(req->failure(), HttpFailure::TimedOut);
}

TEST_F(HttpClientTest, RepliesOverTheCapGiveNoResponseWhetherOrNotTheSizeIsAnnounced) {
    const std::size_t cap = client.settings().maxReplyBytes;
    ASSERT_EQ(cap, 1024u * 1024u);
    // The cap itself still passes and one byte more does not. With Content-Length the client can
    // know the size beforehand; a chunked reply announces nothing, so the bytes have to be counted
    // as they arrive.
    const struct {
        const char* path;
        std::size_t size;
        std::size_t chunk;  // 0: sent with Content-Length
        bool arrives;
    } cases[] = {
        {"/exact", cap, 0, true},
        {"/exactChunked", cap, 64 * 1024, true},
        {"/over", cap + 1, 0, false},
        {"/overChunked", cap + 1, 64 * 1024, false},
        {"/farOverChunked", 4 * cap, 64 * 1024, false},
    };
    for (const auto& c : cases) {
        ScriptedReply reply{200, std::string(c.size, 'x')};
        reply.chunkSize = c.chunk;
        server.reply(c.path, reply);
        auto req = fetch(server.url(c.path));
        if (c.arrives) {
            EXPECT_TRUE(req->hasResponse()) << c.path << ": " << req->error();
            EXPECT_EQ(req->body().size(), c.size) << c.path;
        } else {
            expectNoResponse(*req);
            EXPECT_NE(req->error().find("larger than"), std::string::npos) << c.path << ": " << req->error();
            EXPECT_EQ(req->failure(), HttpFailure::TooLarge) << c.path;
        }
    }
}

TEST_F(HttpClientTest, SlowRepliesStillArrive) {
    ScriptedReply late{200, "late"};
    late.delay = 400ms;
    server.reply("/late", late);
    ScriptedReply trickle{200, "0123456789abcdefghij"};
    trickle.chunkSize = 2;
    trickle.chunkInterval = 50ms;  // ten pieces over half a second
    server.reply("/trickle", trickle);

    for (const char* path : {"/late", "/trickle"}) {
        auto req = client.get(server.url(path));
        // One poll is not enough for either reply, so the request is really waited for.
        client.poll();
        EXPECT_FALSE(req->done()) << path;
        ASSERT_TRUE(pumpUntilDone(client, *req)) << path;
        EXPECT_TRUE(req->hasResponse()) << path << ": " << req->error();
        EXPECT_EQ(req->statusLine(), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(client.activeCount(), 0u);
}

TEST_F(HttpClientTest, ConcurrentRequestsFinishIndependently) {
    ScriptedReply slow{200, "slow"};
    slow.delay = 600ms;
    server.reply("/slow", slow);
    server.reply("/fast", {200, "fast"});
    auto a = client.get(server.url("/slow"));
    auto b = client.get(server.url("/fast"));
    EXPECT_EQ(client.activeCount(), 2u);
    // Only b is waited for, though a was started first: the 600 ms delay of a must not hold b
    // back.
    ASSERT_TRUE(pumpUntilDone(client, *b));
    EXPECT_FALSE(a->done());
    EXPECT_EQ(b->body(), "fast");
    ASSERT_TRUE(pumpUntilDone(client, *a));
    EXPECT_EQ(a->body(), "slow");
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
    // Other schemes are refused before any connection; the port refuses too, should one be tried.
    LoopbackPort closed(LoopbackPort::Mode::Refusing);
    const std::string port = std::to_string(closed.port());
    // Besides foreign schemes, the list has one that merely begins with http, one with a single
    // slash and one with no scheme.
    const std::string urls[] = {"file:///etc/hostname",
                                "ftp://127.0.0.1:" + port + "/",
                                "dict://127.0.0.1:" + port + "/d:x",
                                "scp://127.0.0.1:" + port + "/x",
                                "httpx://127.0.0.1:" + port + "/x",
                                "http:/127.0.0.1:" + port + "/x",
                                "127.0.0.1:" + port + "/x"};
    for (const std::string& url : urls) {
        auto req = client.get(url);
        ASSERT_TRUE(pumpUntilDone(client, *req, 3s)) << url;
        expectNoResponse(*req);
        EXPECT_EQ(req->failure(), HttpFailure::BadUrl) << url;
        // Cut short at the front to match both Protocol and protocol.
        EXPECT_NE(req->error().find("rotocol"), std::string::npos) << url << ": " << req->error();
    }
    // A redirect to another scheme is another origin: it is not followed, and is the response.
    for (const std::string& target : {std::string("file:///etc/hostname"), "ftp://127.0.0.1:" + port + "/"}) {
        server.reply("/away", {302, "elsewhere", "text/plain", {{"Location", target}}});
        auto req = fetch(server.url("/away"));
        EXPECT_TRUE(req->hasResponse()) << target << ": " << req->error();
        EXPECT_EQ(req->statusCode(), 302);
        EXPECT_EQ(req->body(), "elsewhere");
    }
    // The scheme is matched in any case.
    server.reply("/upper", {200, "upper"});
    const std::string url = server.url("/upper");
    // Confirms the seven characters that substr(7) takes off.
    ASSERT_EQ(url.rfind("http://", 0), 0u) << url;
    auto upper = fetch("HTTP://" + url.substr(7));
    EXPECT_EQ(upper->body(), "upper") << upper->error();
    // Two redirects and the upper-case request.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpClientTest, AMalformedHeaderRefusesTheWholeRequestWithAWarningThatHidesItsValue) {
    server.reply("/h", {200, "ok"});
    // One header in each set is broken: a line break that would start a header of its own, a
    // control character, and a name with a space. Good headers beside it do not save the request.
    const HttpHeaders bad[] = {
        {{"eduKey", "QUIVERPLANKTON"}, {"X-Bad", "SECRET\r\nX-Injected: yes"}},
        {{"eduKey", "SECRET\x01"}},
        {{"eduKey", "QUIVERPLANKTON"}, {"Bad Name", "SECRET"}},
    };
    LogCapture log;
    for (const HttpHeaders& headers : bad) {
        auto req = client.get(server.url("/h"), headers);
        EXPECT_TRUE(req->done());  // at once, nothing sent
        expectNoResponse(*req);
        EXPECT_EQ(req->failure(), HttpFailure::BadHeader);
        EXPECT_EQ(req->error().find("SECRET"), std::string::npos) << req->error();
    }
    client.poll();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(log.entries().size(), 3u);
    // The log gives away neither the bad value nor the good one beside it, as headers can hold
    // keys.
    for (const auto& e : log.entries()) {
        EXPECT_EQ(e.level, LogLevel::Warning);
        EXPECT_EQ(e.message.find("SECRET"), std::string::npos) << e.message;
        EXPECT_EQ(e.message.find("QUIVERPLANKTON"), std::string::npos) << e.message;
    }
}

TEST_F(HttpClientTest, AnUnescapedUrlIsRefusedBeforeAnythingIsSent) {
    LogCapture log;
    // A space, a line break and an empty string; the first two would break up the request line if
    // they were sent.
    const std::string urls[] = {server.url("/a b"), server.url("/x\r\nX-Injected: yes"), ""};
    for (const std::string& url : urls) {
        auto req = client.get(url);
        EXPECT_TRUE(req->done());  // at once, without a poll
        expectNoResponse(*req);
    }
    EXPECT_EQ(log.entries().size(), 3u);
    client.poll();
    EXPECT_EQ(client.activeCount(), 0u);
    EXPECT_EQ(server.requestCount(), 0u);
}

// --- lifetime --------------------------------------------------------------------------------

TEST_F(HttpClientTest, ReleasingARunningRequestCancelsItAndTheClientGoesOn) {
    ScriptedReply slow{200, "slow"};
    slow.delay = 2s;
    server.reply("/slow", slow);
    server.reply("/fast", {200, "fast"});
    auto req = client.get(server.url("/slow"));
    // About 20 ms of polling gets the transfer under way while the reply is still 2 s off, so the
    // reset below hits a running request.
    for (int i = 0; i < 20; ++i) {
        client.poll();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(req->done());
    // Letting go is the cancel: the client must not hold an owning reference of its own, or the
    // request would live on and the count would stay at 1.
    req.reset();
    EXPECT_EQ(client.activeCount(), 0u);
    client.poll();
    // A cancelled transfer must leave the client fit for the next one.
    auto next = fetch(server.url("/fast"));
    EXPECT_EQ(next->body(), "fast");
}

TEST_F(HttpClientTest, CancelAllEndsEveryRunningRequestWithNoResponse) {
    ScriptedReply slow{200, "slow"};
    slow.delay = 2s;
    server.reply("/slow", slow);
    auto a = client.get(server.url("/slow"));
    auto b = client.get(server.url("/slow?second"));
    client.poll();
    // Unlike a release, this leaves the requests in the test's hands, ended at once and without
    // another poll(), so their result can still be read.
    client.cancelAll();
    EXPECT_EQ(client.activeCount(), 0u);
    for (const auto& r : {a, b}) {
        expectNoResponse(*r);
        EXPECT_EQ(r->error(), "cancelled");
        EXPECT_EQ(r->failure(), HttpFailure::Cancelled);
    }
    client.poll();  // nothing left to drive
}

TEST_F(HttpClientTest, DestroyingTheClientEndsItsRequestsWhichOutliveIt) {
    ScriptedReply slow{200, "slow"};
    slow.delay = 2s;
    server.reply("/slow", slow);
    auto owned = std::make_unique<HttpClient>(loopbackSettings());
    auto req = owned->get(server.url("/slow"));
    owned->poll();
    ASSERT_FALSE(req->done());
    // The destructor has to end open requests and cut their tie to the client, because req is read
    // and released after the client is gone.
    owned.reset();
    expectNoResponse(*req);
    req.reset();  // its transfer is gone already: nothing to detach from
}
