/*
 * Stores the daily challenge in the database: the level of a day, the tickets recording when a
 * player first got it, the queue of runs, each player's best score and the nicknames. A run's
 * status carries it along: submit inserts it as pending, claim makes it verifying, finish ends it
 * as verified or rejected, and requeue returns a stale verifying run to pending. handOut must come
 * before submit, which refuses a player without a ticket for that day. Only finish writes the best
 * scores, and board and summary rank from them. Where a change depends on a check, both run inside
 * one write callback.
 */
#include "server/DailyStore.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "levels/DailyChallenge.h"
#include "server/Store.h"

namespace server {
namespace {

// Fixes the parameter order for the statements that embed it: $1 is the game, $2 the player.
// Because both must match, a player id of another game counts as unknown.
constexpr const char* kPlayerExists = "EXISTS (SELECT 1 FROM players WHERE id = $2 AND game_id = $1)";

// Builds the key that makes nicknames compare without regard to case. The cast to unsigned char
// matters, since tolower is undefined for a negative char.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// runFrom reads these columns by position, so a change to this list needs the same change there.
constexpr const char* kRunColumns =
    "id, game_id, player_id, day, claimed_score, replay, submitted_at, issued_at, tries";

// Turns one text row into a run, in the order of kRunColumns. stoi and stoll throw on text that is
// not a number, so the numeric columns must hold values.
DailyRun runFrom(const std::vector<std::string>& row) {
    DailyRun r;
    r.id = std::stoll(row[0]);
    r.gameId = row[1];
    r.playerId = std::stoll(row[2]);
    r.day = std::stoi(row[3]);
    r.claimedScore = std::stoi(row[4]);
    r.replay = row[5];
    r.submittedAt = std::stoll(row[6]);
    r.issuedAt = std::stoll(row[7]);
    r.tries = std::stoi(row[8]);
    return r;
}

// The board's order: the higher score first, then the earlier run, then the earlier id.
constexpr const char* kBoardOrder = "b.score DESC, b.run_at ASC, b.run_id ASC";

// Runs on the caller's connection, so the list comes from the same read as the caller's other
// figures. The left join keeps players who set no name for the day; their empty name becomes the
// default one below.
std::vector<DailyBoard::Row> topOf(Connection& c, const std::string& gameId, int day, int limit) {
    std::vector<DailyBoard::Row> out;
    const SqlRows r = c.run(std::string("SELECT b.player_id, b.score, b.run_at, COALESCE(n.name, '') "
                                        "FROM daily_best b LEFT JOIN daily_names n ON n.game_id = b.game_id "
                                        "AND n.day = b.day AND n.player_id = b.player_id "
                                        "WHERE b.game_id = $1 AND b.day = $2 ORDER BY ") +
                                kBoardOrder + " LIMIT $3",
                            {gameId, std::int64_t{day}, std::int64_t{limit}});
    // Equal scores still get different ranks, because the order ends in the unique run id: of two
    // runs with 900 points, the earlier is rank 1 and the other rank 2.
    int rank = 0;
    for (const auto& row : r.rows) {
        DailyBoard::Row x;
        x.rank = ++rank;
        x.playerId = std::stoll(row[0]);
        x.score = std::stoi(row[1]);
        x.runAt = std::stoll(row[2]);
        x.name = row[3].empty() ? DefaultPlayerName(x.playerId) : row[3];
        out.push_back(std::move(x));
    }
    return out;
}

// Cuts a reason down to the part before its first colon, so "copy: the same input as a run of
// Player 0042" gives "copy". A reason without a colon is its own kind.
std::string kindOf(const std::string& reason) {
    const auto colon = reason.find(':');
    return colon == std::string::npos ? reason : reason.substr(0, colon);
}

}  // namespace

// Pads the id with zeros to four digits: 42 becomes "Player 0042", while 12345 is already long
// enough and stays as it is.
std::string DefaultPlayerName(std::int64_t playerId) {
    std::string digits = std::to_string(playerId);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return "Player " + digits;
}

// Returns an empty string for an acceptable name, else the message to show. The length tests come
// first because front() and back() below need a name that is not empty.
std::string NicknameProblem(const std::string& name) {
    if (name.size() < 3) return "a nickname needs at least 3 characters";
    if (name.size() > 16) return "a nickname has at most 16 characters";
    if (!std::isalnum(static_cast<unsigned char>(name.front())))
        return "a nickname starts with a letter or a digit";
    if (name.back() == ' ') return "a nickname does not end with a space";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!(std::isalnum(c) || c == ' ' || c == '_' || c == '-' || c == '.'))
            return "a nickname holds only letters, digits, spaces and _ - . (A-Z, a-z, 0-9)";
        if (c == ' ' && i > 0 && name[i - 1] == ' ') return "a nickname has no two spaces together";
    }
    // "Player 0042" and the like are the names of players who picked none.
    const std::string l = lower(name);
    // Spaces are dropped before the digit test, so "PLAYER 00 42" is refused like "Player 0042",
    // and so is "player" alone. "Player One" passes, since letters remain after the prefix.
    if (l.rfind("player", 0) == 0) {
        std::string rest = l.substr(6);
        rest.erase(std::remove(rest.begin(), rest.end(), ' '), rest.end());
        if (rest.empty() || std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(c); }))
            return "a nickname may not look like the name of a player who picked none";
    }
    return {};
}

