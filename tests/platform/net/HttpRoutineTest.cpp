/*
 * Runs coroutines that wait on HTTP requests against loopback sockets, with the test turning the
 * frame loop by hand. Each test starts a routine that issues its own request and suspends on it;
 * the polls made by later frames move the request on, and the scheduler step after each poll can
 * resume the routine. Results come back through locals the lambda captures by reference.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HttpPump.h"
#include "platform/core/GameClock.h"
#include "platform/net/HttpClient.h"
#include "platform/routine/Routine.h"
#include "support/LoopbackPort.h"
#include "support/TestHttpServer.h"

using namespace bd;
using namespace std::chrono_literals;

namespace {

class HttpRoutineTest : public ::testing::Test {
  protected:
    // One frame in the engine's order: network, then waiting routines.
    void frame() {
        clock.beginFrame(1.f / 60.f);
        client.poll();
        routines.step();
        std::this_thread::sleep_for(1ms);
    }
    void framesWhile(const RoutineHandle& h) {
        // The deadline only stops a hang. Running out of time is not reported here, so callers
        // check running(h) afterwards.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (routines.running(h) && std::chrono::steady_clock::now() < end) frame();
    }

    test::TestHttpServer server;
    HttpClient client{loopbackSettings()};
    GameClock clock;
    // Declared last, so destroyed first: suspended routines go while the clock and the client
    // still exist.
    RoutineScheduler routines{clock};
};

}  // namespace

TEST_F(HttpRoutineTest, ARoutineWaitsForTheRequestAndReadsTheReply) {
    ASSERT_TRUE(server.running());
    test::ScriptedReply reply{200, "OK"};
    reply.delay = 100ms;
    server.reply("/standalone/api/ping", reply);
    std::string seen = "(not yet)";
    std::uint64_t resumedFrame = 0;
    // A coroutine lambda's captures live in the closure object, not in the coroutine frame, so the
    // closure needs a name that outlasts every resume.
    auto co = [&]() -> Routine {
        auto req = client.get(server.url("/standalone/api/ping?"));
        co_await waitFor(req);
        seen = req->statusLine() + " " + req->body();
        resumedFrame = clock.frameCount();
    };
    const RoutineHandle h = routines.start(co());
    EXPECT_TRUE(routines.running(h));
    frame();
    // One frame takes far less than the reply's 100 ms delay, so the routine must still be
    // suspended.
    EXPECT_EQ(seen, "(not yet)");
    framesWhile(h);
    EXPECT_FALSE(routines.running(h));
    EXPECT_EQ(seen, "HTTP/1.1 200 OK OK");
    EXPECT_GT(resumedFrame, 1u);
}

TEST_F(HttpRoutineTest, AFailedRequestAlsoEndsTheWait) {
    test::LoopbackPort closed(test::LoopbackPort::Mode::Refusing);
    bool noResponse = false;
    auto co = [&]() -> Routine {
        auto req = client.get(closed.url("/standalone/api/ping?"));
        co_await waitFor(req);
        // Starts false and is set only after the wait, so a routine that never resumes fails the
        // test too.
        noResponse = !req->hasResponse() && req->statusLine().empty() && req->body().empty();
    };
    const RoutineHandle h = routines.start(co());
    framesWhile(h);
    EXPECT_FALSE(routines.running(h));
    EXPECT_TRUE(noResponse);
}

TEST_F(HttpRoutineTest, StoppingTheRoutineReleasesAndCancelsItsRequest) {
    ASSERT_TRUE(server.running());
    test::ScriptedReply slow{200, "slow"};
    slow.delay = 2s;
    server.reply("/slow", slow);
    auto co = [&]() -> Routine {
        auto req = client.get(server.url("/slow"));
        co_await waitFor(req);
        ADD_FAILURE() << "the routine was stopped";
    };
    const RoutineHandle h = routines.start(co());
    frame();
    EXPECT_EQ(client.activeCount(), 1u);
    routines.stop(h);
    // The stopped routine held the request in its local req; this frame gives the client one more
    // poll before the count is read.
    frame();
    EXPECT_EQ(client.activeCount(), 0u);
}
