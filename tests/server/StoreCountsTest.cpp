// The summary read from the counts kept as reports are written, against the same figures worked
// out directly from the raw reports, on both databases and by every way counts come to be: stored
// report by report, built by the migration from a database of raw rows only, and after the raw
// rows were dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "ServerTestSupport.h"
#include "server/Database.h"
#include "server/Store.h"

using namespace server;
using namespace servertest;

namespace {

// One fixture: registrations and reports in arrival order.
struct Event {
    // The kind decides which members below count: Session uses count and seconds, Result uses
    // level, attempts and passed. The others keep their defaults.
    enum Kind { Register, Session, Result } kind;
    // For a registration the bare device name, for a report the player's key as keyOf() forms it,
    // such as "x@4".
    std::string device;
    // A date as the number YYYYMMDD, so comparing numbers compares dates, but stepping to another
    // day needs addDays().
    int day = 0;
    std::string game = "3";  // registrations only; reports carry their player's game
    int count = 0, seconds = 0, level = 0, attempts = 0;
    bool passed = false;
};
Event reg(std::string device, int day, std::string game = "3") {
    return {Event::Register, std::move(device), day, std::move(game)};
}
// `sessions` may be 0: such a report adds only seconds to a day.
Event play(std::string device, int day, int sessions, int seconds) {
    Event e{Event::Session, std::move(device), day};
    e.count = sessions;
    e.seconds = seconds;
    return e;
}
Event pass(std::string device, int day, int level) {
    Event e{Event::Result, std::move(device), day};
    e.level = level;
    e.attempts = 1;
    e.passed = true;
    return e;
}
// One report can stand for several failed attempts, and the figures count attempts, not reports.
Event fail(std::string device, int day, int level, int attempts = 1) {
    Event e{Event::Result, std::move(device), day};
    e.level = level;
    e.attempts = attempts;
    return e;
}

struct Fixture {
    const char* name;
    std::vector<Event> events;
    std::vector<DayRange> ranges;  // besides all days
};

// The right answers are not written here; Expected() derives them from the events. A player's
// registration has to come before its reports, since feed() looks the id up and Expected() skips
// reports of players it has not met yet.
const std::vector<Fixture>& Fixtures() {
    static const std::vector<Fixture> f = {
        {"cohort back on day 1, not on day 7",
         {reg("a", 20240301), reg("b", 20240301), play("a", 20240301, 1, 90), play("b", 20240301, 1, 30),
          pass("a", 20240301, 0), play("a", 20240302, 1, 200), fail("a", 20240302, 1, 2),
          play("b", 20240309, 1, 5)},
         {{20240302, 20240302}, {20240303, 20240331}}},
        {"a player stops at level 3, another passes it",
         {reg("s", 20240310), pass("s", 20240310, 0), pass("s", 20240310, 1), pass("s", 20240311, 2),
          fail("s", 20240311, 3, 2), fail("s", 20240312, 3), reg("t", 20240310), fail("t", 20240310, 3),
          pass("t", 20240310, 3), fail("t", 20240310, 4)},
         {{20240310, 20240311}, {20240312, 20240312}}},
        {"a gap of days",
         {reg("g", 20240401), play("g", 20240401, 1, 60), pass("g", 20240401, 0), play("g", 20240416, 1, 600),
          fail("g", 20240416, 1)},
         {{20240402, 20240415}, {20240401, 20240410}}},
        {"two game ids",
         {reg("x", 20240501, "3"), reg("x", 20240501, "4"), reg("y", 20240502, "4"), pass("x", 20240501, 0),
          fail("x@4", 20240501, 0, 3), play("x@4", 20240502, 2, 100), fail("y@4", 20240502, 1)},
         {{20240502, 20240502}}},
        {"where players get stuck needs 30 attempts",
         {reg("m", 20240701), reg("n", 20240701), reg("k", 20240701), pass("m", 20240701, 0),
          fail("m", 20240701, 2, 39), fail("n", 20240702, 2), fail("k", 20240702, 5, 3)},
         {{20240702, 20240702}}},
        {"late and out-of-order reports",
         {reg("o", 20240601), play("o", 20240605, 1, 10), play("o", 20240603, 0, 45), fail("o", 20240605, 2),
          pass("o", 20240602, 2), play("o", 20240605, 0, 3000), fail("o", 20240604, 5)},
         {{20240602, 20240604}, {20240605, 20240630}}},
    };
    return f;
}

// A player's key in the fixtures: the device's name, with "@game" for a game other than 3.
std::string keyOf(const Event& e, const std::vector<Event>&) {
    // Meant for registrations only: a report leaves `game` at "3" and already carries the full key
    // in `device`.
    return e.game == "3" ? e.device : e.device + "@" + e.game;
}
// The reverse of keyOf(): "x@4" gives "4", plain "x" gives "3".
std::string gameOfKey(const std::string& key) {
    const auto at = key.find('@');
    return at == std::string::npos ? "3" : key.substr(at + 1);
}

int addDays(int day, int n) {
    return Store::AddDays(day, n);
}
int mondayOf(int day) {
    std::tm t{};
    t.tm_year = day / 10000 - 1900;
    t.tm_mon = day / 100 % 100 - 1;
    t.tm_mday = day % 100;
    // Noon keeps the date unchanged when mktime shifts the time by an hour for daylight saving.
    t.tm_hour = 12;
    std::mktime(&t);
    // tm_wday counts from Sunday as 0, so (wday + 6) % 7 is the number of days since Monday: 0 for
    // Monday, 6 for Sunday. 20240301 is a Friday, 5, which goes back 4 days to 20240226.
    return addDays(day, -((t.tm_wday + 6) % 7));
}

// The figures worked out from the events themselves, for the players of `game` ("" for all).
Summary Expected(const std::vector<Event>& events, DayRange range, const std::string& game = "") {
    const int today = Store::Today();
    // An open range runs from 0 to 99991231, so the same comparison serves open and closed ranges.
    auto in = [&](int day) { return day >= range.from && day <= range.to; };
    std::map<std::string, std::pair<std::string, int>> registered;  // key -> game, day
    std::vector<const Event*> reports;
    for (const Event& e : events) {
        if (e.kind == Event::Register) {
            // The game filter acts here. A report is kept only if its key was registered, so the
            // reports of other games' players drop out with them.
            if (game.empty() || e.game == game) registered[keyOf(e, events)] = {e.game, e.day};
        } else if (registered.count(e.device)) {
            reports.push_back(&e);
        }
    }
    Summary s;
    s.range = range;
    s.gameId = game;
    std::map<int, Summary::Day> days;
    std::map<int, Summary::Level> levels;
    // Gathered over all days, not just the range, because retention looks at days after a cohort's
    // start, and weeks and months reach past the range's ends.
    std::set<std::pair<int, std::string>> active;  // (day, player) over all days
    // The first result by arrival, not by date, because emplace keeps an existing entry. Player
    // "o" reports level 2 for 20240605 and only then for 20240602, so 20240605 stands.
    std::map<std::pair<std::string, int>, int> firstResultDay;
    // The result that arrived last, whatever its day. For "o" that is the failure at level 5 on
    // 20240604, although a result for 20240605 came earlier.
    std::map<std::string, const Event*> latest;
    // Here the date decides, not the arrival: for "o" it is 20240605.
    std::map<std::string, int> lastDay;
    // Reports of one player for one day add up: "o" on 20240605 has 1 session of 10 seconds and
    // then 0 sessions with 3000 more, giving 1 and 3010.
    std::map<std::pair<std::string, int>, std::pair<int, int>> play;  // (player, day) -> sessions, seconds
    for (const auto& [key, reg] : registered)
        if (in(reg.second)) days[reg.second].newPlayers++;
    for (const Event* e : reports) {
        active.insert({e->day, e->device});
        lastDay[e->device] = std::max(lastDay[e->device], e->day);
        if (e->kind == Event::Result) {
            firstResultDay.emplace(std::pair{e->device, e->level}, e->day);
            latest[e->device] = e;
        } else {
            auto& p = play[{e->device, e->day}];
            p.first += e->count;
            p.second += e->seconds;
        }
        // What was gathered above covers all days; the totals below take only the range.
        if (!in(e->day)) continue;
        Summary::Day& d = days[e->day];
        if (e->kind == Event::Session) {
            d.sessions += e->count;
            d.playSeconds += e->seconds;
        } else {
            d.levelResults += e->attempts;
            (e->passed ? levels[e->level].passes : levels[e->level].failures) += e->attempts;
        }
    }
    // The set holds a player once per day, however many reports came in for it.
    for (const auto& [day, player] : active)
        if (in(day)) days[day].activePlayers++;
    // A player counts once per level, on the day of the first result there, so a range that holds
    // only later results does not count the player.
    for (const auto& [key, day] : firstResultDay)
        if (in(day)) levels[key.second].players++;
    // Only the very last result decides, not the last one within the range. Player "s" fails level
    // 3 on 20240311 and again on 20240312, so the range 20240310-20240311 does not show "s" as
    // stopped.
    for (const auto& [device, e] : latest)
        if (!e->passed && in(e->day)) levels[e->level].stopped++;
    // Every day of the range (or of the data, for an open range) shows.
    if (!days.empty() || (range.from != 0 && range.to != 99991231)) {
        // A closed start shows even when nothing happened that day; an open one begins at the
        // first day with data.
        const int first = range.from != 0 ? range.from : days.begin()->first;
        // A closed end is cut to today or the last day with data, whichever is later, so a range
        // reaching into the future does not fill up with empty days.
        const int last = range.to != 99991231
                             ? std::min(range.to, std::max(today, days.empty() ? 0 : days.rbegin()->first))
                             : days.rbegin()->first;
        // operator[] adds a missing day with zeros and leaves an existing one as it is. In the gap
        // fixture 20240402-20240415 becomes 14 empty days.
        for (int d = first; d <= last; d = addDays(d, 1)) days[d];
    }
    // The map yields the days in order. `players` adds up new registrations, not active players,
    // who would be counted again on each day.
    for (auto& [day, d] : days) {
        d.day = day;
        s.days.push_back(d);
        s.players += d.newPlayers;
        s.sessions += d.sessions;
        s.playSeconds += d.playSeconds;
        s.levelResults += d.levelResults;
    }
    for (auto& [id, l] : levels) {
        l.levelId = id;
        if (l.passes + l.failures == 0) continue;
        s.levels.push_back(l);
        // Levels come in ascending order and only a larger `stopped` replaces the choice, so the
        // lowest level wins a tie. In the fixture about 30 attempts, level 2 has 39 + 1 = 40
        // attempts and stops both "m" and "n"; level 5 stops one player after 3 attempts.
        if (l.passes + l.failures >= Summary::kMinAttempts && l.stopped > 0 &&
            (!s.stuck || l.stopped > s.stuck->stopped))
            s.stuck = Summary::Stuck{id, l.stopped, l.passes + l.failures};
    }
    std::set<std::string> games;
    // Goes over all events, not the filtered `reports`, so the list of games does not depend on
    // the game asked for.
    for (const Event& e : events)
        if (e.kind == Event::Register && in(e.day)) games.insert(e.game);
    for (const Event& e : events)
        if (e.kind != Event::Register && in(e.day)) games.insert(gameOfKey(e.device));
    s.gameIds.assign(games.begin(), games.end());
    // Retention of the range's cohorts.
    for (const auto& [key, reg] : registered) {
        if (!in(reg.second)) continue;
        Summary::Cohort* k = nullptr;
        for (auto& c : s.retention)
            if (c.day == reg.second) k = &c;
        if (!k) {
            s.retention.push_back({reg.second});
            // The pointer is taken after push_back, which may move the elements, and is used only
            // until the next player's turn.
            k = &s.retention.back();
        }
        k->players++;
        // An unset figure means that the day has not come yet, 0 that nobody came back. "a" and
        // "b" register on 20240301: "a" plays on 20240302, so d1 is 1, while "b" returns only on
        // 20240309, one day too late for d7, which is 0.
        for (auto [n, figure] : {std::pair{1, &k->d1}, {7, &k->d7}, {30, &k->d30}}) {
            if (addDays(reg.second, n) > today) continue;
            if (!*figure) *figure = 0;
            if (active.count({addDays(reg.second, n), key})) ++**figure;
        }
    }
    // Cohorts were added in the order of player keys, not of days.
    std::sort(s.retention.begin(), s.retention.end(),
              [](const auto& a, const auto& b) { return a.day < b.day; });
    // Weeks and months that meet the range, with every player active in them.
    std::map<int, std::set<std::string>> weeks, months;
    for (const auto& [day, player] : active) {
        // A week is known by its Monday, a month by YYYYMM: 20240416 falls in week 20240415 and
        // month 202404.
        const int w = mondayOf(day), m = day / 100;
        // The start is moved back to its Monday, so a week cut by the range still counts whole.
        // For 20240402-20240415 player "g" counts in weeks 20240401 and 20240415, though both
        // active days, 20240401 and 20240416, lie outside the range.
        if (w >= (range.from ? mondayOf(range.from) : 0) && w <= range.to) weeks[w].insert(player);
        if (m >= range.from / 100 && m <= range.to / 100) months[m].insert(player);
    }
    for (const auto& [w, p] : weeks) s.weeks.push_back({w, static_cast<std::int64_t>(p.size())});
    for (const auto& [m, p] : months) s.months.push_back({m, static_cast<std::int64_t>(p.size())});
    // Session lengths of the range's player days.
    const int ends[] = {60, 180, 600, 1800, 3600};
    std::int64_t buckets[6] = {};
    for (const auto& [key, p] : play) {
        // A day whose reports add up to no sessions and no seconds is left out altogether.
        if (!in(key.second) || (p.first == 0 && p.second == 0)) continue;
        // The mean length in whole seconds. The divisor is at least 1 because a day can hold
        // seconds without a session: "o" on 20240603 has 0 and 45, which counts as a length of 45.
        const int length = p.second / std::max(p.first, 1);
        int b = 0;
        while (b < 5 && length >= ends[b]) ++b;
        buckets[b]++;
    }
    for (int b = 0; b < 6; ++b)
        s.sessionLengths.push_back({b ? ends[b - 1] : 0, b < 5 ? ends[b] : -1, buckets[b]});
    // Players gone quiet: last seen in the range, not in its last 7 days.
    s.churn.asOf = std::min(range.to, std::max(today, range.from));
    // A past range is judged as of its last day, an open one as of today. For 20240303-20240331
    // the limit is 20240324; "b", last seen on 20240309, is quiet, while "a" was last seen before
    // the range and is not counted.
    const int quietSince = addDays(s.churn.asOf, -7);
    // Keyed by the level of the player's last result; -1 stands for players without one, such as
    // "b" above.
    std::map<int, std::int64_t> churned;
    for (const auto& [player, day] : lastDay)
        if (day >= range.from && day <= quietSince)
            churned[latest.count(player) ? latest[player]->level : -1]++;
    for (const auto& [level, n] : churned) {
        s.churn.levels.push_back({level, n});
        s.churn.players += n;
    }
    return s;
}

// Everything the summary says about reports, as text, so that a mismatch shows whole.
std::string Figures(const Summary& s) {
    // Tests compare only this text, so a figure not printed here goes unchecked. That holds for
    // `range` and `gameId`; a new figure needs both a line here and its calculation in Expected().
    std::ostringstream o;
    o << "players " << s.players << " sessions " << s.sessions << " playSeconds " << s.playSeconds
      << " levelResults " << s.levelResults << "\n";
    for (const auto& d : s.days)
        o << "day " << d.day << ": new " << d.newPlayers << " active " << d.activePlayers << " sessions "
          << d.sessions << " seconds " << d.playSeconds << " results " << d.levelResults << "\n";
    for (const auto& l : s.levels)
        o << "level " << l.levelId << ": passes " << l.passes << " failures " << l.failures << " players "
          << l.players << " stopped " << l.stopped << "\n";
    if (s.stuck)
        o << "stuck at " << s.stuck->levelId << ": " << s.stuck->stopped << " of " << s.stuck->attempts
          << "\n";
    o << "games";
    for (const auto& g : s.gameIds) o << " " << g;
    o << "\n";
    // Prints an unset figure as "-", so that it cannot match a 0.
    auto opt = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    for (const auto& k : s.retention)
        o << "cohort " << k.day << ": " << k.players << " d1 " << opt(k.d1) << " d7 " << opt(k.d7) << " d30 "
          << opt(k.d30) << "\n";
    for (const auto& w : s.weeks) o << "week " << w.period << ": " << w.players << "\n";
    for (const auto& m : s.months) o << "month " << m.period << ": " << m.players << "\n";
    // Empty buckets are not printed, so it makes no difference whether a side lists them.
    for (const auto& b : s.sessionLengths)
        if (b.playerDays)
            o << "sessions " << b.fromSeconds << "-" << b.toSeconds << " s: " << b.playerDays << "\n";
    o << "quiet as of " << s.churn.asOf << ": " << s.churn.players;
    for (const auto& [level, n] : s.churn.levels) o << " (level " << level << ": " << n << ")";
    return o.str() + "\n";
}

enum class Backend { Sqlite, Postgres };

class StoreCounts : public ::testing::TestWithParam<Backend> {
  protected:
    // A fresh database for each fixture.
    std::unique_ptr<Database> fresh() {
        std::string url;
        if (GetParam() == Backend::Postgres) {
            std::string why;
            // Kept in the fixture because the database is dropped with its PgDatabase; a local one
            // would be gone before the caller used the URL.
            pgs_.push_back(PgDatabase::Make(why));
            // Callers check for null with ASSERT_TRUE, which ends the test.
            if (!pgs_.back()) return nullptr;
            url = pgs_.back()->url();
        } else {
            // The number gives each call a file of its own within the one folder.
            url = "sqlite:" + (dir_.path() / ("db" + std::to_string(++n_))).string();
        }
        return OpenDatabase(url, dir_.path().string(), 4);
    }
    // Makes a database and drops it at once, just to learn whether the server can be used. The
    // skip belongs here because GTEST_SKIP returns from the function it stands in, which fresh(),
    // returning a value, does not allow.
    void SetUp() override {
        if (GetParam() == Backend::Postgres) {
            std::string why;
            if (!PgDatabase::Make(why)) GTEST_SKIP() << why;
        }
    }

