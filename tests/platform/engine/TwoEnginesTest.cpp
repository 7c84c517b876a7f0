// Two engines in one process, their frames interleaved: each one's components run on that
// engine's own clock, routines, delayed calls, tweens, saves, physics and cameras, and the frames
// of one leave everything of the other as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/render/Camera.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Scene.h"
#include "platform/storage/SaveStore.h"
#include "platform/tween/TweenManager.h"
#include "support/HeadlessEngine.h"

namespace {

// The length of every frame here: 10 frames are 1/6 s and 30 are half a second.
constexpr float kDt = 1.f / 60.f;

// Keeps count of what its engine did for it.
struct Probe : bd::Behaviour {
    int updates = 0;
    int routineSteps = 0;
    int delayedCalls = 0;
    // A clock starts at zero, so -1 tells "never updated" apart from "updated at time 0".
    double lastTime = -1.0;
    void update() override {
        ++updates;
        // The time is read through services(), so it shows which engine's clock the component
        // really reaches.
        lastTime = services().clock->time();
    }
    // Counts before it waits and never finishes, so the count is one for the start plus one for
    // each frame its engine runs.
    bd::Routine everyFrame() {
        for (;;) {
            ++routineSteps;
            co_await bd::NextFrame{};
        }
    }
};

// Two engines, each with a Probe in its scene, both begun but with no frame run yet. Each test
// then chooses whose frames run, through interleaved() or only(), and looks for traces in the
// other engine.
class TwoEngines : public ::testing::Test {
  protected:
    TwoEngines() {
        probeA = &a->scene().create("Probe").add<Probe>();
        probeB = &b->scene().create("Probe").add<Probe>();
        a->begin();
        b->begin();
    }
    // Frames of both, one of each in turn.
    void interleaved(int n) {
        for (int i = 0; i < n; ++i) {
            a->frame(kDt);
            b->frame(kDt);
        }
    }
    static void only(bdtest::HeadlessEngine& e, int n) {
        for (int i = 0; i < n; ++i) e->frame(kDt);
    }

