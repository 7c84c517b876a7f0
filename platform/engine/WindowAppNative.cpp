// The window's desktop side: the frame loop of its own, paced by vsync or the fallback rate, and
// a GL fence that keeps at most one frame in flight.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/render/gl/GlDriverPin.h"

namespace bd {

namespace {

// Without vsync, run() keeps to about this many frames per second instead of spinning.
constexpr double kFallbackFrameSeconds = 1.0 / 60.0;
constexpr double kVsyncIgnoredSeconds = 1.0 / 300.0;  // faster than any display refreshes
constexpr GLuint64 kFenceTimeoutNs = 1'000'000'000;   // a frame that takes longer is not waited for

}  // namespace

// The desktop warms up before the first scene frame: the launch frame is already on the screen,
// and play then never stops for a shader variant (see GlRenderer::warmUp).
const bool WindowApp::kFirstSceneFrameBeforeWarmUp = false;

void WindowApp::startPlatformWatch() {
    // The GL driver stays loaded to the end of the process (what little llvmpipe keeps to the
    // end is then the driver's, which leak checks can tell from the game's).
    pinGlDrivers();
}

void WindowApp::stopPlatformWatch() {}

void WindowApp::waitForFrameInFlight() {
    // At most one frame in flight: without vsync (the offscreen driver, say) nothing else would
    // stop frames from queueing up in the driver faster than they are drawn.
    if (!frameFence_) return;
    glClientWaitSync(static_cast<GLsync>(frameFence_), GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
    glDeleteSync(static_cast<GLsync>(frameFence_));
    frameFence_ = nullptr;
}

void WindowApp::fenceFrame() {
    frameFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void WindowApp::tellFirstScenePresent() {}

int WindowApp::run() {
    if (!isOpen()) return 0;
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    float dt = engine_->options().frameTime;
    while (!engine_->quitting()) {
        if (pauseReasons_ & (Minimised | Background)) {
            // Nothing to show: sleep until something happens.
            SDL_WaitEventTimeout(nullptr, 100);
            pumpEvents();
            last = SDL_GetPerformanceCounter();
            continue;
        }
        if (!frame(dt)) break;
        Uint64 now = SDL_GetPerformanceCounter();
        double seconds = static_cast<double>(now - last) / frequency;
        // Without vsync, or with a vsync that holds nothing back (some drivers accept it and
        // ignore it), keep to the fallback rate.
        if ((!vsyncOn_ || seconds < kVsyncIgnoredSeconds) && seconds < kFallbackFrameSeconds) {
            SDL_Delay(static_cast<Uint32>(std::lround((kFallbackFrameSeconds - seconds) * 1000.0)));
            now = SDL_GetPerformanceCounter();
            seconds = static_cast<double>(now - last) / frequency;
        }
        last = now;
        dt = fixedFrameTime_ > 0.f ? fixedFrameTime_ : wholeFrameSteps(seconds);
    }
    return 0;
}

}  // namespace bd
