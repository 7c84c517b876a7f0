#include "server/Store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "server/Hex.h"

namespace server {

bool CountedFacts::has(const CountedFact& f) {
    std::lock_guard lock(mutex_);
    return newer_.count(f) > 0 || older_.count(f) > 0;
}

void CountedFacts::add(const std::vector<CountedFact>& facts) {
    std::lock_guard lock(mutex_);
    for (const CountedFact& f : facts) {
        if (newer_.size() >= kGeneration) {
            older_.swap(newer_);
            newer_.clear();
        }
        newer_.insert(f);
    }
}

void CountedFacts::clear() {
    std::lock_guard lock(mutex_);
    newer_.clear();
    older_.clear();
}

namespace {

// Numbered schema migrations, oldest first. {SERIAL} is the dialect's auto-numbered key column
// and {WITHOUT_ROWID} keeps SQLite's count tables ordered by their key alone; everything else is
// common SQL. A migration, once released, is never edited: a change is a new entry at the end. A
// migration may also fill what it made (`fill`), in the same transaction.
struct Migration {
    int version;
    const char* sql;
    void (*fill)(Connection&, Dialect);
};

void rebuildCountsIn(Connection& c, Dialect d);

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
)sql",
     nullptr},
    // Dashboard sessions ended by signing out, until they would have expired anyway: a signed-out
    // cookie opens nothing in any process of the database. Only a digest of the cookie is kept.
    {2, R"sql(
CREATE TABLE revoked_admin_sessions (
  digest TEXT PRIMARY KEY,
  expires_at BIGINT NOT NULL
);
)sql",
     nullptr},
    // Counts kept as reports are written. Per player: the state the counts move with (last day
    // seen, latest result), the play of each day (for session lengths), and which days, weeks,
    // months and levels were already counted (player_firsts, by kind). Per day (and level,
    // period, cohort...): the counts themselves, keyed day first so that a range of days is one
    // index range with or without a game id. Writers that run at the same time add to rows of
    // their own (the shard), so that they do not queue on one row per day. The raw tables get an
    // index on the day for dropping old rows. Key columns come first, in key order: SQLite 3.40
    // and 3.41 check a WITHOUT ROWID table whose key is declared in another order wrongly and
    // report NULLs that are not there (which would stop the server at its start-up check).
    {3, R"sql(
CREATE TABLE player_state (
  player_id INTEGER PRIMARY KEY REFERENCES players (id),
  game_id TEXT NOT NULL,
  registered_day INTEGER NOT NULL,
  last_day INTEGER NOT NULL DEFAULT 0,
  last_level INTEGER NOT NULL DEFAULT -1,
  last_result_day INTEGER NOT NULL DEFAULT 0,
  last_failed INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE player_days (
  player_id INTEGER NOT NULL,
  day INTEGER NOT NULL,
  sessions BIGINT NOT NULL,
  play_seconds BIGINT NOT NULL,
  PRIMARY KEY (player_id, day)
){WITHOUT_ROWID};
CREATE TABLE player_firsts (
  player_id INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  value BIGINT NOT NULL,
  PRIMARY KEY (player_id, kind, value)
){WITHOUT_ROWID};
CREATE TABLE day_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  shard INTEGER NOT NULL DEFAULT 0,
  new_players BIGINT NOT NULL,
  active_players BIGINT NOT NULL,
  sessions BIGINT NOT NULL,
  play_seconds BIGINT NOT NULL,
  level_results BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, shard)
){WITHOUT_ROWID};
CREATE TABLE level_day_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  level_id INTEGER NOT NULL,
  shard INTEGER NOT NULL DEFAULT 0,
  passes BIGINT NOT NULL,
  failures BIGINT NOT NULL,
  reached BIGINT NOT NULL,
  stopped BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, level_id, shard)
){WITHOUT_ROWID};
CREATE TABLE period_counts (
  kind INTEGER NOT NULL,
  period INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  shard INTEGER NOT NULL DEFAULT 0,
  players BIGINT NOT NULL,
  PRIMARY KEY (kind, period, game_id, shard)
){WITHOUT_ROWID};
CREATE TABLE retention_counts (
  cohort_day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  offset_days INTEGER NOT NULL,
  shard INTEGER NOT NULL DEFAULT 0,
  players BIGINT NOT NULL,
  PRIMARY KEY (cohort_day, game_id, offset_days, shard)
){WITHOUT_ROWID};
CREATE TABLE session_length_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  bucket INTEGER NOT NULL,
  shard INTEGER NOT NULL DEFAULT 0,
  player_days BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, bucket, shard)
){WITHOUT_ROWID};
CREATE TABLE last_day_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  level_id INTEGER NOT NULL,
  shard INTEGER NOT NULL DEFAULT 0,
  players BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, level_id, shard)
){WITHOUT_ROWID};
CREATE INDEX level_results_day ON level_results (day);
CREATE INDEX sessions_day ON sessions (day);
)sql",
     rebuildCountsIn},
    // Publishing's record: which version a rollback brought back, and who published or rolled
    // back what, when and from where.
    {4, R"sql(
ALTER TABLE level_sets ADD COLUMN source_version INTEGER NOT NULL DEFAULT 0;
CREATE TABLE level_set_audit (
  id {SERIAL},
  at BIGINT NOT NULL,
  action TEXT NOT NULL,
  version INTEGER NOT NULL,
  from_version INTEGER NOT NULL,
  digest TEXT NOT NULL,
  address TEXT NOT NULL,
  session TEXT NOT NULL
);
)sql",
     nullptr},
    // The daily challenge (DailyStore.h): operators' texts for a day, when each player was handed a
    // day's challenge, the submitted runs (the verification queue, whose state survives any
    // restart), each player's best verified run of a day, and nicknames, unique within a day.
    {5, R"sql(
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
)sql",
     nullptr},
};

std::string replaceAll(std::string sql, std::string_view token, const std::string& with) {
    for (auto at = sql.find(token); at != std::string::npos; at = sql.find(token, at + with.size()))
        sql.replace(at, token.size(), with);
    return sql;
}

std::string forDialect(std::string sql, Dialect d) {
    const bool lite = d == Dialect::Sqlite;
    // SQLite's plain rowid key (no AUTOINCREMENT, which costs a table update per insert). Ids are
    // only compared for equality, so one reused after old rows were dropped does no harm.
    sql = replaceAll(std::move(sql), "{SERIAL}", lite ? "INTEGER PRIMARY KEY" : "SERIAL PRIMARY KEY");
    sql = replaceAll(std::move(sql), "{WITHOUT_ROWID}", lite ? " WITHOUT ROWID" : "");
    // Two processes storing reports of one player take turns on the player's state.
    sql = replaceAll(std::move(sql), "{FOR_UPDATE}", lite ? "" : " FOR UPDATE");
    sql = replaceAll(std::move(sql), "{GREATEST}", lite ? "MAX" : "GREATEST");
    return sql;
}

