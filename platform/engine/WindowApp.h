// The game in a window: opens an SDL2 window with an OpenGL context (3.3 core, else ES 3.0),
// feeds SDL's events to the engine's input, runs the engine's frames with real frame times and
// draws each one with the GL renderer. Portrait 540 × 960 by default, resizable and high-DPI
// aware: the pointer, the camera's picture size and the canvases' screen size are all in
// drawable pixels (origin bottom-left, y up).
//
// The application's life: minimising, losing focus or going to the background pauses it
// (Engine::pause(true), sound held) and coming back resumes it; closing the window, SDL_QUIT or
// SDL_APP_TERMINATING calls Engine::quit() once. Sound is the engine's (EngineOptions::realAudio
// gives SDL output, muted when none opens); the engine updates it every frame and holds it while
// paused, and closing the window shuts it down before SDL goes.
//
// Keys reach the game through Input (keyHeld/keyPressed) and, for the game's own reactions, the
// key hook, which runs inside the frame right after input is gathered; the platform gives no key
// a meaning of its own. Typed text and backspaces have hooks for input fields.
//
// SDL_VIDEODRIVER=offscreen (or WindowOptions::videoDriver) runs all of it with no display:
// tests and screenshots use that. One WindowApp at a time per process (SDL is global).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/InplaceFunction.h"
#include "platform/engine/SdlEventInput.h"
#include "platform/input/Input.h"
#include "platform/render/gl/FrameCapture.h"
#include "platform/render/gl/GlRenderer.h"

struct SDL_Window;
union SDL_Event;
struct EmscriptenVisibilityChangeEvent;

namespace bd {

class AudioSystem;
class Engine;
class Scene;

struct WindowOptions {
    std::string title = "beltdrop";
    int width = 540;  // window size in SDL's units (points on high-DPI screens)
    int height = 960;
    bool resizable = true;
    bool vsync = true;
    bool hidden = false;
    // SDL events fill the engine's input (turn off when a script or the autopilot does).
    bool sdlInput = true;
    // Longest frame time handed to the engine, seconds.
    float maxFrameTime = 0.1f;
    // The application's life (minimised, unfocused, in the background) pauses the engine. A
    // window that shows a recorded run turns it off: the pauses that count are the recorded ones.
    bool lifePausesEngine = true;
    // SDL video driver to use ("offscreen", "x11", ...); empty: SDL's choice (SDL_VIDEODRIVER).
    std::string videoDriver;
    // When set, open() presents one frame of this colour as soon as the GL context exists, before
    // the renderer builds its shaders and the game builds its scene: the window shows the game's
    // colour at once instead of staying empty through start-up.
    std::optional<Color> launchColor;
};

class WindowApp {
  public:
    using KeyHook = InplaceFunction<void(Key key, bool down)>;
    using TextHook = InplaceFunction<void(std::string_view utf8)>;
    using BackspaceHook = InplaceFunction<void()>;

    WindowApp(Engine& engine, WindowOptions options = {});
    ~WindowApp();
    WindowApp(const WindowApp&) = delete;
    WindowApp& operator=(const WindowApp&) = delete;

    // Starts SDL video, the window, the GL context and the renderer, and takes over the engine's
    // input source (with sdlInput). False, with an error line, when no window or context can be
    // made.
    bool open();
    // Ends it all in order (renderer, context, window, the engine's SDL sound, SDL video). The
    // destructor calls it.
    void close();
    bool isOpen() const { return window_ != nullptr; }

    // Drains SDL's event queue: input, size changes, pause and resume, quit.
    void pumpEvents();
    // One frame: events, the engine's frame of `dt` seconds (clamped to maxFrameTime), drawing,
    // presenting. False once the application is quitting (or the window is not open).
    bool frame(float dt);
    // Frames with real frame times until the application quits; while it is minimised or in the
    // background no frames run. Returns the process exit code (0).
    // In the browser the page's refresh paces the frames instead: run() hands the loop over and
    // does not return (main()'s stack is gone after it, so the engine, this object and whatever
    // the frames use must live on the heap); when the application quits the loop ends and
    // setBrowserLoopEnd's action runs.
    int run();
    // Frames of exactly this many seconds in run(), whatever the real time (0: real times). For
    // runs that must be the same every time.
    void setFixedFrameTime(float seconds) { fixedFrameTime_ = seconds; }
    // With a fixed frame time: run this many engine frames for every frame drawn (1: each one is
    // drawn). Long runs that tests compare with headless ones get through faster; what is drawn
    // has no part in what happens.
    void setFramesPerDraw(int frames) { framesPerDraw_ = frames < 1 ? 1 : frames; }
    void setBrowserLoopEnd(InplaceFunction<void()> action) { onBrowserLoopEnd_ = std::move(action); }
    // Plans each frame in place of the clock: called at the start of every frame() after the
    // events, it sets the frame's time step (and may act before the engine's frame); false ends
    // the application (a recorded run shown to its end).
    using FramePlan = InplaceFunction<bool(float& dt)>;
    void setFramePlan(FramePlan plan) { framePlan_ = std::move(plan); }
    // Runs at the start of every frame(), before anything of the frame: the one place outside the
    // engine's frame where its owner may end it and hand the window to another (switchEngine).
    void setBeforeFrameHook(InplaceFunction<void()> hook) { beforeFrame_ = std::move(hook); }
    // Draws the scene as it is and presents it (frame() does this after the engine's frame).
    void draw();

