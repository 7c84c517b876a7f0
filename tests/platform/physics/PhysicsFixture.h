// Test fixture for the physics layer: a headless engine whose scene and physics world the tests
// fill, run frame by frame at 1/60 s (one physics step per frame).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/GameClock.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/scene/Scene.h"
#include "support/HeadlessEngine.h"

namespace physics_test {

using namespace bd;

constexpr float kDt = 1.f / 60.f;

// Writes every contact and trigger entry its object receives as "hit a<-b" / "trigger a<-b".
struct Recorder : Component {
    explicit Recorder(std::vector<std::string>* log = nullptr) : log_(log) {}
    void onCollisionEnter(SceneObject& other) override {
        if (log_) log_->push_back("hit " + object().name() + "<-" + other.name());
    }
    void onTriggerEnter(SceneObject& other) override {
        if (log_) log_->push_back("trigger " + object().name() + "<-" + other.name());
    }
    std::vector<std::string>* log_;
};

// Adds a constant acceleration to the body of its object every physics step.
struct Pull : Component {
    explicit Pull(Vec3 a = Vec3(0.f)) : acceleration(a) {}
    void fixedUpdate() override { object().get<RigidBody>()->addAcceleration(acceleration); }
    Vec3 acceleration;
};

class PhysicsFixture : public ::testing::Test {
  protected:
    void SetUp() override { engine->begin(); }

    void frame() { engine->frame(kDt); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    SceneObject& ball(const std::string& name, const Vec3& at, float radius = 0.25f, float mass = 1.f) {
        SceneObject& o = scene.create(name);
        o.setPosition(at);
        o.add<SphereCollider>(radius);
        RigidBody& b = o.add<RigidBody>();
        b.setMass(mass);
        o.add<Recorder>(&log);
        return o;
    }
    SceneObject& box(const std::string& name, const Vec3& at, const Vec3& size,
                     SceneObject* parent = nullptr) {
        SceneObject& o = scene.create(name, parent);
        o.setPosition(at);
        o.add<BoxCollider>(size);
        o.add<Recorder>(&log);
        return o;
    }
    static RigidBody& body(SceneObject& o) { return *o.get<RigidBody>(); }
    int count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : log) n += e == entry;
        return n;
    }

    std::vector<std::string> log;  // outlives the engine, whose recorders write into it
    bdtest::HeadlessEngine engine;
    GameClock& clock = engine->clock();
    PhysicsWorld& world = engine->physics();
    Scene& scene = engine->scene();
};

}  // namespace physics_test
