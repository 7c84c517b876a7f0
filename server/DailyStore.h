// What the server keeps of the daily challenge, on either database: the challenges operators
// published for a day, when each player was handed a day's challenge, the runs submitted (the
// verification queue: a run waits there, is claimed by a verifier, and ends verified or rejected
// with its reason; it survives any restart), each player's best verified run of a day (the
// board), and the nicknames players picked for a day. Every operation that returns without
// throwing has been committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/Database.h"

namespace server {

struct DailyChallengeInfo {
    int day = 0;
    std::uint64_t seed = 0;
    std::string text;        // the level text
    std::string digest;      // its SHA-256, hex
    bool published = false;  // an operator's text (else the day's generated one)
};

struct DailyRun {
    std::int64_t id = 0;
    std::string gameId;
    std::int64_t playerId = 0;
    int day = 0;
    int claimedScore = 0;
    std::string replay;            // the file's bytes
    std::int64_t submittedAt = 0;  // ms since 1970
    std::int64_t issuedAt = 0;     // ms since 1970: when the player was handed the challenge
    int tries = 0;                 // claims so far, this one included
};

struct DailyOutcome {
    bool verified = false;
    std::string reason;  // "<kind>: <detail>" when rejected
    int score = 0;
    std::int64_t gameMs = 0;
    std::int64_t frames = 0;
    std::string inputDigest;  // SHA-256 of the run's recorded input (copies of a run are refused)
};

struct DailyBoard {
    struct Row {
        int rank = 0;
        std::int64_t playerId = 0;
        std::string name;
        int score = 0;
        std::int64_t runAt = 0;  // ms since 1970
    };
    int day = 0;
    std::int64_t players = 0;  // on the board
    std::vector<Row> top;      // the best ten, best first
    std::optional<Row> you;    // the asking player's best, if ranked
    std::string yourName;      // the name the asking player shows under
    std::int64_t pending = 0;  // the asking player's runs still to verify
    struct Latest {
        std::int64_t id = 0;
        std::string status;  // pending, verifying, verified, rejected
        std::string reason;
        int score = 0;
    };
    std::optional<Latest> latest;  // the asking player's latest run of the day
};

struct DailyDaySummary {
    int day = 0;
    std::int64_t submissions = 0, verified = 0, rejected = 0, pending = 0, players = 0;
    std::vector<std::pair<std::string, std::int64_t>> reasons;  // rejections by kind, most first
    std::vector<DailyBoard::Row> top;
    struct Bin {
        int from = 0, to = 0;  // scores from..to, both included
        std::int64_t players = 0;
    };
    std::vector<Bin> distribution;  // of each ranked player's best score
};

enum class DailySubmit { Stored, UnknownPlayer, NoTicket, TooMany };
enum class DailyName { Taken, Set };

// The name a player shows under when it picked none.
std::string DefaultPlayerName(std::int64_t playerId);
// Why a nickname cannot be used (empty when it can): 3 to 16 letters, digits, spaces and _ - .,
// starting with a letter or digit, no two spaces together, and not of the default names' form.
std::string NicknameProblem(const std::string& name);

class DailyStore {
  public:
    explicit DailyStore(Database& db) : db_(db) {}

    // The day's challenge: the operator's text when one was published, else the generated one.
    DailyChallengeInfo challenge(int day);
    void publish(int day, const std::string& text, std::int64_t nowMs);

    // When the player was first handed the day's challenge (now, the first time); nothing for a
    // player the server does not know in that game.
    std::optional<std::int64_t> handOut(const std::string& gameId, std::int64_t playerId, int day,
                                        std::int64_t nowMs);

    // Queues a run for verification. The same file sent again (a retry whose reply was lost) is
    // the same run. `maxPerDay`: runs a player may send in one day.
    DailySubmit submit(const std::string& gameId, std::int64_t playerId, int day, int claimedScore,
                       const std::string& replay, std::int64_t nowMs, int maxPerDay, std::int64_t* runId);

    // Takes the oldest waiting run for verification (nothing when none waits).
    std::optional<DailyRun> claim(std::int64_t nowMs);
    // Runs claimed before `claimedBefore` (ms) whose verifier went away wait again.
    std::int64_t requeue(std::int64_t claimedBefore);
    // Ends a claimed run; a verified run counts for its player's best of the day, unless another
    // player's run of the day had the same input (then it is rejected as a copy).
    void finish(std::int64_t runId, const DailyOutcome& outcome, std::int64_t nowMs);

    DailyBoard board(const std::string& gameId, int day, std::int64_t playerId);
    DailyName setName(const std::string& gameId, std::int64_t playerId, int day, const std::string& name);

    std::vector<DailyDaySummary> summary(int fromDay, int toDay);

  private:
    Database& db_;
};

}  // namespace server
