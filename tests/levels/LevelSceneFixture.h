// A small scene for the level classes, without the screens: an orthographic camera that shows
// 5 × 10 world units at every depth, a ball (a plain object the tests place), the scene manager and
// gameplay controller the bars talk to, one pool per block kind and a level builder whose level
// text is the test's own. The speeds and sizes are the test's, not the game's tuning.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "levels/BlockCodes.h"
#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_ObjectPooler.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleEffect.h"
#include "platform/scene/Scene.h"
#include "platform/storage/ResourceStore.h"
#include "platform/storage/SaveStore.h"
#include "platform/tween/TweenManager.h"
#include "session/VQ_Constants.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"

namespace leveltest {

// Template names of the block kinds, so a test can tell from a copy's name which pool it came from.
inline const char* const kHole = "Hole";
inline const char* const kFlat = "Flat";
inline const char* const kRed = "Red";
inline const char* const kMoving = "Moving";

// The template a block code is laid out from: its kind's pool (codes 3 and 4 share the moving one).
inline std::string kindOfCode(int code) {
    const BlockCodeInfo* c = FindBlockCode(code);
    if (!c) return "?";
    switch (c->kind) {
        case BlockKind::Hole:
            return kHole;
        case BlockKind::Flat:
            return kFlat;
        case BlockKind::Red:
            return kRed;
        case BlockKind::RedMoving:
            return kMoving;
    }
    return "?";
}

// A block like the game's: a visible body as first child, a particle effect on the second child,
// a box collider on the block itself.
inline std::unique_ptr<bd::SceneObject> makeBlockTemplate(const std::string& name) {
    auto t = bd::Scene::makeTemplate(name);
    t->addChild("Body").add<bd::MeshRenderer>(bd::MeshKind::Cube);
    t->addChild("Sparkle").add<bd::ParticleEffect>("sparkle", 0.3f, false);
    t->add<bd::BoxCollider>(bd::Vec3(1.f));
    return t;
}

// A level text with levels of the given bar counts. Every bar's rows are a, b and c (before the
// loader frames them with a flat block at both ends).
inline std::string levelText(const std::vector<int>& barCounts, const std::string& a = "0,1,1",
                             const std::string& b = "0,2,1", const std::string& c = "0,3,1") {
    std::string text;
    for (int bars : barCounts) {
        text += "LEVEL\n";
        for (const auto& [marker, row] : {std::pair{"A", a}, std::pair{"B", b}, std::pair{"C", c}}) {
            text += marker;
            text += '\n';
            for (int i = 0; i < bars; ++i) text += row + '\n';
        }
    }
    return text + "end\n";
}

struct SceneOptions {
    std::string levelText = leveltest::levelText({4, 2, 6});
    bool installText = true;  // false: no "DefaultLevelData" resource at all
    int savedLevel = -1;      // saved current level before start-up; -1: nothing saved
    int poolAmount = 30;
    bool willGrow = true;
    float blockMultiplier = 0.9f;  // with a view 5 wide: a block size of 0.9
    float barDistanceMultiplier = 0.5f;
    float barMovementSpeed = 2.f;
    float barInterpolationSpeed = 60.f;
};

class LevelScene {
  public:
    explicit LevelScene(SceneOptions o = {}) : options(std::move(o)) {
        bd::EngineOptions eo;
        eo.saveFolder = temp.path();
        engine = std::make_unique<bd::Engine>(eo);
        bd::Scene& scene = engine->scene();
        if (options.installText) engine->resources().addText("DefaultLevelData", options.levelText);
        if (options.savedLevel >= 0) engine->saves().saveInt(VQ_Constants::s_LastLevelID, options.savedLevel);

        bd::SceneObject& camObject = scene.create("Main Camera");
        camObject.setPosition(bd::Vec3(0.f, 0.f, -7.f));
        camera = &camObject.add<bd::Camera>();
        camera->setMain(true);
        camera->setProjection(bd::Projection::Orthographic);
        camera->setOrthographicSize(5.f);  // 10 high
        camera->setPixelSize(500, 1000);   // 5 wide

        ball = &scene.create("Ball");
        ball->setPosition(bd::Vec3(0.f, 5.f, 0.f));

        bd::SceneObject& smObject = scene.create("Scene Manager");
        sm = &smObject.add<VQ_SceneManager>();
        sm->t_Ball = ball;

        gm = &scene.create("Gameplay").add<VQ_GameplayManager>();

        for (const char* kind : {kHole, kFlat, kRed, kMoving}) {
            templates.push_back(makeBlockTemplate(kind));
            bd::SceneObject& o = scene.create(std::string(kind) + " Pool");
            VQ_ObjectPooler& pool = o.add<VQ_ObjectPooler>();
            pool.pooledObject = templates.back().get();
            pool.pooledAmount = options.poolAmount;
            pool.willGrow = options.willGrow;
            pool.b_UseScreenScale = true;
            pool.f_BlockScaleMultiplier = options.blockMultiplier;
            pools.push_back(&pool);
        }

        backdrop = &scene.create("Backdrop");
        backdrop->setLocalScale(bd::Vec3(3.f, 1.f, 2.f));
        levelEnd = &scene.create("Level End");

        bd::SceneObject& genObject = scene.create("Level Generator");
        genObject.add<VQ_LevelData>();
        gen = &genObject.add<VQ_LevelGenerator>();
        gen->t_GradientQuad = backdrop;
        gen->t_LevelEndBar = levelEnd;
        gen->f_BarDistanceMultiplier = options.barDistanceMultiplier;
        gen->f_BarMovementSpeed = options.barMovementSpeed;
        gen->f_BarInterpolationSpeed = options.barInterpolationSpeed;
        gen->f_BarMoveSpeed = 3.f;
        gen->_HoleBlockPooler = pools[0];
        gen->_FlatBlockPooler = pools[1];
        gen->_RedFlatBlockPooler = pools[2];
        gen->_RedFlatMovingBlockPooler = pools[3];

        engine->begin();
        engine->runFrames(1);  // the scene manager's first frame asks for the saved level
    }

