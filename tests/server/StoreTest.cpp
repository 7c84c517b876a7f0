// The storage layer on both databases: one id per device, reports only for known players, the
// summary tables, level-set versions, and migrations that can run again and by several at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "ServerTestSupport.h"
#include "server/Database.h"
#include "server/Store.h"

using namespace server;
using namespace servertest;

namespace {

// Each TEST_P body below runs once per value. Only SetUp looks at the value and turns it into a
// URL, so the bodies are the same for both databases.
enum class Backend { Sqlite, Postgres };

// gtest builds a new fixture object for each test and parameter. The bodies compare exact totals,
// so they rely on url_ naming a database with no players, reports or level sets at the start.
class StoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            std::string why;
            pg_ = PgDatabase::Make(why);
            // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so the still
            // empty url_ is never opened.
            if (!pg_) GTEST_SKIP() << why;
            url_ = pg_->url();
        } else {
            // A file, not an in-memory database, so that several open() calls in one test reach
            // the same data.
            url_ = "sqlite:" + (dir_.path() / "test.db").string();
        }
    }
    // A new connection set on the same database: a second process, as far as the data goes.
    std::unique_ptr<Database> open(int connections = 4) {
        auto db = OpenDatabase(url_, dir_.path().string(), connections);
        // Running this on each open means the tables exist before a body's first call. It also
        // means a second open() in the same test migrates a schema that is already current.
        Store(*db).migrate();
        return db;
    }

    TempDir dir_;
    // Empty in SQLite runs. Held as a member so that it outlives SetUp and lasts for the whole
    // test body.
    std::optional<PgDatabase> pg_;
    std::string url_;
};

TEST_P(StoreTest, OneIdPerDeviceAndGame) {
    auto db = open();
    Store store(*db);
    const auto a = store.registerDevice("3", "device-a", "PC Linux", "1");
    EXPECT_GE(a, 0);
    EXPECT_EQ(store.registerDevice("3", "device-a", "PC Linux", "1"), a);
    // The model text differs but the id does not: game and device name identify a player, the
    // model does not.
    EXPECT_EQ(store.registerDevice("3", "device-a", "another model", "1"), a);
    const auto b = store.registerDevice("3", "device-b", "PC Linux", "1");
    const auto otherGame = store.registerDevice("4", "device-a", "PC Linux", "1");
    // A set drops duplicates, so size 3 proves that the three ids differ, including the two for
    // "device-a" under games 3 and 4.
    EXPECT_EQ(std::set<std::int64_t>({a, b, otherGame}).size(), 3u);
    EXPECT_EQ(store.summary().players, 3);
}

TEST_P(StoreTest, ConcurrentRegistrationsOfOneDeviceThroughTwoConnectionSetsGiveOneId) {
    // Both sets are opened, and so migrated, before a thread starts. The threads compete over the
    // registration alone.
    auto first = open(), second = open();
    // Sized up front so that each thread writes its own element without a lock or a reallocation.
    // The -1 fill cannot pass for a real id.
    std::vector<std::int64_t> ids(16, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            // Odd i uses the first set and even i the second, eight threads each, so the single id
            // has to be settled in the database and not inside one connection set.
            Store s(i % 2 ? *first : *second);
            ids[static_cast<std::size_t>(i)] = s.registerDevice("3", "shared-device", "PC", "1");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 1u);
    // Sixteen equal error values would also leave one element in the set above, so the id itself
    // is checked too.
    EXPECT_GE(ids[0], 0);
    EXPECT_EQ(Store(*first).summary().players, 1);
}

TEST_P(StoreTest, ReportsOfAnUnknownPlayerAreNotStored) {
    auto db = open();
    Store store(*db);
    const auto id = store.registerDevice("3", "d", "PC", "1");
    // Only one player exists here, so id + 100 belongs to nobody.
    EXPECT_EQ(store.addSession({"3", id + 100, 20240305, 1, 60}), Stored::UnknownPlayer);
    EXPECT_EQ(store.addLevelResult({"3", id + 100, 20240305, true, 2, 1}), Stored::UnknownPlayer);
    const Summary s = store.summary();
    // The return value alone would not show that nothing was written; the zero totals do.
    EXPECT_EQ(s.sessions, 0);
    EXPECT_EQ(s.playSeconds, 0);
    EXPECT_EQ(s.levelResults, 0);
}

