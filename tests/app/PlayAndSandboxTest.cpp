// The play scene and the developer sandbox, each in its own engine in one process, their frames
// interleaved: pausing the play stops only the play's clock, and each scene's ball moves only in
// the frames of its own engine.
#include <gtest/gtest.h>

#include "app/SandboxScene.h"
#include "platform/engine/Engine.h"
#include "platform/scene/SceneObject.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

TEST(PlayAndSandbox, RunSideBySideEachOnItsOwnClockAndPhysics) {
    bdtest::Game play;
    ASSERT_TRUE(play.startRun());
    bdtest::TempDir saves;
    bd::EngineOptions eo;
    eo.saveFolder = saves.path();
    bd::Engine sandbox(eo);
    const SandboxScene box = BuildSandboxScene(sandbox, {});
    sandbox.begin();
    ASSERT_NE(box.ball, nullptr);

    // The sandbox's ball falls in the sandbox's frames only.
    const float boxBallY = box.ball->position().y;
    play.frames(20);
    EXPECT_FLOAT_EQ(box.ball->position().y, boxBallY);
    sandbox.runFrames(20);
    EXPECT_LT(box.ball->position().y, boxBallY);

    // The play's pause sets the play's time scale to 0; the sandbox keeps its own.
    ASSERT_NE(play.scene().menus, nullptr);
    play.scene().menus->PVO_PauseButtonDown();
    const double playTime = play.engine().clock().time();
    const double boxTime = sandbox.clock().time();
    for (int i = 0; i < 60; ++i) {
        play.frames(1);
        sandbox.runFrames(1);
    }
    EXPECT_FLOAT_EQ(play.engine().clock().timeScale(), 0.f);
    EXPECT_FLOAT_EQ(sandbox.clock().timeScale(), 1.f);
    EXPECT_DOUBLE_EQ(play.engine().clock().time(), playTime);
    EXPECT_NEAR(sandbox.clock().time() - boxTime, 1.0, 1e-4);
}

}  // namespace
