#include "server/Store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "server/Hex.h"

namespace server {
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
    // Counts kept as reports are written. Per player: the state the counts move with (last day
    // seen, latest result), and which days, weeks, months and levels were already counted. Per
    // day (and level, period, cohort...): the counts themselves, keyed day first so that a range
    // of days is one index range with or without a game id. The raw tables get an index on the
    // day for dropping old rows.
    {2, R"sql(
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
CREATE TABLE player_periods (
  player_id INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  period INTEGER NOT NULL,
  PRIMARY KEY (player_id, kind, period)
){WITHOUT_ROWID};
CREATE TABLE player_levels (
  player_id INTEGER NOT NULL,
  level_id INTEGER NOT NULL,
  PRIMARY KEY (player_id, level_id)
){WITHOUT_ROWID};
CREATE TABLE day_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  new_players BIGINT NOT NULL,
  active_players BIGINT NOT NULL,
  sessions BIGINT NOT NULL,
  play_seconds BIGINT NOT NULL,
  level_results BIGINT NOT NULL,
  PRIMARY KEY (day, game_id)
){WITHOUT_ROWID};
CREATE TABLE level_day_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  level_id INTEGER NOT NULL,
  passes BIGINT NOT NULL,
  failures BIGINT NOT NULL,
  reached BIGINT NOT NULL,
  stopped BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, level_id)
){WITHOUT_ROWID};
CREATE TABLE period_counts (
  kind INTEGER NOT NULL,
  period INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  players BIGINT NOT NULL,
  PRIMARY KEY (kind, period, game_id)
){WITHOUT_ROWID};
CREATE TABLE retention_counts (
  cohort_day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  offset_days INTEGER NOT NULL,
  players BIGINT NOT NULL,
  PRIMARY KEY (cohort_day, game_id, offset_days)
){WITHOUT_ROWID};
CREATE TABLE session_length_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  bucket INTEGER NOT NULL,
  player_days BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, bucket)
){WITHOUT_ROWID};
CREATE TABLE last_day_counts (
  day INTEGER NOT NULL,
  game_id TEXT NOT NULL,
  level_id INTEGER NOT NULL,
  players BIGINT NOT NULL,
  PRIMARY KEY (day, game_id, level_id)
){WITHOUT_ROWID};
CREATE INDEX level_results_day ON level_results (day);
CREATE INDEX sessions_day ON sessions (day);
)sql",
     rebuildCountsIn},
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
constexpr int kWeek = 1, kMonth = 2;          // player_periods.kind, period_counts.kind
constexpr int kRetentionDays[] = {1, 7, 30};  // the retention table's columns

int todayNumber() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

// ---- the statements of storing one report; $1 is always the game id and $2 the player id ----
// A report names a known player only with the game the player registered with: player ids are
// handed out per game, and the game always sends its own id with its own player id.
#define BD_KNOWN "EXISTS (SELECT 1 FROM players WHERE id = $2 AND game_id = $1)"
constexpr const char* kInsertResult =
    "INSERT INTO level_results (game_id, player_id, day, level_id, passed, attempts) "
    "SELECT $1, $2, $3, $4, $5, $6 WHERE " BD_KNOWN;
constexpr const char* kInsertSession =
    "INSERT INTO sessions (game_id, player_id, day, session_count, play_seconds) "
    "SELECT $1, $2, $3, $4, $5 WHERE " BD_KNOWN;
// Each "... ON CONFLICT DO NOTHING" changes one row exactly when the player is counted for the
// first time in that day, period or level.
constexpr const char* kFirstOfDay =
    "INSERT INTO player_days (player_id, day, sessions, play_seconds) SELECT $2, $3, 0, 0 WHERE " BD_KNOWN
    " ON CONFLICT DO NOTHING";
constexpr const char* kFirstOfPeriod =
    "INSERT INTO player_periods (player_id, kind, period) SELECT $2, $3, $4 WHERE " BD_KNOWN
    " ON CONFLICT DO NOTHING";
constexpr const char* kFirstOfLevel =
    "INSERT INTO player_levels (player_id, level_id) SELECT $2, $3 WHERE " BD_KNOWN " ON CONFLICT DO NOTHING";
constexpr const char* kAddPlayToDay =
    "UPDATE player_days SET sessions = sessions + $4, play_seconds = play_seconds + $5 "
    "WHERE player_id = $2 AND day = $3 AND " BD_KNOWN " RETURNING sessions, play_seconds";
