// Start-up time side by side: runs the minimal SDL2 + GL program and the game's window mode
// alternately, ROUNDS times each (at least 11), and prints the medians of the time from just before
// each process is spawned to its first presented frame, and their ratio. Both programs report
// the steady clock (CLOCK_MONOTONIC, shared by every process of the machine) at that frame:
//   the minimal program in its JSON line ("presentedAtNs"),
//   the game in its log line "WindowApp: first frames presented at steady clock <ns> (launch)
//   and <ns> (scene)" at the end of a `--frames N` run, with the scene's first frame beside it.
// Spawning costs both the same, so the ratio compares what each does up to its first frame.
//
// Usage: bench_first_frame_ab MINIMAL GAME [ROUNDS]
// Run with SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy (and LP_NUM_THREADS=2, as the bench
// report does). The game plays two fixed-step frames with a fresh data folder and an API address
// nobody answers. Prints one JSON line; exit code 1 when a run gives no time.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// Runs argv to its end with stdout and stderr caught together; sets `spawnedAt` to the steady
// clock just before the spawn. False when it cannot start or fails.
bool runCaught(const std::vector<std::string>& args, std::string& output, long long& spawnedAt) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    spawnedAt = monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    output.clear();
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number after `key` in text; -1 when absent.
long long numberAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MINIMAL GAME [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(11, argc > 3 ? std::atoi(argv[3]) : 11);
    const std::string minimal = argv[1], game = argv[2];
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("beltdrop-first-frame-" + std::to_string(::getpid()));
    std::vector<double> minimalMs, gameMs, sceneMs;
    for (int round = 0; round < rounds; ++round) {
        std::string out;
        long long minimalStart = 0, gameStart = 0;
        if (!runCaught({minimal}, out, minimalStart)) {
            std::fprintf(stderr, "the minimal program failed:\n%s\n", out.c_str());
            return 1;
        }
        const long long minimalAt = numberAfter(out, "\"presentedAtNs\":");
        const std::filesystem::path data = scratch / std::to_string(round);
        std::filesystem::create_directories(data);
        const bool ok = runCaught({game, "--frames", "2", "--fixed-step", "--autoplay", "--data-dir",
                                   data.string(), "--api-uri", "http://127.0.0.1:9/standalone/api/"},
                                  out, gameStart);
        const long long launchAt = numberAfter(out, "presented at steady clock ");
        const long long sceneAt = numberAfter(out, "(launch) and ");
        if (!ok || minimalAt <= 0 || launchAt <= 0 || sceneAt <= 0) {
            std::fprintf(stderr, "no first-frame time in a run:\n%s\n", out.c_str());
            std::filesystem::remove_all(scratch);
            return 1;
        }
        minimalMs.push_back(static_cast<double>(minimalAt - minimalStart) / 1e6);
        gameMs.push_back(static_cast<double>(launchAt - gameStart) / 1e6);
        sceneMs.push_back(static_cast<double>(sceneAt - gameStart) / 1e6);
    }
    std::filesystem::remove_all(scratch);
    const double m = median(minimalMs), g = median(gameMs), s = median(sceneMs);
    std::printf(
        "{\"rounds\":%d,\"minimalMs\":%.1f,\"gameLaunchFrameMs\":%.1f,\"ratio\":%.2f,"
        "\"gameSceneFrameMs\":%.1f}\n",
        rounds, m, g, m > 0.0 ? g / m : -1.0, s);
    return 0;
}
