// What a game or a recorded run in a window keeps while its frames run, and the parts of running
// one that differ between the desktop and the browser (WindowRunNative.cpp, WindowRunWeb.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/DailyScene.h"
#include "app/ReplayCommand.h"
#include "app/ReplayPlayer.h"
#include "app/ReplayRecorder.h"
#include "app/RunHash.h"
#include "app/RunStats.h"
#include "app/Settings.h"
#include "app/WindowCommand.h"
#include "online/DailyService.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/storage/WritePersistence.h"
#include "ui/VQ_MenuManagerInherited.h"

// Everything the frames of a window run use. It lives on the heap: in the browser the frames run
// after main() has returned.
struct WindowRun {
    WindowCommand::DebugLines debugLines;
    std::unique_ptr<bd::Engine> engine;
    std::unique_ptr<bd::WindowApp> app;
    PlayScene scene;
    RunStats stats;
    std::unique_ptr<ReplayRecorder> recorder;  // every window run records (see "save replay")
    std::string recordFile;                    // --record: the replay is written here at the end
    long long framesLeft = 0;                  // frames until the run ends and prints its summary (0: no end)
    RunHashFile hashes;
    int deathsSeen = 0;
    std::uint64_t smashesSeen = 0;
    std::ostream* out = nullptr;
    bool saved = false;
    std::filesystem::path saveFolder;  // the game's save folder ("Save replay" writes under it)
    KeptRuns kept;                     // the latest runs and the best one, in the save folder
    int keptDeaths = 0, keptPasses = 0;

    // At every death and level end the run so far is kept (see KeptRuns).
    void keepRun() {
        if (!recorder || (stats.deaths == keptDeaths && stats.levelsPassed == keptPasses)) return;
        keptDeaths = stats.deaths;
        keptPasses = stats.levelsPassed;
        kept.keep(recorder->replay(stats.summary(scene, engine->frames(), engine->clock().time())),
                  scene.menus ? scene.menus->GetBestScore() : 0);
        bd::persistFinishedWrites();
    }

    // "Save replay" on the pause and failure screens, once the frame of the press is over: natively
    // a file in the save folder's replays/ folder, in the browser a download; the screens say where.
    void saveReplayIfAsked() {
        ReplaySaveRequest* request = scene.saveReplay.get();
        if (!request) return;
        if (request->requested) {
            request->requested = false;
            request->show(SaveReplayNow(*this));
        }
        const VQ_MenuManager::Menu* menu = scene.menus ? scene.menus->GetCurrentMenu() : nullptr;
        const bool onScreen = menu && (menu->s_MenuName == "Pause" || menu->s_MenuName == "SecondChance");
        if (!onScreen && request->showing()) request->show("");
    }
    static std::string SaveReplayNow(WindowRun& run);

    WindowRunOptions options;  // the window's, for the games it starts again
    GameSettings settings;
    // The daily challenge (see dailyEndOfFrame).
    enum class DailySwitch { None, ToChallenge, Back } dailySwitch = DailySwitch::None;
    DailyService::Challenge challenge;
    std::unique_ptr<ReplayScratchFolder> dailyFolder;  // while the challenge's game runs
    DailyRunWatch dailyWatch;
    double afterEnd = 0.0;
    bool dailyPlayed = false;

    void installHooks();
    void endOfFrame();
    void beforeFrame();
    void dailyEndOfFrame();

    // With --record, writes the replay once, ending in `summary`.
    void saveRecording(const nlohmann::ordered_json& summary) {
        if (recordFile.empty() || saved || !recorder) return;
        saved = true;
        std::string error;
        if (!recorder->save(recordFile, summary, error)) bd::Log::error("--record: " + error);
    }
};

// A recorded run in a window: everything its frames use, on the heap (in the browser the frames
// run after main() has returned).
struct ReplayShow {
    Replay replay;
    std::string levelText;
    std::unique_ptr<bd::Engine> engine;
    std::unique_ptr<bd::WindowApp> app;
    PlayScene scene;
    std::unique_ptr<ReplayPlayer> player;
    RunStats stats;
    std::ostream* out = nullptr;
    std::chrono::steady_clock::time_point begin{};
    double played = 0.0;  // recorded seconds shown so far

    // The summary once the last frame has shown (or the window was closed): the exit code.
    int end() {
        const bool whole = player->framesPlayed() == player->frames();
        engine->quit();
        const nlohmann::ordered_json summary = stats.summary(scene, engine->frames(), engine->clock().time());
        if (!whole) {
            std::cerr << "beltdrop: replay: the window was closed before the run's end" << std::endl;
            *out << summary.dump() << std::endl;
            return 1;
        }
        std::string note;
        const std::string problem = player->digestProblem(note);
        if (!note.empty()) bd::Log::info("Replay: " + note);
        return ReplayCommand::finish(replay, "", summary, problem, *out);
    }
};

// A file name for a replay saved now in `folder` (WindowCommand.cpp).
std::filesystem::path FreshReplayPath(const std::filesystem::path& folder);

// "Save replay": natively a file in `folder`, in the browser a download; what the screens say.
std::string SaveReplayOnDevice(ReplayRecorder& recorder, const nlohmann::ordered_json& summary,
                               const std::filesystem::path& folder);
// Runs the window's frames until the game ends: the exit code. In the browser the page's frames
// take the run over, and this returns at once.
int RunWindowToEnd(std::unique_ptr<WindowRun> run);
// The window's size for a recorded run's screen.
void FitReplayWindow(bd::WindowOptions& options, const Replay& replay);
// Before each frame of a recorded run: natively waits until the recorded time has passed since
// its start (the browser's refresh paces its frames instead).
void PaceReplayFrame(ReplayShow& show);
// Shows the recorded run to its end: the exit code (in the browser, as RunWindowToEnd).
int ShowReplayToEnd(std::unique_ptr<ReplayShow> show);
