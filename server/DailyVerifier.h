// Verifies daily challenge runs off the request threads: a bounded pool of threads takes the
// oldest waiting run from the database (the queue survives any restart: a run a killed server was
// verifying waits again), and plays it with the game's own binary (`beltdrop daily-verify`) as a
// child process under limits of time, processor, memory, files and output, so that no replay,
// however made, can crash, hang or fill the server; then stores the verdict.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/DailyStore.h"

namespace server {

struct DailyVerifierConfig {
    std::string gameBinary;  // the game's binary; empty or missing: runs wait unverified
    int threads = 2;
    int timeLimitSeconds = 60;   // wall time of one verification
    int memoryLimitMb = 512;     // address space of the child (0: none)
    double slackSeconds = 60.0;  // added to the wall time a run's frames may fill
    std::string scratchDir;      // where the replay files are written for the child
};

// One verification by the child process: the verdict it printed, or why there is none.
DailyOutcome RunDailyVerifier(const DailyVerifierConfig& config, const DailyRun& run,
                              const DailyChallengeInfo& challenge);

class DailyVerifier {
  public:
    DailyVerifier(DailyVerifierConfig config, DailyStore& store);
    ~DailyVerifier();
    DailyVerifier(const DailyVerifier&) = delete;
    DailyVerifier& operator=(const DailyVerifier&) = delete;

    // Puts back the runs a stopped process was verifying and starts the threads.
    void start(bool sole);
    // Wakes a thread: a run has arrived.
    void poke();
    // Stops the threads (a verification under way is ended; its run waits for the next start).
    void stop();
    bool canVerify() const { return canVerify_; }

  private:
    void work();
    bool verifyOne();

    DailyVerifierConfig config_;
    DailyStore& store_;
    bool canVerify_ = false;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::uint64_t pokes_ = 0;
};

// The children running now, so that stop() can end them.
void EndDailyVerifierChildren();

}  // namespace server
