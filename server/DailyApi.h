// The daily challenge's endpoints, a versioned API of the server's own beside the game's wire:
//   GET  /standalone/daily/v1/challenge?a=GAME&b=PLAYER         the day's challenge (hands it out)
//   POST /standalone/daily/v1/runs     a, b, c=DAY, d=SCORE, e=REPLAY (base64url)   queues a run
//   GET  /standalone/daily/v1/board?a=GAME&b=PLAYER[&c=DAY]    the day's top ten and the player's rank
//   POST /standalone/daily/v1/name     a, b, c=DAY, d=NICKNAME   the player's name on the day's board
// with the game's key (eduKey) and its sender limits; and for operators, on the dashboard's origin:
//   GET  /admin/api/daily[?from=DAY&to=DAY]   submissions, verdicts, the top and the scores per day
//   POST /admin/api/daily/DAY                 publishes a level text as that day's challenge
// A run is answered as soon as it is stored (200 {"run":ID,"status":"pending"}); the verifier
// decides it later, and the board shows it once verified.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/DailyStore.h"
#include "server/DailyVerifier.h"
#include "server/Http.h"
#include "server/RateLimiter.h"
#include "server/Router.h"

namespace server {

struct DailyConfig {
    DailyVerifierConfig verifier;
    double graceHours = 6;    // a day's runs are taken until this long after the day ends (UTC)
    int runsPerDay = 500;     // runs one player may send in a day
    bool soleProcess = true;  // the database is this process's alone (SQLite)
    bool limitRuns = true;    // the per-player limit on runs (off with the server's rate limit)
};

// What the daily endpoints take from the server around them.
struct DailyHooks {
    // The game's key is right and the sender within its rate; else the reply is set (403, 420).
    std::function<bool(const HttpRequest&, HttpResponse&)> gameRequest;
    // Takes one request from the named sender's bucket; else a 420 reply is set.
    std::function<bool(const std::string& sender, HttpResponse&)> rateOk;
    // An operator's request (token or dashboard session); else the reply is set.
    std::function<bool(const HttpRequest&, HttpResponse&, bool changesState)> admin;
};

class DailyService {
  public:
    DailyService(DailyConfig config, Database& db, DailyHooks hooks);
    ~DailyService();

    // Adds the routes: the game's to `api`, the operators' to `admin`.
    void addRoutes(Router& api, Router& admin);
    // Starts and stops the verifier's threads.
    void start();
    void stop();

    static constexpr std::size_t kRunBody = 768 * 1024;  // a replay of the largest size taken, encoded

  private:
    void handleChallenge(const HttpRequest& req, HttpResponse& res);
    void handleRun(const HttpRequest& req, HttpResponse& res);
    void handleBoard(const HttpRequest& req, HttpResponse& res);
    void handleName(const HttpRequest& req, HttpResponse& res);
    void handleSummary(const HttpRequest& req, HttpResponse& res);
    void handlePublish(const HttpRequest& req, HttpResponse& res);

    DailyConfig config_;
    DailyStore store_;
    DailyHooks hooks_;
    DailyVerifier verifier_;
    // Runs of one player: a burst of ten, then one every six seconds (no attempt is quicker).
    RateLimiter runs_{1.0 / 6, 10};
};

}  // namespace server
