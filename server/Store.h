// What the server keeps, on either database: players, session-log reports, level results and the
// published level sets. The schema is kept by numbered migrations, run at start-up by every
// process (several processes on one PostgreSQL database agree through an advisory lock). Every
// operation that returns without throwing has been committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
        std::int64_t players = 0;               // distinct players with a result for the level
        std::int64_t stopped = 0;  // players whose latest result (in the range) is a failure here
    };
    struct Published {
        int version = 0;
        std::string digest;
        std::int64_t publishedAt = 0;  // seconds since 1970, UTC
    };
    DayRange range;
    std::int64_t players = 0, sessions = 0, playSeconds = 0, levelResults = 0;
    int levelSetVersion = 0;
    std::vector<Day> days;             // ascending
    std::vector<Level> levels;         // ascending
    std::vector<Published> levelSets;  // newest first
};

enum class Stored { Yes, UnknownPlayer };

class Store {
  public:
    explicit Store(Database& db) : db_(db) {}

    // Brings the schema up to the newest migration; returns the schema version.
    int migrate();
    static int LatestSchemaVersion();

    // The player id of this device in this game, made on first sight. The same device and game
    // always get the same id, also when several processes register it at once.
    std::int64_t registerDevice(const std::string& gameId, const std::string& deviceId,
                                const std::string& deviceModel, const std::string& deviceType);
    Stored addSession(const SessionReport& r);
    Stored addLevelResult(const LevelResultReport& r);

    // Stores `text` as the next level-set version and returns that version.
    int publishLevelSet(const std::string& text);
    // The newest level set's version and digest (text left empty), if any was published.
    std::optional<LevelSet> currentLevelSet();
    std::optional<LevelSet> levelSet(int version);

    Summary summary(DayRange range = {});

    // Dashboard sign-out: the session whose cookie has this digest opens nothing any more (in any
    // process of the database). Revocations past their expiry are dropped as new ones come.
    void revokeAdminSession(const std::string& digest, std::int64_t expiresAt, std::int64_t now);
    bool adminSessionRevoked(const std::string& digest);

    static std::string Digest(const std::string& text);

    // The database under this store, for the stores of other features that share its schema.
    Database& database() { return db_; }

  private:
    Database& db_;
};

}  // namespace server
