// The game's telemetry: registers the device once and keeps its player id, checks connectivity,
// logs play time per poll interval and sends it merged by calendar day, and queues level results
// and sends them merged by level. All traffic goes through NetworkProxy; nothing waits on it.
//
// Records leave their queues only when their report came back with status 200, or when the
// server refused the report for what it is (400, 413, 414, 422: it would never be taken, so it is
// dropped with a warning and the flush goes on); any other failed send keeps them for the next
// one. A 404 says the server does not know the player (its data was reset): the device clears its
// player id, registers again at the next poll step and sends what is queued under the new id.
// Both queues are stored whenever they change and are bounded.
//
// Each queue is delivered one exchange at a time: at most one flush of it runs; a flush sends
// its reports one after another and stops at the first that is not delivered; after a failed
// flush the next one waits a growing, jittered, capped delay (reset by a success). Records
// queued meanwhile go with the next flush. The level-result queue retries by itself after the
// delay; the session log retries at the first poll step past it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/ApiReplies.h"
#include "platform/core/Random.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Behaviour.h"
#include "session/VQ_Constants.h"

// The wire names of the endpoints, which s_RegisterKey and the other keys below take.
#include "online/Endpoint.h"

class NetworkProxy;
class QueryString;
namespace bd {
class SaveStore;
}

class VQ_DataServices : public bd::Behaviour {
  public:
    struct LogData {
        int date = 0;      // yyyymmdd
        int pID = -1;      // player id when made; -1 before registration
        int count = 0;     // play-session starts counted by this record
        int duration = 0;  // seconds of play covered
        // In memory only: identity and whether a report carrying it is on its way.
        std::uint64_t seq = 0;
        bool inFlight = false;
    };
    struct LevelPassData {
        int levelID = 0;
        bool b_Fail = false;
        std::uint64_t seq = 0;
        bool inFlight = false;
    };
    struct RegisterData {
        std::string e;
    };

    // --- class-wide configuration ---
    static inline bool b_UseV2 = VQ_Constants::b_UseV2;
    static inline std::string s_GameID = "3";
    static inline std::string s_PP_GameName = "krt_ds_";
    static inline std::string s_PP_PlayerID = "krt_PID";
    static inline std::string s_PP_RegisterDone = "krt_rD";
    static inline std::string s_PP_LogData = "krt_lD";
    static inline std::string s_PP_LevelFailData = "krt_lfD";
    static inline std::string s_ApiUri = "http://127.0.0.1:8080/standalone/api/";  // a setting
    static inline std::string s_EduKey;                                            // a setting
    // The endpoints this class calls (online/Endpoint.h names them all).
    static inline std::string s_RegisterKey{Endpoint::Register};
    static inline std::string s_LoginKey{Endpoint::SessionLog};
    // The level-results endpoint, despite its name: the level data's own query is
    // Endpoint::LevelSource, which the level builder calls.
    static inline std::string s_LevelDataKey{Endpoint::LevelResult};
    static inline std::string s_InGameKey{Endpoint::InGame};
    static inline std::string s_InternetCheck{Endpoint::Ping};
    static inline VQ_DataServices* instance = nullptr;

    // Device facts the platform fills in at start-up.
    static inline std::string s_DeviceUniqueIdentifier = "unknown";
    static inline std::string s_DeviceModel = "unknown";
    static inline std::string s_OperatingSystem = "unknown";
    static inline std::string s_AppVersion = "1.0";
    // The local date and time; replaceable so that tests can pick the day.
    static inline std::function<std::tm()> s_LocalNow;

    // Most records a queue keeps; the oldest one is dropped (with a warning) beyond it.
    static constexpr std::size_t kMaxQueuedRecords = 1000;
    // Back-off after a failed flush: the n-th failure in a row waits a random time between half
    // and all of min(kRetryCapSeconds, kRetryBaseSeconds * 2^(n-1)) of game time.
    static constexpr double kRetryBaseSeconds = 10.0;
    static constexpr double kRetryCapSeconds = 120.0;

    // --- instance state ---
    int i_IntervalTime = 60;  // scene: seconds between poll steps
    std::vector<LogData> _LogData;
    std::vector<LevelPassData> _LevelFailData;
    int i_PlayerID = -1;
    bool b_InternetAvailable = false;

    ~VQ_DataServices() override;

    bd::Routine CO_InternetCheck();
    bd::Routine CO_SendRegister(int c);
    bd::Routine CO_PollLogins(int Ccount);
    bd::Routine CO_SendLevelFail(int levelID, bool fail);
    // A report on its way: the proxy that sends it, the routine to wait on, and the day it names.
    struct SentReport {
        std::shared_ptr<NetworkProxy> proxy;
        bd::RoutineHandle request;
        int day = 0;
    };
    SentReport VO_SendLogin(const LogData& data);
    SentReport VO_SendLevelFail(const LevelPassData& data, int count);
    void PVO_SendLevelPass(int levelID, bool fail);
    static int ReturnDate(const std::tm& date);
    static std::tm LocalNow();

