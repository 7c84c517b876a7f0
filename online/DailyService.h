// The daily challenge's side of the game's online services: learns the day's challenge from the
// server (or, offline or with a server that has no daily endpoint, plays the day's generated
// challenge unranked and says so), keeps the runs to send in the save folder until the server has
// them, fetches the day's board and sets the player's nickname. It talks to the server's own
// versioned endpoint (the API address's ".../daily/v1/" beside ".../api/") through NetworkProxy,
// with the player id and key of the game's other reports, and follows their rules: a run leaves
// its queue only when the server took it (200) or refused it for what it is (400, 413, 414, 422);
// anything else keeps it and the next try waits a growing, jittered, capped delay; one flush at a
// time. Runs whose day has closed are dropped with a warning.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/routine/Routine.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class SaveStore;
}

class DailyService : public bd::Behaviour {
  public:
    static inline DailyService* instance = nullptr;
    // Save keys.
    static inline const std::string s_ChallengeKey = "bd_daily_challenge";
    static inline const std::string s_RunsKey = "bd_daily_runs";
    static inline const std::string s_NameKey = "bd_daily_name";
    // Runs kept at most (the oldest goes first beyond it), and how long a challenge request may
    // take before the entry plays unranked.
    static constexpr std::size_t kMaxQueuedRuns = 20;
    static constexpr double kAskSeconds = 4.0;
    // Seconds since 1970 now; replaceable so that tests can pick the day.
    static inline std::function<std::int64_t()> s_Now;

    struct Challenge {
        int day = 0;
        std::uint64_t seed = 0;
        std::string levelText;
        bool ranked = false;        // handed out by the server: its runs are sent and ranked
        std::int64_t closesAt = 0;  // ms since 1970: the server takes its runs until then
    };
    enum class Ask { Idle, Asking, Ready };

    struct Board {
        struct Row {
            int rank = 0;
            std::string name;
            int score = 0;
        };
        bool known = false;
        int day = 0;
        int players = 0;
        std::vector<Row> top;
        int yourRank = 0;  // 0: not on the board
        int yourBest = 0;
        std::string yourName;
        int pending = 0;  // the player's runs the server is still checking
        std::string latestStatus, latestReason;
        int latestScore = 0;
    };

    // --- the challenge ---
    // Learns today's challenge (kept from an earlier hand-out of today, or asked now).
    void PVO_Ask();
    Ask GetAsk() const { return en_Ask; }
    const Challenge& GetChallenge() const { return _Challenge; }
    // What the daily screen says about the challenge ("ranked", or why not).
    const std::string& GetNote() const { return s_Note; }

    // --- runs ---
    // Keeps a finished run of `challenge` for sending (written at once); the game's next start of
    // the service sends it. False when it could not be stored.
    static bool QueueRun(bd::SaveStore& saves, const Challenge& challenge, int score,
                         const std::string& replay);
    std::size_t QueuedRuns() const { return _Runs.size(); }
    int DeliveredRuns() const { return i_Delivered; }
    void PVO_Flush();

    // --- the board and the name ---
    void PVO_RefreshBoard();
    const Board& GetBoard() const { return _Board; }
    bool BoardBusy() const { return routineRunning(co_Board); }
    // Asks for a nickname on today's board; the answer (set, or why not) comes in GetNameNote().
    void PVO_SetName(const std::string& name);
    const std::string& GetNameNote() const { return s_NameNote; }
    bool NameBusy() const { return routineRunning(co_Name); }

    // The daily endpoints' base: the API address with its last "api/" replaced by "daily/v1/".
    static std::string DailyBase();
    static int Today();
    static std::int64_t NowSeconds();

    void awake() override;
    ~DailyService() override;

  private:
    struct Run {
        int day = 0;
        int score = 0;
        std::int64_t closesAt = 0;
        std::string replay;  // base64url
    };
    bd::Routine CO_Ask();
    bd::Routine CO_Flush();
    bd::Routine CO_Board();
    bd::Routine CO_Name(std::string name);
    bool VO_WaitForPlayer() const;
    void VO_SaveRuns();
    void VO_Unranked(const std::string& why);
    int VO_PlayerId() const;

    Ask en_Ask = Ask::Idle;
    Challenge _Challenge;
    std::string s_Note;
    std::vector<Run> _Runs;
    Board _Board;
    std::string s_NameNote;
    int i_Delivered = 0;
    int i_Failures = 0;
    double f_RetryAt = 0.0;
    bool b_FlushAgain = false;
    bd::RoutineHandle co_Ask, co_Flush, co_Board, co_Name;
};