// A published level takes precedence; without one the level is generated from the day number on
// each call and not saved. The seed is filled in either way.
DailyChallengeInfo DailyStore::challenge(int day) {
    DailyChallengeInfo info;
    info.day = day;
    info.seed = daily::SeedOf(day);
    db_.read([&](Connection& c) {
        const SqlRows r =
            c.run("SELECT body, digest FROM daily_challenges WHERE day = $1", {std::int64_t{day}});
        if (!r.empty()) {
            info.text = r.rows[0][0];
            info.digest = r.rows[0][1];
            info.published = true;
        }
    });
    // The digest comes from the same function that publish uses, so both kinds of level can be
    // compared by digest in the same way.
    if (!info.published) {
        info.text = daily::GeneratedLevelText(day);
        info.digest = Store::Digest(info.text);
    }
    return info;
}

// Publishing again for the same day overwrites the text, digest and time together, so the stored
// digest always belongs to the stored text.
void DailyStore::publish(int day, const std::string& text, std::int64_t nowMs) {
    db_.write([&](Connection& c) {
        c.run(
            "INSERT INTO daily_challenges (day, body, digest, published_at) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (day) DO UPDATE SET body = excluded.body, digest = excluded.digest, "
            "published_at = excluded.published_at",
            {std::int64_t{day}, text, Store::Digest(text), nowMs});
    });
}

// Returns the time of the first hand-out, or nothing when the player is not known in this game. A
// player who fetches the level at 1000 and again at 5000 gets 1000 both times.
std::optional<std::int64_t> DailyStore::handOut(const std::string& gameId, std::int64_t playerId, int day,
                                                std::int64_t nowMs) {
    std::optional<std::int64_t> issued;
    db_.write([&](Connection& c) {
        if (c.run(std::string("SELECT 1 WHERE ") + kPlayerExists, {gameId, playerId}).empty()) return;
        c.run(
            "INSERT INTO daily_tickets (game_id, player_id, day, issued_at) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (game_id, player_id, day) DO NOTHING",
            {gameId, playerId, std::int64_t{day}, nowMs});
        // The time is read back because the insert does nothing when a ticket exists; nowMs would
        // then be the wrong answer.
        const SqlRows r =
            c.run("SELECT issued_at FROM daily_tickets WHERE game_id = $1 AND player_id = $2 AND day = $3",
                  {gameId, playerId, std::int64_t{day}});
        if (!r.empty()) issued = r.integer(0, 0);
    });
    return issued;
}

