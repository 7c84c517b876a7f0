// Moving bodies are drawn between their last two physics states: smooth at any display rate,
// while the simulation itself runs exactly as it does at one step per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/scene/Scene.h"
#include "support/GameFixture.h"

namespace {

// An engine with one ball that falls at a steady 6 units a second, with gravity off, so each
// physics step of 1/60 s moves it by exactly 0.1. The frame rate changes only the frame time; the
// physics step is the same for all.
struct Faller {
    explicit Faller(float frameRate) {
        bd::EngineOptions eo;
        eo.saveFolder = dir.path();
        eo.physicsStep = 1.f / 60.f;
        eo.frameTime = 1.f / frameRate;
        engine = std::make_unique<bd::Engine>(eo);
        bd::SceneObject& o = engine->scene().create("Ball");
        o.setPosition(bd::Vec3(0.f, 10.f, 0.f));
        o.add<bd::SphereCollider>(0.2f);
        body = &o.add<bd::RigidBody>();
        body->setUseGravity(false);
        body->setVelocity(bd::Vec3(0.f, -6.f, 0.f));
        object = &o;
        engine->begin();
    }
    float drawnY() const { return body->presentedWorld()[3].y; }

    // Members are destroyed in reverse order: the engine goes before its save folder, and the log
    // capture outlasts both.
    bd::LogCapture quiet;
    bdtest::TempDir dir;
    std::unique_ptr<bd::Engine> engine;
    bd::RigidBody* body = nullptr;
    bd::SceneObject* object = nullptr;
};

}  // namespace

TEST(Presentation, AtTwiceThePhysicsRateTheBodyIsDrawnEvenlyEveryFrame) {
    Faller f(120.f);
    // Four frames of 1/120 s are two physics steps, so the measuring starts with two past states
    // to draw between.
    f.engine->runFrames(4);
    std::vector<float> sim, drawn;
    for (int i = 0; i < 12; ++i) {
        f.engine->runFrames(1);
        sim.push_back(f.object->position().y);
        drawn.push_back(f.drawnY());
    }
    // A drawn step is 6 / 120 = 0.05, half of a physics step. The ball falls, so being behind the
    // simulation means a larger y: drawn may exceed sim by up to 0.1 but not go below it.
    for (std::size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i - 1] - drawn[i], 6.f / 120.f, 1e-4f) << "frame " << i << ": an even step";
        EXPECT_LE(sim[i], drawn[i] + 1e-5f) << "never ahead of the simulation";
        EXPECT_LE(drawn[i] - sim[i], 6.f / 60.f + 1e-4f) << "at most one physics step behind";
    }
    // The twelve measured frames cover six physics steps, so the simulated height changes in every
    // other frame and stands still in between.
    int moves = 0;
    for (std::size_t i = 1; i < sim.size(); ++i) moves += sim[i] != sim[i - 1];
    EXPECT_EQ(moves, 6) << "the simulation still moves once per physics step";
}

TEST(Presentation, TheSimulationIsTheSameAtAnyDisplayRate) {
    // Each engine runs for one second, which is 60 physics steps. A step too many or too few would
    // show as a difference of 0.1, far outside the tolerance at 90 frames a second.
    Faller at60(60.f), at120(120.f), at90(90.f);
    at60.engine->runFrames(60);
    at120.engine->runFrames(120);
    at90.engine->runFrames(90);
    EXPECT_FLOAT_EQ(at120.object->position().y, at60.object->position().y);
    EXPECT_NEAR(at90.object->position().y, at60.object->position().y, 1e-4f);
}

TEST(Presentation, ABodyPlacedByCodeIsDrawnWhereItWasPut) {
    Faller f(120.f);
    // Three frames are one and a half physics steps, so the drawn height lies between two states
    // and differs from the simulated one.
    f.engine->runFrames(3);
    ASSERT_NE(f.drawnY(), f.object->position().y) << "between two steps";
    f.object->setPosition(bd::Vec3(1.f, 20.f, 0.f));
    // No frame has run since setPosition, so the new place must show at once and not only after
    // the next step.
    EXPECT_EQ(f.body->presentedWorld(), f.object->localToWorld()) << "no slide from the old place";
    f.body->setKinematic(true);
    f.engine->runFrames(2);
    EXPECT_EQ(f.body->presentedWorld(), f.object->localToWorld()) << "a kinematic body is drawn as placed";
}
