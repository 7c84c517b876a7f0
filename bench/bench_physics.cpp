// Cost of one physics step under the game's load: a level of 40 bars of 17 static box colliders
// (one hole trigger per bar), every block of every bar slid by code each frame as the belt is
// dragged (blocks that leave one end of their bar wrap round to the other), and one ball with
// continuous collision that bounces on the bar below it and now and then drops through a hole to
// the next bar (back to the top after the last one). Each case reports the time of the step alone
// (the benchmark's time), the time of the whole frame around it (moving the blocks included), and
// the heap allocations per step: global operator new (counted by CountingAllocator.cpp) and the physics
// engine's own allocator. The goals are a few microseconds per step and 0 allocations. BM_FrameWithoutPhysics
// runs the same frames with no step, so frame_us minus its time is what physics adds to a frame.
//   drag      every block moves every frame
//   dragStop  the belt is dragged for 45 frames, then rests for 45 (blocks start and stop moving)
//   rest      nothing moves but the ball
//   fall      nothing moves; every bar but the last has its hole under the ball, which falls
//             through the whole tower, ever faster (continuous collision's predictive contacts
//             come and go), lands on the last bar and starts again at the top
// Each of the world's shortcuts is weighed against Bullet's plain way on the same frames, one at a
// time (BM_PhysicsStepPlain): every static collider kept in play for the parking of far ones,
// every Bullet block from the heap for the free lists of BulletMemory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/CountingAllocator.h"
#include "platform/core/GameClock.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/BulletMemory.h"
#include "platform/physics/PhysicsTuning.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/scene/Scene.h"

namespace {

using bd::SceneObject;
using bd::Vec3;

constexpr float kFrame = 1.f / 60.f;
constexpr int kBars = 40;
constexpr int kBlocksPerBar = 17;
constexpr float kBlockSize = 0.91f;  // block width and spacing along a bar
constexpr float kBarSpacing = 2.9f;
constexpr float kBallRadius = 0.2f;
constexpr float kGravity = 19.6f;        // the ball's own pull, added every step
constexpr float kBounceImpulse = 10.6f;  // upward at every contact

// The ball's behaviour as the game has it: its own gravity, and a bounce on every contact.
struct BenchBall : bd::Component {
    long long* contacts = nullptr;
    long long* triggers = nullptr;
    void fixedUpdate() override { object().get<bd::RigidBody>()->addAcceleration({0.f, -kGravity, 0.f}); }
    void onCollisionEnter(SceneObject&) override {
        ++*contacts;
        bd::RigidBody* b = object().get<bd::RigidBody>();
        b->setVelocity({0.f, 0.f, 0.f});
        b->addImpulse({0.f, kBounceImpulse, 0.f});
    }
    void onTriggerEnter(SceneObject&) override { ++*triggers; }
};

enum class Motion { Drag, DragStop, Rest, Fall };
// The shortcut replaced by Bullet's plain way.
enum class Plain { Nothing, NoParking, HeapMemory };

using Clock = std::chrono::steady_clock;

// Brackets the physics step inside the engine's frame: `begin` is the last fixed step before it
// (added last, so it runs after the ball's), `end` the first frame step after it (added first, so
// it runs before any other). What lies between is the world's step with its contact and trigger
// events (and the start step, which has nothing to start in steady state).
struct StepWatch {
    Clock::time_point start, end;
    long long allocationsBefore = 0, allocations = 0;
    std::uint64_t engineBefore = 0, engineAllocations = 0;
    bool counting = false;
};
struct StepBegin : bd::Component {
    StepWatch* watch = nullptr;
    void fixedUpdate() override {
        watch->allocationsBefore = bench::allocations();
        watch->engineBefore = bd::PhysicsWorld::engineAllocationCount();
        watch->start = Clock::now();
    }
};
struct StepEnd : bd::Component {
    StepWatch* watch = nullptr;
    void update() override {
        watch->end = Clock::now();
        if (!watch->counting) return;
        watch->allocations += bench::allocations() - watch->allocationsBefore;
        watch->engineAllocations += bd::PhysicsWorld::engineAllocationCount() - watch->engineBefore;
    }
};

struct Level;

// The game's part of a frame: slide the belt, wrap blocks that went past one end round to the
// other, restart the ball once it has left the last bar.
struct Belt : bd::Component {
    Level* level = nullptr;
    void update() override;
};

bd::EngineOptions engineOptions(const std::filesystem::path& folder, bool physics, Plain plain) {
    bd::EngineOptions eo;
    eo.physicsTuning.parkFarStatics = plain != Plain::NoParking;
    eo.saveFolder = folder;
    eo.frameTime = kFrame;
    eo.physicsStep = kFrame;
    // No physics step at all: the same frames without the world, for reference.
    if (!physics) eo.maxPhysicsStepsPerFrame = 0;
    return eo;
}

struct Level {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("beltdrop-bench-physics-" + std::to_string(::getpid()));
    bd::Engine engine;
    bd::PhysicsWorld& world = engine.physics();
    Motion motion;
    StepWatch watch;
    std::vector<SceneObject*> blocks;
    SceneObject* ball = nullptr;
    long long contacts = 0;
    long long triggers = 0;
    long long restarts = 0;
    int frame = 0;

