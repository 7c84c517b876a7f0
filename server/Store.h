// What the server keeps, on either database: players, session-log reports, level results and the
// published level sets. The schema is kept by numbered migrations, run at start-up by every
// process (several processes on one PostgreSQL database agree through an advisory lock). Every
// operation that returns without throwing has been committed.
//
// Reports are kept twice: as raw rows (which may be dropped after a while, dropRawRowsBefore) and
// in counts per day, per day and level, and per player, brought up to date in the same
// transaction as the raw row. The summary reads only the counts, so its cost follows the number
// of days and levels asked for, never the number of reports stored. Reports waiting at the same
// moment are stored together in one transaction and answered after its commit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "server/Database.h"

namespace server {

struct SessionReport {
    std::string gameId;
    std::int64_t playerId = 0;
    int day = 0;  // yyyymmdd
    int sessions = 0;
    int playSeconds = 0;
};

struct LevelResultReport {
    std::string gameId;
    std::int64_t playerId = 0;
    int day = 0;  // yyyymmdd
    bool passed = false;
    int levelId = 0;
    int attempts = 0;
};

struct LevelSet {
    int version = 0;
    std::string text;
    std::string digest;  // hex SHA-256 of the text: the validator the level text is served with
};

// A range of the game's yyyymmdd days, both ends included.
struct DayRange {
    int from = 0;
    int to = 99991231;
};

// The figures operators read, in the JSON summary and on the dashboard alike. Days are the game's
// yyyymmdd numbers; everything but the level sets is limited to the asked day range.
struct Summary {
    struct Day {
        int day = 0;
        std::int64_t newPlayers = 0, activePlayers = 0, sessions = 0, playSeconds = 0, levelResults = 0;
    };
    struct Level {
        int levelId = 0;
        std::int64_t passes = 0, failures = 0;  // attempts = passes + failures (a pass is one attempt)
        std::int64_t players = 0;               // players whose first result for the level lies in the range
        std::int64_t stopped = 0;  // players whose latest result is a failure here, dated in the range
    };
    struct Published {
        int version = 0;
        std::string digest;
        std::int64_t publishedAt = 0;  // seconds since 1970, UTC
        int rolledBackTo = 0;          // the earlier version whose text this one brought back (0: none)
    };
    // Players registered on a day (the cohort) who were active 1, 7 and 30 days later; a figure
    // is absent while that day has not come yet.
    struct Cohort {
        int day = 0;
        std::int64_t players = 0;
        std::optional<std::int64_t> d1{}, d7{}, d30{};
    };
    struct Period {
        int period = 0;  // a week's Monday (yyyymmdd) or a month (yyyymm)
        std::int64_t players = 0;
    };
    // Players' days by the length of their sessions that day (play seconds per session).
    struct LengthBucket {
        int fromSeconds = 0, toSeconds = -1;  // -1: no upper end
        std::int64_t playerDays = 0;
    };
    // Players last seen in the range but not in the `quietDays` before its end, by the level of
    // their latest result (-1: none).
    struct Churn {
        int quietDays = 7;
        int asOf = 0;  // the range's end (today at most)
        std::int64_t players = 0;
        std::vector<std::pair<int, std::int64_t>> levels;
    };
    // Where players get stuck: the level most players stopped at, among levels with at least
    // `minAttempts` attempts in the range.
    struct Stuck {
        int levelId = 0;
        std::int64_t stopped = 0, attempts = 0;
    };
    static constexpr int kMinAttempts = 30;

    DayRange range;
    std::string gameId;                // "" for every game
    std::vector<std::string> gameIds;  // the games with data in the range
    std::int64_t players = 0, sessions = 0, playSeconds = 0, levelResults = 0;
    int levelSetVersion = 0;
    std::vector<Day> days;              // ascending, every day from the first to the last shown
    std::vector<Level> levels;          // ascending
    std::vector<Published> levelSets;   // newest first
    std::vector<Cohort> retention;      // ascending
    std::vector<Period> weeks, months;  // ascending, those that meet the range
    std::vector<LengthBucket> sessionLengths;
    Churn churn;
    std::optional<Stuck> stuck;
};

enum class Stored { Yes, UnknownPlayer };

// Who changed the live level set, for its audit log.
struct Actor {
    std::string address;  // the client's address
    std::string session;  // which admin session (never the session's secret)
};

// A publish or rollback: the live version after it, and whether the text was the live one already
// (then nothing changed).
struct PublishResult {
    int version = 0;
    bool identical = false;
};

struct AuditEntry {
    std::int64_t at = 0;               // seconds since 1970, UTC
    std::string action;                // "publish" or "rollback"
    int version = 0, fromVersion = 0;  // the version made; for a rollback, the version brought back
    std::string digest, address, session;
};

// "This player is counted for this day (week, month, level) already": a row of the counts'
// per-player record, which is only ever added (by any process, and never taken back), so a fact
// once committed stays true. The store keeps the facts it has seen committed and sends them no
// more. Two generations bound the memory: when the newer is full, the older is dropped.
struct CountedFact {
    std::int64_t player = 0;
    int kind = 0;
    std::int64_t value = 0;
    bool operator==(const CountedFact& o) const {
        return player == o.player && kind == o.kind && value == o.value;
    }
};
class CountedFacts {
  public:
    bool has(const CountedFact& f);
    void add(const std::vector<CountedFact>& facts);
    void clear();

