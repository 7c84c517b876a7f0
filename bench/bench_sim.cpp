// The whole game headless, as `beltdrop sim --autoplay` runs it, on the longest level (the last,
// level index 31 with 40 bars, stored as the saved level before start-up): frames per second of
// wall time while the autopilot plays the level from its first frame to the floor, and the heap
// allocations per frame during that play, counted by the global operator new of
// CountingAllocator.cpp (the goal is 0). Only allocations on the benchmark's own thread are
// counted (the network client may run helper threads).
//
// BM_SimAutoplayWholeRun plays the whole 32-level set for seeds 1, 2 and 3 and counts allocations
// in every frame after the first level is built; the second argument 1 plays it with the ghost of
// each level's best run in the scene (its track kept every frame, the best written at run ends),
// after a whole run in the same save folder that was not counted, so that every level's best is
// read from its file and shown.
//
// To find where allocations come from, run under gdb with a breakpoint on
// bench_counted_allocation (called for every counted allocation) and take backtraces.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "app/PlayScene.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "bench/CountingAllocator.h"
#include "devtools/Autopilot.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/engine/Engine.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

// --- the run ----------------------------------------------------------------------------------

namespace {

constexpr int kLastLevel = 31;
constexpr long long kFrameCap = 60LL * 60 * 10;  // ten minutes of game time, as the sim

// A loopback port that refuses connections (bound, not listening), so that the API never answers
// and nothing on this machine is reached.
class RefusingPort {
  public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_ > 0 ? port_ : 9) + "/api/"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class TempFolder {
  public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "beltdrop-bench-XXXXXX").string();
        if (char* p = ::mkdtemp(tmpl.data())) path_ = p;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct PlayResult {
    bool ok = false;
    std::string error;
    long long frames = 0;        // frames from the run's start to the floor
    long long activeFrames = 0;  // of those, frames with the run going before and after
    double seconds = 0.0;        // wall time of those frames
    long long allocations = 0;   // during all of them
    long long activeAllocations = 0;
    long long maxInOneFrame = 0;
    bool passed = false;
    int deaths = 0;
};

// The real game under the autopilot in a headless engine that saves into `folder`, the rewarded
// offer always completed, as `beltdrop sim --autoplay` plays it.
struct AutoplayedGame {
    bd::EngineOptions options;
    bd::Engine engine;
    PlayScene scene;
    RunStats stats;

    AutoplayedGame(std::uint64_t seed, const std::filesystem::path& folder, bool ghost = false)
        : options(engineOptions(seed, folder)),
          engine(options),
          scene(BuildPlayScene(engine, autoplay(ghost))) {
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
        engine.setEndOfFrameHook([this] { stats.observe(scene); });
        engine.begin();
    }
    // Start-up: the level data loads, the level is laid out and the autopilot starts the run.
    // False when it did not start within 20 s of game time.
    bool startRun() {
        for (int f = 0; f < 60 * 20 && !scene.gameplay->b_GameplayActive; ++f) frame();
        return scene.gameplay->b_GameplayActive;
    }
    void frame() { engine.frame(options.frameTime); }

