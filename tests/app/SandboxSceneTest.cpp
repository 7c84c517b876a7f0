// The developer sandbox without a window: the ball breaks the block into its pieces, Space puts the
// block back and drops the ball again, the walker bounces off the trampoline and walks with the
// Horizontal axis, the pointer probe logs, and the fitted camera's anchors carry their markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/SandboxScene.h"
#include "devtools/ViewportHandler.h"
#include "devtools/degme.h"
#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/AnimationController.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "support/GameFixture.h"

namespace {

using bd::Vec3;

class Sandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        bd::EngineOptions eo;
        eo.saveFolder = saves.path();
        engine = std::make_unique<bd::Engine>(eo);
        scene = BuildSandboxScene(*engine, {});
        engine->setInputSource([this](bd::Input& in) {
            if (input) input(in);
        });
        engine->begin();
    }
    void TearDown() override { engine.reset(); }

    // Roots of the scene with this name.
    int roots(const std::string& name) const {
        int n = 0;
        for (std::size_t i = 0; i < engine->scene().rootCount(); ++i)
            n += engine->scene().root(i)->name() == name;
        return n;
    }
    // Runs frames until `done` holds (at most `maxFrames`); whether it held.
    bool until(const std::function<bool()>& done, int maxFrames) {
        for (int i = 0; i < maxFrames && !done(); ++i) engine->runFrames(1);
        return done();
    }

    bdtest::TempDir saves;
    std::unique_ptr<bd::Engine> engine;
    SandboxScene scene;
    std::function<void(bd::Input&)> input;  // this frame's input, when set
};

TEST_F(Sandbox, TheFallingBallBreaksTheBlockIntoItsPiecesWhereItStood) {
    const bd::LifetimeWatch block = scene.block->watch();
    const Vec3 blockAt = scene.block->position();
    ASSERT_EQ(scene.ball->tag(), "dravlin");
    engine->runFrames(30);
    EXPECT_TRUE(block.alive()) << "the ball is still falling";
    EXPECT_EQ(roots(kSandboxPieces), 0);

    ASSERT_TRUE(until([&] { return !block.alive(); }, 120)) << "the ball never broke the block";
    engine->runFrames(1);
    EXPECT_EQ(roots(kSandboxBlock), 0);
    ASSERT_EQ(roots(kSandboxPieces), 1);
    const bd::SceneObject* pieces = engine->scene().findByName(kSandboxPieces);
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->childCount(), 8u);
    EXPECT_NEAR(glm::length(pieces->position() - blockAt), 0.f, 1e-4f);
    // The pieces fly apart: after a while they lie wider than the block was.
    engine->runFrames(60);
    float minX = 1e9f, maxX = -1e9f;
    for (std::size_t i = 0; i < pieces->childCount(); ++i) {
        minX = std::min(minX, pieces->child(i)->position().x);
        maxX = std::max(maxX, pieces->child(i)->position().x);
    }
    EXPECT_GT(maxX - minX, 1.5f);
}

// The block and its pieces are copied from templates of this sandbox: a second sandbox, built and
// gone in another engine meanwhile, leaves them as they were.
TEST_F(Sandbox, AnotherSandboxLeavesThisOnesTemplatesAlone) {
    {
        bdtest::TempDir otherSaves;
        bd::EngineOptions eo;
        eo.saveFolder = otherSaves.path();
        bd::Engine other(eo);
        BuildSandboxScene(other, {});
        other.begin();
        other.runFrames(2);
    }
    const bd::LifetimeWatch first = scene.block->watch();
    ASSERT_TRUE(until([&] { return !first.alive(); }, 150)) << "the ball never broke the block";
    engine->runFrames(1);
    const bd::SceneObject* pieces = engine->scene().findByName(kSandboxPieces);
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->childCount(), 8u);
    for (std::size_t i = 0; i < pieces->childCount(); ++i)
        EXPECT_EQ(pieces->child(i)->name(), "Piece " + std::to_string(i));

    bool press = true;
    input = [&press](bd::Input& in) {
        in.setKey(bd::Key::Space, press);
        press = false;
    };
    engine->runFrames(1);
    ASSERT_EQ(roots(kSandboxBlock), 1) << "Space puts this sandbox's block back";
    const bd::SceneObject* again = engine->scene().findByName(kSandboxBlock);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->get<degme>() ? again->get<degme>()->kirilmaObj : nullptr, scene.piecesTemplate);
}

TEST_F(Sandbox, SpacePutsTheBlockBackAndDropsTheBallAgain) {
    const bd::LifetimeWatch first = scene.block->watch();
    ASSERT_TRUE(until([&] { return !first.alive(); }, 150));
    engine->runFrames(30);
    ASSERT_EQ(roots(kSandboxPieces), 1);
    const Vec3 ballStart(2.2f, 5.f, 0.f);

    bool press = true;
    input = [&press](bd::Input& in) {
        in.setKey(bd::Key::Space, press);
        press = false;
    };
    engine->runFrames(1);
    EXPECT_EQ(roots(kSandboxPieces), 0);
    ASSERT_EQ(roots(kSandboxBlock), 1);
    bd::SceneObject* again = engine->scene().findByName(kSandboxBlock);
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(scene.ball->position().y, ballStart.y, 0.2f);
    EXPECT_NEAR(scene.ball->position().x, ballStart.x, 1e-3f);

    // Held down, Space does nothing more; the ball breaks the new block as it did the first.
    const bd::LifetimeWatch second = again->watch();
    ASSERT_TRUE(until([&] { return !second.alive(); }, 150));
    engine->runFrames(1);
    EXPECT_EQ(roots(kSandboxPieces), 1);
}

