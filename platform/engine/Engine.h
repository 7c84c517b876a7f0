// Owns the engine's services and its scene, hands the services to that scene (components reach
// them through it) and runs the frame loop, in this order every frame:
//   the clock's new frame → input (last frame's state becomes "previous", then the input source
//   sets the new one) → pointer hits on the UI → the after-input hook → the HTTP client's poll → start steps
//   → physics steps at a fixed step (fixedUpdate, then the world's step, which ends with contact and trigger
//   events) → start steps of what the physics steps made live → every-frame steps → routines → delayed calls
//   → tweens → sound → deferred destruction → the end-of-frame hook.
// Headless runs call frame() with a fixed frame time; the window mode calls it with real frame
// times and draws the scene after it returns. Everything runs on the calling thread. Nothing of
// an engine is global: several engines can live in one process, each with its own clock, scene
// and services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/core/GameClock.h"
#include "platform/core/Random.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/physics/PhysicsTuning.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Scene.h"

namespace bd {

class TweenManager;
class SaveStore;
class PhysicsWorld;
class ResourceStore;
class AudioSystem;
class HttpClient;
class UiSystem;

struct EngineOptions {
    std::uint64_t seed = 1;
    // Folder of the save store (the per-user data folder or --data-dir).
    std::filesystem::path saveFolder;
    // Frame time of headless runs, seconds.
    float frameTime = 1.f / 60.f;
    // Fixed physics step, seconds of game time, and the most steps one frame may run (a long
    // frame then slows the game down instead of spiralling).
    float physicsStep = 1.f / 60.f;
    int maxPhysicsStepsPerFrame = 5;
    int physicsSubsteps = 2;
    // The physics world's shortcuts; the game keeps the defaults, the physics benchmark switches
    // them off one at a time to weigh each against Bullet's plain way.
    detail::PhysicsTuning physicsTuning;
    // Real sound output through SDL (falls back to muted); headless runs record sounds only.
    bool realAudio = false;
    // With realAudio: start muted and open the output only at openDeferredAudio() (the window
    // does that once its first frame is on screen, since opening a sound device takes a while).
    bool openAudioLater = false;
    // Time-outs of the HTTP client (wall-clock), milliseconds.
    long httpConnectTimeoutMs = 10'000;
    long httpTransferTimeoutMs = 30'000;
};

class Engine {
  public:
    explicit Engine(const EngineOptions& options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    GameClock& clock() { return clock_; }
    Random& random() { return random_; }
    Scene& scene() { return *scene_; }
    RoutineScheduler& routines() { return *routines_; }
    DelayedCalls& delayed() { return *delayed_; }
    TweenManager& tweens() { return *tweens_; }
    SaveStore& saves() { return *saves_; }
    PhysicsWorld& physics() { return *physics_; }
    Input& input() { return input_; }
    ResourceStore& resources() { return *resources_; }
    AudioSystem& audio() { return *audio_; }
    // Opens the sound output that EngineOptions::openAudioLater held back; does nothing otherwise
    // or the second time.
    void openDeferredAudio();
    HttpClient& http() { return *http_; }
    UiSystem& ui() { return *ui_; }
    const EngineOptions& options() const { return options_; }

    // Sets the input state at the start of every frame, once last frame's state has become the
    // previous one (a pointer script, the autopilot, the window's SDL events).
    using InputSource = std::function<void(Input&)>;
    void setInputSource(InputSource source) { inputSource_ = std::move(source); }
    // Called right after the input source has set this frame's input, with the frame's real
    // time step (a replay's recorder keeps them there). inInputStep() is true while the input
    // source runs (hooks that the source calls, such as the window's key hooks, can tell).
    using InputTap = std::function<void(const Input&, float dt)>;
    void setInputTap(InputTap tap) { inputTap_ = std::move(tap); }
    bool inInputStep() const { return inInputStep_; }
    // What else reaches the simulation from outside, for a recorder: the screen size being set
    // (the same size again too) and the application pausing or resuming.
    struct OutsideEvent {
        enum class Kind : std::uint8_t { ScreenSize, Pause, Resume };
        Kind kind = Kind::ScreenSize;
        int width = 0, height = 0;
    };
    using OutsideEventHook = std::function<void(const OutsideEvent&)>;
    void setOutsideEventHook(OutsideEventHook hook) { outsideEvent_ = std::move(hook); }
    // Called at the end of every frame, after deferred destruction (runners gather their
    // statistics there; the window mode hands its debug lines to the renderer there).
    using FrameHook = std::function<void()>;
    void setEndOfFrameHook(FrameHook hook) { endOfFrame_ = std::move(hook); }
    // Called right after the UI has taken its pointer hits (the window's keyboard drag moves the
    // pointer there, so a key drag never taps the UI).
    void setAfterInputHook(FrameHook hook) { afterInput_ = std::move(hook); }

    // The screen's size in drawable pixels changed (the window was resized, the phone turned,
    // the browser resized), or is set for the first time: the input hears it, every camera's
    // picture size and every canvas's screen size in the scene follow, and then the screen-size
    // hook runs so the game can re-fit its layout. Sizes that are not positive are ignored.
    // Headless engines keep the reference screen until told.
    void setScreenSize(int width, int height);
    int screenWidth() const { return screenW_; }
    int screenHeight() const { return screenH_; }
    using ScreenSizeHook = std::function<void(int width, int height)>;
    void setScreenSizeHook(ScreenSizeHook hook) { screenSizeHook_ = std::move(hook); }
    // Sets the picture size of every camera and the screen size of every canvas in the scene.
    static void applyScreenSize(Scene& scene, int width, int height);

    // Creation of everything in the scene so far.
    void begin();
    // One frame of `dt` seconds of real time.
    void frame(float dt);
    // Headless: `count` frames of the fixed frame time, fewer once the application quits.
    void runFrames(int count);
    // The application goes to the background (true) or comes back (false): the scene hears it and
    // the sound pauses or resumes.
    void pause(bool paused);
    // The application quits: the scene hears it once and runFrames() runs no more frames; the
    // scene is cleared when the engine is destroyed.
    void quit();
    bool quitting() const { return quit_; }
    std::uint64_t frames() const { return clock_.frameCount(); }

  private:
    EngineOptions options_;
    GameClock clock_;
    Random random_;
    Input input_;
    std::unique_ptr<RoutineScheduler> routines_;
    std::unique_ptr<DelayedCalls> delayed_;
    std::unique_ptr<TweenManager> tweens_;
    std::unique_ptr<SaveStore> saves_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<ResourceStore> resources_;
    std::unique_ptr<AudioSystem> audio_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<UiSystem> ui_;
    std::unique_ptr<Scene> scene_;
    InputSource inputSource_;
    InputTap inputTap_;
    OutsideEventHook outsideEvent_;
    bool inInputStep_ = false;
    FrameHook endOfFrame_, afterInput_;
    ScreenSizeHook screenSizeHook_;
    int screenW_ = static_cast<int>(kReferenceScreen.x), screenH_ = static_cast<int>(kReferenceScreen.y);
    double physicsAccumulator_ = 0.0;
    bool quit_ = false;
    bool audioDeferred_ = false;
};

}  // namespace bd