    ~LevelScene() { engine.reset(); }

    // The path every start-up ends in: the built-in level text is loaded, which builds the level
    // the scene manager asked for.
    void load() { gen->VO_ErrorInDynamicDataLoad(); }

    VQ_ObjectPooler* pool(const std::string& kind) const {
        for (VQ_ObjectPooler* p : pools)
            if (p->pooledObject->name() == kind) return p;
        return nullptr;
    }
    int createdCount() const {
        int n = 0;
        for (const VQ_ObjectPooler* p : pools) n += p->CreatedCount();
        return n;
    }
    const std::vector<Level>& levels() const { return gen->_LevelData->_Levels; }
    VQ_BarController* bar(std::size_t i) const {
        return i < gen->go_CurrentBarParents.size() ? gen->go_CurrentBarParents[i]->get<VQ_BarController>()
                                                    : nullptr;
    }
    int tweenCount() const { return static_cast<int>(engine->tweens().activeCount()); }
    void frames(int n) { engine->runFrames(n); }

    SceneOptions options;
    bd::LogCapture log;
    bdtest::TempDir temp;
    std::vector<std::unique_ptr<bd::SceneObject>> templates;  // outlive the engine's copies
    std::unique_ptr<bd::Engine> engine;
    bd::Camera* camera = nullptr;
    bd::SceneObject* ball = nullptr;
    VQ_SceneManager* sm = nullptr;
    VQ_GameplayManager* gm = nullptr;
    std::vector<VQ_ObjectPooler*> pools;  // hole, flat, red, moving
    bd::SceneObject* backdrop = nullptr;
    bd::SceneObject* levelEnd = nullptr;
    VQ_LevelGenerator* gen = nullptr;
};

}  // namespace leveltest