    // Both engines are built before the constructor body uses them, and afresh for each test. The
    // probes live in their scenes, so the pointers are good only as long as the engines.
    bdtest::HeadlessEngine a, b;
    Probe* probeA = nullptr;
    Probe* probeB = nullptr;
};

TEST_F(TwoEngines, EachComponentReachesTheServicesOfItsOwnEngine) {
    // Addresses are compared, so a service shared by both engines would fail at least one check of
    // its pair.
    const bd::Services& sa = probeA->services();
    const bd::Services& sb = probeB->services();
    EXPECT_EQ(sa.clock, &a->clock());
    EXPECT_EQ(sb.clock, &b->clock());
    EXPECT_EQ(sa.routines, &a->routines());
    EXPECT_EQ(sb.routines, &b->routines());
    EXPECT_EQ(sa.tweens, &a->tweens());
    EXPECT_EQ(sb.tweens, &b->tweens());
    EXPECT_EQ(sa.saves, &a->saves());
    EXPECT_EQ(sb.saves, &b->saves());
    EXPECT_EQ(sa.physics, &a->physics());
    EXPECT_EQ(sb.physics, &b->physics());
    EXPECT_EQ(sa.input, &a->input());
    EXPECT_EQ(sb.input, &b->input());
    EXPECT_EQ(sa.http, &a->http());
    EXPECT_EQ(sb.http, &b->http());
}

TEST_F(TwoEngines, TimeScaleSetInOneLeavesTheOthersClockRunning) {
    probeA->services().clock->setTimeScale(0.f);
    interleaved(30);
    EXPECT_EQ(probeA->updates, 30) << "a stopped clock still runs frames";
    EXPECT_EQ(probeB->updates, 30);
    // Thirty updates ran, yet no game time passed in a, while b reached 30 / 60 = 0.5 s.
    EXPECT_DOUBLE_EQ(probeA->lastTime, 0.0);
    EXPECT_NEAR(probeB->lastTime, 30.0 * kDt, 1e-6);
    EXPECT_FLOAT_EQ(b->clock().timeScale(), 1.f);
}

TEST_F(TwoEngines, RoutinesAndDelayedCallsRunOnlyInTheFramesOfTheirEngine) {
    probeA->startRoutine(probeA->everyFrame());
    // 0.05 s is three frames, so ten frames go well past the moment of the call, and a count of 1
    // also shows that it does not repeat.
    probeB->invoke(0.05f, [p = probeB] { ++p->delayedCalls; });
    EXPECT_EQ(probeA->routineSteps, 1) << "a routine runs up to its first wait at once";

    only(b, 10);  // 1/6 s: the call comes; a's routine does not move
    EXPECT_EQ(probeB->delayedCalls, 1);
    EXPECT_EQ(probeA->routineSteps, 1);

    only(a, 10);
    // One step from the start and ten from the frames.
    EXPECT_EQ(probeA->routineSteps, 11);
    EXPECT_EQ(probeB->delayedCalls, 1);
}

TEST_F(TwoEngines, ATweenMovesOnlyInTheFramesOfItsEngine) {
    bd::SceneObject& mover = a->scene().create("Mover");
    // The move lasts 0.25 s, 15 frames. Running 30 goes well past its end, so the mover must rest
    // on the target itself.
    probeA->services().tweens->move(mover, bd::Vec3(3.f, 0.f, 0.f), 0.25f);
    only(b, 30);
    EXPECT_FLOAT_EQ(mover.position().x, 0.f);
    EXPECT_EQ(b->tweens().activeCount(), 0u);
    only(a, 30);
    EXPECT_FLOAT_EQ(mover.position().x, 3.f);
}

TEST_F(TwoEngines, SavesGoToTheSaveFolderOfTheirEngine) {
    ASSERT_NE(a.saveFolder(), b.saveFolder());
    // Both engines use the same key with different values: in a shared store the later 9 would
    // replace the 4.
    probeA->services().saves->saveInt("level", 4);
    probeB->services().saves->saveInt("level", 9);
    interleaved(2);
    EXPECT_EQ(a->saves().loadInt("level", -1), 4);
    EXPECT_EQ(b->saves().loadInt("level", -1), 9);
    // A second store on the same folder has only the files to go by, so this shows that the value
    // reached the disk and not just the memory of a's store.
    bd::SaveStore reopened(a.saveFolder());
    EXPECT_EQ(reopened.loadInt("level", -1), 4);
}

TEST_F(TwoEngines, ABodyFallsOnlyInTheFramesOfItsEngine) {
    bd::SceneObject& ball = a->scene().create("Ball");
    ball.setPosition({0.f, 5.f, 0.f});
    ball.add<bd::SphereCollider>(0.25f);
    ball.add<bd::RigidBody>();
    EXPECT_EQ(a->physics().bodyCount(), 1u);
    EXPECT_EQ(b->physics().bodyCount(), 0u);
    only(b, 30);
    EXPECT_FLOAT_EQ(ball.position().y, 5.f);
    only(a, 30);
    // With a gravity of 9.81, for example, half a second of falling covers about 1.2 units, from 5
    // to about 3.8, so the bound of 4 asks for a real fall and not just a small drift.
    EXPECT_LT(ball.position().y, 4.f);
}

TEST_F(TwoEngines, EachSceneHasItsOwnMainCamera) {
    bd::Camera& camA = a->scene().create("Camera").add<bd::Camera>();
    bd::Camera& camB = b->scene().create("Camera").add<bd::Camera>();
    // Only camB is made main explicitly; camA is the main camera of its scene without being asked,
    // and this call must not change that.
    camB.setMain(true);
    EXPECT_EQ(bd::Camera::main(a->scene()), &camA);
    EXPECT_EQ(bd::Camera::main(b->scene()), &camB);
    b->scene().destroy(camB.object());
    // Carries out the pending destruction without running a frame. camB must not be used after
    // this, and b's scene then answers null instead of finding the camera of a.
    b->scene().flushDestroyed();
    EXPECT_EQ(bd::Camera::main(a->scene()), &camA);
    EXPECT_EQ(bd::Camera::main(b->scene()), nullptr);
}

}  // namespace
