/*
 * Runs an engine in an SDL window with an OpenGL context. open() brings up SDL, the window, the
 * context and the renderer in that order, and close() takes down whatever part of that exists, in
 * reverse. Each frame() pumps events, settles the time step and the screen size, runs the engine
 * and then draws. Events mostly just record state (sizes, pause reasons, held input), which later
 * steps of the frame pass on to the engine. switchEngine() moves the open window to another
 * engine.
 */
#include "platform/engine/WindowApp.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/audio/AudioSystem.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"

namespace bd {

namespace {

// Frames between two passes over the scene that hand the screen size to new cameras and
// canvases (a size change hands it over at once).
constexpr std::uint64_t kSizeSyncInterval = 60;
// open() starts and close() quits this same set, since SDL counts the users of each subsystem and
// the two must balance.
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER;

}  // namespace

// Real frame times go to the engine in whole steps of 1/65536 s (15 µs, far below a frame's
// jitter): a recorded run then keeps each frame's time in a byte or two instead of a float's
// every bit (see InputTape).
float WindowApp::wholeFrameSteps(double seconds) {
    // For example, 0.0167 s is 1094.45 steps and becomes 1094 / 65536, about 0.016693 s. A float
    // holds such multiples exactly up to 256 s.
    return static_cast<float>(std::round(seconds * 65536.0) / 65536.0);
}

WindowApp::WindowApp(Engine& engine, WindowOptions options)
    : engine_(&engine), options_(std::move(options)) {}

// close() still reaches into the engine to clear its input source and shut its sound, so the
// current engine must outlive an open window.
WindowApp::~WindowApp() {
    close();
}

void WindowApp::applyScreenSize(Scene& scene, int width, int height) {
    Engine::applyScreenSize(scene, width, height);
}

bool WindowApp::createWindowAndContext() {
    struct Attempt {
        int profile, major, minor;
        const char* name;
    };
    // Tried in order, and the first that gives both a window and a current context wins.
    const Attempt attempts[] = {
        {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, "OpenGL 3.3 core"},
        {SDL_GL_CONTEXT_PROFILE_ES, 3, 0, "OpenGL ES 3.0"},
    };
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options_.resizable) flags |= SDL_WINDOW_RESIZABLE;
    flags |= options_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    std::string reasons;
    for (const Attempt& a : attempts) {
        // SDL reads these attributes when it creates the window, so every attempt sets them afresh
        // and makes a window of its own.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(options_.width, 1), std::max(options_.height, 1), flags);
        if (!window_) {
            reasons += std::string(" ") + a.name + ": no window (" + SDL_GetError() + ");";
            continue;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (context_ && SDL_GL_MakeCurrent(window_, context_) == 0) return true;
        // The error text is taken before the clean-up below, whose SDL calls could replace it.
        reasons += std::string(" ") + a.name + ": no context (" + SDL_GetError() + ");";
        if (context_) SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    Log::error("WindowApp: cannot open a GL window:" + reasons);
    return false;
}

// Once SDL has started, every failure goes through close(), which copes with a half-opened window.
// Calling this on an open window changes nothing.
bool WindowApp::open() {
    if (isOpen()) return true;
    // An explicit driver wins over SDL_VIDEODRIVER.
    if (!options_.videoDriver.empty())
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, options_.videoDriver.c_str(), SDL_HINT_OVERRIDE);
    // A click that focuses the window also counts as a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const bool started = SDL_InitSubSystem(kSubsystems) == 0;
    if (!options_.videoDriver.empty()) SDL_ResetHint(SDL_HINT_VIDEODRIVER);  // the next window chooses afresh
    if (!started) {
        Log::error(std::string("WindowApp: SDL video does not start: ") + SDL_GetError());
        return false;
    }
    sdlStarted_ = true;
    if (!createWindowAndContext()) {
        close();
        return false;
    }
    // The interval is read back because a driver may accept the request and still not sync.
    vsyncOn_ = options_.vsync && SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() != 0;
    if (!options_.vsync) SDL_GL_SetSwapInterval(0);
    // Shown before the renderer starts, so the window has its colour while the slower set-up runs.
    if (options_.launchColor) presentLaunchFrame(*options_.launchColor);
    engine_->openDeferredAudio();  // after the launch frame: it needs no sound

    if (!renderer_.init()) {
        close();
        return false;
    }
    // The engine calls this inside its input step, after the last state has become the previous
    // one. Key and text hooks therefore run with inInputStep() true.
    if (options_.sdlInput)
        engine_->setInputSource([this](Input& input) {
            events_.apply(input);
            dispatchHooks();
        });
    pauseReasons_ = 0;
    startPlatformWatch();
    // Stays set after the call below, so the first frame() hands the size over again and reaches
    // cameras and canvases built in between.
    sizesChanged_ = true;
    refreshSizes();
    engine_->setScreenSize(drawableW_, drawableH_);  // the scene built next sees the real screen
    Log::info("WindowApp: " + std::to_string(drawableW_) + " x " + std::to_string(drawableH_) +
              " pixels on " + SDL_GetCurrentVideoDriver() + (vsyncOn_ ? ", vsync" : ""));
    return true;
}

// Order matters: the old engine lets go of this window's input and its sound output before the new
// one takes them. The window and its GL context stay open throughout.
void WindowApp::switchEngine(Engine& next) {
    if (&next == engine_) return;
    if (options_.sdlInput) engine_->setInputSource(nullptr);
    if (!engine_->audio().muted()) engine_->audio().shutdown();
    engine_ = &next;
    if (isOpen()) {
        // Meshes, materials and glyphs of the old scene may be gone, and new ones may take
        // their addresses: nothing kept of them may be reused.
        renderer_.shutdown();
        renderer_.init();
        engine_->openDeferredAudio();
    }
    if (options_.sdlInput)
        engine_->setInputSource([this](Input& input) {
            events_.apply(input);
            dispatchHooks();
        });
    sizesChanged_ = true;
    if (drawableW_ > 0 && drawableH_ > 0) engine_->setScreenSize(drawableW_, drawableH_);
    // The new engine never heard the earlier pause, so it is told now if the window is paused at
    // the moment.
    if (options_.lifePausesEngine && paused()) engine_->pause(true);
}

// Undoes open() step by step, and may be called twice or after a partial open, because each handle
// is tested first and cleared afterwards.
void WindowApp::close() {
    if (options_.sdlInput && window_) engine_->setInputSource(nullptr);
    if (window_) stopPlatformWatch();
    if (context_) {
        // Deleting the fence and the renderer's objects acts on the current context, so this
        // window's own is made current first.
        SDL_GL_MakeCurrent(window_, context_);
        if (frameFence_) glDeleteSync(static_cast<GLsync>(frameFence_));
        frameFence_ = nullptr;
        renderer_.shutdown();
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
    }
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (sdlStarted_) {
        // The mixer must close while SDL is still there (a muted engine has nothing open).
        if (!engine_->audio().muted()) engine_->audio().shutdown();
        SDL_QuitSubSystem(kSubsystems);
        // Shuts SDL down fully only when no other user has a subsystem running.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
    sdlStarted_ = false;
}

// Only raises sizesChanged_; frame() clears it once the engine has the size. The event translator
// gets both sizes every time, as the ratio between window units and pixels can change while the
// drawable stays the same.
void WindowApp::refreshSizes() {
    if (!window_) return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    if (dw <= 0 || dh <= 0) return;  // minimised on some systems: keep the last size
    if (dw != drawableW_ || dh != drawableH_) sizesChanged_ = true;
    drawableW_ = dw;
    drawableH_ = dh;
    events_.setSizes(ww, wh, dw, dh);
}

void WindowApp::setTextInput(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

// Each reason is one bit, so clearing one leaves the others standing, and setting the same one
// twice has no further effect. The engine hears only when paused() itself flips. Held input is let
// go on the way into a pause, as the releases may never arrive.
void WindowApp::setPauseReason(unsigned reason, bool on) {
    const bool wasPaused = paused();
    pauseReasons_ = on ? (pauseReasons_ | reason) : (pauseReasons_ & ~reason);
    if (paused() == wasPaused) return;
    if (paused()) events_.releaseAll();
    if (options_.lifePausesEngine) engine_->pause(paused());
}

void WindowApp::requestQuit() {
    if (!engine_->quitting()) engine_->quit();
}

// Input is offered first; what is left concerns the window or the application.
void WindowApp::handle(const SDL_Event& e) {
    if (events_.handle(e)) return;
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            requestQuit();
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            setPauseReason(Background, true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            setPauseReason(Background, false);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                    setPauseReason(Minimised, true);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    setPauseReason(Minimised, false);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    setPauseReason(Unfocused, true);
                    // Repeated here because setPauseReason() lets go of input only when paused()
                    // turns true, and losing focus must release the keys even when it does not.
                    events_.releaseAll();
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    setPauseReason(Unfocused, false);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    refreshSizes();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    requestQuit();
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

void WindowApp::pumpEvents() {
    if (!sdlStarted_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
}

// Order is kept within keys, texts and backspaces but not between them: all keys come first, then
// texts, then backspaces. The queues are emptied even when no hook is set, so a hook set later
// gets no stale input.
void WindowApp::dispatchHooks() {
    events_.drainKeys([this](const SdlEventInput::KeyEvent& k) {
        if (keyHook_) keyHook_(k.key, k.down);
    });
    events_.drainText([this](std::string_view text) {
        if (textHook_) textHook_(text);
    });
    for (int n = events_.takeBackspaces(); n > 0; --n)
        if (backspaceHook_) backspaceHook_();
}

// Returns false when the window is closed or the application is quitting, which tells the caller
// to stop its loop.
bool WindowApp::frame(float dt) {
    if (!isOpen()) return false;
    struct Timed {
        FrameTimes& times;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        // Being a destructor, this counts the frame on every way out below, the early returns
        // included.
        ~Timed() {
            ++times.frames;
            times.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    } timed{frameTimes_};
    if (beforeFrame_) beforeFrame_();
    pumpEvents();
    if (engine_->quitting()) return false;
    if (framePlan_ && !framePlan_(dt)) {
        requestQuit();
        return false;
    }
    // Written as a negated test so that NaN becomes 0 as well as negative times; a plain `dt < 0`
    // would let NaN through to the clock.
    if (!(dt >= 0.f)) dt = 0.f;
    dt = std::min(dt, options_.maxFrameTime);
    refreshSizes();
    // Done every frame because the main camera may have been created or swapped since the last
    // full pass.
    if (Camera* camera = Camera::main(engine_->scene()); camera && drawableW_ > 0 && drawableH_ > 0)
        camera->setPixelSize(drawableW_, drawableH_);
    // A real size change takes the engine's full path, with its hooks. The periodic pass below
    // touches only cameras and canvases, so a recorder or the game's layout hook does not hear it.
    if (sizesChanged_ && drawableW_ > 0 && drawableH_ > 0) {
        engine_->setScreenSize(drawableW_, drawableH_);
        sizesChanged_ = false;
        framesSinceSizeSync_ = 0;
    } else if (++framesSinceSizeSync_ >= kSizeSyncInterval) {
        applyScreenSize(engine_->scene(), drawableW_, drawableH_);
        sizesChanged_ = false;
        framesSinceSizeSync_ = 0;
    }
    // Without SDL input no input source drains the queues, so it happens here, outside the
    // engine's input step.
    if (!options_.sdlInput) dispatchHooks();

    engine_->frame(dt);
    // Extra frames run only with a fixed frame time. With framesPerDraw_ at 4, four engine frames
    // go by for one picture, all after a single pump of events.
    for (int i = 1; i < framesPerDraw_ && fixedFrameTime_ > 0.f && !engine_->quitting(); ++i)
        engine_->frame(dt);

    if (engine_->quitting()) return false;
    draw();
    return !engine_->quitting();
}

void WindowApp::draw() {
    if (!isOpen()) return;
    waitForFrameInFlight();
    if ((warmedW_ != drawableW_ || warmedH_ != drawableH_) &&
        (firstScenePresent_.presented || !kFirstSceneFrameBeforeWarmUp)) {
        // Before the first frame of the scene (in the browser: right after it), and after a size
        // change: what the frames would otherwise make at their first use (shader variants,
        // glyphs, meshes) is made now, so that play does not stop for it.
        const auto start = std::chrono::steady_clock::now();
        renderer_.warmUp(engine_->scene(), drawableW_, drawableH_);
        Log::info("WindowApp: drawing warmed up for " + std::to_string(drawableW_) + " x " +
                  std::to_string(drawableH_) + " in " +
                  std::to_string(std::lround(
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                          .count())) +
                  " ms");
        warmedW_ = drawableW_;
        warmedH_ = drawableH_;
    }
    const GameClock& clock = engine_->clock();
    renderer_.render(engine_->scene(), Camera::main(engine_->scene()), drawableW_, drawableH_,
                     clock.deltaTime(), clock.unscaledTime());

    // Read before the swap, since the back buffer's content is undefined after it. The number is
    // one ahead because the counter rises only after the swap: with 41 frames presented the copy
    // is marked 42 and matches once this frame is out.
    if (keepNext_ && FrameCapture::read(drawableW_, drawableH_, kept_, false))
        keptFrame_ = presentedFrames_ + 1;
    // A request covers one frame and is dropped even if the read failed.
    keepNext_ = false;
    SDL_GL_SwapWindow(window_);
    ++presentedFrames_;
    if (!firstScenePresent_.presented) tellFirstScenePresent();
    notePresent(firstScenePresent_);
    // Without a launch frame, the first picture of the scene is also the window's first picture,
    // so both share one time.
    if (!firstPresent_.presented) firstPresent_ = firstScenePresent_;
    fenceFrame();
}

// Needs only the GL context, not the renderer. It counts as a presented frame and sets
// firstPresent_, but leaves firstScenePresent_ for draw().
void WindowApp::presentLaunchFrame(const Color& color) {
    glClearColor(color.r, color.g, color.b, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window_);
    ++presentedFrames_;
    notePresent(firstPresent_);
}

void WindowApp::notePresent(FirstPresent& first) {
    if (first.presented) return;
    // The picture is really on its way to the screen, not just queued: the start-up time counts
    // to here. Once per window, so it costs the frames after it nothing.
    glFinish();
    first.presented = true;
    first.bootSeconds = bootClockNow();
    first.at = std::chrono::steady_clock::now();
}

// Reads from Linux's /proc when this process started, in seconds since boot, or -1 if that cannot
// be read. With 100 ticks a second, a start field of 1234567 gives 12345.67.
double WindowApp::processStartSinceBoot() {
    std::ifstream in("/proc/self/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) is in parentheses and may hold spaces: count from after it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) return -1.0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Field 3 is the first after the name; the start time is field 22.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return -1.0;
    const long ticks = sysconf(_SC_CLK_TCK);
    char* end = nullptr;
    const double start = std::strtod(field.c_str(), &end);
    if (ticks <= 0 || end == field.c_str()) return -1.0;
    return start / static_cast<double>(ticks);
}

// Uses the clock that goes on counting while the machine sleeps, so it can be compared with
// processStartSinceBoot().
double WindowApp::bootClockNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

AudioSystem& WindowApp::audio() {
    return engine_->audio();
}

// The kept copy serves only while its frame is the latest one presented, and it needs no open
// window. Otherwise the pixels are read back now, which does.
bool WindowApp::captureFrame(FramePixels& out) const {
    if (keptFrame_ != 0 && keptFrame_ == presentedFrames_) {
        out = kept_;
        return true;
    }
    if (!isOpen()) return false;
    return FrameCapture::read(drawableW_, drawableH_, out, true);
}

}  // namespace bd
