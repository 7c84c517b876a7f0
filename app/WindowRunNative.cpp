// Running a window's game or recorded run on the desktop: the window's own loop, replays saved as
// files.
#include <thread>

#include "app/WindowRun.h"

std::string SaveReplayOnDevice(ReplayRecorder& recorder, const nlohmann::ordered_json& summary,
                               const std::filesystem::path& folder) {
    const std::filesystem::path file = FreshReplayPath(folder);
    std::string error;
    if (!recorder.save(file.string(), summary, error)) {
        bd::Log::error("Save replay: " + error);
        return "The replay could not be saved";
    }
    bd::Log::info("Save replay: " + file.string());
    return "Saved: replays/" + file.filename().string() + " in the save folder";
}

int RunWindowToEnd(std::unique_ptr<WindowRun> run) {
    const int code = run->app->run();
    run->engine->quit();
    run->saveRecording(run->stats.summary(run->scene, run->engine->frames(), run->engine->clock().time()));
    return code;
}

void FitReplayWindow(bd::WindowOptions& options, const Replay& /*replay*/) {
    options.resizable = false;  // the run's screen is the recorded one (a page's canvas is the page's)
}

void PaceReplayFrame(ReplayShow& show) {
    if (show.played == 0.0) show.begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(show.begin +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(show.played)));
}

int ShowReplayToEnd(std::unique_ptr<ReplayShow> show) {
    show->app->run();
    return show->end();
}