// A yyyymmdd column as a date of the dialect, and what the counts derive from dates.
std::string sqlDate(Dialect d, const std::string& col) {
    if (d == Dialect::Sqlite)
        return "printf('%04d-%02d-%02d', " + col + " / 10000, " + col + " / 100 % 100, " + col + " % 100)";
    return "to_date(CAST(" + col + " AS TEXT), 'YYYYMMDD')";
}
std::string sqlDaysBetween(Dialect d, const std::string& from, const std::string& to) {
    if (d == Dialect::Sqlite)
        return "CAST(julianday(" + sqlDate(d, to) + ") - julianday(" + sqlDate(d, from) + ") AS INTEGER)";
    return "(" + sqlDate(d, to) + " - " + sqlDate(d, from) + ")";
}
std::string sqlWeekOf(Dialect d, const std::string& col) {
    if (d == Dialect::Sqlite)
        return "CAST(strftime('%Y%m%d', " + sqlDate(d, col) + ", 'weekday 0', '-6 days') AS INTEGER)";
    return "CAST(to_char(date_trunc('week', " + sqlDate(d, col) + "), 'YYYYMMDD') AS INTEGER)";
}

// Session length of a player's day: play seconds per session begun that day (a day whose play
// continues a session begun the day before counts as one session).
constexpr int kSessionBucketEnds[] = {60, 180, 600, 1800, 3600};  // seconds; the last bucket is open
int sessionBucket(std::int64_t sessions, std::int64_t seconds) {
    const std::int64_t length = seconds / std::max<std::int64_t>(sessions, 1);
    int b = 0;
    while (b < static_cast<int>(std::size(kSessionBucketEnds)) && length >= kSessionBucketEnds[b]) ++b;
    return b;
}
std::string sqlSessionBucket() {
    std::string sql = "CASE";
    const std::string length = "(pd.play_seconds / CASE WHEN pd.sessions > 1 THEN pd.sessions ELSE 1 END)";
    for (std::size_t b = 0; b < std::size(kSessionBucketEnds); ++b)
        sql +=
            " WHEN " + length + " < " + std::to_string(kSessionBucketEnds[b]) + " THEN " + std::to_string(b);
    return sql + " ELSE " + std::to_string(std::size(kSessionBucketEnds)) + " END";
}

// Days since 1970-01-01 of a yyyymmdd day, and back (proleptic Gregorian calendar).
std::int64_t epochDay(int yyyymmdd) {
    int y = yyyymmdd / 10000;
    const int m = yyyymmdd / 100 % 100, d = yyyymmdd % 100;
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}
int dayNumber(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return static_cast<int>(y * 10000 + m * 100 + d);
}
// The Monday that starts the day's week (yyyymmdd), and the day's month (yyyymm).
int weekOf(int day) {
    const std::int64_t e = epochDay(day);
    return dayNumber(e - ((e + 3) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
}
int monthOf(int day) {
    return day / 100;
}
// player_firsts.kind: what a player is counted once for. Weeks and months are also the kinds of
// period_counts.
constexpr int kDay = 0, kWeek = 1, kMonth = 2, kLevel = 3;
constexpr int kRetentionDays[] = {1, 7, 30};  // the retention table's columns

// The current day in the process's local time zone as yyyymmdd, the form in which reports carry
// their day, so that one BETWEEN range can be applied to registrations and reports alike.
int todayNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0. For 5 March 2024 they are 124 and 2, giving
    // 20240000 + 300 + 5 = 20240305.
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// ---- PostgreSQL takes a group's rows as arrays, one statement per table ----
std::string pgArray(const std::vector<SqlValue>& column) {
    std::string out = "{";
    for (std::size_t i = 0; i < column.size(); ++i) {
        if (i) out += ',';
        if (const auto* n = std::get_if<std::int64_t>(&column[i])) {
            out += std::to_string(*n);
            continue;
        }
        out += '"';
        for (char ch : std::get<std::string>(column[i])) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out + "}";
}

// ---- SQLite takes them as one JSON array of rows ----
void jsonValue(std::string& out, const SqlValue& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
        out += std::to_string(*n);
        return;
    }
    out += '"';
    for (unsigned char ch : std::get<std::string>(v)) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", ch);
            out += esc;
        } else {
            out += static_cast<char>(ch);
        }
    }
    out += '"';
}
std::string jsonRows(const std::vector<std::vector<SqlValue>>& rows) {
    std::string out = "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += r ? ",[" : "[";
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c) out += ',';
            jsonValue(out, rows[r][c]);
        }
        out += ']';
    }
    return out + "]";
}

// Rows of one statement, all in one statement's parameters: for PostgreSQL the columns as arrays
// (the SQL reads them with unnest), for SQLite one JSON array of rows (read with json_each).
void addRows(std::vector<Statement>& out, Dialect d, const std::string& sql,
             const std::vector<std::vector<SqlValue>>& rows) {
    if (rows.empty()) return;
    if (d == Dialect::Sqlite) {
        out.push_back({sql, {jsonRows(rows)}});
        return;
    }
    std::vector<SqlValue> columns;
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
        std::vector<SqlValue> column;
        column.reserve(rows.size());
        for (const auto& r : rows) column.push_back(r[c]);
        columns.emplace_back(pgArray(column));
    }
    out.push_back({sql, std::move(columns)});
}

// The rows addRows() gave as named columns: "SELECT j.value ->> 0 AS a, ... FROM json_each($1) AS j"
// for SQLite, "SELECT * FROM unnest($1::int[], ...) AS u (a, ...)" for PostgreSQL.
std::string rowSource(Dialect d, const std::vector<std::pair<const char*, const char*>>& columns) {
    std::string out;
    if (d == Dialect::Sqlite) {
        out = "SELECT ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            out +=
                std::string(i ? ", " : "") + "j.value ->> " + std::to_string(i) + " AS " + columns[i].first;
        return out + " FROM json_each($1) AS j";
    }
    out = "SELECT * FROM unnest(";
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? ", $" : "$") + std::to_string(i + 1) + "::" + columns[i].second + "[]";
    out += ") AS u (";
    for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + std::string(columns[i].first);
    return out + ")";
}

// One count table: key columns, then the counts, which an upsert adds to what is there.
struct CountTable {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // name, PostgreSQL type
    std::vector<const char*> counts;

    std::string upsert(Dialect d) const {
        std::vector<std::pair<const char*, const char*>> all = keys;
        all.emplace_back("shard", "int");
        for (const char* c : counts) all.emplace_back(c, "bigint");
        std::string cols, keyList, set;
        for (std::size_t i = 0; i < all.size(); ++i) cols += (i ? ", " : "") + std::string(all[i].first);
        for (std::size_t i = 0; i < keys.size(); ++i) keyList += std::string(keys[i].first) + ", ";
        keyList += "shard";
        for (std::size_t i = 0; i < counts.size(); ++i)
            set += (i ? ", " : "") + std::string(counts[i]) + " = " + name + "." + counts[i] +
                   " + excluded." + counts[i];
        // "WHERE true" tells SQLite's parser that ON CONFLICT belongs to the INSERT.
        return "INSERT INTO " + std::string(name) + " (" + cols + ") SELECT * FROM (" + rowSource(d, all) +
               ") AS r WHERE true ON CONFLICT (" + keyList + ") DO UPDATE SET " + set;
    }
};
const CountTable kDayCounts{"day_counts",
                            {{"day", "int"}, {"game_id", "text"}},
                            {"new_players", "active_players", "sessions", "play_seconds", "level_results"}};
const CountTable kLevelCounts{"level_day_counts",
                              {{"day", "int"}, {"game_id", "text"}, {"level_id", "int"}},
                              {"passes", "failures", "reached", "stopped"}};