// The checks run in order: known player, repeated submission, ticket, daily limit. runId may be
// null, and it is written only when the result is Stored.
DailySubmit DailyStore::submit(const std::string& gameId, std::int64_t playerId, int day, int claimedScore,
                               const std::string& replay, std::int64_t nowMs, int maxPerDay,
                               std::int64_t* runId) {
    // The same submission again (file and claimed score) is the same run.
    const std::string digest = Store::Digest(std::to_string(claimedScore) + ":" + replay);
    // Stored covers a new run and a repeated one alike; the caller gets the run's id in both
    // cases.
    DailySubmit result = DailySubmit::Stored;
    db_.write([&](Connection& c) {
        if (c.run(std::string("SELECT 1 WHERE ") + kPlayerExists, {gameId, playerId}).empty()) {
            result = DailySubmit::UnknownPlayer;
            return;
        }
        const std::vector<SqlValue> who{gameId, playerId, std::int64_t{day}};
        // This comes before the limit, so a client that resends after a lost reply gets its
        // existing run id even when the day's allowance is used up.
        const SqlRows same = c.run(
            "SELECT id FROM daily_runs WHERE game_id = $1 AND player_id = $2 AND day = $3 AND replay_digest "
            "= $4",
            {gameId, playerId, std::int64_t{day}, digest});
        if (!same.empty()) {
            if (runId) *runId = same.integer(0, 0);
            return;
        }
        // The ticket's time is copied into the run below, so claim can hand it over with the run
        // and needs no second lookup.
        const SqlRows ticket = c.run(
            "SELECT issued_at FROM daily_tickets WHERE game_id = $1 AND player_id = $2 AND day = $3", who);
        if (ticket.empty()) {
            result = DailySubmit::NoTicket;
            return;
        }
        // Runs of every status count, rejected ones too. With a limit of 500, the run sent after
        // 499 stored ones is accepted and the next new one is refused.
        const std::int64_t sent =
            c.run("SELECT COUNT(*) FROM daily_runs WHERE game_id = $1 AND player_id = $2 AND day = $3", who)
                .integer(0, 0);
        if (sent >= maxPerDay) {
            result = DailySubmit::TooMany;
            return;
        }
        // A new run has no tries, no score and an empty input digest; claim and finish fill these
        // in later.
        const SqlRows r = c.run(
            "INSERT INTO daily_runs (game_id, player_id, day, claimed_score, replay, replay_digest, "
            "submitted_at, "
            "issued_at, status, claimed_at, tries, score, game_ms, frames, input_digest, reason, "
            "finished_at) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 'pending', 0, 0, 0, 0, 0, '', '', 0) RETURNING id",
            {gameId, playerId, std::int64_t{day}, std::int64_t{claimedScore}, replay, digest, nowMs,
             ticket.integer(0, 0)});
        if (runId) *runId = r.integer(0, 0);
    });
    return result;
}

// Takes the oldest pending run by id and marks it as verifying, or returns nothing when the queue
// is empty.
std::optional<DailyRun> DailyStore::claim(std::int64_t nowMs) {
    std::optional<DailyRun> out;
    // Several verifiers (threads, or processes on one PostgreSQL database) never take the same run.
    const std::string pick = db_.dialect() == Dialect::Postgres
                                 ? "SELECT id FROM daily_runs WHERE status = 'pending' ORDER BY id LIMIT 1 "
                                   "FOR UPDATE SKIP LOCKED"
                                 : "SELECT id FROM daily_runs WHERE status = 'pending' ORDER BY id LIMIT 1";
    // Choosing and marking happen in one statement. On PostgreSQL, SKIP LOCKED makes a second
    // worker pass over a row being claimed and take the next one. The returned row holds the
    // updated values, so a first claim reports tries as 1.
    db_.write([&](Connection& c) {
        const SqlRows r = c.run(
            "UPDATE daily_runs SET status = 'verifying', claimed_at = $1, tries = tries + 1 "
            "WHERE id = (" +
                pick + ") RETURNING " + kRunColumns,
            {nowMs});
        if (!r.empty()) out = runFrom(r.rows[0]);
    });
    return out;
}

// Recovers runs whose verifier never finished, and returns how many went back to the queue. tries
// is left alone, so it keeps counting across claims. The cutoff must lie further back than a
// verification can take, or a run still being worked on is queued again.
std::int64_t DailyStore::requeue(std::int64_t claimedBefore) {
    return db_
        .writeOne("UPDATE daily_runs SET status = 'pending' WHERE status = 'verifying' AND claimed_at < $1",
                  {claimedBefore})
        .changes;
}