TEST_P(StoreTest, SummaryTotalsAndTablesByDayAndLevel) {
    auto db = open();
    Store store(*db);
    const auto p = store.registerDevice("3", "d1", "PC", "1");
    const auto q = store.registerDevice("3", "d2", "PC", "1");
    // The last two numbers are sessions and seconds, and reports add up: 1 + 0 + 2 = 3 sessions
    // and 0 + 60 + 125 = 185 seconds.
    ASSERT_EQ(store.addSession({"3", p, 20240305, 1, 0}), Stored::Yes);
    ASSERT_EQ(store.addSession({"3", p, 20240305, 0, 60}), Stored::Yes);
    ASSERT_EQ(store.addSession({"3", q, 20240306, 2, 125}), Stored::Yes);
    // After the day come passed or failed, the level and the number of attempts, so this one
    // report counts as 3 failures on level 5.
    ASSERT_EQ(store.addLevelResult({"3", p, 20240305, false, 5, 3}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", p, 20240305, true, 5, 1}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", q, 20240306, true, 0, 1}), Stored::Yes);

    const Summary s = store.summary();
    EXPECT_EQ(s.players, 2);
    EXPECT_EQ(s.sessions, 3);
    EXPECT_EQ(s.playSeconds, 185);
    EXPECT_EQ(s.levelResults, 5);  // attempts: 3 failures and 2 passes
    // With nothing published, the summary gives version 0.
    EXPECT_EQ(s.levelSetVersion, 0);
    // Registration days are today; the two report days come from the reports.
    std::map<int, Summary::Day> days;
    for (const auto& d : s.days) days[d.day] = d;
    // Must come before the lookups below, because operator[] would insert an empty day for a
    // missing key instead of failing.
    ASSERT_TRUE(days.count(20240305) && days.count(20240306));
    EXPECT_EQ(days[20240305].sessions, 1);
    EXPECT_EQ(days[20240305].playSeconds, 60);
    EXPECT_EQ(days[20240305].levelResults, 4);
    EXPECT_EQ(days[20240306].sessions, 2);
    EXPECT_EQ(days[20240306].playSeconds, 125);
    // Only levels with results are listed, in ascending order: level 0 comes first although level
    // 5 was reported earlier.
    ASSERT_EQ(s.levels.size(), 2u);
    EXPECT_EQ(s.levels[0].levelId, 0);
    EXPECT_EQ(s.levels[0].passes, 1);
    EXPECT_EQ(s.levels[1].levelId, 5);
    EXPECT_EQ(s.levels[1].passes, 1);
    EXPECT_EQ(s.levels[1].failures, 3);
}