const CountTable kPeriodCounts{
    "period_counts", {{"kind", "int"}, {"period", "int"}, {"game_id", "text"}}, {"players"}};
const CountTable kRetentionCounts{
    "retention_counts", {{"cohort_day", "int"}, {"game_id", "text"}, {"offset_days", "int"}}, {"players"}};
const CountTable kSessionLengthCounts{
    "session_length_counts", {{"day", "int"}, {"game_id", "text"}, {"bucket", "int"}}, {"player_days"}};
const CountTable kLastDayCounts{
    "last_day_counts", {{"day", "int"}, {"game_id", "text"}, {"level_id", "int"}}, {"players"}};

// The statements of one dialect, made once.
struct Sql {
    std::string readState, insertResults, insertSessions, insertFirsts, addPlay, writeState;
    std::string day, level, period, retention, sessionLength, lastDay;

    explicit Sql(Dialect d) {
        const bool lite = d == Dialect::Sqlite;
        // Only a known player's rows, and only with the game the player registered with: player
        // ids are handed out per game, and the game always sends its own pair.
        const std::string known =
            " JOIN player_state s ON s.player_id = r.player_id AND s.game_id = r.game_id";
        readState = std::string(
                        "SELECT player_id, game_id, registered_day, last_day, last_level, last_result_day, "
                        "last_failed FROM player_state WHERE ") +
                    (lite ? "player_id IN (SELECT value FROM json_each($1))"
                          : "player_id = ANY($1::bigint[]) ORDER BY player_id FOR UPDATE");
        // Raw rows keep the group's order, so their ids follow the order of arrival.
        insertResults =
            "INSERT INTO level_results (game_id, player_id, day, level_id, passed, attempts) "
            "SELECT r.game_id, r.player_id, r.day, r.level_id, r.passed, r.attempts FROM (" +
            rowSource(d, {{"n", "int"},
                          {"game_id", "text"},
                          {"player_id", "bigint"},
                          {"day", "int"},
                          {"level_id", "int"},
                          {"passed", "int"},
                          {"attempts", "int"}}) +
            ") AS r" + known + " ORDER BY r.n";
        insertSessions =
            "INSERT INTO sessions (game_id, player_id, day, session_count, play_seconds) "
            "SELECT r.game_id, r.player_id, r.day, r.sessions, r.seconds FROM (" +
            rowSource(d, {{"n", "int"},
                          {"game_id", "text"},
                          {"player_id", "bigint"},
                          {"day", "int"},
                          {"sessions", "int"},
                          {"seconds", "int"}}) +
            ") AS r" + known + " ORDER BY r.n";
        // Changes (returns) a row exactly for what the player is counted for the first time.
        insertFirsts =
            "INSERT INTO player_firsts (player_id, kind, value) SELECT r.player_id, r.kind, r.value FROM (" +
            rowSource(d,
                      {{"game_id", "text"}, {"player_id", "bigint"}, {"kind", "int"}, {"value", "bigint"}}) +
            ") AS r" + known + " WHERE true ON CONFLICT DO NOTHING" + " RETURNING player_id, kind, value";
        // A player's play of a day, after this group's reports are added.
        addPlay =
            "INSERT INTO player_days (player_id, day, sessions, play_seconds) "
            "SELECT r.player_id, r.day, r.sessions, r.seconds FROM (" +
            rowSource(d, {{"game_id", "text"},
                          {"player_id", "bigint"},
                          {"day", "int"},
                          {"sessions", "bigint"},
                          {"seconds", "bigint"}}) +
            ") AS r" + known +
            " WHERE true ON CONFLICT (player_id, day) DO UPDATE SET sessions = player_days.sessions + "
            "excluded.sessions, play_seconds = player_days.play_seconds + excluded.play_seconds "
            "RETURNING player_id, day, sessions, play_seconds";
        writeState =
            "UPDATE player_state SET last_day = u.last_day, last_level = u.last_level, "
            "last_result_day = u.last_result_day, last_failed = u.last_failed FROM (" +
            rowSource(d, {{"player_id", "bigint"},
                          {"last_day", "int"},
                          {"last_level", "int"},
                          {"last_result_day", "int"},
                          {"last_failed", "int"}}) +
            ") AS u WHERE player_state.player_id = u.player_id";
        day = kDayCounts.upsert(d);
        level = kLevelCounts.upsert(d);
        period = kPeriodCounts.upsert(d);
        retention = kRetentionCounts.upsert(d);
        sessionLength = kSessionLengthCounts.upsert(d);
        lastDay = kLastDayCounts.upsert(d);
    }
    static const Sql& of(Dialect d) {
        static const Sql lite(Dialect::Sqlite), pg(Dialect::Postgres);
        return d == Dialect::Sqlite ? lite : pg;
    }
};

// What a group of reports adds to the counts, summed per count row before anything is written,
// and written in key order (so that processes writing the same rows never wait on each other in
// a circle).
struct CountChanges {
    struct DayAdd {
        std::int64_t newPlayers = 0, active = 0, sessions = 0, playSeconds = 0, results = 0;
    };
    struct LevelAdd {
        std::int64_t passes = 0, failures = 0, reached = 0, stopped = 0;
    };
    std::map<std::pair<int, std::string>, DayAdd> days;
    std::map<std::tuple<int, std::string, int>, LevelAdd> levels;
    std::map<std::tuple<int, int, std::string>, std::int64_t> periods;
    std::map<std::tuple<int, std::string, int>, std::int64_t> retention, sessionLengths, lastDays;

    void statements(Dialect d, int shard, std::vector<Statement>& out) const {
        const Sql& sql = Sql::of(d);
        using I = std::int64_t;
        const I sh = shard;
        std::vector<std::vector<SqlValue>> rows;
        for (const auto& [k, a] : days)
            if (a.newPlayers || a.active || a.sessions || a.playSeconds || a.results)
                rows.push_back(
                    {I{k.first}, k.second, sh, a.newPlayers, a.active, a.sessions, a.playSeconds, a.results});
        addRows(out, d, sql.day, rows);
        rows.clear();
        for (const auto& [k, a] : levels)
            if (a.passes || a.failures || a.reached || a.stopped)
                rows.push_back({I{std::get<0>(k)}, std::get<1>(k), I{std::get<2>(k)}, sh, a.passes,
                                a.failures, a.reached, a.stopped});
        addRows(out, d, sql.level, rows);
        rows.clear();
        for (const auto& [k, n] : periods)
            if (n) rows.push_back({I{std::get<0>(k)}, I{std::get<1>(k)}, std::get<2>(k), sh, n});
        addRows(out, d, sql.period, rows);
        const std::pair<const std::string*, const decltype(retention)*> keyed[] = {
            {&sql.retention, &retention}, {&sql.sessionLength, &sessionLengths}, {&sql.lastDay, &lastDays}};
        for (const auto& [statement, counts] : keyed) {
            rows.clear();
            for (const auto& [k, n] : *counts)
                if (n) rows.push_back({I{std::get<0>(k)}, std::get<1>(k), I{std::get<2>(k)}, sh, n});
            addRows(out, d, *statement, rows);
        }
    }
};

struct PlayerState {
    std::string gameId;
    int registeredDay = 0, lastDay = 0, lastLevel = -1, lastResultDay = 0;
    bool lastFailed = false;
};

using AnyReport = std::variant<SessionReport, LevelResultReport>;