// Records the verdict and, for a verified run, updates the player's best score in the same write,
// so the two tables change together.
void DailyStore::finish(std::int64_t runId, const DailyOutcome& o, std::int64_t nowMs) {
    db_.write([&](Connection& c) {
        const SqlRows run = c.run(
            "SELECT game_id, player_id, day, submitted_at, status FROM daily_runs WHERE id = $1", {runId});
        // A run that was requeued and not claimed again is pending here, so a late verdict for it
        // is dropped as well.
        if (run.empty() || run.rows[0][4] != "verifying") return;  // finished already
        const std::string gameId = run.rows[0][0];
        const std::int64_t playerId = run.integer(0, 1);
        const std::int64_t day = run.integer(0, 2);
        const std::int64_t at = run.integer(0, 3);
        bool verified = o.verified;
        std::string reason = o.reason;
        // Looks for a verified run of another player with the same input, in the same game and
        // day. A player's own repeats do not count as copies, and an empty digest skips the test,
        // since it identifies no input.
        if (verified && !o.inputDigest.empty()) {
            const SqlRows copy = c.run(
                "SELECT player_id FROM daily_runs WHERE game_id = $1 AND day = $2 AND input_digest = $3 "
                "AND player_id <> $4 AND status = 'verified' LIMIT 1",
                {gameId, day, o.inputDigest, playerId});
            if (!copy.empty()) {
                verified = false;
                reason = "copy: the same input as a run of " + DefaultPlayerName(copy.integer(0, 0));
            }
        }
        // A rejected run gets score 0, while the claimed score in its row stays as sent. The input
        // digest is kept for both verdicts, but the copy test above matches verified rows only.
        c.run(
            "UPDATE daily_runs SET status = $2, reason = $3, score = $4, game_ms = $5, frames = $6, "
            "input_digest = $7, finished_at = $8 WHERE id = $1",
            {runId, std::string(verified ? "verified" : "rejected"), reason,
             std::int64_t{verified ? o.score : 0}, o.gameMs, o.frames, o.inputDigest, nowMs});
        if (!verified) return;
        // Only a strictly higher score replaces the row: with a best of 900, another 900 changes
        // nothing, while 950 replaces score, run id and time together. The time is that of
        // submission, so waiting for the verifier costs no place against other players with the
        // same score.
        c.run(
            "INSERT INTO daily_best (game_id, day, player_id, score, run_id, run_at) VALUES ($1, $2, $3, $4, "
            "$5, "
            "$6) ON CONFLICT (game_id, day, player_id) DO UPDATE SET score = excluded.score, run_id = "
            "excluded.run_id, run_at = excluded.run_at WHERE excluded.score > daily_best.score",
            {gameId, day, playerId, std::int64_t{o.score}, runId, at});
    });
}

