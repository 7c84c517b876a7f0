// Cost of one drawn frame in the window mode on SDL's offscreen driver at 540 × 960 (run with
// SDL_VIDEODRIVER=offscreen, and LP_NUM_THREADS to pin llvmpipe's threads):
//   BM_TowerFrame      a tower of 480 blocks in three materials (one with stripes), the ball with
//                      a trail, a gradient backdrop and a UI of labels, fills and a slider;
//   BM_PlaySceneFrame  the real play scene with the autopilot playing, after a warm-up, on the
//                      first level (8 bars) and on the last (40 bars).
// One iteration is a whole frame (engine frame, drawing, present) and glFinish, so the GPU work
// is inside the time. Counters: draw calls, mesh renderers drawn, and heap allocations per frame
// (counted by the replaced global operator new of CountingAllocator.cpp; the goal is 0).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "app/PlayScene.h"
#include "bench/CountingAllocator.h"
#include "devtools/Autopilot.h"
#include "platform/engine/Engine.h"
#include "platform/engine/WindowApp.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"

namespace {

using namespace bd;

std::filesystem::path scratchFolder() {
    auto dir = std::filesystem::temp_directory_path() / ("beltdrop-bench-gl-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

WindowOptions offscreen() {
    WindowOptions wo;
    wo.vsync = false;
    wo.hidden = true;
    wo.sdlInput = false;
    if (!std::getenv("SDL_VIDEODRIVER")) wo.videoDriver = "offscreen";
    return wo;
}

void buildTower(Scene& scene) {
    const std::shared_ptr<Material> mats[] = {
        Material::create("Flat", Color(0.25f, 0.55f, 0.95f)),
        Material::create("Red", Color(0.92f, 0.16f, 0.22f)),
        Material::create("Hole", Color(1.f, 1.f, 1.f, 0.2f), MaterialLook::Unlit)};
    mats[1]->setPattern(MaterialPattern::Stripes);
    for (int bar = 0; bar < 60; ++bar) {
        SceneObject& parent = scene.create("Bar");
        parent.setPosition({0.f, 2.f - 1.1f * static_cast<float>(bar), 0.f});
        for (int i = 0; i < 8; ++i) {
            SceneObject& block = scene.create("Block", &parent);
            block.setLocalPosition({static_cast<float>(i) - 3.5f, 0.f, 0.f});
            block.add<AnimationController>().addTrigger("init");
            SceneObject& body = scene.create("Body", &block);
            body.setLocalScale({0.94f, 0.32f, 0.9f});
            body.add<MeshRenderer>(MeshKind::Cube, mats[(bar * 3 + i) % 3]);
            scene.create("Sparkle", &block).add<ParticleEffect>("sparkle", 0.35f, false);
        }
    }
    SceneObject& backdrop = scene.create("Backdrop");
    backdrop.setPosition({0.f, -30.f, 3.f});
    backdrop.setLocalScale({12.f, 80.f, 1.f});
    backdrop
        .add<MeshRenderer>(MeshKind::Quad,
                           Material::create("Back", Color::white(), MaterialLook::VertexColor))
        .mesh()
        .setColors({Color(0.96f, 0.82f, 0.9f), Color(0.72f, 0.88f, 1.f), Color(0.96f, 0.82f, 0.9f),
                    Color(0.72f, 0.88f, 1.f)});
    SceneObject& ball = scene.create("Ball");
    ball.setPosition({0.f, 2.6f, 0.f});
    scene.create("Visual", &ball).setLocalScale(Vec3(0.4f));
    ball.child(0)->add<MeshRenderer>(MeshKind::Sphere, Material::create("Ball", Color(1.f, 0.86f, 0.2f)));
    auto& trail = scene.create("Trail", &ball).add<ParticleEffect>("trail", 1.f, true);
    trail.look().particlesPerSecond = 60.f;
    trail.play();
    SceneObject& cam = scene.create("Camera");
    cam.setPosition({0.f, 0.f, -7.f});
    cam.add<Camera>().setMain(true);

    SceneObject& root = scene.create("Canvas");
    root.add<Canvas>();
    root.add<UiRect>().stretchToParent();
    auto label = [&](const char* text, Vec2 pos, float size) {
        SceneObject& o = scene.create("Label", &root);
        UiRect& r = o.add<UiRect>();
        r.anchoredPosition = pos;
        r.sizeDelta = {900.f, size * 1.4f};
        Label& l = o.add<Label>();
        l.text = text;
        l.fontSize = size;
    };
    label("<b>1234</b>", {0.f, 720.f}, 120.f);
    label("57%", {0.f, 610.f}, 52.f);
    label("tap to play", {0.f, -420.f}, 72.f);
    SceneObject& fill = scene.create("Fill", &root);
    fill.add<UiRect>().sizeDelta = {640.f, 34.f};
    fill.get<UiRect>()->anchoredPosition = {0.f, 860.f};
    Image& img = fill.add<Image>();
    img.sprite = "bar";
    img.fillMethod = FillMethod::Horizontal;
    img.setFillAmount(0.57f);
    SceneObject& slider = scene.create("Slider", &root);
    slider.add<UiRect>().sizeDelta = {760.f, 60.f};
    slider.add<Slider>().setValue(0.6f);
}

void runFrames(benchmark::State& state, WindowApp& app) {
    const float dt = 1.f / 60.f;
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = bench::allocations();
        app.frame(dt);
        glFinish();
        allocations += bench::allocations() - before;
    }
    const RenderStats& stats = app.renderer().stats();
    state.counters["drawCalls"] = stats.drawCalls;
    state.counters["meshInstances"] = stats.meshInstances;
    state.counters["allocsPerFrame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_TowerFrame(benchmark::State& state) {
    const auto folder = scratchFolder();
    EngineOptions eo;
    eo.saveFolder = folder;
    Engine engine(eo);
    WindowApp app(engine, offscreen());
    if (!app.open()) {
        state.SkipWithError("no GL window on the offscreen driver");
        return;
    }
    buildTower(engine.scene());
    engine.begin();
    for (int i = 0; i < 120; ++i) app.frame(1.f / 60.f);  // warm-up: uploads, atlases, buffers
    glFinish();
    runFrames(state, app);
    app.close();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TowerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlaySceneFrame(benchmark::State& state) {
    const auto folder = scratchFolder();
    // The last of the 32 shipped levels is the 40-bar one; the game starts on the saved level.
    if (state.range(0) == 40) std::ofstream(folder / "zelKRT_lastlvl") << 31;
    EngineOptions eo;
    eo.saveFolder = folder;
    Engine engine(eo);
    WindowApp app(engine, offscreen());
    if (!app.open()) {
        state.SkipWithError("no GL window on the offscreen driver");
        return;
    }
    PlaySceneOptions po;
    po.autoplay = true;
    PlayScene scene = BuildPlayScene(engine, po);
    Autopilot* pilot = scene.autopilot;
    engine.setInputSource([pilot](Input& input) { pilot->ApplyInput(input); });
    engine.begin();
    for (int i = 0; i < 600; ++i) app.frame(1.f / 60.f);  // level loaded, play under way
    glFinish();
    runFrames(state, app);
    engine.quit();
    app.close();
    std::filesystem::remove_all(folder);
}
// The argument is the level's bar count: the first level (8 bars) or the last (40).
BENCHMARK(BM_PlaySceneFrame)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
