// Test fixture for the physics layer: a clock, a scene and a physics world installed as services,
// stepped the way the engine does (fixed update, then the physics step) at 1/60 s.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/scene/Scene.h"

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
    void SetUp() override {
        Services s;
        s.clock = &clock;
        s.scene = &scene;
        s.physics = &world;
        scoped_ = std::make_unique<ScopedServices>(s);
        scene.begin();
    }
    void TearDown() override {
        scene.clear();
        scoped_.reset();
    }

    void frame() {
        clock.beginFrame(kDt);
        scene.runStarts();
        scene.fixedUpdate();
        world.step(kDt);
        scene.update();
        scene.flushDestroyed();
    }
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

    // Declared before the scene: the scene goes first and its colliders leave a living world.
    GameClock clock;
    PhysicsWorld world;
    Scene scene;
    std::vector<std::string> log;

  private:
    std::unique_ptr<ScopedServices> scoped_;
};

}  // namespace physics_test