const std::string& gameOf(const AnyReport& r) {
    return std::visit([](const auto& x) -> const std::string& { return x.gameId; }, r);
}
std::int64_t playerOf(const AnyReport& r) {
    return std::visit([](const auto& x) { return x.playerId; }, r);
}
int dayOf(const AnyReport& r) {
    return std::visit([](const auto& x) { return x.day; }, r);
}

// What a report counts its player for once (rows of player_firsts): its day, week and month, and
// for a result its level.
std::vector<CountedFact> factsOf(const AnyReport& r) {
    const std::int64_t p = playerOf(r);
    const int day = dayOf(r);
    std::vector<CountedFact> out{{p, kDay, day}, {p, kWeek, weekOf(day)}, {p, kMonth, monthOf(day)}};
    if (const auto* l = std::get_if<LevelResultReport>(&r)) out.push_back({p, kLevel, l->levelId});
    return out;
}

// A group's rows for the first round, gathered from its reports.
struct GroupRows {
    using I = std::int64_t;
    std::vector<std::vector<SqlValue>> results, sessions, firsts, play;
    std::vector<I> players;                                  // each once, in the group's order
    std::map<std::pair<I, int>, std::pair<I, I>> playAdded;  // (player, day) -> sessions, seconds
};

GroupRows groupRows(const std::vector<const AnyReport*>& reports, CountedFacts& known) {
    using I = std::int64_t;
    GroupRows g;
    for (std::size_t n = 0; n < reports.size(); ++n) {
        const AnyReport& any = *reports[n];
        const std::string& game = gameOf(any);
        const I p = playerOf(any), day = dayOf(any);
        if (g.players.empty() || g.players.back() != p) g.players.push_back(p);
        for (const CountedFact& f : factsOf(any))
            if (!known.has(f)) g.firsts.push_back({game, p, I{f.kind}, I{f.value}});
        if (const auto* s = std::get_if<SessionReport>(&any)) {
            g.sessions.push_back({I(n), game, p, day, I{s->sessions}, I{s->playSeconds}});
            auto& added = g.playAdded[{p, s->day}];
            added.first += s->sessions;
            added.second += s->playSeconds;
        } else {
            const auto& l = std::get<LevelResultReport>(any);
            g.results.push_back({I(n), game, p, day, I{l.levelId}, I{l.passed ? 1 : 0}, I{l.attempts}});
        }
    }
    for (const auto& [key, added] : g.playAdded) {
        const AnyReport* any = nullptr;  // the game id of the player's reports
        for (const AnyReport* r : reports)
            if (playerOf(*r) == key.first) any = r;
        g.play.push_back({gameOf(*any), key.first, I{key.second}, added.first, added.second});
    }
    return g;
}

// The statement that reads the group's players' state.
Statement readStateStatement(Dialect d, const Sql& sql, const std::vector<std::int64_t>& players) {
    if (d == Dialect::Sqlite) {
        std::string json = "[";
        for (std::int64_t p : players) json += (json.size() > 1 ? "," : "") + std::to_string(p);
        return {sql.readState, {json + "]"}};
    }
    return {sql.readState, {pgArray(std::vector<SqlValue>(players.begin(), players.end()))}};
}

std::map<std::int64_t, PlayerState> readStates(const std::vector<SqlRows>& done, std::size_t stateEnd) {
    std::map<std::int64_t, PlayerState> state;
    for (std::size_t i = 0; i < stateEnd; ++i)
        for (const auto& row : done[i].rows) {
            PlayerState& st = state[std::stoll(row[0])];
            st.gameId = row[1];
            st.registeredDay = std::stoi(row[2]);
            st.lastDay = std::stoi(row[3]);
            st.lastLevel = std::stoi(row[4]);
            st.lastResultDay = std::stoi(row[5]);
            st.lastFailed = row[6] != "0";
        }
    return state;
}

// Each day's play before and after the group (the replies from `playAt` on) moves a player
// between session-length buckets.
void addSessionLengths(CountChanges& add, const std::vector<SqlRows>& done, std::size_t playAt,
                       const GroupRows& rows, const std::map<std::int64_t, PlayerState>& state) {
    using I = std::int64_t;
    for (std::size_t i = playAt; i < done.size(); ++i)
        for (const auto& row : done[i].rows) {
            const I p = std::stoll(row[0]);
            const int day = std::stoi(row[1]);
            const I sessionsNow = std::stoll(row[2]), secondsNow = std::stoll(row[3]);
            const auto& added = rows.playAdded.at({p, day});
            const I sessionsBefore = sessionsNow - added.first, secondsBefore = secondsNow - added.second;
            const std::string& g = state.at(p).gameId;
            if (sessionsBefore || secondsBefore)
                add.sessionLengths[{day, g, sessionBucket(sessionsBefore, secondsBefore)}] -= 1;
            if (sessionsNow || secondsNow)
                add.sessionLengths[{day, g, sessionBucket(sessionsNow, secondsNow)}] += 1;
        }
}

using FreshFacts = std::set<std::tuple<std::int64_t, int, std::int64_t>>;  // player, kind, value

// What one report adds to the counts and changes in its player's state; false (and nothing
// counted) for a player the store does not know under the report's game.
bool countReport(const AnyReport& any, std::map<std::int64_t, PlayerState>& state, FreshFacts& fresh,
                 CountChanges& add) {
    using I = std::int64_t;
    const I p = playerOf(any);
    const std::string& g = gameOf(any);
    const auto known = state.find(p);
    if (known == state.end() || known->second.gameId != g) return false;
    PlayerState& st = known->second;
    const int day = dayOf(any);
    auto first = [&](int kind, I value) { return fresh.erase({p, kind, value}) == 1; };
    if (first(kDay, day)) {
        add.days[{day, g}].active += 1;
        const std::int64_t since = epochDay(day) - epochDay(st.registeredDay);
        for (int n : kRetentionDays)
            if (since == n) add.retention[{st.registeredDay, g, n}] += 1;
    }
    if (first(kWeek, weekOf(day))) add.periods[{kWeek, weekOf(day), g}] += 1;
    if (first(kMonth, monthOf(day))) add.periods[{kMonth, monthOf(day), g}] += 1;
    const int lastDayBefore = st.lastDay, lastLevelBefore = st.lastLevel;
    if (const auto* s = std::get_if<SessionReport>(&any)) {
        auto& dd = add.days[{day, g}];
        dd.sessions += s->sessions;
        dd.playSeconds += s->playSeconds;
    } else {
        const auto& l = std::get<LevelResultReport>(any);
        add.days[{day, g}].results += l.attempts;
        auto& lv = add.levels[{day, g, l.levelId}];
        (l.passed ? lv.passes : lv.failures) += l.attempts;
        if (first(kLevel, l.levelId)) lv.reached += 1;
        // Where the player stopped: the latest result, when it is a failure.
        if (st.lastFailed) add.levels[{st.lastResultDay, g, st.lastLevel}].stopped -= 1;
        if (!l.passed) add.levels[{day, g, l.levelId}].stopped += 1;
        st.lastLevel = l.levelId;
        st.lastResultDay = day;
        st.lastFailed = !l.passed;
    }
    // The player's last day seen moves, and with it the player's place among the quiet ones.
    st.lastDay = std::max(st.lastDay, day);
    if (lastDayBefore > 0) add.lastDays[{lastDayBefore, g, lastLevelBefore}] -= 1;
    add.lastDays[{st.lastDay, g, st.lastLevel}] += 1;
    return true;
}

