// Cost of the level builder on the largest shipped level (40 bars of 17 blocks): laying the level
// out again from pooled blocks (taking the old layout down included), and one every-frame step
// while every bar slides and wraps. A counting global operator new reports heap allocations, and
// the pools' CreatedCount() shows whether a layout made new copies.
//
//   build/bench/bench_layout --benchmark_min_time=1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_ObjectPooler.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/scene/Scene.h"
#include "platform/storage/ResourceStore.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"

namespace {

// Drops log lines ("Resetting Level" on every layout).
class NullSink : public bd::LogSink {
  public:
    void write(bd::LogLevel, std::string_view) override {}
};

// The play scene's level part: a camera like the game's (60°, 540 × 960), the scene manager and
// gameplay controller the bars talk to, block templates shaped like the game's (body, sparkle,
// collider, animation controller) in pools sized as the game sizes them, and the builder with the
// shipped level data.
class LevelBench {
  public:
    LevelBench() {
        previousSink_ = bd::Log::setSink(&sink_);
        folder_ =
            std::filesystem::temp_directory_path() / ("beltdrop-bench-layout-" + std::to_string(::getpid()));
        bd::EngineOptions eo;
        eo.saveFolder = folder_;
        engine_ = std::make_unique<bd::Engine>(eo);
        bd::addEmbeddedResources(engine_->resources());
        bd::Scene& scene = engine_->scene();

        bd::SceneObject& camObject = scene.create("Main Camera");
        camObject.setPosition(bd::Vec3(0.f, -0.4f, -7.f));
        auto& cam = camObject.add<bd::Camera>();
        cam.setMain(true);
        cam.setFieldOfView(60.f);
        cam.setPixelSize(540, 960);

        ball = &scene.create("Ball");
        ball->setPosition(bd::Vec3(0.f, 2.5f, 0.f));
        sm = &scene.create("Scene Manager").add<VQ_SceneManager>();
        sm->t_Ball = ball;
        gm = &scene.create("Gameplay").add<VQ_GameplayManager>();

        const std::pair<const char*, int> kinds[] = {
            {"Hole", 200}, {"Flat", 720}, {"Red", 260}, {"Moving", 140}};
        for (const auto& [name, amount] : kinds) {
            auto t = bd::Scene::makeTemplate(name);
            t->addChild("Body").add<bd::MeshRenderer>(bd::MeshKind::Cube);
            t->addChild("Sparkle").add<bd::ParticleEffect>("sparkle", 0.35f, false);
            t->add<bd::BoxCollider>(bd::Vec3(1.f, 0.32f, 1.f));
            t->add<bd::AnimationController>().addTrigger("init");
            templates_.push_back(std::move(t));
            auto& pool = scene.create(std::string(name) + " Pool").add<VQ_ObjectPooler>();
            pool.pooledObject = templates_.back().get();
            pool.pooledAmount = amount;
            pool.b_UseScreenScale = true;
            pools.push_back(&pool);
        }

        bd::SceneObject& genObject = scene.create("Level Generator");
        genObject.add<VQ_LevelData>();
        gen = &genObject.add<VQ_LevelGenerator>();
        gen->t_GradientQuad = &scene.create("Backdrop");
        gen->t_LevelEndBar = &scene.create("Level End");
        gen->f_BarDistanceMultiplier = 0.5f;
        gen->f_BarMovementSpeed = 0.1f;
        gen->f_BarInterpolationSpeed = 60.f;
        gen->_HoleBlockPooler = pools[0];
        gen->_FlatBlockPooler = pools[1];
        gen->_RedFlatBlockPooler = pools[2];
        gen->_RedFlatMovingBlockPooler = pools[3];

        engine_->begin();
        engine_->runFrames(1);             // the scene manager asks for the saved level
        gen->VO_ErrorInDynamicDataLoad();  // the built-in data: the request is built
        std::size_t largest = 0;
        const auto& levels = gen->_LevelData->_Levels;
        for (std::size_t i = 0; i < levels.size(); ++i)
            if (levels[i]._AllBars.size() > levels[largest]._AllBars.size()) largest = i;
        largestLevel = static_cast<int>(largest);
        sm->PVO_SaveLastLevelAs(largestLevel);
        sm->PVO_ResetLevel();  // the first, warm build of the largest level
        engine_->runFrames(1);
    }

    ~LevelBench() {
        engine_.reset();
        bd::Log::setSink(previousSink_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    int createdCount() const {
        int n = 0;
        for (const VQ_ObjectPooler* p : pools) n += p->CreatedCount();
        return n;
    }
    std::size_t blockCount() const {
        std::size_t n = 0;
        for (const VQ_BarController* c : gen->_CurrentBars) n += c->_Blocks.size();
        return n;
    }

    bd::SceneObject* ball = nullptr;
    VQ_SceneManager* sm = nullptr;
    VQ_GameplayManager* gm = nullptr;
    VQ_LevelGenerator* gen = nullptr;
    std::vector<VQ_ObjectPooler*> pools;
    int largestLevel = 0;

  private:
    NullSink sink_;
    bd::LogSink* previousSink_ = nullptr;
    std::filesystem::path folder_;
    std::vector<std::unique_ptr<bd::SceneObject>> templates_;
    std::unique_ptr<bd::Engine> engine_;
};

void BM_LayoutLargestLevel(benchmark::State& state) {
    LevelBench bench;
    const int created = bench.createdCount();
    const long long allocationsBefore = bench::allocations();
    for (auto _ : state) {
        bench.sm->PVO_ResetLevel();  // take the level down, lay it out again
        benchmark::DoNotOptimize(bench.gen->_LastBar);
    }
    const long long allocations = bench::allocations() - allocationsBefore;  // before the counters allocate
    const double iterations = static_cast<double>(state.iterations());
    state.counters["bars"] = static_cast<double>(bench.gen->_CurrentBars.size());
    state.counters["blocks"] = static_cast<double>(bench.blockCount());
    state.counters["pool_growth"] = bench.createdCount() - created;
    state.counters["allocs_per_layout"] = static_cast<double>(allocations) / iterations;
}
BENCHMARK(BM_LayoutLargestLevel)->Unit(benchmark::kMicrosecond);

void BM_BuilderFrameStep(benchmark::State& state) {
    LevelBench bench;
    bench.gm->b_GameplayActive = true;
    bench.gm->en_SwipeStatus = SwipeStatus::SwipingRight;
    bench.gm->f_SwipeDeltaMagnitude = 20.f;             // 0.2 units a frame: a wrap every few frames per bar
    bench.ball->setPosition(bd::Vec3(0.f, 5.f, 0.f));   // above the head bar: no pass
    for (int i = 0; i < 600; ++i) bench.gen->update();  // steady state, wraps going on
    const long long allocationsBefore = bench::allocations();
    for (auto _ : state) {
        bench.gen->update();
        benchmark::DoNotOptimize(bench.gen->_CurrentBars.front()->v3_TargetPos);
    }
    const long long allocations = bench::allocations() - allocationsBefore;  // before the counters allocate
    const double iterations = static_cast<double>(state.iterations());
    state.counters["bars"] = static_cast<double>(bench.gen->_CurrentBars.size());
    state.counters["blocks"] = static_cast<double>(bench.blockCount());
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / iterations;
}
BENCHMARK(BM_BuilderFrameStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