    // Screenshots. keepNextFrame() makes the next drawn frame keep a copy of its pixels, read
    // just before it is presented; captureFrame() then hands that copy out (top row first). Without
    // a kept copy it reads the window's front buffer, which holds the last presented frame on the
    // offscreen driver and on visible windows, but not on hidden or covered X11 windows.
    void keepNextFrame() { keepNext_ = true; }
    bool captureFrame(FramePixels& out) const;
    static bool writePng(const std::filesystem::path& path, const FramePixels& pixels) {
        return FrameCapture::writePng(path, pixels);
    }

    // When a frame was presented (swapped and finished drawing), for start-up timing:
    // `bootSeconds` on CLOCK_BOOTTIME, to compare with processStartSinceBoot(), and `at` on the
    // steady clock. `presented` stays false until then.
    struct FirstPresent {
        bool presented = false;
        double bootSeconds = 0.0;
        std::chrono::steady_clock::time_point at{};
    };
    // The first frame of any kind (the launch frame when there is one) and the first frame the
    // renderer drew from the scene.
    const FirstPresent& firstPresent() const { return firstPresent_; }
    const FirstPresent& firstScenePresent() const { return firstScenePresent_; }
    // Seconds since boot at which this process started (the kernel's start time, in clock ticks,
    // so in steps of 10 ms at the usual 100 ticks a second); negative when the system cannot tell.
    static double processStartSinceBoot();
    // CLOCK_BOOTTIME now, seconds.
    static double bootClockNow();

    // Time spent in frame() (events, the engine's frame, drawing), for the frame benchmark.
    struct FrameTimes {
        std::uint64_t frames = 0;
        double seconds = 0.0;
    };
    const FrameTimes& frameTimes() const { return frameTimes_; }

    int drawableWidth() const { return drawableW_; }
    int drawableHeight() const { return drawableH_; }
    // Paused by the application's life (minimised, unfocused, in the background).
    bool paused() const { return pauseReasons_ != 0; }

    Engine& engine() { return *engine_; }
    // Hands the window to another engine (a game started afresh in the same window, say), between
    // frames: the old one gets no more input, sound or frames from the window (it may be destroyed
    // afterwards); the renderer forgets what it kept of the old scene; the new one gets the
    // window's input, screen size and sound as open() gives them.
    void switchEngine(Engine& next);
    GlRenderer& renderer() { return renderer_; }
    AudioSystem& audio();
    const SdlEventInput& events() const { return events_; }
    SDL_Window* window() const { return window_; }

    void setKeyHook(KeyHook hook) { keyHook_ = std::move(hook); }
    void setTextHook(TextHook hook) { textHook_ = std::move(hook); }
    void setBackspaceHook(BackspaceHook hook) { backspaceHook_ = std::move(hook); }
    // Turns SDL's text input (and a phone's on-screen keyboard) on or off.
    void setTextInput(bool on);

    // Sets the picture size of every camera and the screen size of every canvas in the scene.
    static void applyScreenSize(Scene& scene, int width, int height);

  private:
    enum PauseReason : unsigned { Minimised = 1, Unfocused = 2, Background = 4 };
    bool createWindowAndContext();
    void handle(const SDL_Event& event);
    void setPauseReason(unsigned reason, bool on);
    void requestQuit();
    void refreshSizes();
    void dispatchHooks();
    void presentLaunchFrame(const Color& color);
    // What differs between the desktop and the browser (WindowAppNative.cpp, WindowAppWeb.cpp):
    // watching the application's life and the driver from open() to close(), keeping frames from
    // queueing up in the driver, and telling the page of its first scene frame.
    void startPlatformWatch();
    void stopPlatformWatch();
    void waitForFrameInFlight();
    void fenceFrame();
    void tellFirstScenePresent();
    static float wholeFrameSteps(double seconds);
    // The renderer's warm-up waits for the first scene frame to be presented (the browser), or
    // comes before it (the desktop).
    static const bool kFirstSceneFrameBeforeWarmUp;
    static void browserFrame(void* self);
    // The page's visibility changed (web only).
    static int visibilityChanged(int eventType, const EmscriptenVisibilityChangeEvent* event, void* self);
    // Finishes the frame just swapped and notes when, once per window.
    static void notePresent(FirstPresent& first);

    Engine* engine_;  // the engine whose frames run (switchEngine hands the window on)
    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    void* frameFence_ = nullptr;  // GL fence after the last presented frame
    FramePixels kept_;
    std::uint64_t keptFrame_ = 0;  // presented-frame number of kept_ (0: none)
    std::uint64_t presentedFrames_ = 0;
    FirstPresent firstPresent_;
    FirstPresent firstScenePresent_;
    bool keepNext_ = false;
    GlRenderer renderer_;
    SdlEventInput events_;
    KeyHook keyHook_;
    TextHook textHook_;
    BackspaceHook backspaceHook_;
    int drawableW_ = 0, drawableH_ = 0;
    int warmedW_ = 0, warmedH_ = 0;  // the size GlRenderer::warmUp last drew at
    unsigned pauseReasons_ = 0;
    bool sizesChanged_ = true;
    bool vsyncOn_ = false;
    bool sdlStarted_ = false;
    std::uint64_t framesSinceSizeSync_ = 0;
    float fixedFrameTime_ = 0.f;
    int framesPerDraw_ = 1;
    FrameTimes frameTimes_;
    double lastBrowserFrameMs_ = 0.0;
    InplaceFunction<void()> onBrowserLoopEnd_;
    FramePlan framePlan_;
    InplaceFunction<void()> beforeFrame_;
};

}  // namespace bd