// Stores a group of reports (in player order) in the open transaction, in two rounds of
// statements: the players' state, the raw rows, what is counted for the first time and each
// day's play; then, from what those changed, the players' new state and what every count gains.
// Facts `known` holds are committed already and not sent again.
std::vector<Stored> storeReports(Connection& c, Dialect d, const std::vector<const AnyReport*>& reports,
                                 int shard, CountedFacts& known) {
    const Sql& sql = Sql::of(d);
    using I = std::int64_t;
    const GroupRows rows = groupRows(reports, known);

    // Round one.
    std::vector<Statement> list;
    list.push_back(readStateStatement(d, sql, rows.players));
    const std::size_t stateEnd = list.size();
    addRows(list, d, sql.insertResults, rows.results);
    addRows(list, d, sql.insertSessions, rows.sessions);
    const std::size_t firstsAt = list.size();
    addRows(list, d, sql.insertFirsts, rows.firsts);
    const std::size_t playAt = list.size();
    addRows(list, d, sql.addPlay, rows.play);
    const std::vector<SqlRows> done = c.runAll(list);

    std::map<I, PlayerState> state = readStates(done, stateEnd);
    // What was counted for the first time now, each claimed by the first report that names it.
    FreshFacts fresh;
    if (!rows.firsts.empty())
        for (const auto& row : done[firstsAt].rows)
            fresh.insert({std::stoll(row[0]), std::stoi(row[1]), std::stoll(row[2])});
    CountChanges add;
    addSessionLengths(add, done, playAt, rows, state);

    std::vector<Stored> out;
    out.reserve(reports.size());
    std::set<I> moved;
    for (const AnyReport* any : reports) {
        const bool stored = countReport(*any, state, fresh, add);
        out.push_back(stored ? Stored::Yes : Stored::UnknownPlayer);
        if (stored) moved.insert(playerOf(*any));
    }

    // Round two.
    std::vector<std::vector<SqlValue>> states;
    for (I p : moved) {
        const PlayerState& st = state.at(p);
        states.push_back({p, I{st.lastDay}, I{st.lastLevel}, I{st.lastResultDay}, I{st.lastFailed ? 1 : 0}});
    }
    list.clear();
    addRows(list, d, sql.writeState, states);
    add.statements(d, shard, list);
    if (!list.empty()) c.runAllAndCommit(list);
    return out;
}

// Every count from the raw rows, as if each report had been stored in the order of its row id.
void rebuildCountsIn(Connection& c, Dialect d) {
    for (const char* table :
         {"last_day_counts", "session_length_counts", "retention_counts", "period_counts", "level_day_counts",
          "day_counts", "player_firsts", "player_days", "player_state"})
        c.run(std::string("DELETE FROM ") + table);
    const auto k = [](int kind) { return std::to_string(kind); };
    const std::string statements[] = {
        // Each player's last day seen and latest result (the highest row id).
        "INSERT INTO player_state (player_id, game_id, registered_day, last_day, last_level, "
        "last_result_day, "
        "last_failed) SELECT p.id, p.game_id, p.registered_day, COALESCE(a.last_day, 0), "
        "COALESCE(lr.level_id, -1), COALESCE(lr.day, 0), COALESCE(1 - lr.passed, 0) FROM players p "
        "LEFT JOIN (SELECT player_id, MAX(day) AS last_day FROM (SELECT player_id, day FROM sessions "
        "UNION ALL SELECT player_id, day FROM level_results) seen GROUP BY player_id) a ON a.player_id = "
        "p.id "
        "LEFT JOIN (SELECT player_id, MAX(id) AS last FROM level_results GROUP BY player_id) m "
        "ON m.player_id = p.id LEFT JOIN level_results lr ON lr.id = m.last",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement over two lines
        "INSERT INTO player_days (player_id, day, sessions, play_seconds) SELECT player_id, day, "
        "SUM(session_count), SUM(play_seconds) FROM sessions GROUP BY player_id, day",
        "INSERT INTO player_firsts (player_id, kind, value) SELECT DISTINCT player_id, " + k(kDay) +
            ", day FROM (SELECT player_id, day FROM sessions UNION ALL SELECT player_id, day FROM "
            "level_results) x",
        "INSERT INTO player_firsts (player_id, kind, value) SELECT DISTINCT player_id, " + k(kWeek) + ", " +
            sqlWeekOf(d, "value") + " FROM player_firsts WHERE kind = " + k(kDay),
        "INSERT INTO player_firsts (player_id, kind, value) SELECT DISTINCT player_id, " + k(kMonth) +
            ", value / 100 FROM player_firsts WHERE kind = " + k(kDay),
        "INSERT INTO player_firsts (player_id, kind, value) SELECT DISTINCT player_id, " + k(kLevel) +
            ", level_id FROM level_results",
        "INSERT INTO day_counts (day, game_id, new_players, active_players, sessions, play_seconds, "
        "level_results) "
        "SELECT day, game_id, SUM(n), SUM(a), SUM(s), SUM(t), SUM(r) FROM ("
        "SELECT registered_day AS day, game_id, COUNT(*) AS n, 0 AS a, 0 AS s, 0 AS t, 0 AS r FROM players "
        "GROUP BY registered_day, game_id "
        "UNION ALL SELECT f.value, p.game_id, 0, COUNT(*), 0, 0, 0 FROM player_firsts f "
        "JOIN players p ON p.id = f.player_id WHERE f.kind = " +
            k(kDay) +
            " GROUP BY f.value, p.game_id "
            "UNION ALL SELECT pd.day, p.game_id, 0, 0, SUM(pd.sessions), SUM(pd.play_seconds), 0 "
            "FROM player_days pd JOIN players p ON p.id = pd.player_id GROUP BY pd.day, p.game_id "
            "UNION ALL SELECT l.day, p.game_id, 0, 0, 0, 0, SUM(l.attempts) FROM level_results l "
            "JOIN players p ON p.id = l.player_id GROUP BY l.day, p.game_id) x GROUP BY day, game_id",
        "INSERT INTO level_day_counts (day, game_id, level_id, passes, failures, reached, stopped) "
        "SELECT day, game_id, level_id, SUM(ps), SUM(f), SUM(r), SUM(st) FROM ("
        "SELECT l.day, p.game_id, l.level_id, SUM(CASE WHEN l.passed = 1 THEN l.attempts ELSE 0 END) AS ps, "
        "SUM(CASE WHEN l.passed = 0 THEN l.attempts ELSE 0 END) AS f, 0 AS r, 0 AS st FROM level_results l "
        "JOIN players p ON p.id = l.player_id GROUP BY l.day, p.game_id, l.level_id "
        "UNION ALL SELECT l.day, p.game_id, l.level_id, 0, 0, COUNT(*), 0 FROM level_results l "
        "JOIN (SELECT MIN(id) AS first FROM level_results GROUP BY player_id, level_id) f ON l.id = f.first "
        "JOIN players p ON p.id = l.player_id GROUP BY l.day, p.game_id, l.level_id "
        "UNION ALL SELECT last_result_day, game_id, last_level, 0, 0, 0, COUNT(*) FROM player_state "
        "WHERE last_failed = 1 GROUP BY last_result_day, game_id, last_level) x GROUP BY day, game_id, "
        "level_id",
        "INSERT INTO period_counts (kind, period, game_id, players) SELECT f.kind, f.value, p.game_id, "
        "COUNT(*) "
        "FROM player_firsts f JOIN players p ON p.id = f.player_id WHERE f.kind IN (" +
            k(kWeek) + ", " + k(kMonth) + ") GROUP BY f.kind, f.value, p.game_id",
        "INSERT INTO retention_counts (cohort_day, game_id, offset_days, players) "
        "SELECT cohort, game_id, since, COUNT(*) FROM (SELECT p.registered_day AS cohort, p.game_id, " +
            sqlDaysBetween(d, "p.registered_day", "f.value") +
            " AS since FROM player_firsts f JOIN players p ON p.id = f.player_id WHERE f.kind = " + k(kDay) +
            ") x WHERE since IN (1, 7, 30) GROUP BY cohort, game_id, since",
        "INSERT INTO session_length_counts (day, game_id, bucket, player_days) "
        "SELECT day, game_id, bucket, COUNT(*) FROM (SELECT pd.day, p.game_id, " +
            sqlSessionBucket() +
            " AS bucket FROM player_days pd JOIN players p ON p.id = pd.player_id "
            "WHERE pd.sessions > 0 OR pd.play_seconds > 0) x GROUP BY day, game_id, bucket",
        "INSERT INTO last_day_counts (day, game_id, level_id, players) SELECT last_day, game_id, last_level, "
        "COUNT(*) FROM player_state WHERE last_day > 0 GROUP BY last_day, game_id, last_level",
    };
    for (const std::string& sql : statements) c.run(sql);
}