    bool IsRegistered() const { return b_RegisterDone; }
    // A flush of that queue is running (or, for level results, waiting to retry).
    bool LevelFlushRunning() const { return routineRunning(_LevelDelivery.co_Flush); }
    bool LogFlushRunning() const { return routineRunning(_LogDelivery.co_Flush); }
    // Failed flushes in a row, and the game time before which no flush of the queue starts.
    int LevelFlushFailures() const { return _LevelDelivery.i_Failures; }
    int LogFlushFailures() const { return _LogDelivery.i_Failures; }
    double LevelRetryAt() const { return _LevelDelivery.f_RetryAt; }
    double LogRetryAt() const { return _LogDelivery.f_RetryAt; }
    // Times in a row the server forgot the player (a 404 with no delivery since), and the game
    // time before which the poll does not register again.
    int PlayerForgottenInARow() const { return _Reregistration.i_Failures; }
    double ReregisterAt() const { return _Reregistration.f_RetryAt; }

    void awake() override;
    void onApplicationQuit() override;

  private:
    // Failures in a row of one kind of exchange, and the game time before which it is not tried.
    struct BackOff {
        int i_Failures = 0;
        double f_RetryAt = 0.0;
    };
    // The delivery state of one queue; its back-off counts failed flushes.
    struct Delivery : BackOff {
        bd::RoutineHandle co_Flush;  // the flush running, if any
        bool b_Again = false;        // another flush was asked for while it ran
    };

    std::string VO_Key(const std::string& suffix) const { return s_PP_GameName + suffix; }
    void VO_LoadQueues(bd::SaveStore& saves);
    void VO_SaveLog();
    void VO_SaveLevelQueue();
    // The key of a queue's file, built in s_SaveKey (reserved, so that a save in play allocates
    // nothing).
    std::string_view VO_SaveKey(const std::string& suffix);

  public:
    // A queue in its stored form, as the save store's record lists are written (compact JSON, the
    // fields in this order), into out, which is cleared first; out's room is reused.
    static void VO_EncodeLog(const std::vector<LogData>& records, std::string& out);
    static void VO_EncodeLevelQueue(const std::vector<LevelPassData>& records, std::string& out);

  private:
    std::string s_SaveText;  // the last queue saved, in its stored form
    std::string s_SaveKey;
    void VO_AppendLog(LogData record);
    void VO_AppendLevelResult(LevelPassData record);
    void VO_SendLogRecords();
    void VO_RequestLevelFlush();
    bd::Routine CO_FlushLog();
    bd::Routine CO_FlushLevelQueue();
    // Marks the records of a report on their way, or settles them when it has ended: delivered
    // ones leave their queue (which is saved), the others wait for the next flush.
    void VO_MarkInFlight(const std::vector<std::uint64_t>& seqs, bool levelQueue);
    // gone: the report was delivered or refused for good.
    void VO_Settle(const std::vector<std::uint64_t>& seqs, bool levelQueue, bool gone);
    void VO_FlushSucceeded(Delivery& d);
    void VO_FlushFailed(Delivery& d, const char* what);
    // A jittered wait for the n-th failure in a row (n >= 1). The jitter has a generator of its
    // own, seeded from the device's identifier: the game's generator stays the game's (a run
    // plays the same whatever its network did, so its replay does too), and devices that failed
    // together still spread out.
    double VO_RetryWait(int failures);
    // What the reply to a report means (no reply, or a request that did not finish: not delivered).
    static ReportVerdict VO_Verdict(const NetworkProxy* proxy);
    void VO_ReportDelivered();
    // One warning for a report the server refused, which leaves its queue.
    void VO_WarnRefused(const char* queue, const NetworkProxy& proxy, const std::string& what,
                        std::size_t records);
    // A report sent under player id `sentId` was answered 404: unless the device has dropped that
    // id already, it clears it and registers again at a poll step (held off when fresh ids are
    // forgotten again and again).
    void VO_PlayerUnknown(int sentId, const NetworkProxy& proxy);

    float f_LastStepTime = 0.f;
    bool b_RegisterDone = false;
    // A registration just ended without a reply: the poll it started skips its first try.
    bool b_RegisterRetryHeld = false;
    std::uint64_t i_NextSeq = 1;
    Delivery _LevelDelivery;
    Delivery _LogDelivery;
    BackOff _Reregistration;  // counts the times in a row the server forgot the player
    // The connectivity check's proxy, kept between checks and reset for the next one when no
    // check still holds it, so that the periodic check makes no new proxy.
    std::shared_ptr<NetworkProxy> _CheckProxy;
    bd::Random _RetryJitter;
    bool b_RetryJitterSeeded = false;
};
