// The game's window frames, for comparing with the fill floor (bench_fill_floor) and for counting
// heap allocations and memory over long runs in the window. The real play scene in a hidden window
// on SDL's offscreen driver (540 × 960 unless told), frames of a fixed 1/60 s, each timed from
// the start of the frame to glFinish after its present. Prints one JSON line per measured case.
//
//   bench_window_frames screens [FRAMES [WIDTH HEIGHT]]
//       Median and 95th percentile of the frame time, and heap allocations, for: the 40-bar level
//       in play under the autopilot ("Play40"); the first level under the autopilot from its start
//       through its level end to the level-passed screen ("Level1"); and each screen once it is
//       up and settled: "Main", "Settings", "Pause", "SecondChance" (the failure screen, on a level
//       where the ball dies past half way) and "LevelPassed". FRAMES (default 300) are measured
//       on each screen. Every game frame is followed by a fill-floor frame (bench/FillFloor.h) in
//       the same window, timed the same way, so each case's ratio to the floor compares frames
//       made under the same load of the machine: the line gives the floor's median and 95th
//       percentile beside the case's, and the two ratios.
//   bench_window_frames run32 [MAXFRAMES]
//       The autopilot plays the 32 levels from the first; heap allocations (operator new on the
//       main thread) counted in every frame after the first one drawn from the scene (the loading
//       screen, the level builds, level ends, screen changes and saves included); the frames that
//       allocated and the most in one frame, and the frames over 16.7 ms (a display's refresh),
//       each listed with its number, time, allocations and the screen it was on.
//   bench_window_frames memory FRAMES
//       FRAMES frames of autopilot play (18000: five minutes of game time), then the resident
//       memory and what holds it: the process's mappings from /proc/self/smaps summed by what
//       they are (the heap, anonymous maps, each library's code and data), and malloc's count of
//       bytes in use.
// Run with SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2.
#include <SDL.h>
#include <epoxy/gl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlayScene.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "app/WindowCommand.h"
#include "bench/CountingAllocator.h"
#include "bench/FillFloor.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/ResourceStore.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PanelGroup.h"
#include "session/VQ_GameplayManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

constexpr float kDt = 1.f / 60.f;
constexpr double kRefreshMs = 1000.0 / 60.0;  // a frame longer than this misses a 60 Hz refresh

// The window size of every case (540 × 960 unless told).
int gWidth = 540, gHeight = 960;

// Holes under the ball in the first three bars and a red bar below: the ball dies with 75% of
// the level behind it, which offers the second chance.
const std::vector<std::string> kDeathPastHalf = {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "2,2,2,2,2"};
// Two bars with holes under the ball: it drops onto the floor and the level is passed.
const std::vector<std::string> kStraightDown = {"1,1,0,1,1", "1,1,0,1,1"};

std::string levelText(const std::vector<std::string>& rows) {
    std::string t = "LEVEL 1\n";
    for (const char* marker : {"A", "B", "C"}) {
        t += std::string(marker) + "\n";
        for (const std::string& r : rows) t += r + "\n";
    }
    return t + "end\n";
}

struct Timing {
    std::vector<double> ms;
    // Frames that allocated or took longer than a refresh of a 60 Hz display, when listed.
    struct Notable {
        std::size_t frame;
        double ms;
        long long allocations, inEngineFrame;
        std::string menu;
    };
    bool listNotable = false;
    std::vector<Notable> notable;
    std::vector<double> floorMs;  // the fill-floor frames between them
    long long allocations = 0;
    // Of them, made in the engine's frame (the game) and in the drawing after it (the renderer and
    // the GL driver, llvmpipe compiling a shader variant at its first use).
    long long inEngineFrame = 0, inDrawing = 0;
    int framesAllocating = 0;
    long long mostInOneFrame = 0;
};