constexpr const char* kReadState =
    "SELECT registered_day, last_day, last_level, last_result_day, last_failed FROM player_state "
    "WHERE player_id = $2 AND game_id = $1{FOR_UPDATE}";
constexpr const char* kResultState =
    "UPDATE player_state SET last_day = {GREATEST}(last_day, $3), last_level = $4, last_result_day = $3, "
    "last_failed = $5 WHERE player_id = $2 AND game_id = $1";
constexpr const char* kSessionState =
    "UPDATE player_state SET last_day = {GREATEST}(last_day, $3) WHERE player_id = $2 AND game_id = $1";
#undef BD_KNOWN

// ---- adding to the counts: one statement per count row, values added to what is there ----
constexpr const char* kAddDay =
    "INSERT INTO day_counts (day, game_id, new_players, active_players, sessions, play_seconds, "
    "level_results) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (day, game_id) DO UPDATE SET "
    "new_players = day_counts.new_players + excluded.new_players, "
    "active_players = day_counts.active_players + excluded.active_players, "
    "sessions = day_counts.sessions + excluded.sessions, "
    "play_seconds = day_counts.play_seconds + excluded.play_seconds, "
    "level_results = day_counts.level_results + excluded.level_results";
constexpr const char* kAddLevel =
    "INSERT INTO level_day_counts (day, game_id, level_id, passes, failures, reached, stopped) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (day, game_id, level_id) DO UPDATE SET "
    "passes = level_day_counts.passes + excluded.passes, "
    "failures = level_day_counts.failures + excluded.failures, "
    "reached = level_day_counts.reached + excluded.reached, "
    "stopped = level_day_counts.stopped + excluded.stopped";
constexpr const char* kAddPeriod =
    "INSERT INTO period_counts (kind, period, game_id, players) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (kind, period, game_id) DO UPDATE SET players = period_counts.players + excluded.players";
constexpr const char* kAddRetention =
    "INSERT INTO retention_counts (cohort_day, game_id, offset_days, players) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (cohort_day, game_id, offset_days) DO UPDATE SET "
    "players = retention_counts.players + excluded.players";
constexpr const char* kAddSessionLength =
    "INSERT INTO session_length_counts (day, game_id, bucket, player_days) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (day, game_id, bucket) DO UPDATE SET "
    "player_days = session_length_counts.player_days + excluded.player_days";
constexpr const char* kAddLastDay =
    "INSERT INTO last_day_counts (day, game_id, level_id, players) VALUES ($1, $2, $3, $4) "
    "ON CONFLICT (day, game_id, level_id) DO UPDATE SET players = last_day_counts.players + excluded.players";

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

    // A player counted on `day` for the first time: active that day, in its cohort's retention,
    // and in the day's week and month when those are new to the player too.
    void activeDay(const std::string& game, int day, int registeredDay, bool newWeek, bool newMonth) {
        days[{day, game}].active += 1;
        const std::int64_t since = epochDay(day) - epochDay(registeredDay);
        for (int n : kRetentionDays)
            if (since == n) retention[{registeredDay, game, n}] += 1;
        if (newWeek) periods[{kWeek, weekOf(day), game}] += 1;
        if (newMonth) periods[{kMonth, monthOf(day), game}] += 1;
    }

    std::vector<Statement> statements() const {
        std::vector<Statement> out;
        using V = std::vector<SqlValue>;
        using I = std::int64_t;
        for (const auto& [k, a] : days)
            if (a.newPlayers || a.active || a.sessions || a.playSeconds || a.results)
                out.push_back({kAddDay, V{I{k.first}, k.second, a.newPlayers, a.active, a.sessions,
                                          a.playSeconds, a.results}});
        for (const auto& [k, a] : levels)
            if (a.passes || a.failures || a.reached || a.stopped)
                out.push_back({kAddLevel, V{I{std::get<0>(k)}, std::get<1>(k), I{std::get<2>(k)}, a.passes,
                                            a.failures, a.reached, a.stopped}});
        for (const auto& [k, n] : periods)
            if (n) out.push_back({kAddPeriod, V{I{std::get<0>(k)}, I{std::get<1>(k)}, std::get<2>(k), n}});
        const std::pair<const char*, const decltype(retention)*> keyed[] = {
            {kAddRetention, &retention}, {kAddSessionLength, &sessionLengths}, {kAddLastDay, &lastDays}};
        for (const auto& [sql, rows] : keyed)
            for (const auto& [k, n] : *rows)
                if (n) out.push_back({sql, V{I{std::get<0>(k)}, std::get<1>(k), I{std::get<2>(k)}, n}});
        return out;
    }
};