// Active players, distinct players per level, where players stopped, and the day range, which
// limits every figure but the level-set list.
TEST_P(StoreTest, SummaryActivePlayersStopsAndDayRange) {
    auto db = open();
    Store store(*db);
    const auto p = store.registerDevice("3", "p", "PC", "1");
    const auto q = store.registerDevice("3", "q", "PC", "1");
    const auto r = store.registerDevice("3", "r", "PC", "1");
    // p: plays on the 5th, fails level 1 twice and passes it: stopped nowhere.
    ASSERT_EQ(store.addSession({"3", p, 20240305, 1, 30}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", p, 20240305, true, 0, 1}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", p, 20240305, false, 1, 2}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", p, 20240305, true, 1, 1}), Stored::Yes);
    ASSERT_EQ(store.addSession({"3", p, 20240306, 1, 10}), Stored::Yes);
    // q: passes level 0, then dies three times on level 1 and stops there.
    ASSERT_EQ(store.addLevelResult({"3", q, 20240306, true, 0, 1}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", q, 20240306, false, 1, 3}), Stored::Yes);
    // r: stops at level 0.
    ASSERT_EQ(store.addSession({"3", r, 20240307, 1, 5}), Stored::Yes);
    ASSERT_EQ(store.addLevelResult({"3", r, 20240307, false, 0, 1}), Stored::Yes);
    store.publishLevelSet("first");
    store.publishLevelSet("second");

    // Finds a level by id, so the checks don't depend on list positions. An absent id gives an
    // entry starting with -1.
    auto level = [](const Summary& s, int id) {
        for (const auto& l : s.levels)
            if (l.levelId == id) return l;
        return Summary::Level{-1};
    };
    auto day = [](const Summary& s, int d) {
        for (const auto& x : s.days)
            if (x.day == d) return x;
        return Summary::Day{-1};
    };

    const Summary all = store.summary();
    EXPECT_EQ(all.players, 3);
    EXPECT_EQ(day(all, 20240305).activePlayers, 1);  // one player, a session and three results
    EXPECT_EQ(day(all, 20240306).activePlayers, 2);  // p by session, q by results
    EXPECT_EQ(day(all, 20240307).activePlayers, 1);
    const auto l0 = level(all, 0), l1 = level(all, 1);
    EXPECT_EQ(l0.passes, 2);
    EXPECT_EQ(l0.failures, 1);
    EXPECT_EQ(l0.players, 3);
    // Counts players who failed a level and have no pass on it: r here. On level 1 it is q,
    // counted once despite three failures, while p is left out for passing later.
    EXPECT_EQ(l0.stopped, 1);
    EXPECT_EQ(l1.passes, 1);
    // Attempts from both players: 2 by p and 3 by q.
    EXPECT_EQ(l1.failures, 5);
    EXPECT_EQ(l1.players, 2);
    EXPECT_EQ(l1.stopped, 1);
    ASSERT_EQ(all.levelSets.size(), 2u);
    // Level sets are listed newest first, so index 1 below is version 1.
    EXPECT_EQ(all.levelSets[0].version, 2);
    EXPECT_EQ(all.levelSets[0].digest, Store::Digest("second"));
    EXPECT_GT(all.levelSets[1].publishedAt, 1700000000);

    // Both ends are included: p's 10 seconds on the 6th and r's 5 on the 7th make 15, and the
    // attempts are q's 1 + 3 and r's 1.
    const Summary part = store.summary({20240306, 20240307});
    EXPECT_EQ(part.range.from, 20240306);
    EXPECT_EQ(part.players, 0);  // all three registered today, outside the range
    EXPECT_EQ(part.sessions, 2);
    EXPECT_EQ(part.playSeconds, 15);
    EXPECT_EQ(part.levelResults, 5);
    ASSERT_EQ(part.days.size(), 2u);
    EXPECT_EQ(part.days[0].day, 20240306);
    EXPECT_EQ(part.days[1].day, 20240307);
    EXPECT_EQ(level(part, 0).passes, 1);
    EXPECT_EQ(level(part, 0).failures, 1);
    // q and r; p's only result on level 0 was on the 5th.
    EXPECT_EQ(level(part, 0).players, 2);
    EXPECT_EQ(level(part, 1).passes, 0);  // p's pass was on the 5th
    EXPECT_EQ(level(part, 1).failures, 3);
    EXPECT_EQ(level(part, 1).stopped, 1);
    EXPECT_EQ(part.levelSets.size(), 2u);

    EXPECT_TRUE(store.summary({20250101, 20250131}).levels.empty());
}

TEST_P(StoreTest, TextIsStoredAsGivenNeverAsSql) {
    auto db = open();
    Store store(*db);
    // Pasted into a statement, the quote would end the string and the rest would run as SQL.
    // Finding the same id again shows the text was matched whole.
    const std::string hostile = "x'); DROP TABLE players; --";
    const auto id = store.registerDevice("3", hostile, "Robert'); --", "1");
    EXPECT_EQ(store.registerDevice("3", hostile, "other", "1"), id);
    EXPECT_EQ(store.summary().players, 1);
}

TEST_P(StoreTest, LevelSetsGetIncreasingVersionsAndKeepTheirText) {
    auto db = open();
    Store store(*db);
    // Before the first publish the result is empty, not a set with version 0.
    EXPECT_FALSE(store.currentLevelSet());
    EXPECT_EQ(store.publishLevelSet("first"), 1);
    EXPECT_EQ(store.publishLevelSet("second"), 2);
    const auto current = store.currentLevelSet();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->version, 2);
    EXPECT_EQ(current->digest, Store::Digest("second"));
    ASSERT_TRUE(store.levelSet(1));
    EXPECT_EQ(store.levelSet(1)->text, "first");
    EXPECT_FALSE(store.levelSet(3));
    EXPECT_EQ(store.summary().levelSetVersion, 2);
}

// Publishing refuses the live text, a rollback brings an earlier text back as the next version,
// and both are in the audit log with who did them.
TEST_P(StoreTest, PublishingRefusesTheLiveTextRollsBackAndKeepsARecord) {
    auto db = open();
    Store store(*db);
    const Actor alice{"10.0.0.1", "session a"}, bob{"10.0.0.2", "bearer token"};
    EXPECT_EQ(store.publish("first", alice).version, 1);
    const PublishResult again = store.publish("first", bob);
    EXPECT_TRUE(again.identical);
    EXPECT_EQ(again.version, 1);
    EXPECT_EQ(store.publish("second", bob).version, 2);
    // "first" is the text of version 1, but "second" is live by now, so it is accepted and becomes
    // version 3.
    EXPECT_FALSE(store.publish("first", alice).identical);  // only the live text is refused
    EXPECT_EQ(store.currentLevelSet()->version, 3);

    // An unknown version gives an empty result, unlike a refusal for identical text, which returns
    // a result with the flag set.
    EXPECT_FALSE(store.rollback(9, alice));
    // A rollback never moves the number back: the text of version 2 is stored again as version 4.
    const auto back = store.rollback(2, alice);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, 4);
    EXPECT_EQ(store.currentLevelSet()->digest, Store::Digest("second"));
    EXPECT_EQ(store.levelSet(4)->text, "second");
    // The texts are compared, not the numbers: version 4 is live and holds the same text as
    // version 2.
    EXPECT_TRUE(store.rollback(2, bob)->identical);  // already live
    EXPECT_EQ(store.summary().levelSets[0].rolledBackTo, 2);

    const std::vector<AuditEntry> log = store.auditLog();
    // Newest first: the rollback to version 4, then the publishes of 3, 2 and 1. The two identical
    // texts and the unknown version 9 left no entry.
    ASSERT_EQ(log.size(), 4u);  // refusals change nothing and are not recorded
    EXPECT_EQ(log[0].action, "rollback");
    EXPECT_EQ(log[0].version, 4);
    EXPECT_EQ(log[0].fromVersion, 2);
    EXPECT_EQ(log[0].address, "10.0.0.1");
    EXPECT_EQ(log[0].session, "session a");
    EXPECT_EQ(log[0].digest, Store::Digest("second"));
    EXPECT_EQ(log[2].action, "publish");
    EXPECT_EQ(log[2].session, "bearer token");
    EXPECT_EQ(log[3].version, 1);
    EXPECT_GT(log[3].at, 1700000000);
}

TEST_P(StoreTest, MigrationsRunOnceAndDataOutlivesAReopen) {
    std::int64_t id = 0;
    {
        auto db = open();
        Store store(*db);
        // open() has already migrated, so this is a repeat run, which still returns the schema
        // version.
        EXPECT_EQ(store.migrate(), Store::LatestSchemaVersion());
        id = store.registerDevice("3", "d", "PC", "1");
        ASSERT_EQ(store.addLevelResult({"3", id, 20240305, true, 1, 1}), Stored::Yes);
    }
    // The first connection set is gone by now, so the id and the result checked below can only
    // come from the database.
    auto again = open();
    Store store(*again);
    EXPECT_EQ(store.migrate(), Store::LatestSchemaVersion());
    EXPECT_EQ(store.registerDevice("3", "d", "PC", "1"), id);
    EXPECT_EQ(store.summary().levelResults, 1);
}

TEST_P(StoreTest, MigrationsStartedTogetherAgree) {
    std::vector<std::unique_ptr<Database>> dbs;
    // Calls OpenDatabase directly because open() would migrate one after another and leave the
    // threads nothing to compete for.
    for (int i = 0; i < 4; ++i) dbs.push_back(OpenDatabase(url_, dir_.path().string(), 1));
    std::vector<int> versions(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            versions[static_cast<std::size_t>(i)] = Store(*dbs[static_cast<std::size_t>(i)]).migrate();
        });
    for (auto& t : threads) t.join();
    for (int v : versions) EXPECT_EQ(v, Store::LatestSchemaVersion());
}

// The lambda names each run after its database, as in OneIdPerDeviceAndGame/Sqlite, where gtest
// would otherwise add only an index.
INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