  private:
    struct Hash {
        std::size_t operator()(const CountedFact& f) const {
            return std::hash<std::int64_t>()(f.player * 1000003 ^ (f.value << 3) ^ f.kind);
        }
    };
    static constexpr std::size_t kGeneration = 1 << 17;
    std::mutex mutex_;
    std::unordered_set<CountedFact, Hash> newer_, older_;
};

class Store {
  public:
    // `adminReads`: where the summary and the other admin reads go (connections of their own, or a
    // replica); by default `db` itself.
    explicit Store(Database& db, Database* adminReads = nullptr);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Brings the schema up to migration `upTo` (the newest by default); returns the schema version.
    int migrate(int upTo = 0);
    static int LatestSchemaVersion();

    // The player id of this device in this game, made on first sight. The same device and game
    // always get the same id, also when several processes register it at once. `day` is the
    // registration day (yyyymmdd; 0: the server's today).
    std::int64_t registerDevice(const std::string& gameId, const std::string& deviceId,
                                const std::string& deviceModel, const std::string& deviceType, int day = 0);
    Stored addSession(const SessionReport& r);
    Stored addLevelResult(const LevelResultReport& r);
    // The same without waiting: `done` is called exactly once, on a thread of the store, after
    // the commit that holds the report (or with the error that kept it out). Never throws. Keep
    // `done` short: the store's writers wait for it.
    using Done = std::function<void(Stored, std::exception_ptr)>;
    void addSession(const SessionReport& r, Done done);
    void addLevelResult(const LevelResultReport& r, Done done);
    // Returns once every report handed over so far is stored and answered.
    void waitIdle();

    // Stores `text` as the next level-set version, unless it is the live text already, and logs who
    // did it.
    PublishResult publish(const std::string& text, const Actor& who);
    // publish() for callers that need only the live version after it.
    int publishLevelSet(const std::string& text) { return publish(text, {}).version; }
    // Makes the text of an earlier `version` live again, as the next version; nothing when there
    // is no such version.
    std::optional<PublishResult> rollback(int version, const Actor& who);
    // Every publish and rollback, newest first.
    std::vector<AuditEntry> auditLog();
    // The newest level set's version and digest (text left empty), if any was published.
    std::optional<LevelSet> currentLevelSet();
    std::optional<LevelSet> levelSet(int version);
    std::vector<int> levelSetVersions();

    // The figures of a day range, of one game (`gameId`) or of all ("").
    Summary summary(DayRange range = {}, const std::string& gameId = "");
    // The statements summary() runs, for checking their query plans.
    static std::vector<std::string> SummaryStatements();

    // Drops the raw report rows dated before `day` (yyyymmdd), a bounded number per transaction so
    // that reports keep flowing meanwhile; returns how many went. The counts stay as they are.
    std::int64_t dropRawRowsBefore(int day);
    // Builds every count again from the raw rows (what the migration to counts does once); only
    // right while no raw row has been dropped. Returns the milliseconds it took.
    double rebuildCounts();

    // Dashboard sign-out: the session whose cookie has this digest opens nothing any more (in any
    // process of the database). Revocations past their expiry are dropped as new ones come.
    void revokeAdminSession(const std::string& digest, std::int64_t expiresAt, std::int64_t now);
    bool adminSessionRevoked(const std::string& digest);

    static std::string Digest(const std::string& text);
    // The server's today as yyyymmdd (local time), and the day `n` days after `day` (n may be negative).
    static int Today();
    static int AddDays(int day, int n);

    // The database under this store, for the stores of other features that share its schema.
    Database& database() { return db_; }

  private:
    using Report = std::variant<SessionReport, LevelResultReport>;
    struct Pending {
        Report report;
        Done done;
    };
    void ingest(Report r, Done done);
    template <class Start>
    static Stored waitFor(Start start);
    void ingestLoop(int shard);
    void storeGroup(std::vector<std::unique_ptr<Pending>>& group, int shard);

    Database& db_;
    Database& adminReads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Pending>> queue_;
    int storing_ = 0;  // groups taken from the queue and not yet answered
    std::condition_variable idle_;
    bool stopping_ = false;
    std::vector<std::thread> ingesters_;  // started by the first report
    std::unique_ptr<CountedFacts> counted_;
};

}  // namespace server