    Level(Motion m, bool physics, Plain plain = Plain::Nothing)
        : engine(engineOptions(folder, physics, plain)), motion(m) {
        bd::Scene& scene = engine.scene();
        scene.create("Step End").add<StepEnd>().watch = &watch;
        scene.create("Belt").add<Belt>().level = this;
        blocks.reserve(kBars * kBlocksPerBar);
        SceneObject& level = scene.create("Level");
        for (int bar = 0; bar < kBars; ++bar) {
            SceneObject& parent = scene.create("Bar Parent", &level);
            parent.setPosition({0.f, -kBarSpacing * static_cast<float>(bar), 0.f});
            int hole = (bar * 7 + 3) % kBlocksPerBar;
            if (motion == Motion::Fall) hole = bar + 1 < kBars ? kBlocksPerBar / 2 : -1;
            for (int j = 0; j < kBlocksPerBar; ++j) {
                SceneObject& block = scene.create(j == hole ? "Hole Block" : "Flat Block", &parent);
                block.setLocalScale(Vec3(kBlockSize));
                block.setLocalPosition({(static_cast<float>(j) - kBlocksPerBar / 2) * kBlockSize, 0.f, 0.f});
                if (j == hole)
                    block.add<bd::BoxCollider>(Vec3(0.9f, 0.32f, 1.f)).setTrigger(true);
                else
                    block.add<bd::BoxCollider>(Vec3(1.f, 0.32f, 1.f));
                blocks.push_back(&block);
            }
        }
        SceneObject& b = scene.create("Ball");
        b.setPosition({0.f, 2.5f, 0.f});
        b.add<bd::SphereCollider>(kBallRadius);
        bd::RigidBody& rb = b.add<bd::RigidBody>();
        rb.setUseGravity(false);
        rb.setContinuousCollision(true);
        rb.setRestitution(0.f);
        rb.setFriction(0.f);
        rb.setPositionLock({true, false, true});
        rb.setRotationLock(bd::AxisLocks::all());
        BenchBall& behaviour = b.add<BenchBall>();
        behaviour.contacts = &contacts;
        behaviour.triggers = &triggers;
        ball = &b;
        scene.create("Step Begin").add<StepBegin>().watch = &watch;
        engine.begin();
    }
    ~Level() {
        engine.scene().clear();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void moveBlocks() {
        ++frame;
        const bool dragging = motion == Motion::Drag || (motion == Motion::DragStop && (frame / 45) % 2 == 0);
        if (dragging) {
            const float dx = 0.09f * std::sin(static_cast<float>(frame) * 0.013f);
            const float half = 0.5f * kBlockSize * kBlocksPerBar;
            for (SceneObject* block : blocks) {
                Vec3 p = block->position();
                p.x += dx;
                if (p.x > half)
                    p.x -= kBlockSize * kBlocksPerBar;
                else if (p.x < -half)
                    p.x += kBlockSize * kBlocksPerBar;
                block->setPosition(p);
            }
        }
        // Falling, the ball starts again once it bounces up from the last bar.
        const bool restart = motion == Motion::Fall ? ball->position().y < 1.f - kBarSpacing * (kBars - 1) &&
                                                          ball->get<bd::RigidBody>()->velocity().y > 0.f
                                                    : ball->position().y < -kBarSpacing * kBars;
        if (restart) {
            ball->setPosition({0.f, 2.5f, 0.f});
            ball->get<bd::RigidBody>()->setVelocity({0.f, 0.f, 0.f});
            ++restarts;
        }
    }
};

void Belt::update() {
    level->moveBlocks();
}

void BM_PhysicsStepPlain(benchmark::State& state, Motion motion, Plain plain) {
    bd::detail::setBulletMemoryPooled(plain != Plain::HeapMemory);
    Level level(motion, true, plain);
    level.engine.runFrames(600);  // reach steady state: every bar met, every pool warm
    const long long contacts = level.contacts, triggers = level.triggers, restarts = level.restarts;
    double frameSeconds = 0.0;
    level.watch.counting = true;
    for (auto _ : state) {
        const auto frameStart = Clock::now();
        level.engine.frame(kFrame);
        state.SetIterationTime(std::chrono::duration<double>(level.watch.end - level.watch.start).count());
        frameSeconds += std::chrono::duration<double>(Clock::now() - frameStart).count();
    }
    using C = benchmark::Counter;
    state.counters["allocs_per_step"] = C(static_cast<double>(level.watch.allocations), C::kAvgIterations);
    state.counters["engine_allocs_per_step"] =
        C(static_cast<double>(level.watch.engineAllocations), C::kAvgIterations);
    state.counters["frame_us"] = C(frameSeconds * 1e6, C::kAvgIterations);
    state.counters["contacts"] = static_cast<double>(level.contacts - contacts);
    state.counters["triggers"] = static_cast<double>(level.triggers - triggers);
    state.counters["restarts"] = static_cast<double>(level.restarts - restarts);  // runs down the whole level
    state.counters["colliders"] = static_cast<double>(level.world.colliderCount());
    bd::detail::setBulletMemoryPooled(true);
}
void BM_PhysicsStep(benchmark::State& state, Motion motion) {
    BM_PhysicsStepPlain(state, motion, Plain::Nothing);
}
// The same frames without the physics step, for reference: what moving the blocks costs by itself
// (the world matrices of moved blocks are computed here by the game's own reads instead).
void BM_FrameWithoutPhysics(benchmark::State& state, Motion motion) {
    Level level(motion, false);
    level.engine.runFrames(600);
    for (auto _ : state) level.engine.frame(kFrame);
}

BENCHMARK_CAPTURE(BM_PhysicsStep, drag, Motion::Drag)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStep, dragStop, Motion::DragStop)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStep, rest, Motion::Rest)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStep, fall, Motion::Fall)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStepPlain, dragNoParking, Motion::Drag, Plain::NoParking)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStepPlain, restNoParking, Motion::Rest, Plain::NoParking)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStepPlain, dragHeapMemory, Motion::Drag, Plain::HeapMemory)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStepPlain, fallNoParking, Motion::Fall, Plain::NoParking)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PhysicsStepPlain, fallHeapMemory, Motion::Fall, Plain::HeapMemory)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameWithoutPhysics, drag, Motion::Drag)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FrameWithoutPhysics, rest, Motion::Rest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
