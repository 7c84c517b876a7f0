// Per-frame cost of the engine's animation services in steady state: a thousand running tweens,
// a thousand tweens that keep completing and restarting, and a thousand routines waiting on
// frames and seconds. Each reports the time per frame and the heap allocations per frame, counted
// by the global operator new of CountingAllocator.cpp (the goal is 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "platform/core/GameClock.h"
#include "platform/core/Math.h"
#include "platform/routine/Routine.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenManager.h"

namespace {

constexpr int kCount = 1000;
constexpr float kFrame = 1.f / 60.f;

// Runs the timed frames and reports the allocations they made.
template <typename Frame>
void runFrames(benchmark::State& state, Frame&& frame) {
    for (int i = 0; i < 120; ++i) frame();  // reach steady state first
    const long long before = bench::allocations();
    for (auto _ : state) frame();
    const long long allocations = bench::allocations() - before;
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// --- tweens -----------------------------------------------------------------------------------

struct TweenWorld {
    bd::GameClock clock;
    bd::TweenManager tweens{clock};
    std::vector<std::unique_ptr<bd::SceneObject>> objects;
    std::vector<float> floats = std::vector<float>(kCount, 0.f);
    std::vector<bd::Color> colors = std::vector<bd::Color>(kCount);
    std::vector<std::string> texts = std::vector<std::string>(kCount);

    TweenWorld() {
        for (int i = 0; i < kCount; ++i) {
            objects.push_back(std::make_unique<bd::SceneObject>("block"));
            texts[static_cast<std::size_t>(i)].reserve(64);
        }
    }
    void frame() {
        clock.beginFrame(kFrame);
        tweens.step();
    }
};

// A mix of value and transform tweens that loop forever.
void BM_TweensRunning(benchmark::State& state) {
    TweenWorld w;
    for (int i = 0; i < kCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        bd::SceneObject& o = *w.objects[k];
        switch (i % 4) {
            case 0:
                w.tweens.to([&w, k] { return w.floats[k]; }, [&w, k](float v) { w.floats[k] = v; }, 1.f, 0.7f)
                    .loops(-1);
                break;
            case 1:
                w.tweens
                    .to([&w, k] { return w.colors[k]; }, [&w, k](const bd::Color& c) { w.colors[k] = c; },
                        bd::Color::green(), 0.9f)
                    .loops(-1);
                break;
            case 2:
                w.tweens.move(o, {3.f, 1.f, 0.f}, 1.1f).loops(-1);
                break;
            default:
                w.tweens.rotate(o, {0.f, 0.f, 170.f}, 0.8f).loops(-1).ease(bd::Ease::InOutBack);
                break;
        }
    }
    runFrames(state, [&] { w.frame(); });
    state.counters["tweens"] = static_cast<double>(w.tweens.activeCount());
}
BENCHMARK(BM_TweensRunning);

// Tweens that keep ending and being replaced from their completion actions: jumps, punches, text
// tweens and delayed calls, some killed by id every frame.
void startChurning(TweenWorld& w, std::size_t k) {
    bd::SceneObject& o = *w.objects[k];
    const float duration = 0.05f + 0.01f * static_cast<float>(k % 25);
    auto again = [&w, k] { startChurning(w, k); };
    switch (k % 5) {
        case 0:
            w.tweens.jump(o, {float(k % 7), -2.f, 1.f}, 1.f, 1, duration).onComplete(again);
            break;
        case 1:
            w.tweens.punchRotation(o, {0.f, 0.f, 5.f}, duration, 10, 1.f).id("cmshk").onComplete(again);
            break;
        case 2:
            w.tweens
                .typeText([&w, k]() -> const std::string& { return w.texts[k]; },
                          [&w, k](const std::string& s) { w.texts[k] = s; },
                          (k & 8) ? "You have cleared <color=red>3</color> floor(s)." : "Failed Level",
                          duration)
                .onComplete(again);
            break;
        case 3:
            w.tweens.delayedCall(duration, again).id("later");
            break;
        default:
            w.tweens.punchScale(o, bd::Vec3(1.05f), duration).onComplete(again);
            break;
    }
}

void BM_TweensChurn(benchmark::State& state) {
    TweenWorld w;
    for (std::size_t k = 0; k < static_cast<std::size_t>(kCount); ++k) startChurning(w, k);
    std::size_t frame = 0;
    runFrames(state, [&] {
        w.frame();
        // Now and then a shake is cut short and restarted, as contacts do.
        if (++frame % 10 == 0) {
            w.tweens.killById("cmshk");
            for (std::size_t k = 1; k < static_cast<std::size_t>(kCount); k += 5) startChurning(w, k);
        }
    });
    state.counters["tweens"] = static_cast<double>(w.tweens.activeCount());
}
BENCHMARK(BM_TweensChurn);

// --- routines ---------------------------------------------------------------------------------

bd::Routine everyFrame() {
    for (;;) co_await bd::NextFrame{};
}

bd::Routine everyFewMilliseconds() {
    for (;;) co_await bd::WaitSeconds{0.01f};
}

void BM_RoutinesWaiting(benchmark::State& state) {
    bd::GameClock clock;
    bd::RoutineScheduler routines(clock);
    for (int i = 0; i < kCount; ++i) routines.start(i % 2 ? everyFrame() : everyFewMilliseconds());
    runFrames(state, [&] {
        clock.beginFrame(kFrame);
        routines.step();
    });
    state.counters["routines"] = static_cast<double>(routines.runningCount());
}
BENCHMARK(BM_RoutinesWaiting);

}  // namespace

BENCHMARK_MAIN();