// The summary's statements: $1 and $2 the day range, $3 a game id or "" for every game.
constexpr const char* kSummaryDays =
    "SELECT day, SUM(new_players), SUM(active_players), SUM(sessions), SUM(play_seconds), SUM(level_results) "
    "FROM day_counts WHERE day BETWEEN $1 AND $2 AND ($3 = '' OR game_id = $3) GROUP BY day ORDER BY day";
constexpr const char* kSummaryLevels =
    "SELECT level_id, SUM(passes), SUM(failures), SUM(reached), SUM(stopped) FROM level_day_counts "
    "WHERE day BETWEEN $1 AND $2 AND ($3 = '' OR game_id = $3) GROUP BY level_id "
    "HAVING SUM(passes) + SUM(failures) > 0 ORDER BY level_id";
constexpr const char* kSummaryGames =
    "SELECT game_id FROM day_counts WHERE day BETWEEN $1 AND $2 GROUP BY game_id ORDER BY game_id";
constexpr const char* kSummaryRetention =
    "SELECT cohort_day, offset_days, SUM(players) FROM retention_counts WHERE cohort_day BETWEEN $1 AND $2 "
    "AND ($3 = '' OR game_id = $3) GROUP BY cohort_day, offset_days ORDER BY cohort_day";
// $1 the kind (week or month), $2 and $3 the first and last period, $4 the game id or "".
constexpr const char* kSummaryPeriods =
    "SELECT period, SUM(players) FROM period_counts WHERE kind = $1 AND period BETWEEN $2 AND $3 "
    "AND ($4 = '' OR game_id = $4) GROUP BY period ORDER BY period";
constexpr const char* kSummarySessionLengths =
    "SELECT bucket, SUM(player_days) FROM session_length_counts WHERE day BETWEEN $1 AND $2 "
    "AND ($3 = '' OR game_id = $3) GROUP BY bucket";
// $2 is the last day a quiet player may have been seen.
constexpr const char* kSummaryChurn =
    "SELECT level_id, SUM(players) FROM last_day_counts WHERE day BETWEEN $1 AND $2 "
    "AND ($3 = '' OR game_id = $3) GROUP BY level_id ORDER BY level_id";

}  // namespace

int Store::LatestSchemaVersion() {
    return kMigrations[std::size(kMigrations) - 1].version;
}

int Store::migrate(int upTo) {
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
            if (m.version <= version || (upTo > 0 && m.version > upTo)) continue;
            c.script(forDialect(m.sql, db_.dialect()));
            if (m.fill) m.fill(c, db_.dialect());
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
                                   const std::string& deviceModel, const std::string& deviceType, int day) {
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
        // takes this path, so the device still gets one id (and is counted once: its state row
        // is already there).
        const SqlRows r = c.run(
            "INSERT INTO players (game_id, device_id, device_model, device_type, registered_day) "
            "VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT (game_id, device_id) DO UPDATE SET device_model = players.device_model "
            "RETURNING id, registered_day",
            {gameId, deviceId, deviceModel, deviceType, std::int64_t{day > 0 ? day : todayNumber()}});
        if (r.empty()) throw DatabaseError("registration returned no id");
        id = r.integer(0, 0);
        const SqlRows made = c.run(
            "INSERT INTO player_state (player_id, game_id, registered_day) SELECT id, game_id, "
            "registered_day "
            "FROM players WHERE id = $1 ON CONFLICT DO NOTHING",
            {id});
        if (made.changes == 1) {
            CountChanges add;
            add.days[{static_cast<int>(r.integer(0, 1)), gameId}].newPlayers = 1;
            std::vector<Statement> list;
            add.statements(db_.dialect(), 0, list);
            c.runAll(list);
        }
    });
    return id;
}

Store::Store(Database& db, Database* adminReads)
    : db_(db), adminReads_(adminReads ? *adminReads : db), counted_(std::make_unique<CountedFacts>()) {}

Store::~Store() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : ingesters_) t.join();
}

Stored Store::addSession(const SessionReport& s) {
    return waitFor([&](Done done) { addSession(s, std::move(done)); });
}

Stored Store::addLevelResult(const LevelResultReport& l) {
    return waitFor([&](Done done) { addLevelResult(l, std::move(done)); });
}

void Store::addSession(const SessionReport& s, Done done) {
    ingest(s, std::move(done));
}

void Store::addLevelResult(const LevelResultReport& l, Done done) {
    ingest(l, std::move(done));
}

template <class Start>
Stored Store::waitFor(Start start) {
    std::promise<Stored> result;
    std::future<Stored> answered = result.get_future();
    start([&result](Stored s, std::exception_ptr error) {
        if (error)
            result.set_exception(error);
        else
            result.set_value(s);
    });
    return answered.get();
}

constexpr int kPostgresIngesters = 4;
constexpr int kShards = 8;

void Store::ingest(Report r, Done done) {
    auto p = std::make_unique<Pending>(Pending{std::move(r), std::move(done)});
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            if (ingesters_.empty()) {
                // SQLite has one writer anyway. On PostgreSQL several groups are under way at
                // once, each on its own connection: one's round trips and commit overlap the
                // others' (they wait for each other only where they add to the same count rows).
                const int threads = db_.dialect() == Dialect::Sqlite ? 1 : kPostgresIngesters;
                // Processes on one database mostly write count rows of their own too.
                const int base = static_cast<int>(std::random_device{}() % kShards);
                for (int i = 0; i < threads; ++i)
                    ingesters_.emplace_back([this, shard = (base + i) % kShards] { ingestLoop(shard); });
            }
            queue_.push_back(std::move(p));
        }
    }
    if (p)
        // NOLINTNEXTLINE(bugprone-use-after-move): null once queued; set still, the closing store refused it
        return p->done(Stored::UnknownPlayer, std::make_exception_ptr(DatabaseError("the store is closing")));
    wake_.notify_one();
}