// One play scene in one window, with a fresh save folder.
class GameWindow {
  public:
    GameWindow(bool autoplay, int savedLevel, const std::vector<std::string>& rows) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("beltdrop-bench-window-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
        std::filesystem::create_directories(folder_);
        if (savedLevel > 0) std::ofstream(folder_ / "zelKRT_lastlvl") << savedLevel;
        // Nobody listens on port 9: the game's requests fail at once and it plays offline.
        ApplySettings(
            ResolveSettings("http://127.0.0.1:9/standalone/api/", kDefaultApiKey, folder_.string()));
        bd::EngineOptions eo;
        eo.saveFolder = folder_;
        engine_ = std::make_unique<bd::Engine>(eo);
        bd::WindowOptions wo;
        wo.width = gWidth;
        wo.height = gHeight;
        wo.vsync = false;
        wo.hidden = true;
        wo.sdlInput = false;
        if (!std::getenv("SDL_VIDEODRIVER")) wo.videoDriver = "offscreen";
        app_ = std::make_unique<bd::WindowApp>(*engine_, wo);
        if (!app_->open()) return;
        WindowRunOptions o;
        o.autoplay = autoplay;
        scene = WindowCommand::buildPlay(*engine_, *app_, o, false, nullptr);
        if (!rows.empty()) engine_->resources().addText("DefaultLevelData", levelText(rows));
        engine_->setEndOfFrameHook([this] { endOfEngineFrame_ = bench::allocations(); });
        engine_->begin();
        floor_ = std::make_unique<bench::FillFloor>();
        open_ = floor_->make();
    }
    ~GameWindow() {
        if (engine_) engine_->quit();
        floor_.reset();  // in the window's GL context, before it goes
        app_.reset();
        engine_.reset();
        std::filesystem::remove_all(folder_);
    }
    bool open() const { return open_; }

    bool frame() {
        const bool on = app_->frame(kDt);
        stats.observe(scene);
        return on;
    }
    // One frame, timed to the end of its drawing, its allocations counted.
    void timedFrame(Timing& t) {
        const long long before = bench::allocations();
        const auto start = std::chrono::steady_clock::now();
        frame();
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        const long long n = bench::allocations() - before;
        t.inEngineFrame += endOfEngineFrame_ - before;
        t.inDrawing += bench::allocations() - endOfEngineFrame_;
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        if (t.listNotable && (n > 0 || ms > kRefreshMs) && t.notable.size() < 64)
            t.notable.push_back({t.ms.size() + 1, ms, n, endOfEngineFrame_ - before, menu()});
        t.ms.push_back(ms);
        t.allocations += n;
        t.framesAllocating += n > 0;
        t.mostInOneFrame = std::max(t.mostInOneFrame, n);
    }
    // A game frame and then a fill-floor frame in the same window, each timed.
    void pairedFrames(Timing& t) {
        timedFrame(t);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(app_->window(), &w, &h);
        const auto start = std::chrono::steady_clock::now();
        floor_->draw(w, h);
        SDL_GL_SwapWindow(app_->window());
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        t.floorMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    bool runUntil(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames && !done(); ++i) frame();
        return done();
    }
    bool ready() const {
        const bd::SceneObject* canvas = &scene.canvas->object();
        const bd::SceneObject* loading = nullptr;
        for (std::size_t i = 0; i < canvas->childCount(); ++i)
            if (canvas->child(i)->name() == "Loading") loading = canvas->child(i);
        const bd::PanelGroup* g = loading ? loading->get<bd::PanelGroup>() : nullptr;
        return scene.levels->b_LevelPrepRdy && g && !g->blocksPointerHits;
    }
    static std::string menu() {
        const VQ_MenuManagerInherited* m = VQ_MenuManagerInherited::instance;
        return m && m->GetCurrentMenu() ? m->GetCurrentMenu()->s_MenuName : std::string();
    }
    // Taps "tap to play" as the click area's own handlers do.
    void startRun() {
        scene.menus->PVO_ClickAreaDown();
        frame();
        scene.menus->PVO_ClickAreaUp();
    }

    PlayScene scene;
    RunStats stats;

  private:
    static inline int serial_ = 0;
    std::filesystem::path folder_;
    std::unique_ptr<bd::Engine> engine_;
    std::unique_ptr<bd::WindowApp> app_;
    bool open_ = false;
    long long endOfEngineFrame_ = 0;
    std::unique_ptr<bench::FillFloor> floor_;
};

