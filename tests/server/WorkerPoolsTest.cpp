// The HTTP layer in-process: a listener with a worker pool of its own (the dashboard's) neither
// waits for nor holds the shared workers the game's requests run on, and past its small queue it
// asks the client to come back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ServerTestSupport.h"
#include "server/HttpServer.h"

namespace {

using namespace server;
using servertest::HttpReply;
using servertest::Request;

// A handler that holds its worker until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable wake;
    int entered = 0;
    bool open = false;

    void hold() {
        std::unique_lock lock(mutex);
        ++entered;
        wake.notify_all();
        wake.wait(lock, [this] { return open; });
    }
    bool waitEntered(int n) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        wake.notify_all();
    }
};

TEST(WorkerPools, ABusyDashboardPoolNeverHoldsTheGameAndSendsTheOverflowBack) {
    HttpLimits limits;
    limits.workers = 1;  // the game's only worker
    limits.ioThreads = 1;
    HttpServer http(limits);
    Gate adminGate, gameGate;
    Router game, admin;
    game.add("GET", "/game", "game", [&](const HttpRequest&, HttpResponse& r) { r.reply(200, "game"); });
    // The game's own slow route holds the shared worker: the dashboard must not need it.
    game.add("GET", "/game/slow", "slow game", [&](const HttpRequest&, HttpResponse& r) {
        gameGate.hold();
        r.reply(200, "slow game");
    });
    admin.add("GET", "/slow", "slow", [&](const HttpRequest&, HttpResponse& r) {
        adminGate.hold();
        r.reply(200, "slow");
    });
    admin.add("GET", "/quick", "quick", [](const HttpRequest&, HttpResponse& r) { r.reply(200, "quick"); });
    std::string error;
    const int gamePort = http.listen("api", "127.0.0.1", 0, game, error);
    ASSERT_GT(gamePort, 0) << error;
    PoolLimits own;
    own.workers = 1;
    own.queueLimit = 1;
    own.busyText = "the dashboard is busy";
    const int adminPort = http.listen("admin", "127.0.0.1", 0, admin, error, nullptr, &own);
    ASSERT_GT(adminPort, 0) << error;
    std::thread serving([&] { http.run(); });

    // The dashboard's worker is held: the game is answered at once all the same.
    auto held = std::async(std::launch::async, [&] { return Request(adminPort, "GET", "/slow"); });
    ASSERT_TRUE(adminGate.waitEntered(1));
    EXPECT_EQ(Request(gamePort, "GET", "/game").body, "game");

    // Two more for the dashboard: one waits in its queue of one, the other is sent back with the
    // pool's reason, whichever came second.
    auto second = std::async(std::launch::async, [&] { return Request(adminPort, "GET", "/quick"); });
    auto third = std::async(std::launch::async, [&] { return Request(adminPort, "GET", "/quick"); });
    const auto ready = [](std::future<HttpReply>& f) {
        return f.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready(second) && !ready(third) && std::chrono::steady_clock::now() < deadline) {
    }
    const bool secondRefused = ready(second);
    ASSERT_TRUE(secondRefused || ready(third)) << "neither was answered";
    std::future<HttpReply>& queued = secondRefused ? third : second;
    const HttpReply busy = (secondRefused ? second : third).get();
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, "the dashboard is busy");
    EXPECT_EQ(busy.header("Retry-After"), "1");

    // And the other way round: with the game's worker held, the dashboard's work goes on.
    auto gameHeld = std::async(std::launch::async, [&] { return Request(gamePort, "GET", "/game/slow"); });
    ASSERT_TRUE(gameGate.waitEntered(1));
    adminGate.release();
    EXPECT_EQ(held.get().body, "slow");
    EXPECT_EQ(queued.get().body, "quick");
    EXPECT_EQ(Request(adminPort, "GET", "/quick").body, "quick");
    gameGate.release();
    EXPECT_EQ(gameHeld.get().body, "slow game");

    http.stop();
    serving.join();
}

}  // namespace