// Collects the day's board and the player's own standing in one read. The player's row is set only
// once a verified run exists, and it carries a true rank even outside the top ten.
DailyBoard DailyStore::board(const std::string& gameId, int day, std::int64_t playerId) {
    DailyBoard b;
    b.day = day;
    b.yourName = DefaultPlayerName(playerId);
    db_.read([&](Connection& c) {
        const std::vector<SqlValue> dayOf{gameId, std::int64_t{day}};
        b.players =
            c.run("SELECT COUNT(*) FROM daily_best WHERE game_id = $1 AND day = $2", dayOf).integer(0, 0);
        b.top = topOf(c, gameId, day, 10);
        const std::vector<SqlValue> who{gameId, std::int64_t{day}, playerId};
        const SqlRows name =
            c.run("SELECT name FROM daily_names WHERE game_id = $1 AND day = $2 AND player_id = $3", who);
        if (!name.empty()) b.yourName = name.rows[0][0];
        const SqlRows mine = c.run(
            "SELECT score, run_at, run_id FROM daily_best WHERE game_id = $1 AND day = $2 AND player_id = $3",
            who);
        if (!mine.empty()) {
            DailyBoard::Row you;
            you.playerId = playerId;
            you.name = b.yourName;
            you.score = static_cast<int>(mine.integer(0, 0));
            you.runAt = mine.integer(0, 1);
            const std::int64_t run = mine.integer(0, 2);
            // The rank is one more than the number of rows ahead. The condition spells out
            // kBoardOrder, so the two must change together. With scores of 900, 800 and a later
            // 800 of this player, two rows are ahead and the rank is 3.
            you.rank =
                1 +
                static_cast<int>(
                    c.run("SELECT COUNT(*) FROM daily_best WHERE game_id = $1 AND day = $2 AND (score > $3 "
                          "OR (score = $3 AND (run_at < $4 OR (run_at = $4 AND run_id < $5))))",
                          {gameId, std::int64_t{day}, std::int64_t{you.score}, you.runAt, run})
                        .integer(0, 0));
            b.you = you;
        }
        // Runs under verification count as pending too, since neither kind has a verdict yet.
        b.pending =
            c.run(
                 "SELECT COUNT(*) FROM daily_runs WHERE game_id = $1 AND day = $2 AND player_id = $3 AND "
                 "status IN ('pending', 'verifying')",
                 who)
                .integer(0, 0);
        // The newest run by id, whatever its status, so the player can see why it was rejected
        // while an older run still holds the best score.
        const SqlRows latest = c.run(
            "SELECT id, status, reason, score FROM daily_runs WHERE game_id = $1 AND day = $2 AND player_id "
            "= $3 "
            "ORDER BY id DESC LIMIT 1",
            who);
        if (!latest.empty())
            b.latest = DailyBoard::Latest{latest.integer(0, 0), latest.rows[0][1], latest.rows[0][2],
                                          static_cast<int>(latest.integer(0, 3))};
    });
    return b;
}

// The lower-case key decides who holds a name, so "Comet" and "comet" clash within one game and
// day; the name itself is stored as typed.
DailyName DailyStore::setName(const std::string& gameId, std::int64_t playerId, int day,
                              const std::string& name) {
    DailyName result = DailyName::Set;
    const std::string key = lower(name);
    try {
        db_.write([&](Connection& c) {
            const SqlRows holder =
                c.run("SELECT player_id FROM daily_names WHERE game_id = $1 AND day = $2 AND name_key = $3",
                      {gameId, std::int64_t{day}, key});
            // A name held by the same player is no clash, which lets players change only the case
            // of their own name.
            if (!holder.empty() && holder.integer(0, 0) != playerId) {
                result = DailyName::Taken;
                return;
            }
            // A player has one row per day, so taking a new name overwrites the old key and frees
            // the old name for others.
            c.run(
                "INSERT INTO daily_names (game_id, day, player_id, name, name_key) VALUES ($1, $2, $3, $4, "
                "$5) "
                "ON CONFLICT (game_id, day, player_id) DO UPDATE SET name = excluded.name, name_key = "
                "excluded.name_key",
                {gameId, std::int64_t{day}, playerId, name, key});
        });
    } catch (const DatabaseError&) {
        // Another process gave the name to another player at the same moment: the unique key held.
        bool taken = false;
        // A fresh read tells a lost race from any other database error: if another player now
        // holds the key, the answer is Taken.
        db_.read([&](Connection& c) {
            const SqlRows holder =
                c.run("SELECT player_id FROM daily_names WHERE game_id = $1 AND day = $2 AND name_key = $3",
                      {gameId, std::int64_t{day}, key});
            taken = !holder.empty() && holder.integer(0, 0) != playerId;
        });
        // Any other failure goes on to the caller; otherwise result would still say Set for a name
        // that was not stored.
        if (!taken) throw;
        result = DailyName::Taken;
    }
    return result;
}

