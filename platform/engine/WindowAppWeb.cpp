// The window's browser side: the page's refresh runs the frames, the page's visibility pauses the
// game, and the page learns when the first scene frame is up. WebGL refuses a wait with a
// time-out, and the browser paces frames itself, so no frame fence is kept.
#include <emscripten.h>
#include <emscripten/html5.h>

#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"

namespace bd {

// In the browser the page shows nothing of the game until its first scene frame: the warm-up
// (70-86 ms of a 300 ms start in headless Chromium) waits until that frame is presented and runs
// before the second, while the menu is up and nothing moves yet: the first scene frame came
// 292 -> 243 ms after navigation (paired runs; docs/performance.md).
const bool WindowApp::kFirstSceneFrameBeforeWarmUp = true;

void WindowApp::startPlatformWatch() {
    // A page in a background tab, a browser sent away or a locked phone is hidden. The browser
    // runs no frames then, so SDL's own news of it would only be read on the return: the page's
    // event pauses the game (and its sound) at once instead.
    emscripten_set_visibilitychange_callback(this, false, &WindowApp::visibilityChanged);
}

void WindowApp::stopPlatformWatch() {
    emscripten_set_visibilitychange_callback(nullptr, false, nullptr);
}

void WindowApp::waitForFrameInFlight() {}

void WindowApp::fenceFrame() {}

void WindowApp::tellFirstScenePresent() {
    // The page times its start-up to here (and the benchmark reads it).
    // clang-format off
    EM_ASM({
        if (typeof window === "object" && window.__beltdrop) window.__beltdrop.firstFrameMs = performance.now();
    });
    // clang-format on
}

int WindowApp::visibilityChanged(int /*eventType*/, const EmscriptenVisibilityChangeEvent* e, void* self) {
    static_cast<WindowApp*>(self)->setPauseReason(Background, e->hidden != 0);
    return 0;
}

// The browser calls this once per display refresh (requestAnimationFrame) with the time since the
// last call; while the page is hidden it calls nothing, so no frames run.
void WindowApp::browserFrame(void* self) {
    auto& app = *static_cast<WindowApp*>(self);
    const double now = emscripten_get_now();
    const double seconds = app.lastBrowserFrameMs_ > 0.0 ? (now - app.lastBrowserFrameMs_) / 1000.0
                                                         : app.engine_->options().frameTime;
    app.lastBrowserFrameMs_ = now;
    const float dt = app.fixedFrameTime_ > 0.f ? app.fixedFrameTime_ : wholeFrameSteps(seconds);
    if (app.pauseReasons_ & (Minimised | Background)) {
        app.pumpEvents();
        return;
    }
    if (!app.frame(dt)) {
        emscripten_cancel_main_loop();
        if (app.onBrowserLoopEnd_) app.onBrowserLoopEnd_();
    }
}

int WindowApp::run() {
    if (!isOpen()) return 0;
    // The browser owns the loop: this returns to it at once and never comes back here.
    lastBrowserFrameMs_ = 0.0;
    emscripten_set_main_loop_arg(&WindowApp::browserFrame, this, 0, 1);
    return 0;
}

}  // namespace bd