void Store::ingestLoop(int shard) {
    // Large enough to carry a busy moment in one transaction, small enough that a group's
    // statements and replies fit in the connection's buffers.
    constexpr std::size_t kMaxGroup = 128;
    for (;;) {
        std::vector<std::unique_ptr<Pending>> group;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            while (!queue_.empty() && group.size() < kMaxGroup) {
                group.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            ++storing_;
        }
        storeGroup(group, shard);
        group.clear();  // the answers, and what they hold, go before the group counts as done
        std::lock_guard lock(mutex_);
        if (--storing_ == 0 && queue_.empty()) idle_.notify_all();
    }
}

void Store::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && storing_ == 0; });
}

void Store::storeGroup(std::vector<std::unique_ptr<Pending>>& group, int shard) {
    // In player order (a player's reports keep theirs): every process then takes players' rows
    // in the same order.
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return playerOf(a->report) < playerOf(b->report); });
    auto store = [this, shard](const std::vector<const AnyReport*>& reports) {
        std::vector<Stored> out;
        db_.write([&](Connection& c) { out = storeReports(c, db_.dialect(), reports, shard, *counted_); });
        // Committed: every fact of a stored report is in player_firsts now.
        std::vector<CountedFact> facts;
        for (std::size_t i = 0; i < reports.size(); ++i)
            if (out[i] == Stored::Yes)
                for (const CountedFact& f : factsOf(*reports[i])) facts.push_back(f);
        counted_->add(facts);
        return out;
    };
    // Each report is answered only after the commit that holds it.
    std::vector<const AnyReport*> reports;
    for (const auto& p : group) reports.push_back(&p->report);
    try {
        const std::vector<Stored> out = store(reports);
        for (std::size_t i = 0; i < group.size(); ++i) group[i]->done(out[i], nullptr);
        return;
    } catch (...) {
        if (group.size() == 1) {
            group[0]->done(Stored::UnknownPlayer, std::current_exception());
            return;
        }
    }
    // The group failed as a whole (a lost connection, a deadlock with another process...): each
    // report tries again alone, so one that cannot be stored fails alone.
    for (const auto& p : group) {
        Stored s = Stored::UnknownPlayer;
        std::exception_ptr error;
        try {
            s = store({&p->report})[0];
        } catch (...) {
            error = std::current_exception();
        }
        p->done(s, error);
    }
}