  private:
    static bd::EngineOptions engineOptions(std::uint64_t seed, const std::filesystem::path& folder) {
        bd::EngineOptions eo;
        eo.seed = seed;
        eo.saveFolder = folder;
        return eo;
    }
    static PlaySceneOptions autoplay(bool ghost) {
        PlaySceneOptions po;
        po.autoplay = true;
        po.ghost = ghost;
        po.offer = OfferMode::Complete;
        return po;
    }
};

PlayResult playLastLevel(std::uint64_t seed) {
    PlayResult r;
    TempFolder data;
    RefusingPort api;
    if (data.path().empty()) {
        r.error = "no temporary folder";
        return r;
    }
    std::ofstream(data.path() / "zelKRT_lastlvl") << kLastLevel;
    ApplySettings(ResolveSettings(api.url(), "", data.path().string()));

    AutoplayedGame game(seed, data.path());
    PlayScene& scene = game.scene;
    if (!game.startRun()) {
        r.error = "the run did not start";
        return r;
    }
    if (scene.sceneManager->i_LastLevel != kLastLevel || scene.levels->GetLevelBarCount() != 40) {
        r.error = "not on the 40-bar last level";
        return r;
    }

    auto levelPassedUp = [&scene] {
        const VQ_MenuManager::Menu* m = scene.menus->GetCurrentMenu();
        return m && m->s_MenuName == "LevelPassed";
    };
    const auto start = std::chrono::steady_clock::now();
    bench::countOnlyThisThread(true);
    while (r.frames < kFrameCap && !levelPassedUp()) {
        const bool activeBefore = scene.gameplay->b_GameplayActive;
        const long long before = bench::allocations();
        game.frame();
        const long long n = bench::allocations() - before;
        ++r.frames;
        r.allocations += n;
        if (n > r.maxInOneFrame) r.maxInOneFrame = n;
        if (activeBefore && scene.gameplay->b_GameplayActive) {
            ++r.activeFrames;
            r.activeAllocations += n;
        }
    }
    bench::countOnlyThisThread(false);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.passed = levelPassedUp();
    r.deaths = game.stats.deaths;
    r.ok = true;
    return r;
}

void BM_SimAutoplayLastLevel(benchmark::State& state) {
    long long frames = 0, active = 0, allocs = 0, activeAllocs = 0, maxOne = 0, deaths = 0, passed = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const PlayResult r = playLastLevel(1);
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        state.SetIterationTime(r.seconds);
        frames += r.frames;
        active += r.activeFrames;
        allocs += r.allocations;
        activeAllocs += r.activeAllocations;
        if (r.maxInOneFrame > maxOne) maxOne = r.maxInOneFrame;
        deaths += r.deaths;
        passed += r.passed ? 1 : 0;
        seconds += r.seconds;
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["frames"] = static_cast<double>(frames) / it;
    state.counters["fps_wall"] = seconds > 0.0 ? static_cast<double>(frames) / seconds : 0.0;
    state.counters["allocs_per_frame"] =
        frames > 0 ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
    state.counters["allocs_per_play_frame"] =
        active > 0 ? static_cast<double>(activeAllocs) / static_cast<double>(active) : 0.0;
    state.counters["max_allocs_one_frame"] = static_cast<double>(maxOne);
    state.counters["deaths"] = static_cast<double>(deaths) / it;
    state.counters["passed"] = static_cast<double>(passed) / it;
}

// --- the whole level set ----------------------------------------------------------------------

// A whole 32-level autopilot run from a fresh save folder, as `beltdrop sim --autoplay --levels 32`
// plays it: heap allocations in every frame from the first frame of play of the first level (built
// by then) to the last level passed, level ends, the level-passed screen, the next level's build,
// deaths, restarts and the saves they make included.
struct RunResult {
    bool ok = false;
    std::string error;
    long long frames = 0;  // counted frames
    long long allocations = 0;
    long long framesWithAllocations = 0;
    long long maxInOneFrame = 0;
    long long firstAllocatingFrame = -1;  // counted frame index, -1: none
    int levelsPassed = 0;
};

constexpr int kRunLevels = 32;
constexpr long long kRunFrameCap = 60LL * 60 * 30;  // half an hour of game time

RunResult playWholeRun(std::uint64_t seed, bool ghost) {
    RunResult r;
    TempFolder data;
    RefusingPort api;
    if (data.path().empty()) {
        r.error = "no temporary folder";
        return r;
    }
    ApplySettings(ResolveSettings(api.url(), "", data.path().string()));
    if (ghost) {  // a run before, whose bests this one reads (the saved level wraps to the first)
        AutoplayedGame before(seed, data.path(), ghost);
        before.startRun();
        for (long long f = 0; f < kRunFrameCap && before.stats.levelsPassed < kRunLevels; ++f) before.frame();
        before.engine.quit();
    }

    AutoplayedGame game(seed, data.path(), ghost);
    if (!game.startRun()) {
        r.error = "the run did not start";
        return r;
    }
    bench::countOnlyThisThread(true);
    while (r.frames < kRunFrameCap && game.stats.levelsPassed < kRunLevels) {
        const long long before = bench::allocations();
        game.frame();
        const long long n = bench::allocations() - before;
        if (n > 0) {
            ++r.framesWithAllocations;
            if (r.firstAllocatingFrame < 0) r.firstAllocatingFrame = r.frames;
        }
        r.allocations += n;
        if (n > r.maxInOneFrame) r.maxInOneFrame = n;
        ++r.frames;
    }
    bench::countOnlyThisThread(false);
    r.levelsPassed = game.stats.levelsPassed;
    r.ok = true;
    return r;
}

void BM_SimAutoplayWholeRun(benchmark::State& state) {
    RunResult last;
    for (auto _ : state) {
        last = playWholeRun(static_cast<std::uint64_t>(state.range(0)), state.range(1) != 0);
        if (!last.ok) {
            state.SkipWithError(last.error.c_str());
            return;
        }
    }
    state.counters["frames"] = static_cast<double>(last.frames);
    state.counters["levels_passed"] = last.levelsPassed;
    state.counters["allocs"] = static_cast<double>(last.allocations);
    state.counters["allocs_per_frame"] =
        last.frames > 0 ? static_cast<double>(last.allocations) / static_cast<double>(last.frames) : 0.0;
    state.counters["frames_with_allocs"] = static_cast<double>(last.framesWithAllocations);
    state.counters["max_allocs_one_frame"] = static_cast<double>(last.maxInOneFrame);
    state.counters["first_allocating_frame"] = static_cast<double>(last.firstAllocatingFrame);
}

}  // namespace

BENCHMARK(BM_SimAutoplayWholeRun)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SimAutoplayLastLevel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