// Median and 95th percentile of a sample (sorted in place); -1 for none.
void percentiles(std::vector<double>& ms, double& median, double& p95) {
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    median = n ? ms[n / 2] : -1.0;
    p95 = n ? ms[std::min(n - 1, n * 95 / 100)] : -1.0;
}

void printTiming(const char* name, Timing& t) {
    double median = 0, p95 = 0, floorMedian = 0, floorP95 = 0;
    percentiles(t.ms, median, p95);
    percentiles(t.floorMs, floorMedian, floorP95);
    std::printf(
        "{\"case\":\"%s\",\"width\":%d,\"height\":%d,\"frames\":%zu,\"medianMs\":%.3f,\"p95Ms\":%.3f,"
        "\"maxMs\":%.3f,\"allocations\":%lld,\"framesAllocating\":%d,\"inEngineFrame\":%lld,"
        "\"inDrawing\":%lld",
        name, gWidth, gHeight, t.ms.size(), median, p95, t.ms.empty() ? -1.0 : t.ms.back(), t.allocations,
        t.framesAllocating, t.inEngineFrame, t.inDrawing);
    if (!t.floorMs.empty())
        std::printf(",\"floorMedianMs\":%.3f,\"floorP95Ms\":%.3f,\"ratioMedian\":%.3f,\"ratioP95\":%.3f",
                    floorMedian, floorP95, median / floorMedian, p95 / floorP95);
    std::printf("}\n");
    std::fflush(stdout);
}

bool fail(const char* name, const char* why) {
    std::fprintf(stderr, "%s: %s (screen now '%s')\n", name, why, GameWindow::menu().c_str());
    return false;
}

// A screen reached by `reach` from a ready level, settled, then `frames` measured on it.
bool screenCase(const char* name, const std::vector<std::string>& rows, int frames,
                const std::function<void(GameWindow&)>& reach) {
    GameWindow w(false, 0, rows);
    if (!w.open()) return fail(name, "no GL window");
    if (!w.runUntil([&] { return w.ready(); }, 600)) return fail(name, "the level never became ready");
    w.runUntil([] { return false; }, 30);
    reach(w);
    if (!w.runUntil([&] { return GameWindow::menu() == name; }, 60 * 20)) return fail(name, "not reached");
    w.runUntil([] { return false; }, 150);  // its sway-in and text animations
    Timing t;
    for (int i = 0; i < frames; ++i) w.pairedFrames(t);
    if (GameWindow::menu() != name) return fail(name, "left the screen while measured");
    printTiming(name, t);
    return true;
}

int screens(int frames) {
    bool ok = true;
    {
        // The last of the 32 shipped levels is the 40-bar one; the game starts on the saved level.
        GameWindow w(true, 31, {});
        if (!w.open()) return 1;
        w.runUntil([] { return false; }, 600);  // level loaded, play under way
        Timing t;
        for (int i = 0; i < 600; ++i) w.pairedFrames(t);
        printTiming("Play40", t);
    }
    {
        GameWindow w(true, 0, {});
        if (!w.open()) return 1;
        if (!w.runUntil([&] { return w.ready(); }, 600))
            return fail("Level1", "the level never became ready");
        Timing t;
        // From the ready level through play and the level end to the level-passed screen, settled.
        for (int i = 0; i < 60 * 120 && GameWindow::menu() != "LevelPassed"; ++i) w.pairedFrames(t);
        for (int i = 0; i < 150; ++i) w.pairedFrames(t);
        if (w.stats.levelsPassed < 1) ok = fail("Level1", "the level was not passed");
        printTiming("Level1", t);
    }
    ok &= screenCase("Main", {}, frames, [](GameWindow&) {});
    ok &= screenCase("Settings", {}, frames, [](GameWindow& w) { w.scene.menus->PVO_SettingsButtonDown(); });
    ok &= screenCase("Pause", {}, frames, [](GameWindow& w) {
        w.startRun();
        w.runUntil([] { return false; }, 60);
        w.scene.menus->PVO_PauseButtonDown();
    });
    ok &= screenCase("SecondChance", kDeathPastHalf, frames, [](GameWindow& w) { w.startRun(); });
    ok &= screenCase("LevelPassed", kStraightDown, frames, [](GameWindow& w) { w.startRun(); });
    return ok ? 0 : 1;
}

