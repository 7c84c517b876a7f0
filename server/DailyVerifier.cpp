#include "server/DailyVerifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/Base64.h"
#include "server/Log.h"

namespace fs = std::filesystem;

namespace server {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // ASan reserves terabytes of address space: no limit on it
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr std::size_t kMaxVerdictBytes = 64 * 1024;

std::mutex gChildrenMutex;
std::set<pid_t> gChildren;

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

DailyOutcome failed(std::string why) {
    DailyOutcome o;
    o.reason = "verifier: " + std::move(why);
    return o;
}

void setLimit(int resource, rlim_t value) {
    struct rlimit l {
        value, value
    };
    setrlimit(resource, &l);
}

}  // namespace

void EndDailyVerifierChildren() {
    std::lock_guard lock(gChildrenMutex);
    for (pid_t pid : gChildren) kill(pid, SIGKILL);
}

DailyOutcome RunDailyVerifier(const DailyVerifierConfig& config, const DailyRun& run,
                              const DailyChallengeInfo& challenge) {
    std::string bytes;
    if (!bd::Base64UrlDecode(run.replay, bytes)) return failed("the stored replay does not decode");
    std::error_code ec;
    fs::create_directories(config.scratchDir, ec);
    const fs::path file = fs::path(config.scratchDir) / ("run-" + std::to_string(run.id) + ".bdreplay");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return failed("cannot write the replay for the check");
    }
    struct Remove {
        fs::path p;
        ~Remove() {
            std::error_code e;
            fs::remove(p, e);
        }
    } remove{file};

    // The run's frames may fill the wall time from the hand-out to the arrival, and some slack.
    const double wall =
        static_cast<double>(std::max<std::int64_t>(0, run.submittedAt - run.issuedAt)) / 1000.0;
    char maxSeconds[32];
    std::snprintf(maxSeconds, sizeof maxSeconds, "%.3f", wall + config.slackSeconds);
    std::vector<std::string> args{config.gameBinary,
                                  "daily-verify",
                                  file.string(),
                                  "--day",
                                  std::to_string(run.day),
                                  "--seed",
                                  std::to_string(challenge.seed),
                                  "--level-digest",
                                  challenge.digest,
                                  "--max-game-seconds",
                                  maxSeconds};
    std::vector<std::string> env{"TMPDIR=" + config.scratchDir, "SDL_AUDIODRIVER=dummy", "LC_ALL=C"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return failed("no pipe for the check");
    const rlim_t cpu = static_cast<rlim_t>(std::max(1, config.timeLimitSeconds));
    const rlim_t memory = static_cast<rlim_t>(config.memoryLimitMb) * 1024 * 1024;
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return failed("cannot start the check");
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);  // the server's threads block its stop signals
        setpgid(0, 0);
        dup2(out[1], 1);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 2);
        }
        setLimit(RLIMIT_CPU, cpu);
        if (memory > 0 && !kSanitized) setLimit(RLIMIT_AS, memory);
        setLimit(RLIMIT_FSIZE, 16u << 20);
        setLimit(RLIMIT_NOFILE, 64);
        setLimit(RLIMIT_CORE, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    {
        std::lock_guard lock(gChildrenMutex);
        gChildren.insert(pid);
    }
    std::string verdict;
    bool timedOut = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(std::max(1, config.timeLimitSeconds));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        if (verdict.size() < kMaxVerdictBytes) verdict.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (timedOut) kill(-pid, SIGKILL), kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard lock(gChildrenMutex);
        gChildren.erase(pid);
    }
    if (timedOut)
        return failed("the check took longer than " + std::to_string(config.timeLimitSeconds) + " s");
    if (WIFSIGNALED(status))
        return failed(std::string("the check ended by signal ") + std::to_string(WTERMSIG(status)) +
                      (WTERMSIG(status) == SIGXCPU ? " (processor time limit)" : ""));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        DailyOutcome o = failed("the game binary could not be started");
        o.gameMs = -1;  // no verdict on the run: it waits
        return o;
    }
    const nlohmann::json j = nlohmann::json::parse(verdict, nullptr, false);
    if (!j.is_object() || !j.contains("verdict") || !j["verdict"].is_string())
        return failed("the check gave no verdict (exit code " + std::to_string(WEXITSTATUS(status)) + ")");
    DailyOutcome o;
    if (j["verdict"] == "verified") {
        o.verified = true;
        o.score = j.value("score", 0);
        o.gameMs = static_cast<std::int64_t>(j.value("gameSeconds", 0.0) * 1000.0);
        o.frames = j.value("frames", std::int64_t{0});
        o.inputDigest = j.value("input", std::string());
        if (o.score != run.claimedScore) {
            o.verified = false;
            o.reason = "score: the run scores " + std::to_string(o.score) + ", the submission claims " +
                       std::to_string(run.claimedScore);
        }
    } else {
        o.reason = j.value("reason", std::string("rejected"));
        if (o.reason.empty()) o.reason = "rejected";
    }
    return o;
}

