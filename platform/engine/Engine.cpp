/*
 * Builds one engine's services, gives its scene pointers to them, and steps both in frame().
 * Physics draws on time saved up from frame to frame, so its number of steps varies, while
 * routines, delayed calls and tweens step once. A screen size or a pause goes to the outside-event
 * hook before the scene hears of it. Teardown empties the scene first, while the services are
 * still alive.
 */
#include "platform/engine/Engine.h"

#include "platform/audio/AudioSystem.h"
#include "platform/net/HttpClient.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/render/Camera.h"
#include "platform/storage/ResourceStore.h"
#include "platform/storage/SaveStore.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiSystem.h"

namespace bd {

Engine::Engine(const EngineOptions& options) : options_(options), random_(options.seed) {
    clock_.setFixedDeltaTime(options_.physicsStep);
    routines_ = std::make_unique<RoutineScheduler>(clock_);
    delayed_ = std::make_unique<DelayedCalls>(clock_);
    tweens_ = std::make_unique<TweenManager>(clock_);
    saves_ = std::make_unique<SaveStore>(options_.saveFolder);
    physics_ = std::make_unique<PhysicsWorld>(options_.physicsSubsteps, options_.physicsTuning);
    resources_ = std::make_unique<ResourceStore>();
    // Deferred sound starts as the null system, and openDeferredAudio() later opens SDL on that
    // same object, so the pointer handed out in Services stays good.
    audioDeferred_ = options_.realAudio && options_.openAudioLater;
    audio_ = options_.realAudio && !audioDeferred_ ? AudioSystem::createSdl() : AudioSystem::createNull();
    HttpSettings http;
    http.connectTimeout = std::chrono::milliseconds(options_.httpConnectTimeoutMs);
    http.transferTimeout = std::chrono::milliseconds(options_.httpTransferTimeoutMs);
    http_ = std::make_unique<HttpClient>(http);
    ui_ = std::make_unique<UiSystem>();
    scene_ = std::make_unique<Scene>();

    Services services;
    services.clock = &clock_;
    services.random = &random_;
    services.routines = routines_.get();
    services.delayed = delayed_.get();
    services.tweens = tweens_.get();
    services.saves = saves_.get();
    services.physics = physics_.get();
    services.input = &input_;
    services.resources = resources_.get();
    services.audio = audio_.get();
    services.http = http_.get();
    scene_->setServices(services);
}

Engine::~Engine() {
    // The scene goes first: its components unregister from the services while they still exist.
    scene_->clear();
    tweens_->killAll();
    routines_->stopAll();
    delayed_->cancelAll();
    scene_.reset();
    http_->cancelAll();
}

void Engine::openDeferredAudio() {
    if (!audioDeferred_) return;
    audioDeferred_ = false;
    audio_->openSdl();
}

void Engine::begin() {
    scene_->begin();
}

namespace {

void applySize(SceneObject& o, int width, int height) {
    for (std::size_t i = 0; i < o.componentCount(); ++i) {
        Component* c = o.component(i);
        if (auto* camera = dynamic_cast<Camera*>(c))
            camera->setPixelSize(width, height);
        else if (auto* canvas = dynamic_cast<Canvas*>(c))
            canvas->setScreenSize(Vec2(static_cast<float>(width), static_cast<float>(height)));
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) applySize(*o.child(i), width, height);
}

}  // namespace

void Engine::applyScreenSize(Scene& scene, int width, int height) {
    if (width <= 0 || height <= 0) return;
    for (std::size_t i = 0; i < scene.rootCount(); ++i) applySize(*scene.root(i), width, height);
}

// The screen-size hook runs last, when the input, cameras and canvases already have the new size.
// An unchanged size goes through all of it again.
void Engine::setScreenSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    screenW_ = width;
    screenH_ = height;
    if (outsideEvent_) outsideEvent_({OutsideEvent::Kind::ScreenSize, width, height});
    input_.setScreenSize(Vec2(static_cast<float>(width), static_cast<float>(height)));
    applyScreenSize(*scene_, width, height);
    if (screenSizeHook_) screenSizeHook_(width, height);
}

void Engine::frame(float dt) {
    clock_.beginFrame(dt);
    input_.beginFrame();
    inInputStep_ = true;
    if (inputSource_) inputSource_(input_);
    inInputStep_ = false;
    // The tap gets `dt` as the caller passed it, and runs after inInputStep() has gone back to
    // false.
    if (inputTap_) inputTap_(input_, dt);
    ui_->process(input_);
    if (afterInput_) afterInput_();
    http_->poll();

    scene_->runStarts();
    physicsAccumulator_ += clock_.deltaTime();
    const double step = options_.physicsStep;
    // With a step of 1/60 s and 0.04 s saved up, two steps run and about 0.0067 s stays for the
    // next frame, which gives a presentation fraction of 0.4.
    int steps = 0;
    // The small tolerance keeps a fixed 1/60 frame from drifting into 0-or-2 steps.
    while (physicsAccumulator_ + 1e-7 >= step && steps < options_.maxPhysicsStepsPerFrame) {
        scene_->fixedUpdate();
        physics_->step(static_cast<float>(step));
        physicsAccumulator_ -= step;
        ++steps;
    }
    // A backlog of more than one step after the cap is dropped. With the default cap of 5, a 0.2 s
    // frame owes 12 steps, runs 5 and forgets the other 7; a 0.09 s frame owes 5.4 and keeps the
    // 0.4.
    if (steps == options_.maxPhysicsStepsPerFrame && physicsAccumulator_ > step) physicsAccumulator_ = 0.0;
    // What is drawn of this frame lies this far past the last step.
    physics_->setPresentationFraction(static_cast<float>(physicsAccumulator_ / step));

    scene_->runStarts();
    scene_->update();
    routines_->step();
    delayed_->step();
    tweens_->step();
    audio_->update(clock_.unscaledDeltaTime());
    // Destruction waits until here so that objects marked during the frame outlast its routines,
    // delayed calls and tweens.
    scene_->flushDestroyed();
    if (endOfFrame_) endOfFrame_();
}

void Engine::runFrames(int count) {
    for (int i = 0; i < count && !quit_; ++i) frame(options_.frameTime);
}

// Repeated calls with the same value are passed on each time; a caller that wants only changes
// must filter them, as WindowApp::setPauseReason() does.
void Engine::pause(bool paused) {
    if (outsideEvent_) outsideEvent_({paused ? OutsideEvent::Kind::Pause : OutsideEvent::Kind::Resume, 0, 0});
    scene_->applicationPause(paused);
    audio_->setPaused(paused);
}

void Engine::quit() {
    if (quit_) return;
    // Set before the scene is told, so a component that calls quit() from its own quit handler
    // returns at once.
    quit_ = true;
    scene_->applicationQuit();
}

}  // namespace bd
