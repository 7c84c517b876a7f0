// Running a window's game or recorded run in the browser: the page's frames take it over after
// main() has returned, replays saved as downloads, and the page can read the running game's state.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>

#include "app/WindowRun.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/audio/AudioSystem.h"
#include "session/VQ_GameplayManager.h"

namespace {

WindowRun* gWebRun = nullptr;  // the page's one run, for beltdrop_state

// Hands the bytes to the browser as a download of that name.
// clang-format off
EM_JS(void, bd_download, (const char* bytes, int length, const char* name), {
    const blob = new Blob([HEAPU8.slice(bytes, bytes + length)], { type: "application/octet-stream" });
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = UTF8ToString(name);
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    if (typeof window === "object" && window.__beltdrop) window.__beltdrop.downloads = (window.__beltdrop.downloads || 0) + 1;
});
// clang-format on

}  // namespace

std::string SaveReplayOnDevice(ReplayRecorder& recorder, const nlohmann::ordered_json& summary,
                               const std::filesystem::path& folder) {
    // In the browser: a download (the page also keeps the latest runs in its storage).
    const std::string name = FreshReplayPath(folder).filename().string();
    const std::string bytes = recorder.replay(summary).encode();
    bd_download(bytes.data(), static_cast<int>(bytes.size()), name.c_str());
    bd::Log::info("Save replay: downloaded as " + name);
    return "Downloaded: " + name;
}

int RunWindowToEnd(std::unique_ptr<WindowRun> run) {
    // The browser's frames use the run after main() has gone (run() does not come back): it is
    // never freed.
    gWebRun = run.release();
    return gWebRun->app->run();
}

void FitReplayWindow(bd::WindowOptions& options, const Replay& replay) {
    // A page's window is in CSS pixels (the page sizes its frame to the recorded drawing buffer).
    const double ratio = emscripten_get_device_pixel_ratio();
    if (ratio > 0.0) {
        options.width = static_cast<int>(std::lround(replay.width / ratio));
        options.height = static_cast<int>(std::lround(replay.height / ratio));
    }
}

void PaceReplayFrame(ReplayShow& /*show*/) {}

int ShowReplayToEnd(std::unique_ptr<ReplayShow> show) {
    ReplayShow* s = show.release();  // the page's frames use it from now on, to the page's end
    s->app->setBrowserLoopEnd([s] {
        const int code = s->end();
        bd::Log::info(code == 0 ? "Replay: finished, as recorded" : "Replay: finished, not as recorded");
        // The page (and its tests) can tell how it ended: the replay command's exit code.
        ReplayCommand::tellPage(code);
    });
    return s->app->run();
}

// What the page (and its tests) can read of the running game: the run's summary, the screen that
// is up, whether a run is active, the bars passed and the picture's size, as one JSON text. The
// pointer stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* beltdrop_state() {
    static std::string text;
    if (!gWebRun) return "{}";
    WindowRun& r = *gWebRun;
    nlohmann::ordered_json j = r.stats.summary(r.scene, r.engine->frames(), r.engine->clock().time());
    const VQ_MenuManager::Menu* menu = r.scene.menus ? r.scene.menus->GetCurrentMenu() : nullptr;
    j["menu"] = menu ? menu->s_MenuName : "";
    j["gameplayActive"] = r.scene.gameplay && r.scene.gameplay->b_GameplayActive;
    j["passedBars"] = r.scene.gameplay ? r.scene.gameplay->i_PassedBars : 0;
    j["levelReady"] = r.scene.levels && r.scene.levels->b_LevelPrepRdy;
    const bd::WindowApp::FrameTimes& times = r.app->frameTimes();
    j["frameMs"] = times.frames ? times.seconds * 1000.0 / static_cast<double>(times.frames) : 0.0;
    j["soundHeld"] = r.engine->audio().paused();
    j["width"] = r.app->drawableWidth();
    j["height"] = r.app->drawableHeight();
    if (r.hashes.isOpen() || r.hashes.hash().frames() > 0) {
        j["stateHash"] = RunHash::Hex(r.hashes.hash().value());
        j["stateHashFrames"] = r.hashes.hash().frames();
    }
    text = j.dump();
    return text.c_str();
}
