// beltdrop daily: the daily challenge as the game plays it, headless: the game starts with the
// player's save folder and API, opens its daily screen and learns the day's challenge; that game
// ends and the challenge's own starts (a fresh one, as every player's does), plays one attempt
// (with the autopilot, or a pointer path) and records it; then the game starts again, keeps the
// run in its queue and sends it (when the challenge is ranked), and shows the daily screen until
// the server has checked the run or the wait is over. Prints what the daily screen showed.
#pragma once

#include <iosfwd>
#include <string>

struct DailyCommandOptions {
    bool autoplay = false;
    std::string pointerFile;
    std::string dataDir;
    std::string apiUri, apiKey;
    int hz = 60;
    double waitSeconds = 30.0;  // for the run to be sent and checked (wall time)
    bool noPlay = false;        // only open the daily screen: send what is queued, show the board
    bool realtime = false;      // the attempt paced to the wall clock
    std::string recordFile;     // also write the attempt's replay here
};

struct DailyCommand {
    static constexpr const char* kSummary = "play the daily challenge headless, as the game does";
    static constexpr const char* kHelp =
        "Starts the game with the player's save folder and API address, opens its daily screen and\n"
        "learns the day's challenge (ranked when the server hands it out; offline, or with a server\n"
        "that has no daily challenge, the day's generated challenge, unranked). Then plays one\n"
        "attempt in the challenge's own fresh game (with --autoplay, or a --pointer path), records\n"
        "it, starts the game again, queues the run (ranked only) and waits up to --wait seconds\n"
        "for the server to take and check it. Prints one JSON object:\n"
        "  {\"day\",\"ranked\",\"note\",\"score\",\"queued\",\"delivered\",\"rank\",\"best\",\"latest\",\n"
        "   \"screen\":[the daily screen's lines]}\n"
        "--no-play only opens the daily screen (queued runs are sent, the board shown).\n"
        "Exit code 0, 1 when the game could not run, 3 for an unusable API address or key.";
    static int run(const DailyCommandOptions& options, std::ostream& out);
};