    // Feeds the fixture through the store, report by report; returns each device's player id.
    static std::map<std::string, std::int64_t> feed(Store& store, const std::vector<Event>& events) {
        // Keyed like the reports' `device`, so at() finds the player directly and throws if a
        // report comes before its registration.
        std::map<std::string, std::int64_t> ids;
        for (const Event& e : events) {
            if (e.kind == Event::Register) {
                ids[keyOf(e, events)] = store.registerDevice(e.game, e.device, "PC", "1", e.day);
                continue;
            }
            const std::int64_t id = ids.at(e.device);
            const std::string game = gameOfKey(e.device);
            const Stored st = e.kind == Event::Session
                                  ? store.addSession({game, id, e.day, e.count, e.seconds})
                                  : store.addLevelResult({game, id, e.day, e.passed, e.level, e.attempts});
            EXPECT_EQ(st, Stored::Yes);
        }
        return ids;
    }

    // The store must hold this fixture's events and no others, as its summary covers the whole
    // database; hence a fresh one per fixture. A game without players in a fixture is asked for as
    // well, which checks the empty summary.
    void expectFigures(Store& store, const Fixture& f, const std::string& how) {
        std::vector<DayRange> ranges = f.ranges;
        // An open range goes first, so each fixture is also compared over all days.
        ranges.insert(ranges.begin(), DayRange{});
        for (const DayRange& r : ranges)
            for (const char* game : {"", "3", "4"})
                EXPECT_EQ(Figures(store.summary(r, game)), Figures(Expected(f.events, r, game)))
                    << f.name << ", " << how << ", days " << r.from << "-" << r.to << ", game \"" << game
                    << "\"";
    }

