// What a reply of 200 promises: the record is committed. A server killed with SIGKILL in the middle
// of a stream of reports has every acknowledged one after a restart; and several processes on one
// PostgreSQL database give a device one player id.
#include <gtest/gtest.h>

#include <signal.h>
#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ServerTestSupport.h"

using namespace servertest;
using nlohmann::json;

namespace {

std::string registerDevice(int port, const std::string& device) {
    const HttpReply r = Api(port, "xdqfj?a=3&b=" + device + "&c=PC%20Linux&d=1");
    if (r.status != 200) return "";
    const json j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("e") ? j["e"].get<std::string>() : "";
}

// A stream of level results from sixteen senders, stopped by `sig` after a moment; then, after a
// restart, every acknowledged result is stored: per level id (the built-in set's 32), at least as
// many as were acknowledged, and at most the requests in flight more. Returns the exit status.
int stoppedUnderLoad(std::vector<std::string> args, int sig) {
    TempDir dir;
    args.insert(args.end(), {"--rate-limit", "0"});
    ServerProcess server(dir.path() / "server", args);
    EXPECT_TRUE(server.start()) << server.output();
    const std::string player = registerDevice(server.port(), "load-device");
    EXPECT_FALSE(player.empty());
    if (player.empty()) return -1;

    constexpr int kLevels = 32;
    std::mutex mutex;
    std::vector<int> acknowledged(kLevels);
    int total = 0;
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    constexpr int kSenders = 16;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 100000 && !stop; ++i) {
                const int level = (t * 2 + i) % kLevels;
                const HttpReply r =
                    Api(server.port(), "gqhni?a=3&b=" + player + "&c=20240305&d=LevelSuccess:%20" +
                                           std::to_string(level) + "&e=1");
                if (r.status == 0) break;  // the server is gone
                if (r.status == 200) {
                    std::lock_guard lock(mutex);
                    ++acknowledged[static_cast<std::size_t>(level)];
                    ++total;
                }
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const int status = server.stop(sig);
    stop = true;
    for (auto& s : senders) s.join();
    EXPECT_GT(total, 100) << "the load never got going";

    ServerProcess again(dir.path() / "server", args);
    EXPECT_TRUE(again.start()) << again.output();
    const json s = json::parse(again.summary(), nullptr, false);
    EXPECT_TRUE(s.is_object());
    if (!s.is_object()) return status;
    std::vector<int> stored(kLevels);
    for (const auto& l : s["levels"]) stored.at(l["level"].get<std::size_t>()) = l["passes"].get<int>();
    for (int level = 0; level < kLevels; ++level)
        EXPECT_GE(stored[static_cast<std::size_t>(level)], acknowledged[static_cast<std::size_t>(level)])
            << "acknowledged results of level " << level << " are missing";
    // Nothing is stored twice, and at most the requests in flight at the stop were stored unanswered.
    EXPECT_LE(s["levelResults"].get<int>(), total + kSenders);
    return status;
}

void killedUnderLoad(std::vector<std::string> args) {
    stoppedUnderLoad(std::move(args), SIGKILL);
}

TEST(Durability, SqliteServerKilledUnderLoadKeepsEveryAcknowledgedResult) {
    killedUnderLoad({});
}

TEST(Durability, PostgresServerKilledUnderLoadKeepsEveryAcknowledgedResult) {
    SERVERTEST_PG_OR_SKIP(pg);
    killedUnderLoad({"--db", pg->url()});
}

// SIGTERM in the middle of a stream: the reports under way are stored and answered, and the server
// ends cleanly (its connections outlive the store's last answers).
TEST(Durability, SqliteServerStoppedUnderLoadEndsCleanlyAndKeepsEveryAcknowledgedResult) {
    EXPECT_EQ(stoppedUnderLoad({}, SIGTERM), 0);
}

TEST(Durability, PostgresServerStoppedUnderLoadEndsCleanlyAndKeepsEveryAcknowledgedResult) {
    SERVERTEST_PG_OR_SKIP(pg);
    EXPECT_EQ(stoppedUnderLoad({"--db", pg->url()}, SIGTERM), 0);
}

TEST(Durability, TwoProcessesOnOnePostgresDatabaseGiveADeviceOnePlayer) {
    SERVERTEST_PG_OR_SKIP(pg);
    TempDir dir;
    ServerProcess a(dir.path() / "a", {"--db", pg->url()}), b(dir.path() / "b", {"--db", pg->url()});
    ASSERT_TRUE(a.start()) << a.output();
    ASSERT_TRUE(b.start()) << b.output();
    // The same device through both at once, several times over, and a second device.
    std::vector<std::string> ids(12);
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] {
            ids[static_cast<std::size_t>(i)] = registerDevice(i % 2 ? a.port() : b.port(), "shared");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
    EXPECT_FALSE(ids[0].empty());
    const std::string other = registerDevice(b.port(), "another");
    EXPECT_NE(other, ids[0]);
    // Reports through either process land with the one player.
    EXPECT_EQ(Api(a.port(), "gqhni?a=3&b=" + ids[0] + "&c=20240305&d=LevelFail:%203&e=2").status, 200);
    EXPECT_EQ(Api(b.port(), "gqhni?a=3&b=" + ids[0] + "&c=20240305&d=LevelSuccess:%203&e=1").status, 200);
    for (ServerProcess* p : {&a, &b}) {
        const json s = json::parse(p->summary(), nullptr, false);
        ASSERT_TRUE(s.is_object());
        EXPECT_EQ(s["players"], 2);
        EXPECT_EQ(s["levelResults"], 3);
    }
}

}  // namespace