// The statements of one dialect, made once.
struct Sql {
    std::string readState, resultState, sessionState;
    explicit Sql(Dialect d)
        : readState(forDialect(kReadState, d)),
          resultState(forDialect(kResultState, d)),
          sessionState(forDialect(kSessionState, d)) {}
    static const Sql& of(Dialect d) {
        static const Sql lite(Dialect::Sqlite), pg(Dialect::Postgres);
        return d == Dialect::Sqlite ? lite : pg;
    }
};

struct PlayerState {
    int registeredDay = 0, lastDay = 0, lastLevel = -1, lastResultDay = 0;
    bool lastFailed = false;
};

// Stores a group of reports in the open transaction: all their statements go out at once, then
// what they changed decides what the counts gain, which go out at once too.
template <class Report>
std::vector<Stored> storeReports(Connection& c, Dialect dialect, const std::vector<const Report*>& reports) {
    using V = std::vector<SqlValue>;
    using I = std::int64_t;
    constexpr bool kSession = std::is_same_v<Report, SessionReport>;
    const Sql& sql = Sql::of(dialect);
    constexpr std::size_t kPerReport = 7;
    std::vector<Statement> list;
    list.reserve(reports.size() * kPerReport);
    for (const Report* r : reports) {
        const std::string& g = r->gameId;
        const I p = r->playerId, day = r->day;
        if constexpr (kSession)
            list.push_back({kInsertSession, V{g, p, day, I{r->sessions}, I{r->playSeconds}}});
        else
            list.push_back(
                {kInsertResult, V{g, p, day, I{r->levelId}, I{r->passed ? 1 : 0}, I{r->attempts}}});
        list.push_back({sql.readState, V{g, p}});
        list.push_back({kFirstOfDay, V{g, p, day}});
        list.push_back({kFirstOfPeriod, V{g, p, I{kWeek}, I{weekOf(r->day)}}});
        list.push_back({kFirstOfPeriod, V{g, p, I{kMonth}, I{monthOf(r->day)}}});
        if constexpr (kSession) {
            list.push_back({kAddPlayToDay, V{g, p, day, I{r->sessions}, I{r->playSeconds}}});
            list.push_back({sql.sessionState, V{g, p, day}});
        } else {
            list.push_back({kFirstOfLevel, V{g, p, I{r->levelId}}});
            list.push_back({sql.resultState, V{g, p, day, I{r->levelId}, I{r->passed ? 0 : 1}}});
        }
    }
    const std::vector<SqlRows> done = c.runAll(list);

    CountChanges add;
    std::vector<Stored> out;
    out.reserve(reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const SqlRows* at = &done[i * kPerReport];
        const Report& r = *reports[i];
        if (at[0].changes != 1 || at[1].empty()) {
            out.push_back(Stored::UnknownPlayer);
            continue;
        }
        out.push_back(Stored::Yes);
        PlayerState old;
        old.registeredDay = static_cast<int>(at[1].integer(0, 0));
        old.lastDay = static_cast<int>(at[1].integer(0, 1));
        old.lastLevel = static_cast<int>(at[1].integer(0, 2));
        old.lastResultDay = static_cast<int>(at[1].integer(0, 3));
        old.lastFailed = at[1].integer(0, 4) != 0;
        const std::string& g = r.gameId;
        if (at[2].changes == 1)
            add.activeDay(g, r.day, old.registeredDay, at[3].changes == 1, at[4].changes == 1);
        int newLevel = old.lastLevel;
        if constexpr (kSession) {
            auto& d = add.days[{r.day, g}];
            d.sessions += r.sessions;
            d.playSeconds += r.playSeconds;
            if (!at[5].empty()) {  // the day's play after this report, and so before it
                const std::int64_t sessions = at[5].integer(0, 0), seconds = at[5].integer(0, 1);
                const std::int64_t sessionsBefore = sessions - r.sessions,
                                   secondsBefore = seconds - r.playSeconds;
                if (sessionsBefore || secondsBefore)
                    add.sessionLengths[{r.day, g, sessionBucket(sessionsBefore, secondsBefore)}] -= 1;
                if (sessions || seconds)
                    add.sessionLengths[{r.day, g, sessionBucket(sessions, seconds)}] += 1;
            }
        } else {
            add.days[{r.day, g}].results += r.attempts;
            auto& lv = add.levels[{r.day, g, r.levelId}];
            (r.passed ? lv.passes : lv.failures) += r.attempts;
            if (at[5].changes == 1) lv.reached += 1;
            // Where the player stopped: the latest result, when it is a failure.
            if (old.lastFailed) add.levels[{old.lastResultDay, g, old.lastLevel}].stopped -= 1;
            if (!r.passed) add.levels[{r.day, g, r.levelId}].stopped += 1;
            newLevel = r.levelId;
        }
        // The player's last day seen moves, and with it the player's place among the quiet ones.
        if (old.lastDay > 0) add.lastDays[{old.lastDay, g, old.lastLevel}] -= 1;
        add.lastDays[{std::max(old.lastDay, r.day), g, newLevel}] += 1;
    }
    const std::vector<Statement> counts = add.statements();
    if (!counts.empty()) c.runAll(counts);
    return out;
}

