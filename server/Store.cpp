#include "server/Store.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string_view>

#include "server/Hex.h"

namespace server {
namespace {

// Numbered schema migrations, oldest first. The report tables carry no secondary index: every
// insert would pay for it, and the summary reads whole tables anyway. {SERIAL} is the dialect's auto-numbered
// key column; everything else is common SQL. A migration, once released, is never edited: a change is a new
// entry at the end.
struct Migration {
    int version;
    const char* sql;
};
constexpr Migration kMigrations[] = {
    {1, R"sql(
CREATE TABLE players (
  id {SERIAL},
  game_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  device_model TEXT NOT NULL,
  device_type TEXT NOT NULL,
  registered_day INTEGER NOT NULL,
  UNIQUE (game_id, device_id)
);
CREATE TABLE sessions (
  id {SERIAL},
  player_id INTEGER NOT NULL REFERENCES players (id),
  game_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  session_count INTEGER NOT NULL,
  play_seconds INTEGER NOT NULL
);
CREATE TABLE level_results (
  id {SERIAL},
  player_id INTEGER NOT NULL REFERENCES players (id),
  game_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  level_id INTEGER NOT NULL,
  passed INTEGER NOT NULL,
  attempts INTEGER NOT NULL
);
CREATE TABLE level_sets (
  version INTEGER PRIMARY KEY,
  body TEXT NOT NULL,
  digest TEXT NOT NULL,
  published_at BIGINT NOT NULL
);
)sql"},
    // Dashboard sessions ended by signing out, until they would have expired anyway: a signed-out
    // cookie opens nothing in any process of the database. Only a digest of the cookie is kept.
    {2, R"sql(
CREATE TABLE revoked_admin_sessions (
  digest TEXT PRIMARY KEY,
  expires_at BIGINT NOT NULL
);
)sql"},
    // The daily challenge (DailyStore.h): operators' texts for a day, when each player was handed a
    // day's challenge, the submitted runs (the verification queue, whose state survives any
    // restart), each player's best verified run of a day, and nicknames, unique within a day.
    {3, R"sql(
CREATE TABLE daily_challenges (
  day INTEGER PRIMARY KEY,
  body TEXT NOT NULL,
  digest TEXT NOT NULL,
  published_at BIGINT NOT NULL
);
CREATE TABLE daily_tickets (
  game_id TEXT NOT NULL,
  player_id INTEGER NOT NULL REFERENCES players (id),
  day INTEGER NOT NULL,
  issued_at BIGINT NOT NULL,
  PRIMARY KEY (game_id, player_id, day)
);
CREATE TABLE daily_runs (
  id {SERIAL},
  game_id TEXT NOT NULL,
  player_id INTEGER NOT NULL REFERENCES players (id),
  day INTEGER NOT NULL,
  claimed_score INTEGER NOT NULL,
  replay TEXT NOT NULL,
  replay_digest TEXT NOT NULL,
  submitted_at BIGINT NOT NULL,
  issued_at BIGINT NOT NULL,
  status TEXT NOT NULL,
  claimed_at BIGINT NOT NULL,
  tries INTEGER NOT NULL,
  score INTEGER NOT NULL,
  game_ms BIGINT NOT NULL,
  frames BIGINT NOT NULL,
  input_digest TEXT NOT NULL,
  reason TEXT NOT NULL,
  finished_at BIGINT NOT NULL,
  UNIQUE (game_id, player_id, day, replay_digest)
);
CREATE INDEX daily_runs_queue ON daily_runs (status, id);
CREATE INDEX daily_runs_day ON daily_runs (day, player_id);
CREATE TABLE daily_best (
  game_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  player_id INTEGER NOT NULL,
  score INTEGER NOT NULL,
  run_id BIGINT NOT NULL,
  run_at BIGINT NOT NULL,
  PRIMARY KEY (game_id, day, player_id)
);
CREATE INDEX daily_best_rank ON daily_best (game_id, day, score, run_at);
CREATE TABLE daily_names (
  game_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  player_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  PRIMARY KEY (game_id, day, player_id),
  UNIQUE (game_id, day, name_key)
);
)sql"},
};

std::string forDialect(std::string sql, Dialect d) {
    const std::string_view token = "{SERIAL}";
    // SQLite's plain rowid key (no AUTOINCREMENT, which costs a table update per insert): rows
    // are never deleted, so ids are never reused either.
    const std::string serial = d == Dialect::Sqlite ? "INTEGER PRIMARY KEY" : "SERIAL PRIMARY KEY";
    for (auto at = sql.find(token); at != std::string::npos; at = sql.find(token))
        sql.replace(at, token.size(), serial);
    return sql;
}

int todayNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// A report counts only for a player of the game it names.
constexpr const char* kPlayerExists = "EXISTS (SELECT 1 FROM players WHERE id = $2 AND game_id = $1)";

}  // namespace

int Store::LatestSchemaVersion() {
    return kMigrations[std::size(kMigrations) - 1].version;
}

int Store::migrate() {
    int version = 0;
    db_.write([&](Connection& c) {
        if (db_.dialect() == Dialect::Postgres) {
            // Processes starting together on one database take turns; the loser then finds the
            // schema already current. The lock ends with the transaction.
            c.run("SELECT pg_advisory_xact_lock(7340912)");
        }
        c.script(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT "
            "NOT NULL)");
        version =
            static_cast<int>(c.run("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").integer(0, 0));
        for (const Migration& m : kMigrations) {
            if (m.version <= version) continue;
            c.script(forDialect(m.sql, db_.dialect()));
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            c.run("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                  {std::int64_t{m.version}, std::int64_t{now}});
            version = m.version;
        }
    });
    if (version > LatestSchemaVersion())
        throw DatabaseError("the database schema (version " + std::to_string(version) +
                            ") is newer than this server knows (" + std::to_string(LatestSchemaVersion()) +
                            ")");
    return version;
}

std::int64_t Store::registerDevice(const std::string& gameId, const std::string& deviceId,
                                   const std::string& deviceModel, const std::string& deviceType) {
    std::int64_t id = -1;
    db_.write([&](Connection& c) {
        const SqlRows known =
            c.run("SELECT id FROM players WHERE game_id = $1 AND device_id = $2", {gameId, deviceId});
        if (!known.empty()) {
            id = known.integer(0, 0);
            return;
        }
        // The no-op update makes RETURNING give the existing row's id when another process
        // registered the same device in the meantime: that insert waits for the first and then
        // takes this path, so the device still gets one id.
        const SqlRows r = c.run(
            "INSERT INTO players (game_id, device_id, device_model, device_type, registered_day) "
            "VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT (game_id, device_id) DO UPDATE SET device_model = players.device_model "
            "RETURNING id",
            {gameId, deviceId, deviceModel, deviceType, std::int64_t{todayNumber()}});
        if (r.empty()) throw DatabaseError("registration returned no id");
        id = r.integer(0, 0);
    });
    return id;
}

Stored Store::addSession(const SessionReport& s) {
    const std::int64_t changed =
        db_.writeOne(
               std::string("INSERT INTO sessions (game_id, player_id, day, session_count, play_seconds) "
                           "SELECT $1, $2, $3, $4, $5 WHERE ") +
                   kPlayerExists,
               {s.gameId, s.playerId, std::int64_t{s.day}, std::int64_t{s.sessions},
                std::int64_t{s.playSeconds}})
            .changes;
    return changed == 1 ? Stored::Yes : Stored::UnknownPlayer;
}

Stored Store::addLevelResult(const LevelResultReport& l) {
    const std::int64_t changed =
        db_.writeOne(
               std::string("INSERT INTO level_results (game_id, player_id, day, level_id, passed, attempts) "
                           "SELECT $1, $2, $3, $4, $5, $6 WHERE ") +
                   kPlayerExists,
               {l.gameId, l.playerId, std::int64_t{l.day}, std::int64_t{l.levelId},
                std::int64_t{l.passed ? 1 : 0}, std::int64_t{l.attempts}})
            .changes;
    return changed == 1 ? Stored::Yes : Stored::UnknownPlayer;
}

int Store::publishLevelSet(const std::string& text) {
    int version = 0;
    const std::string digest = Digest(text);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    db_.write([&](Connection& c) {
        if (db_.dialect() == Dialect::Postgres) c.run("SELECT pg_advisory_xact_lock(7340913)");
        version =
            static_cast<int>(c.run("SELECT COALESCE(MAX(version), 0) + 1 FROM level_sets").integer(0, 0));
        c.run("INSERT INTO level_sets (version, body, digest, published_at) VALUES ($1, $2, $3, $4)",
              {std::int64_t{version}, text, digest, std::int64_t{now}});
    });
    return version;
}

std::optional<LevelSet> Store::currentLevelSet() {
    std::optional<LevelSet> out;
    db_.read([&](Connection& c) {
        const SqlRows r = c.run("SELECT version, digest FROM level_sets ORDER BY version DESC LIMIT 1");
        if (!r.empty()) out = LevelSet{static_cast<int>(r.integer(0, 0)), "", r.rows[0][1]};
    });
    return out;
}

std::optional<LevelSet> Store::levelSet(int version) {
    std::optional<LevelSet> out;
    db_.read([&](Connection& c) {
        const SqlRows r =
            c.run("SELECT version, body, digest FROM level_sets WHERE version = $1", {std::int64_t{version}});
        if (!r.empty()) out = LevelSet{static_cast<int>(r.integer(0, 0)), r.rows[0][1], r.rows[0][2]};
    });
    return out;
}

Summary Store::summary(DayRange range) {
    Summary s;
    s.range = range;
    const std::vector<SqlValue> r{std::int64_t{range.from}, std::int64_t{range.to}};
    db_.read([&](Connection& c) {
        s.players =
            c.run("SELECT COUNT(*) FROM players WHERE registered_day BETWEEN $1 AND $2", r).integer(0, 0);
        const SqlRows totals = c.run(
            "SELECT COALESCE(SUM(session_count), 0), COALESCE(SUM(play_seconds), 0) FROM sessions "
            "WHERE day BETWEEN $1 AND $2",
            r);
        s.sessions = totals.integer(0, 0);
        s.playSeconds = totals.integer(0, 1);
        s.levelResults =
            c.run("SELECT COALESCE(SUM(attempts), 0) FROM level_results WHERE day BETWEEN $1 AND $2", r)
                .integer(0, 0);
        s.levelSetVersion =
            static_cast<int>(c.run("SELECT COALESCE(MAX(version), 0) FROM level_sets").integer(0, 0));

        // One row per day that has any data: the day columns are gathered separately and merged,
        // since each table has its own days.
        std::map<int, Summary::Day> days;
        for (const auto& row : c.run("SELECT registered_day, COUNT(*) FROM players "
                                     "WHERE registered_day BETWEEN $1 AND $2 GROUP BY registered_day",
                                     r)
                                   .rows)
            days[std::stoi(row[0])].newPlayers = std::stoll(row[1]);
        for (const auto& row : c.run("SELECT day, SUM(session_count), SUM(play_seconds) FROM sessions "
                                     "WHERE day BETWEEN $1 AND $2 GROUP BY day",
                                     r)
                                   .rows) {
            auto& d = days[std::stoi(row[0])];
            d.sessions = std::stoll(row[1]);
            d.playSeconds = std::stoll(row[2]);
        }
        for (const auto& row : c.run("SELECT day, SUM(attempts) FROM level_results "
                                     "WHERE day BETWEEN $1 AND $2 GROUP BY day",
                                     r)
                                   .rows)
            days[std::stoi(row[0])].levelResults = std::stoll(row[1]);
        // Active: sent a play-time report or a level result that day.
        for (const auto& row :
             c.run("SELECT day, COUNT(DISTINCT player_id) FROM ("
                   "SELECT day, player_id FROM sessions WHERE day BETWEEN $1 AND $2 "
                   "UNION SELECT day, player_id FROM level_results WHERE day BETWEEN $1 AND $2"
                   ") AS active GROUP BY day",
                   r)
                 .rows)
            days[std::stoi(row[0])].activePlayers = std::stoll(row[1]);
        for (auto& [day, d] : days) {
            d.day = day;
            s.days.push_back(d);
        }

        std::map<int, Summary::Level> levels;
        for (const auto& row : c.run("SELECT level_id, "
                                     "COALESCE(SUM(CASE WHEN passed = 1 THEN attempts ELSE 0 END), 0), "
                                     "COALESCE(SUM(CASE WHEN passed = 0 THEN attempts ELSE 0 END), 0), "
                                     "COUNT(DISTINCT player_id) "
                                     "FROM level_results WHERE day BETWEEN $1 AND $2 GROUP BY level_id",
                                     r)
                                   .rows) {
            auto& l = levels[std::stoi(row[0])];
            l.passes = std::stoll(row[1]);
            l.failures = std::stoll(row[2]);
            l.players = std::stoll(row[3]);
        }
        // Where players stopped: each player's latest result (rows are numbered in arrival order)
        // counts for its level when it is a failure: the player died there and has not come back
        // to pass it.
        for (const auto& row :
             c.run("SELECT l.level_id, COUNT(*) FROM level_results l JOIN ("
                   "SELECT player_id, MAX(id) AS last FROM level_results WHERE day BETWEEN $1 AND $2 "
                   "GROUP BY player_id) latest ON l.id = latest.last "
                   "WHERE l.passed = 0 GROUP BY l.level_id",
                   r)
                 .rows)
            levels[std::stoi(row[0])].stopped = std::stoll(row[1]);
        for (auto& [id, l] : levels) {
            l.levelId = id;
            s.levels.push_back(l);
        }

        for (const auto& row :
             c.run("SELECT version, digest, published_at FROM level_sets ORDER BY version DESC").rows)
            s.levelSets.push_back({std::stoi(row[0]), row[1], std::stoll(row[2])});
    });
    return s;
}

void Store::revokeAdminSession(const std::string& digest, std::int64_t expiresAt, std::int64_t now) {
    db_.write([&](Connection& c) {
        c.run("DELETE FROM revoked_admin_sessions WHERE expires_at < $1", {now});
        c.run(
            "INSERT INTO revoked_admin_sessions (digest, expires_at) VALUES ($1, $2) ON CONFLICT (digest) DO "
            "NOTHING",
            {digest, expiresAt});
    });
}

bool Store::adminSessionRevoked(const std::string& digest) {
    bool revoked = false;
    db_.read([&](Connection& c) {
        revoked = !c.run("SELECT 1 FROM revoked_admin_sessions WHERE digest = $1", {digest}).empty();
    });
    return revoked;
}

std::string Store::Digest(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    return LowerHex(md, n);
}

}  // namespace server