TEST_F(Sandbox, TheWalkerJumpsOffTheTrampolineAndFlashesIt) {
    ASSERT_EQ(scene.trampoline->tag(), "tramb");
    const bd::AnimationController* bounce = scene.trampoline->get<bd::AnimationController>();
    ASSERT_NE(bounce, nullptr);
    int jumps = 0, firstJump = -1;
    float last = scene.walker->position().y;
    for (int i = 0; i < 150; ++i) {
        engine->runFrames(1);
        const float y = scene.walker->position().y;
        if (y - last > 2.5f) {  // the 3-unit jump in one step
            ++jumps;
            if (firstJump < 0) firstJump = i;
        }
        last = y;
    }
    EXPECT_GE(jumps, 2) << "the walker lands on the trampoline again and again";
    ASSERT_GT(firstJump, 0) << "it falls onto the trampoline first";
    // From the first touch on, the walker sets "ziplama" every frame: on for each jump, off again
    // the next frame.
    EXPECT_EQ(bounce->setCount("ziplama"), static_cast<std::uint64_t>(150 - firstJump));
    EXPECT_FALSE(bounce->getBool("ziplama"));
    bool sawOn = false;
    for (const auto& e : bounce->recentEvents())
        sawOn = sawOn ||
                (e.kind == bd::AnimationController::EventKind::BoolChanged && e.name == "ziplama" && e.value);
    EXPECT_TRUE(sawOn);
    EXPECT_TRUE(bounce->isTriggerSet("init")) << "the flash waits for the renderer";
}

TEST_F(Sandbox, TheHorizontalAxisWalksTheWalkerTowardsMinusX) {
    const float x0 = scene.walker->position().x;
    input = [](bd::Input& in) { in.setHorizontalOverride(1.f, true); };
    engine->runFrames(30);
    // −10 units per second of axis: half a second moves it 5 units.
    EXPECT_NEAR(scene.walker->position().x, x0 - 5.f, 0.05f);
    EXPECT_NEAR(scene.walker->position().z, 0.f, 1e-4f);
}

TEST_F(Sandbox, ThePointerProbeLogsMouseX) {
    bd::LogCapture log;
    float x = 100.f;
    input = [&x](bd::Input& in) {
        in.setPointer(true, {x, 400.f});
        x += 20.f;
    };
    engine->runFrames(3);
    EXPECT_TRUE(log.contains(bd::LogLevel::Info, "30")) << "20 pixels × 0.1 × 15";
}

TEST_F(Sandbox, TheFittedCameraShowsEightUnitsAndItsAnchorsCarryMarkers) {
    ASSERT_NE(scene.viewport, nullptr);
    ASSERT_NE(scene.viewport->camera, nullptr);
    EXPECT_TRUE(scene.viewport->camera->orthographic());
    EXPECT_FALSE(scene.viewport->camera->isMain());
    EXPECT_EQ(bd::Camera::main(engine->scene()), scene.camera);
    EXPECT_FLOAT_EQ(scene.viewport->Height(), 8.f);
    EXPECT_FLOAT_EQ(scene.viewport->camera->orthographicSize(), 4.f);
    EXPECT_NEAR(scene.viewport->Width(), 8.f * 540.f / 960.f, 1e-4f);
    engine->runFrames(1);
    const bd::SceneObject* markers = engine->scene().findByName("Anchor Markers");
    ASSERT_NE(markers, nullptr);
    ASSERT_EQ(markers->childCount(), 9u);
    EXPECT_NEAR(glm::length(markers->child(0)->position() - scene.viewport->BottomLeft()), 0.f, 1e-4f);
    EXPECT_NEAR(glm::length(markers->child(4)->position() - scene.viewport->MiddleCenter()), 0.f, 1e-4f);
    EXPECT_NEAR(glm::length(markers->child(8)->position() - scene.viewport->TopRight()), 0.f, 1e-4f);
    ASSERT_EQ(ViewportHandler::Live(engine->scene()).size(), 1u);
    EXPECT_EQ(ViewportHandler::Live(engine->scene()).front(), scene.viewport);
}

TEST(SandboxLife, TheViewportHandlerIsLiveFromCreationAndLeavesWithItsScene) {
    {
        bdtest::TempDir saves;
        bd::EngineOptions eo;
        eo.saveFolder = saves.path();
        bd::Engine engine(eo);
        BuildSandboxScene(engine, {});
        EXPECT_TRUE(ViewportHandler::Live(engine.scene()).empty()) << "not created before the scene begins";
        engine.begin();
        EXPECT_EQ(ViewportHandler::Live(engine.scene()).size(), 1u);
        engine.scene().clear();
        EXPECT_TRUE(ViewportHandler::Live(engine.scene()).empty());
    }
    EXPECT_EQ(ViewportHandler::Instance, nullptr);
}

}  // namespace