// Every count from the raw rows, as if each report had been stored in the order of its row id.
void rebuildCountsIn(Connection& c, Dialect d) {
    for (const char* table :
         {"last_day_counts", "session_length_counts", "retention_counts", "period_counts", "level_day_counts",
          "day_counts", "player_levels", "player_periods", "player_days", "player_state"})
        c.run(std::string("DELETE FROM ") + table);
    const std::string week = sqlWeekOf(d, "day");
    const std::string since = sqlDaysBetween(d, "p.registered_day", "pd.day");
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
        "INSERT INTO player_days (player_id, day, sessions, play_seconds) SELECT player_id, day, SUM(s), "
        "SUM(t) "
        "FROM (SELECT player_id, day, session_count AS s, play_seconds AS t FROM sessions "
        "UNION ALL SELECT player_id, day, 0, 0 FROM level_results) x GROUP BY player_id, day",
        "INSERT INTO player_periods (player_id, kind, period) SELECT DISTINCT player_id, " +
            std::to_string(kWeek) + ", " + week + " FROM player_days",
        "INSERT INTO player_periods (player_id, kind, period) SELECT DISTINCT player_id, " +
            std::to_string(kMonth) + ", day / 100 FROM player_days",
        "INSERT INTO player_levels (player_id, level_id) SELECT player_id, level_id FROM level_results "
        "GROUP BY player_id, level_id",
        "INSERT INTO day_counts (day, game_id, new_players, active_players, sessions, play_seconds, "
        "level_results) "
        "SELECT day, game_id, SUM(n), SUM(a), SUM(s), SUM(t), SUM(r) FROM ("
        "SELECT registered_day AS day, game_id, COUNT(*) AS n, 0 AS a, 0 AS s, 0 AS t, 0 AS r FROM players "
        "GROUP BY registered_day, game_id "
        "UNION ALL SELECT pd.day, p.game_id, 0, COUNT(*), SUM(pd.sessions), SUM(pd.play_seconds), 0 "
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
        "INSERT INTO period_counts (kind, period, game_id, players) SELECT pp.kind, pp.period, p.game_id, "
        "COUNT(*) "
        "FROM player_periods pp JOIN players p ON p.id = pp.player_id GROUP BY pp.kind, pp.period, p.game_id",
        "INSERT INTO retention_counts (cohort_day, game_id, offset_days, players) "
        "SELECT cohort, game_id, since, COUNT(*) FROM (SELECT p.registered_day AS cohort, p.game_id, " +
            since +
            " AS since FROM player_days pd JOIN players p ON p.id = pd.player_id) x "
            "WHERE since IN (1, 7, 30) GROUP BY cohort, game_id, since",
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
        if (made.changes == 1)
            c.run(kAddDay, {r.integer(0, 1), gameId, std::int64_t{1}, std::int64_t{0}, std::int64_t{0},
                            std::int64_t{0}, std::int64_t{0}});
    });
    return id;
}

Store::~Store() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (ingester_.joinable()) ingester_.join();
}