int run32(int maxFrames) {
    GameWindow w(true, 0, {});
    if (!w.open()) return 1;
    w.frame();  // the first frame drawn from the scene: what comes after it must not hitch
    bench::countOnlyThisThread(true);
    Timing t;
    t.listNotable = true;
    for (int i = 0; i < maxFrames && w.stats.levelsPassed < 32; ++i) w.timedFrame(t);
    const auto slow = std::count_if(t.ms.begin(), t.ms.end(), [](double ms) { return ms > kRefreshMs; });
    printTiming("Run32", t);
    std::printf(
        "{\"case\":\"Run32\",\"levelsPassed\":%d,\"deaths\":%d,\"mostAllocationsInOneFrame\":%lld,"
        "\"framesOver16_7Ms\":%td}\n",
        w.stats.levelsPassed, w.stats.deaths, t.mostInOneFrame, slow);
    for (const Timing::Notable& n : t.notable)
        std::printf(
            "{\"notableFrame\":%zu,\"ms\":%.3f,\"allocations\":%lld,\"inEngineFrame\":%lld,\"menu\":\"%s\"}"
            "\n",
            n.frame, n.ms, n.allocations, n.inEngineFrame, n.menu.c_str());
    return w.stats.levelsPassed >= 32 ? 0 : 1;
}

// What a mapping of /proc/self/smaps is, for the memory breakdown.
std::string kindOf(const std::string& path) {
    if (path.empty()) return "anonymous maps (llvmpipe's buffers and textures, large allocations, stacks)";
    if (path == "[heap]") return "[heap] (malloc: the game, Bullet, Mesa's small objects)";
    if (path[0] == '[') return path;
    const std::string file = std::filesystem::path(path).filename().string();
    if (file == "beltdrop" || file.rfind("bench_", 0) == 0) return "the program's code and data";
    if (file.find("LLVM") != std::string::npos) return "libLLVM (llvmpipe's shader compiler)";
    if (file.find("dri") != std::string::npos || file.find("gallium") != std::string::npos)
        return "Mesa's driver (swrast_dri / gallium)";
    return "other libraries";
}

int memory(int frames) {
    GameWindow w(true, 0, {});
    if (!w.open()) return 1;
    for (int i = 0; i < frames; ++i) w.frame();
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, long long> kib;
    std::string line, current;
    long long total = 0;
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            std::istringstream in(line);
            std::string range, perms, offset, dev, inode, path;
            in >> range >> perms >> offset >> dev >> inode;
            std::getline(in, path);
            path.erase(0, path.find_first_not_of(' '));
            current = kindOf(path);
        } else if (line.rfind("Rss:", 0) == 0) {
            const long long k = std::atoll(line.c_str() + 4);
            kib[current] += k;
            total += k;
        }
    }
    const struct mallinfo2 mi = mallinfo2();
    std::printf(
        "{\"case\":\"Memory\",\"frames\":%d,\"gameSeconds\":%.1f,\"rssKiB\":%lld,\"mallocInUseKiB\":%zu,"
        "\"levelsPassed\":%d}\n",
        frames, static_cast<double>(frames) * kDt, total, (mi.uordblks + mi.hblkhd) / 1024,
        w.stats.levelsPassed);
    for (const auto& [kind, k] : kib) std::printf("{\"rssOf\":\"%s\",\"kib\":%lld}\n", kind.c_str(), k);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "screens";
    if (mode == "screens" && argc > 4) {
        gWidth = std::max(64, std::atoi(argv[3]));
        gHeight = std::max(64, std::atoi(argv[4]));
    }
    if (mode == "screens") return screens(argc > 2 ? std::max(30, std::atoi(argv[2])) : 300);
    // A frame limit (half an hour of game time unless told) shortens the run for a look at its start.
    if (mode == "run32") return run32(argc > 2 ? std::max(1, std::atoi(argv[2])) : 60 * 60 * 30);
    if (mode == "memory") return memory(argc > 2 ? std::max(1, std::atoi(argv[2])) : 18000);
    std::fprintf(stderr, "usage: %s screens [FRAMES [WIDTH HEIGHT]] | run32 [MAXFRAMES] | memory FRAMES\n",
                 argv[0]);
    return 2;
}
