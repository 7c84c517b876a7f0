// The daily challenge's storage on both databases: the board orders players by their best
// verified score, then by the time of that run; a better run replaces a player's best and a worse
// one does not; the queue hands each waiting run to one verifier and puts back the runs of a
// verifier that went away.
#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "server/DailyStore.h"
#include "server/Database.h"
#include "server/Store.h"

using namespace server;
using namespace servertest;

namespace {

enum class Backend { Sqlite, Postgres };

class DailyStoreTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string url = "sqlite:" + (dir_.path() / "test.db").string();
        if (GetParam() == Backend::Postgres) {
            std::string why;
            pg_ = PgDatabase::Make(why);
            if (!pg_) GTEST_SKIP() << why;
            url = pg_->url();
        }
        db_ = OpenDatabase(url, dir_.path().string(), 2);
        Store(*db_).migrate();
        store_ = std::make_unique<DailyStore>(*db_);
    }

    std::int64_t player(const std::string& device) {
        const std::int64_t id = Store(*db_).registerDevice("3", device, "model", "1");
        EXPECT_TRUE(store_->handOut("3", id, kDay, 1000));
        return id;
    }
    // A run sent at `at` (ms) and decided by the verifier with `score` (rejected when negative).
    void run(std::int64_t who, std::int64_t at, int score) {
        std::int64_t id = 0;
        ASSERT_EQ(
            store_->submit("3", who, kDay, std::max(score, 0), "run" + std::to_string(at), at, 100, &id),
            DailySubmit::Stored);
        const std::optional<DailyRun> claimed = store_->claim(at + 1);
        ASSERT_TRUE(claimed);
        ASSERT_EQ(claimed->id, id);
        DailyOutcome o;
        o.verified = score >= 0;
        o.score = std::max(score, 0);
        o.reason = score >= 0 ? "" : "reproduce: edited";
        o.inputDigest = "input" + std::to_string(at);
        store_->finish(id, o, at + 2);
    }
    std::vector<std::pair<std::int64_t, int>> order(std::int64_t asker) {
        std::vector<std::pair<std::int64_t, int>> out;
        for (const auto& r : store_->board("3", kDay, asker).top) out.emplace_back(r.playerId, r.score);
        return out;
    }

    static constexpr int kDay = 20270103;
    TempDir dir_;
    std::optional<PgDatabase> pg_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<DailyStore> store_;
};

TEST_P(DailyStoreTest, RanksOrderByScoreThenByTheTimeOfTheRun) {
    const std::int64_t a = player("a"), b = player("b"), c = player("c"), d = player("d");
    run(a, 5000, 300);
    run(b, 3000, 300);  // the same score, earlier: ahead of a
    run(c, 9000, 450);  // the best score, though latest
    run(d, 1000, 200);
    run(d, 2000, -1);  // rejected: no rank of its own
    using P = std::pair<std::int64_t, int>;
    EXPECT_EQ(order(a), (std::vector<P>{{c, 450}, {b, 300}, {a, 300}, {d, 200}}));
    const DailyBoard forA = store_->board("3", kDay, a);
    ASSERT_TRUE(forA.you);
    EXPECT_EQ(forA.you->rank, 3);
    EXPECT_EQ(forA.players, 4);
    EXPECT_EQ(forA.latest->status, "verified");
    EXPECT_EQ(store_->board("3", kDay, d).latest->status, "rejected");
    EXPECT_EQ(store_->board("3", kDay, d).you->rank, 4);

    // A worse run keeps the best (and its time); a better one moves the player up.
    run(a, 10000, 100);
    EXPECT_EQ(store_->board("3", kDay, a).you->rank, 3);
    run(a, 11000, 460);
    EXPECT_EQ(store_->board("3", kDay, a).you->rank, 1);
    EXPECT_EQ(store_->board("3", kDay, a).you->score, 460);
}

TEST_P(DailyStoreTest, TheQueueGivesEachRunOnceAndTakesBackAbandonedOnes) {
    const std::int64_t a = player("q");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(store_->submit("3", a, kDay, 1, "r" + std::to_string(i), 100 + i, 100, nullptr),
                  DailySubmit::Stored);
    const auto first = store_->claim(500), second = store_->claim(600);
    ASSERT_TRUE(first && second);
    EXPECT_LT(first->id, second->id) << "oldest first";
    EXPECT_EQ(store_->requeue(550), 1) << "only the run claimed before the cut";
    const auto again = store_->claim(700);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->tries, 2);
    ASSERT_TRUE(store_->claim(800));
    EXPECT_FALSE(store_->claim(900)) << "nothing left waiting";
    EXPECT_EQ(store_->board("3", kDay, a).pending, 3);
    // Per-day cap and unknown players.
    EXPECT_EQ(store_->submit("3", a, kDay, 1, "more", 1000, 3, nullptr), DailySubmit::TooMany);
    EXPECT_EQ(store_->submit("3", 9999, kDay, 1, "x", 1000, 3, nullptr), DailySubmit::UnknownPlayer);
    EXPECT_EQ(store_->submit("3", a, 20270104, 1, "x", 1000, 3, nullptr), DailySubmit::NoTicket);
}

INSTANTIATE_TEST_SUITE_P(Backends, DailyStoreTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