DailyVerifier::DailyVerifier(DailyVerifierConfig config, DailyStore& store)
    : config_(std::move(config)), store_(store) {}

DailyVerifier::~DailyVerifier() {
    stop();
}

void DailyVerifier::start(bool sole) {
    canVerify_ = !config_.gameBinary.empty() && access(config_.gameBinary.c_str(), X_OK) == 0;
    if (!canVerify_) {
        LogLine("daily runs are kept but not verified: no game binary at \"" + config_.gameBinary +
                "\" (--game-binary)");
        return;
    }
    try {
        // A sole process owns every claimed run: those it had claimed before it stopped wait again.
        // Processes sharing a database put back only runs claimed longer ago than a check may take.
        const std::int64_t back =
            store_.requeue(sole ? nowMs() + 1 : nowMs() - 2000LL * std::max(1, config_.timeLimitSeconds));
        if (back > 0) LogLine(std::to_string(back) + " daily runs whose check was cut short wait again");
    } catch (const std::exception& e) {
        LogRepeated("storage", std::string("storage error: ") + e.what());
    }
    for (int i = 0; i < std::max(1, config_.threads); ++i) threads_.emplace_back([this] { work(); });
}

void DailyVerifier::poke() {
    {
        std::lock_guard lock(mutex_);
        ++pokes_;
    }
    wake_.notify_one();
}

void DailyVerifier::stop() {
    if (threads_.empty()) return;
    stopping_ = true;
    wake_.notify_all();
    EndDailyVerifierChildren();
    for (auto& t : threads_) t.join();
    threads_.clear();
}

void DailyVerifier::work() {
    auto lastRequeue = std::chrono::steady_clock::now();
    while (!stopping_) {
        bool did = false;
        try {
            did = verifyOne();
        } catch (const std::exception& e) {
            LogRepeated("storage", std::string("storage error: ") + e.what());
        }
        if (did) continue;
        // Runs another process left claimed when it died come back now and then.
        if (std::chrono::steady_clock::now() - lastRequeue > std::chrono::minutes(1)) {
            lastRequeue = std::chrono::steady_clock::now();
            try {
                store_.requeue(nowMs() - 2000LL * std::max(1, config_.timeLimitSeconds));
            } catch (const std::exception&) {
            }
        }
        std::unique_lock lock(mutex_);
        const std::uint64_t seen = pokes_;
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || pokes_ != seen; });
    }
}

bool DailyVerifier::verifyOne() {
    std::optional<DailyRun> run = store_.claim(nowMs());
    if (!run) return false;
    if (run->tries > 3) {
        // Three processes stopped while checking it: it is not checked again.
        DailyOutcome o = failed("the check was cut short three times");
        store_.finish(run->id, o, nowMs());
        return true;
    }
    const DailyChallengeInfo challenge = store_.challenge(run->day);
    const DailyOutcome o = RunDailyVerifier(config_, *run, challenge);
    if (stopping_) return true;  // cut short by stop(): the run waits for the next start
    if (o.gameMs < 0) {
        store_.requeue(nowMs() + 1);
        LogRepeated("daily binary", o.reason);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return false;
    }
    store_.finish(run->id, o, nowMs());
    return true;
}

}  // namespace server
