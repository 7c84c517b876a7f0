// Replays: what recording costs per frame, and whether it allocates.
//   BM_TapeAppend: the recorder's own work in a frame (reading the frame's input out of Input and
//     appending it to the tape) for a finger that drags off the pixel grid most of the time, as a
//     touch panel reports it: time per frame, tape bytes per frame, heap allocations per frame.
//   BM_RecordedAutoplayRun/0 and /1: the real game under the autopilot for 10 minutes of game
//     time, without and with the recorder installed (the window records every run): heap
//     allocations in the frames after the run started (what /1 adds is recording's; the goal is
//     0), the time, and the tape's and the file's sizes. The recorder digests every frame's state
//     (the replay's check), so /1 includes that.
//   BM_FrameDigest/0 and /1: one frame's state digest alone, in play on the last (40-bar) level:
//     the whole state (what --hash-out writes every frame, and a replay at its marks and its
//     end) and the bodies-only one the recorder folds every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/PlayScene.h"
#include "app/ReplayRecorder.h"
#include "app/RunHash.h"
#include "app/Settings.h"
#include "bench/CountingAllocator.h"
#include "devtools/Autopilot.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/engine/Engine.h"
#include "platform/input/InputTape.h"
#include "session/VQ_GameplayManager.h"

namespace {

void BM_TapeAppend(benchmark::State& state) {
    bd::Input input;
    bd::InputTapeWriter writer(256u << 20);  // room for the whole benchmark: growth would allocate
    bd::TapeFrame frame;
    frame.dt = 1.f / 60.f;
    long long allocations = 0;
    int i = 0;
    for (auto _ : state) {
        input.beginFrame();
        // Down for 1.5 s, up for 0.75 s; a sweeping drag with a touch panel's fractions.
        const bool held = (i / 45) % 3 != 2;
        const float x =
            270.f + 150.f * std::sin(static_cast<float>(i) * 0.05f) + static_cast<float>(i % 7) * 0.137f;
        input.setPointer(held, bd::Vec2(x, 600.3f + static_cast<float>(i % 5) * 0.21f));
        const long long before = bench::allocations();
        frame.takeInput(input);
        writer.append(frame);
        allocations += bench::allocations() - before;
        ++i;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["allocsPerFrame"] = static_cast<double>(allocations) / n;
    state.counters["tapeBytesPerFrame"] = static_cast<double>(writer.bytes().size()) / n;
}
BENCHMARK(BM_TapeAppend);

void BM_RecordedAutoplayRun(benchmark::State& state) {
    for (auto _ : state) {
        std::string folder = (std::filesystem::temp_directory_path() / "beltdrop-bench-XXXXXX").string();
        if (!::mkdtemp(folder.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        ApplySettings(ResolveSettings(kOfflineApiUri, "", folder));
        bd::EngineOptions eo;
        eo.seed = 1;
        eo.saveFolder = folder;
        bd::Engine engine(eo);
        PlaySceneOptions po;
        po.autoplay = true;
        PlayScene scene = BuildPlayScene(engine, po);
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
        const bool record = state.range(0) != 0;
        std::unique_ptr<ReplayRecorder> recorder;
        if (record)
            recorder = std::make_unique<ReplayRecorder>(
                engine, scene, ReplayRecorder::Setup{1, OfferMode::Complete, false, false});
        engine.setEndOfFrameHook([&recorder] {
            if (recorder) recorder->endFrame();
        });
        engine.begin();
        if (recorder) recorder->begin();
        int f = 0;
        for (; f < 60 * 20 && !scene.gameplay->b_GameplayActive; ++f) engine.frame(eo.frameTime);
        bench::countOnlyThisThread(true);
        const long long before = bench::allocations();
        const int frames = 60 * 60 * 10;
        for (int k = 0; k < frames; ++k) engine.frame(eo.frameTime);
        const long long allocations = bench::allocations() - before;
        bench::countOnlyThisThread(false);
        state.counters["allocsPerFrame"] = static_cast<double>(allocations) / frames;
        state.counters["allocations"] = static_cast<double>(allocations);
        if (recorder) {
            const Replay replay = recorder->replay({});
            state.counters["replayBytes"] = static_cast<double>(replay.encode().size());
            state.counters["tapeBytes"] = static_cast<double>(replay.tape.size());
        }
        engine.quit();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
}
// 0: without the recorder, 1: with it (the difference is what recording allocates).
BENCHMARK(BM_RecordedAutoplayRun)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FrameDigest(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "beltdrop-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ApplySettings(ResolveSettings(kOfflineApiUri, "", folder));
    {
        std::ofstream(std::filesystem::path(folder) / "zelKRT_lastlvl") << 31;
        bd::EngineOptions eo;
        eo.saveFolder = folder;
        bd::Engine engine(eo);
        PlaySceneOptions po;
        po.autoplay = true;
        PlayScene scene = BuildPlayScene(engine, po);
        Autopilot* pilot = scene.autopilot;
        engine.setInputSource([pilot](bd::Input& input) { pilot->ApplyInput(input); });
        engine.begin();
        for (int f = 0; f < 60 * 20 && !scene.gameplay->b_GameplayActive; ++f) engine.frame(eo.frameTime);
        for (int f = 0; f < 120; ++f) engine.frame(eo.frameTime);  // the ball among the bars
        RunHash hash;
        const RunHash::Scope scope = state.range(0) == 0 ? RunHash::Scope::Whole : RunHash::Scope::Bodies;
        const long long before = bench::allocations();
        for (auto _ : state) benchmark::DoNotOptimize(hash.observe(engine, scene, scope));
        state.counters["allocsPerFrame"] =
            static_cast<double>(bench::allocations() - before) / static_cast<double>(state.iterations());
        engine.quit();
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_FrameDigest)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