Stored Store::addSession(const SessionReport& s) {
    return ingest(s);
}

Stored Store::addLevelResult(const LevelResultReport& l) {
    return ingest(l);
}

Stored Store::ingest(const Report& r) {
    Pending p{&r, {}};
    std::future<Stored> done = p.result.get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) throw DatabaseError("the store is closing");
        if (!ingester_.joinable()) ingester_ = std::thread([this] { ingestLoop(); });
        queue_.push_back(&p);
    }
    wake_.notify_one();
    return done.get();
}

void Store::ingestLoop() {
    // Large enough to carry a busy moment in one transaction, small enough that a group's
    // statements and replies fit in the connection's buffers.
    constexpr std::size_t kMaxGroup = 128;
    for (;;) {
        std::vector<Pending*> group;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            while (!queue_.empty() && group.size() < kMaxGroup) {
                group.push_back(queue_.front());
                queue_.pop_front();
            }
        }
        storeGroup(group);
    }
}

void Store::storeGroup(std::vector<Pending*>& group) {
    // In player order (a player's reports keep theirs): every process then takes players' rows
    // in the same order.
    std::stable_sort(group.begin(), group.end(), [](const Pending* a, const Pending* b) {
        return std::visit([](const auto& r) { return r.playerId; }, *a->report) <
               std::visit([](const auto& r) { return r.playerId; }, *b->report);
    });
    auto store = [this](const std::vector<Pending*>& some) {
        std::vector<Stored> out;
        db_.write([&](Connection& c) {
            // Sessions and results of the group in their order, each through its own kind's code.
            out.clear();
            std::vector<const SessionReport*> sessions;
            std::vector<const LevelResultReport*> results;
            std::vector<std::pair<bool, std::size_t>> where;
            for (const Pending* p : some) {
                if (const auto* s = std::get_if<SessionReport>(p->report)) {
                    where.push_back({true, sessions.size()});
                    sessions.push_back(s);
                } else {
                    where.push_back({false, results.size()});
                    results.push_back(&std::get<LevelResultReport>(*p->report));
                }
            }
            const std::vector<Stored> a =
                sessions.empty() ? std::vector<Stored>{} : storeReports(c, db_.dialect(), sessions);
            const std::vector<Stored> b =
                results.empty() ? std::vector<Stored>{} : storeReports(c, db_.dialect(), results);
            for (const auto& [isSession, i] : where) out.push_back(isSession ? a[i] : b[i]);
        });
        return out;
    };
    try {
        const std::vector<Stored> out = store(group);
        for (std::size_t i = 0; i < group.size(); ++i) group[i]->result.set_value(out[i]);
        return;
    } catch (...) {
        if (group.size() == 1) {
            group[0]->result.set_exception(std::current_exception());
            return;
        }
    }
    // The group failed as a whole (a lost connection, a deadlock with another process...): each
    // report tries again alone, so one that cannot be stored fails alone.
    for (Pending* p : group) {
        try {
            p->result.set_value(store({p})[0]);
        } catch (...) {
            p->result.set_exception(std::current_exception());
        }
    }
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

std::vector<std::string> Store::SummaryStatements() {
    return {kSummaryDays, kSummaryLevels};
}

Summary Store::summary(DayRange range) {
    Summary s;
    s.range = range;
    const std::vector<SqlValue> r{std::int64_t{range.from}, std::int64_t{range.to}, std::string()};
    db_.read([&](Connection& c) {
        for (const auto& row : c.run(kSummaryDays, r).rows) {
            Summary::Day d;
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
            s.days.push_back(d);
        }
        for (const auto& row : c.run(kSummaryLevels, r).rows)
            s.levels.push_back({std::stoi(row[0]), std::stoll(row[1]), std::stoll(row[2]), std::stoll(row[3]),
                                std::stoll(row[4])});
        s.levelSetVersion =
            static_cast<int>(c.run("SELECT COALESCE(MAX(version), 0) FROM level_sets").integer(0, 0));
        for (const auto& row :
             c.run("SELECT version, digest, published_at FROM level_sets ORDER BY version DESC").rows)
            s.levelSets.push_back({std::stoi(row[0]), row[1], std::stoll(row[2])});
    });
    return s;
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

std::string Store::Digest(const std::string& text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), md, &n, EVP_sha256(), nullptr);
    return LowerHex(md, n);
}

}  // namespace server