// Merges several grouped queries into one entry per day, keyed by day number. Both ends of the
// range are included, and a day without stored runs or best scores gets no entry.
std::vector<DailyDaySummary> DailyStore::summary(int fromDay, int toDay) {
    std::map<int, DailyDaySummary> days;
    const std::vector<SqlValue> range{std::int64_t{fromDay}, std::int64_t{toDay}};
    db_.read([&](Connection& c) {
        for (const auto& row : c.run("SELECT day, status, COUNT(*) FROM daily_runs "
                                     "WHERE day BETWEEN $1 AND $2 GROUP BY day, status",
                                     range)
                                   .rows) {
            // Indexing creates the day's entry on first use. Whatever is neither verified nor
            // rejected counts as pending, so the three counts add up to the submissions.
            DailyDaySummary& d = days[std::stoi(row[0])];
            const std::int64_t n = std::stoll(row[2]);
            d.submissions += n;
            if (row[1] == "verified")
                d.verified += n;
            else if (row[1] == "rejected")
                d.rejected += n;
            else
                d.pending += n;
        }
        // Players need a query of their own: someone with both a verified and a rejected run would
        // be counted twice if added up per status.
        for (const auto& row : c.run("SELECT day, COUNT(DISTINCT player_id) FROM daily_runs WHERE day "
                                     "BETWEEN $1 AND $2 GROUP BY day",
                                     range)
                                   .rows)
            days[std::stoi(row[0])].players = std::stoll(row[1]);
        // Folds detailed reasons into kinds: two rejections naming one player as the source and
        // one naming another become "copy" with 3.
        std::map<int, std::map<std::string, std::int64_t>> reasons;
        for (const auto& row :
             c.run("SELECT day, reason, COUNT(*) FROM daily_runs WHERE day BETWEEN $1 AND $2 AND "
                   "status = 'rejected' GROUP BY day, reason",
                   range)
                 .rows)
            reasons[std::stoi(row[0])][kindOf(row[1])] += std::stoll(row[2]);
        for (auto& [day, kinds] : reasons) {
            auto& out = days[day].reasons;
            out.assign(kinds.begin(), kinds.end());
            // The most frequent kind comes first; the stable sort leaves kinds with equal counts
            // in the map's alphabetical order.
            std::stable_sort(out.begin(), out.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
        }
        // Twenty bins from 0 to the day's best score.
        constexpr int kBins = 20;
        for (const auto& row :
             c.run("SELECT day, MAX(score), game_id FROM daily_best WHERE day BETWEEN $1 AND $2 "
                   "GROUP BY day, game_id",
                   range)
                 .rows) {
            const int day = std::stoi(row[0]);
            const int best = std::stoi(row[1]);
            // The added 1 keeps the width above zero and the number of bins at 20 or fewer. A best
            // of 1000 gives width 51 and 1000 / 51 + 1 = 20 bins; a best of 5 gives width 1 and 6
            // bins.
            const int width = best / kBins + 1;
            DailyDaySummary& d = days[day];
            d.top = topOf(c, row[2], day, 10);
            std::vector<DailyDaySummary::Bin> bins(static_cast<std::size_t>(best / width + 1));
            // Both bounds belong to the bin. With width 51 the first covers 0 to 50 and the last
            // 969 to 1019, which includes the best score of 1000.
            for (std::size_t i = 0; i < bins.size(); ++i) {
                bins[i].from = static_cast<int>(i) * width;
                bins[i].to = bins[i].from + width - 1;
            }
            // The database divides by the same width, so the quotient is the bin's index: 500 / 51
            // is 9, the bin from 459 to 509. Bins without players return no row.
            for (const auto& b :
                 c.run("SELECT score / $3, COUNT(*) FROM daily_best WHERE day = $1 AND game_id = $2 "
                       "GROUP BY 1",
                       {std::int64_t{day}, row[2], std::int64_t{width}})
                     .rows) {
                const std::size_t i = static_cast<std::size_t>(std::stoll(b[0]));
                if (i < bins.size()) bins[i].players = std::stoll(b[1]);
            }
            d.distribution = std::move(bins);
        }
    });
    std::vector<DailyDaySummary> out;
    // The queries filled the entries through the map's key alone, so the day number is written
    // into each one here.
    for (auto& [day, d] : days) {
        d.day = day;
        out.push_back(std::move(d));
    }
    std::reverse(out.begin(), out.end());  // the latest day first
    return out;
}

}  // namespace server