    // The tests' local Database objects are destroyed before the fixture's members, so connections
    // close before the folder and the databases go.
    TempDir dir_;
    int n_ = 0;
    std::vector<std::optional<PgDatabase>> pgs_;
};

// The order of the steps matters: the rebuild needs the raw rows, so they are dropped last.
// Checking that more than 0 rows went keeps the final comparison from passing with the raw rows
// still there.
TEST_P(StoreCounts, ReportByReportTheSummaryMatchesTheRawReports) {
    for (const Fixture& f : Fixtures()) {
        auto db = fresh();
        ASSERT_TRUE(db);
        Store store(*db);
        store.migrate();
        feed(store, f.events);
        expectFigures(store, f, "stored one by one");
        // The counts built again from the raw rows are the same.
        store.rebuildCounts();
        expectFigures(store, f, "rebuilt from raw rows");
        // And none moves once the raw rows are gone; reports keep being counted after that.
        EXPECT_GT(store.dropRawRowsBefore(99991231), 0);
        expectFigures(store, f, "raw rows dropped");
    }
}

TEST_P(StoreCounts, TheMigrationBuildsTheCountsOfADatabaseOfRawRowsOnly) {
    for (const Fixture& f : Fixtures()) {
        auto db = fresh();
        ASSERT_TRUE(db);
        Store store(*db);
        // Stops at schema version 1, whose tables the inserts below fill directly, bypassing the
        // store's own methods. ASSERT is used since nothing after it makes sense on another
        // version.
        ASSERT_EQ(store.migrate(1), 1);
        // The rows as the server before counts wrote them, in arrival order.
        std::map<std::string, std::int64_t> ids;
        db->write([&](Connection& c) {
            // The order of the inserts is part of the test: the expected first and last results go
            // by arrival, and the fixture with late reports gives other figures if sorted by day.
            for (const Event& e : f.events) {
                if (e.kind == Event::Register) {
                    ids[keyOf(e, f.events)] =
                        c.run(
                             "INSERT INTO players (game_id, device_id, device_model, "
                             "device_type, registered_day) VALUES ($1, $2, 'PC', '1', $3) "
                             "RETURNING id",
                             {e.game, e.device, std::int64_t{e.day}})
                            .integer(0, 0);
                    continue;
                }
                const std::int64_t id = ids.at(e.device);
                const std::string game = gameOfKey(e.device);
                if (e.kind == Event::Session)
                    c.run(
                        "INSERT INTO sessions (game_id, player_id, day, session_count, play_seconds) VALUES "
                        "($1, "
                        "$2, $3, $4, $5)",
                        {game, id, std::int64_t{e.day}, std::int64_t{e.count}, std::int64_t{e.seconds}});
                else
                    c.run(
                        "INSERT INTO level_results (game_id, player_id, day, level_id, passed, attempts) "
                        "VALUES "
                        "($1, $2, $3, $4, $5, $6)",
                        {game, id, std::int64_t{e.day}, std::int64_t{e.level}, std::int64_t{e.passed ? 1 : 0},
                         std::int64_t{e.attempts}});
            }
        });
        // Now the remaining migration steps run, with the raw rows already in place.
        EXPECT_EQ(store.migrate(), Store::LatestSchemaVersion());
        expectFigures(store, f, "migrated");
    }
}

// Reports of many players at once, through two connection sets (two processes, as far as the
// database goes): every report is counted once.
TEST_P(StoreCounts, ConcurrentReportsThroughTwoProcessesAreEachCountedOnce) {
    auto first = fresh();
    ASSERT_TRUE(first);
    Store(*first).migrate();
    // Opens the database that fresh() has just made: n_ and pgs_.back() still refer to it. The
    // schema is migrated before this second set of connections exists.
    std::unique_ptr<Database> second =
        GetParam() == Backend::Postgres
            ? OpenDatabase(pgs_.back()->url(), dir_.path().string(), 4)
            : OpenDatabase("sqlite:" + (dir_.path() / ("db" + std::to_string(n_))).string(),
                           dir_.path().string(), 4);
    Store a(*first), b(*second);
    std::vector<Event> events;
    constexpr int kPlayers = 12, kReports = 30;
    for (int p = 0; p < kPlayers; ++p) events.push_back(reg("c" + std::to_string(p), 20240701));
    // Registration happens on one thread beforehand, so the threads below only read the ids.
    std::map<std::string, std::int64_t> ids = feed(a, events);
    std::vector<std::vector<Event>> perPlayer(kPlayers);
    for (int p = 0; p < kPlayers; ++p)
        for (int i = 0; i < kReports; ++i) {
            const std::string d = "c" + std::to_string(p);
            // Spreads the reports over 20240701-20240709 out of date order. For player 0 the first
            // four fall on the 1st, 8th, 6th and 4th.
            const int day = 20240701 + (i * 7 + p) % 9;
            // Of each three reports one is about play, one a failure and one a pass. The play
            // reports alternate between no session and one, so seconds without a session occur
            // too.
            perPlayer[p].push_back(i % 3 == 0   ? play(d, day, i % 2, 40 * i)
                                   : i % 3 == 1 ? fail(d, day, (i + p) % 5, 1 + i % 2)
                                                : pass(d, day, (i + p) % 5));
        }
    std::vector<std::thread> threads;
    for (int p = 0; p < kPlayers; ++p)
        threads.emplace_back([&, p] {
            // Each player's reports in order, every other one through the other process.
            for (std::size_t i = 0; i < perPlayer[p].size(); ++i) {
                const Event& e = perPlayer[p][i];
                // Odd reports go through `a`, even ones through `b`. A player's next report starts
                // only after the previous call has returned, so the arrival order within a player
                // is fixed while players overlap freely.
                Store& s = i % 2 ? a : b;
                const std::int64_t id = ids.at(e.device);
                if (e.kind == Event::Session)
                    EXPECT_EQ(s.addSession({"3", id, e.day, e.count, e.seconds}), Stored::Yes);
                else
                    EXPECT_EQ(s.addLevelResult({"3", id, e.day, e.passed, e.level, e.attempts}), Stored::Yes);
            }
        });
    for (auto& t : threads) t.join();
    // Listing the players one after another is not the order in which their reports really
    // arrived. Expected() gives the same result, since order matters to it only within one player.
    for (const auto& list : perPlayer) events.insert(events.end(), list.begin(), list.end());
    for (const DayRange& r : {DayRange{}, DayRange{20240703, 20240706}})
        EXPECT_EQ(Figures(a.summary(r)), Figures(Expected(events, r))) << r.from << "-" << r.to;
}

// A report naming a player with another game's id, or no player at all, changes no figure.
TEST_P(StoreCounts, AReportForAnotherGamesPlayerIsNotCounted) {
    auto db = fresh();
    ASSERT_TRUE(db);
    Store store(*db);
    store.migrate();
    const auto id = store.registerDevice("3", "d", "PC", "1", 20240801);
    // Taken after the registration, so the text already holds the new player and any later change
    // comes from the reports.
    const std::string before = Figures(store.summary());
    EXPECT_EQ(store.addLevelResult({"4", id, 20240801, false, 2, 1}), Stored::UnknownPlayer);
    EXPECT_EQ(store.addSession({"4", id, 20240801, 1, 60}), Stored::UnknownPlayer);
    // The fresh database has a single player, so no player has this id.
    EXPECT_EQ(store.addSession({"3", id + 50, 20240801, 1, 60}), Stored::UnknownPlayer);
    EXPECT_EQ(Figures(store.summary()), before);
}

// Every statement of the summary reads the counts through an index range, never a whole table.
TEST_P(StoreCounts, TheSummaryStatementsUseTheirIndexes) {
    auto db = fresh();
    ASSERT_TRUE(db);
    Store(*db).migrate();
    for (std::string sql : Store::SummaryStatements()) {
        // A parameter compared with '' is a game id, every other one a day (or a kind, a period).
        for (int n = 4; n >= 1; --n) {
            const std::string param = "$" + std::to_string(n);
            // Looked up before the replacement below removes the parameter from the text. Literals
            // are needed because the EXPLAIN is run without parameter values.
            const std::string value = sql.find(param + " = ''") != std::string::npos ? "'3'" : "20240115";
            for (auto at = sql.find(param); at != std::string::npos; at = sql.find(param))
                sql.replace(at, 2, value);
        }
        std::string plan;
        db->read([&](Connection& c) {
            // On tables this empty PostgreSQL would prefer a sequential scan even where an index
            // fits. With it discouraged, a remaining "Seq Scan" means that no index could serve.
            // LOCAL limits the setting to the current transaction.
            if (db->dialect() == Dialect::Postgres) c.script("SET LOCAL enable_seqscan = off");
            const std::string explain = db->dialect() == Dialect::Sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ";
            // The plan text is in the last column: SQLite puts ids before it, PostgreSQL has just
            // the one column.
            for (const auto& row : c.run(explain + sql).rows) plan += row.back() + "\n";
        });
        // SQLite writes SCAN for a walk over a whole table or index and SEARCH for a lookup of a
        // key or range.
        EXPECT_EQ(plan.find(db->dialect() == Dialect::Sqlite ? "SCAN" : "Seq Scan"), std::string::npos)
            << sql << "\n"
            << plan;
        // An empty plan would pass the check above, so the use of an index has to be seen as well.
        EXPECT_NE(plan.find(db->dialect() == Dialect::Sqlite ? "USING PRIMARY KEY" : "Index"),
                  std::string::npos)
            << sql << "\n"
            << plan;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, StoreCounts, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) {
                             // Replaces the default numbers in the test names, so a failure shows
                             // its database.
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