namespace {

// In the open transaction: `text` as the next version unless it is the live one, and its record.
PublishResult publishIn(Connection& c, Dialect d, const std::string& text, const Actor& who,
                        const char* action, int from) {
    using I = std::int64_t;
    if (d == Dialect::Postgres) c.run("SELECT pg_advisory_xact_lock(7340913)");
    const std::string digest = Store::Digest(text);
    const SqlRows live = c.run("SELECT version, digest FROM level_sets ORDER BY version DESC LIMIT 1");
    if (!live.empty() && live.rows[0][1] == digest) return {static_cast<int>(live.integer(0, 0)), true};
    const int version = static_cast<int>(live.integer(0, 0)) + 1;
    const I now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    c.run(
        "INSERT INTO level_sets (version, body, digest, published_at, source_version) VALUES ($1, $2, $3, "
        "$4, $5)",
        {I{version}, text, digest, now, I{from}});
    c.run(
        "INSERT INTO level_set_audit (at, action, version, from_version, digest, address, session) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {now, std::string(action), I{version}, I{from}, digest, who.address, who.session});
    return {version, false};
}

}  // namespace

PublishResult Store::publish(const std::string& text, const Actor& who) {
    PublishResult out;
    db_.write([&](Connection& c) { out = publishIn(c, db_.dialect(), text, who, "publish", 0); });
    return out;
}

std::optional<PublishResult> Store::rollback(int version, const Actor& who) {
    std::optional<PublishResult> out;
    db_.write([&](Connection& c) {
        const SqlRows r = c.run("SELECT body FROM level_sets WHERE version = $1", {std::int64_t{version}});
        if (!r.empty()) out = publishIn(c, db_.dialect(), r.rows[0][0], who, "rollback", version);
    });
    return out;
}

std::vector<AuditEntry> Store::auditLog() {
    std::vector<AuditEntry> out;
    adminReads_.read([&](Connection& c) {
        for (const auto& row : c.run("SELECT at, action, version, from_version, digest, address, session "
                                     "FROM level_set_audit ORDER BY id DESC LIMIT 1000")
                                   .rows)
            out.push_back(
                {std::stoll(row[0]), row[1], std::stoi(row[2]), std::stoi(row[3]), row[4], row[5], row[6]});
    });
    return out;
}

std::optional<LevelSet> Store::currentLevelSet() {
    std::optional<LevelSet> out;
    db_.read([&](Connection& c) {
        // The body is not selected, so asking which version is current does not load the whole
        // level text. levelSet() fetches it by number.
        const SqlRows r = c.run("SELECT version, digest FROM level_sets ORDER BY version DESC LIMIT 1");
        if (!r.empty()) out = LevelSet{static_cast<int>(r.integer(0, 0)), "", r.rows[0][1]};
    });
    return out;
}

// Gives the complete set including its text, or nothing when no set has that version. Older
// versions stay available because publishing only adds rows.
std::optional<LevelSet> Store::levelSet(int version) {
    std::optional<LevelSet> out;
    db_.read([&](Connection& c) {
        const SqlRows r =
            c.run("SELECT version, body, digest FROM level_sets WHERE version = $1", {std::int64_t{version}});
        if (!r.empty()) out = LevelSet{static_cast<int>(r.integer(0, 0)), r.rows[0][1], r.rows[0][2]};
    });
    return out;
}

std::vector<int> Store::levelSetVersions() {
    std::vector<int> out;
    db_.read([&](Connection& c) {
        for (const auto& row : c.run("SELECT version FROM level_sets ORDER BY version").rows)
            out.push_back(std::stoi(row[0]));
    });
    return out;
}

std::vector<std::string> Store::SummaryStatements() {
    return {kSummaryDays,    kSummaryLevels,         kSummaryGames, kSummaryRetention,
            kSummaryPeriods, kSummarySessionLengths, kSummaryChurn};
}

namespace {

// The summary's steps, each from its statement's rows.

// Each day's figures, and the range's totals from them.
std::map<int, Summary::Day> summaryDays(const SqlRows& rows, Summary& s) {
    std::map<int, Summary::Day> days;
    for (const auto& row : rows.rows) {
        Summary::Day& d = days[std::stoi(row[0])];
        d.day = std::stoi(row[0]);
        d.newPlayers = std::stoll(row[1]);
        d.activePlayers = std::stoll(row[2]);
        d.sessions = std::stoll(row[3]);
        d.playSeconds = std::stoll(row[4]);
        d.levelResults = std::stoll(row[5]);
        s.players += d.newPlayers;
        s.sessions += d.sessions;
        s.playSeconds += d.playSeconds;
        s.levelResults += d.levelResults;
    }
    return days;
}

// Every day from the range's start to its end shows, days without data as zeros; an open end (or
// a range of more than ten years) ends at the data.
void summaryDaySeries(Summary& s, const std::map<int, Summary::Day>& days, DayRange range, int today) {
    const DayRange all{};
    if (days.empty() && (range.from == all.from || range.to == all.to)) return;
    int first = range.from != all.from ? range.from : days.begin()->first;
    int last = range.to != all.to
                   ? std::min(range.to, std::max(today, days.empty() ? 0 : days.rbegin()->first))
                   : days.rbegin()->first;
    if (!days.empty() && epochDay(last) - epochDay(first) > 3660) {
        first = std::max(first, days.begin()->first);
        last = std::min(last, days.rbegin()->first);
    }
    if (epochDay(last) - epochDay(first) > 3660) return;
    for (std::int64_t e = epochDay(first); e <= epochDay(last); ++e) {
        const auto found = days.find(dayNumber(e));
        Summary::Day d = found != days.end() ? found->second : Summary::Day{};
        d.day = dayNumber(e);
        s.days.push_back(d);
    }
}

// Each level's figures, and the level most players stopped at among those tried enough.
void summaryLevels(Summary& s, const SqlRows& rows) {
    for (const auto& row : rows.rows)
        s.levels.push_back({std::stoi(row[0]), std::stoll(row[1]), std::stoll(row[2]), std::stoll(row[3]),
                            std::stoll(row[4])});
    for (const Summary::Level& l : s.levels)
        if (l.passes + l.failures >= Summary::kMinAttempts && l.stopped > 0 &&
            (!s.stuck || l.stopped > s.stuck->stopped))
            s.stuck = Summary::Stuck{l.levelId, l.stopped, l.passes + l.failures};
}

// Each day's new players and how many of them came back 1, 7 and 30 days later.
void summaryRetention(Summary& s, const std::map<int, Summary::Day>& days, const SqlRows& rows, int today) {
    std::map<int, Summary::Cohort> cohorts;
    for (const auto& [day, d] : days)
        if (d.newPlayers > 0) {
            cohorts[day].day = day;
            cohorts[day].players = d.newPlayers;
        }
    for (const auto& row : rows.rows) {
        Summary::Cohort& k = cohorts[std::stoi(row[0])];
        k.day = std::stoi(row[0]);
        const int since = std::stoi(row[1]);
        (since == 1 ? k.d1 : since == 7 ? k.d7 : k.d30) = std::stoll(row[2]);
    }
    for (auto& [day, k] : cohorts) {
        // A day that has come shows its figure (0 when nobody came back); one to come shows none.
        for (auto [n, figure] : {std::pair{1, &k.d1}, {7, &k.d7}, {30, &k.d30}})
            if (!*figure && dayNumber(epochDay(day) + n) <= today) *figure = 0;
        s.retention.push_back(k);
    }
}

// Every session-length bucket, empty ones as zeros.
void summarySessionLengths(Summary& s, const SqlRows& rows) {
    std::map<int, std::int64_t> lengths;
    for (const auto& row : rows.rows) lengths[std::stoi(row[0])] = std::stoll(row[1]);
    for (std::size_t b = 0; b <= std::size(kSessionBucketEnds); ++b)
        s.sessionLengths.push_back({b ? kSessionBucketEnds[b - 1] : 0,
                                    b < std::size(kSessionBucketEnds) ? kSessionBucketEnds[b] : -1,
                                    lengths[static_cast<int>(b)]});
}

}  // namespace

Summary Store::summary(DayRange range, const std::string& gameId) {
    using I = std::int64_t;
    Summary s;
    s.range = range;
    s.gameId = gameId;
    const int today = todayNumber();
    const DayRange all{};
    // The day the churn is seen from, and the last day a quiet player may have been seen.
    s.churn.asOf = std::min(range.to, std::max(today, range.from));
    const int quietSince = dayNumber(epochDay(s.churn.asOf) - s.churn.quietDays);
    const std::vector<SqlValue> r{I{range.from}, I{range.to}, gameId};
    const int weekStart = range.from != all.from ? weekOf(range.from) : 0;
    // All of it in one round trip where the driver can.
    const std::vector<Statement> list = {
        {kSummaryDays, r},
        {kSummaryLevels, r},
        {kSummaryGames, {I{range.from}, I{range.to}}},
        {kSummaryRetention, r},
        {kSummaryPeriods, {I{kWeek}, I{weekStart}, I{range.to}, gameId}},
        {kSummaryPeriods, {I{kMonth}, I{range.from / 100}, I{range.to / 100}, gameId}},
        {kSummarySessionLengths, r},
        {kSummaryChurn, {I{range.from}, I{quietSince}, gameId}},
        {"SELECT version, digest, published_at, source_version FROM level_sets ORDER BY version DESC", {}},
    };
    adminReads_.read([&](Connection& c) {
        const std::vector<SqlRows> res = c.runAll(list);
        const std::map<int, Summary::Day> days = summaryDays(res[0], s);
        summaryDaySeries(s, days, range, today);
        summaryLevels(s, res[1]);
        for (const auto& row : res[2].rows) s.gameIds.push_back(row[0]);
        summaryRetention(s, days, res[3], today);
        for (const auto& row : res[4].rows) s.weeks.push_back({std::stoi(row[0]), std::stoll(row[1])});
        for (const auto& row : res[5].rows) s.months.push_back({std::stoi(row[0]), std::stoll(row[1])});
        summarySessionLengths(s, res[6]);

        if (quietSince >= range.from)
            for (const auto& row : c.run(kSummaryChurn, {I{range.from}, I{quietSince}, gameId}).rows) {
                const I n = std::stoll(row[1]);
                if (n <= 0) continue;
                s.churn.levels.emplace_back(std::stoi(row[0]), n);
                s.churn.players += n;
            }

        s.levelSetVersion =
            static_cast<int>(c.run("SELECT COALESCE(MAX(version), 0) FROM level_sets").integer(0, 0));
        for (const auto& row : c.run("SELECT version, digest, published_at, source_version FROM level_sets "
                                     "ORDER BY version DESC")
                                   .rows)
            s.levelSets.push_back({std::stoi(row[0]), row[1], std::stoll(row[2]), std::stoi(row[3])});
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

std::int64_t Store::dropRawRowsBefore(int day) {
    constexpr std::int64_t kPerTransaction = 5000;
    std::int64_t dropped = 0;
    for (const char* table : {"level_results", "sessions"}) {
        const std::string sql = std::string("DELETE FROM ") + table + " WHERE id IN (SELECT id FROM " +
                                table + " WHERE day < $1 LIMIT " + std::to_string(kPerTransaction) + ")";
        for (;;) {
            const std::int64_t n = db_.writeOne(sql, {std::int64_t{day}}).changes;
            dropped += n;
            if (n < kPerTransaction) break;
        }
    }
    return dropped;
}

double Store::rebuildCounts() {
    counted_->clear();
    const auto start = std::chrono::steady_clock::now();
    db_.write([&](Connection& c) { rebuildCountsIn(c, db_.dialect()); });
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Store::Today() {
    return todayNumber();
}

int Store::AddDays(int day, int n) {
    return dayNumber(epochDay(day) + n);
}

// Used as the validator of a level text, so equal texts must give equal strings: the bytes are
// hashed exactly as given, with no trimming or line-end conversion.
std::string Store::Digest(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // Sets n to the digest length, 32 bytes for SHA-256, so only that part of the larger buffer is
    // turned into hex.
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    return LowerHex(md, n);
}

}  // namespace server
