// The three test behaviours in a running scene: the pointer probe's log, the breakable object's
// replacement by its template, and the trampoline walker's movement, jump and "ziplama" bool.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devtools/degme.h"
#include "devtools/test.h"
#include "devtools/tramb.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/RigidBody.h"
#include "platform/physics/SphereCollider.h"
#include "platform/render/AnimationController.h"
#include "platform/scene/Scene.h"
#include "support/HeadlessEngine.h"

namespace {

using bd::Vec3;

constexpr float kDt = 1.f / 50.f;

void expectVecNear(const Vec3& a, const Vec3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Runs a test's action in the update step, ahead of every other behaviour: right after the
// physics step, where contacts arrive.
struct AfterPhysics : bd::Component {
    std::function<void()>* action = nullptr;
    void update() override {
        if (action && *action) (*action)();
    }
};

// A headless engine at 50 frames (and physics steps) a second; the test's own input state is
// what the engine reads at the start of each frame.
class BehaviourScene : public ::testing::Test {
  protected:
    BehaviourScene() : engine(options()) {
        engine->setInputSource([this](bd::Input& in) { in = input; });
        scene.create("AfterPhysics").add<AfterPhysics>().action = &between_;
    }
    static bd::EngineOptions options() {
        bd::EngineOptions o;
        o.frameTime = kDt;
        o.physicsStep = kDt;
        return o;
    }

    // One frame; `between` runs after the physics step, where contacts arrive.
    template <typename Fn>
    void frame(Fn&& between) {
        between_ = std::forward<Fn>(between);
        engine->frame(kDt);
        between_ = nullptr;
    }
    void frame() { engine->frame(kDt); }

    bd::Input input;
    bdtest::HeadlessEngine engine;
    bd::GameClock& clock = engine->clock();
    bd::PhysicsWorld& world = engine->physics();
    bd::Scene& scene = engine->scene();

  private:
    std::function<void()> between_;
};

// --- test: the pointer probe ---

using PointerProbe = BehaviourScene;

TEST_F(PointerProbe, LogsMouseXTimesFifteenEveryFrame) {
    scene.create("Probe").add<test>();
    scene.begin();
    bd::LogCapture log;
    const float xs[] = {100.f, 120.f, 110.f, 110.f};  // down, +20 px, -10 px, still
    for (float x : xs) {
        input.beginFrame();
        input.setPointer(true, {x, 300.f});
        frame();
    }
    input.beginFrame();  // released: no movement
    frame();
    // "Mouse X" is pixels × 0.1.
    const std::vector<std::string> expected = {"0", "30", "-15", "0", "0"};
    EXPECT_EQ(log.messages(), expected);
    for (const auto& e : log.entries()) EXPECT_EQ(e.level, bd::LogLevel::Info);
}

// --- degme: the breakable object ---

class Breakable : public BehaviourScene {
  protected:
    void SetUp() override {
        BehaviourScene::SetUp();
        pieces = bd::Scene::makeTemplate("Pieces");
        pieces->setLocalEulerAngles(Vec3(0.f, 0.f, 30.f));
        pieces->addChild("Shard");
        holder = &scene.create("Holder");
        holder->setPosition(Vec3(1.f, 1.f, 0.f));
        target = &scene.create("Crate", holder);
        target->setLocalPosition(Vec3(2.f, 3.f, 4.f));  // world (3, 4, 4)
        target->setLocalEulerAngles(Vec3(0.f, 0.f, 45.f));
        target->add<degme>().kirilmaObj = pieces.get();
        character = &scene.create("Character");
        scene.begin();
    }

    int count(const std::string& name) const {
        int n = 0;
        for (std::size_t i = 0; i < scene.rootCount(); ++i) n += scene.root(i)->name() == name;
        return n;
    }

    std::unique_ptr<bd::SceneObject> pieces;
    bd::SceneObject* holder = nullptr;
    bd::SceneObject* target = nullptr;
    bd::SceneObject* character = nullptr;
};

TEST_F(Breakable, CharacterContactReplacesItByThePiecesUnrotated) {
    character->setTag("dravlin");
    const bd::LifetimeWatch crate = target->watch();
    frame([&] {
        target->sendCollisionEnter(*character);
        target->sendCollisionEnter(*character);  // a second contact in the same step
    });
    EXPECT_FALSE(crate.alive());
    ASSERT_EQ(count("Pieces"), 1);
    bd::SceneObject* copy = scene.findByName("Pieces");
    ASSERT_NE(copy, nullptr);
    expectVecNear(copy->position(), Vec3(3.f, 4.f, 4.f));
    EXPECT_TRUE(bd::sameRotation(copy->rotation(), bd::Quat(1.f, 0.f, 0.f, 0.f)));
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->childCount(), 1u);
    // The template itself stays out of the scene, as it was.
    EXPECT_EQ(pieces->scene(), nullptr);
}

TEST_F(Breakable, OtherTagsDoNothing) {
    for (const char* tag : {"Untagged", "Dravlin", "tramb", "dravlin "}) {
        character->setTag(tag);
        frame([&] { target->sendCollisionEnter(*character); });
    }
    EXPECT_FALSE(target->destroyPending());
    expectVecNear(target->position(), Vec3(3.f, 4.f, 4.f));
    EXPECT_EQ(count("Pieces"), 0);
}

TEST_F(Breakable, WithoutTemplateItStillBreaksAndWarns) {
    target->get<degme>()->kirilmaObj = nullptr;
    character->setTag("dravlin");
    bd::LogCapture log;
    const bd::LifetimeWatch crate = target->watch();
    frame([&] { target->sendCollisionEnter(*character); });
    EXPECT_FALSE(crate.alive());
    EXPECT_TRUE(log.contains(bd::LogLevel::Warning, "degme: no broken-pieces template on Crate"));
    EXPECT_EQ(count("Pieces"), 0);
}

// The same through the physics layer: a falling "dravlin" ball lands on the crate.
TEST_F(BehaviourScene, BreakableBreaksOnARealContact) {
    auto pieces = bd::Scene::makeTemplate("Pieces");
    bd::SceneObject& crate = scene.create("Crate");
    crate.add<bd::BoxCollider>(Vec3(2.f, 1.f, 2.f));
    crate.add<degme>().kirilmaObj = pieces.get();
    bd::SceneObject& ball = scene.create("Ball");
    ball.setTag("dravlin");
    ball.setPosition(Vec3(0.f, 1.5f, 0.f));
    ball.add<bd::SphereCollider>(0.25f);
    ball.add<bd::RigidBody>().setMass(1.f);
    scene.begin();
    const bd::LifetimeWatch alive = crate.watch();
    for (int i = 0; i < 60 && alive.alive(); ++i) {
        ball.get<bd::RigidBody>()->addAcceleration(Vec3(0.f, -9.8f, 0.f));
        frame();
    }
    EXPECT_FALSE(alive.alive());
    bd::SceneObject* copy = scene.findByName("Pieces");
    ASSERT_NE(copy, nullptr);
    expectVecNear(copy->position(), Vec3(0.f));
}

// --- tramb: the trampoline walker ---

class Walker : public BehaviourScene {
  protected:
    void SetUp() override {
        BehaviourScene::SetUp();
        walker = &scene.create("Walker");
        walker->setPosition(Vec3(1.f, 2.f, 0.f));
        walker->setLocalEulerAngles(Vec3(0.f, 0.f, 90.f));  // own x is world +y, own y world -x
        walker->add<tramb>();
        trampoline = &scene.create("Trampoline");
        trampoline->setTag("tramb");
        scene.begin();
    }

    void step(float horizontal, bool touch = false) {
        input.beginFrame();
        input.setHorizontalOverride(horizontal, true);
        frame([&] {
            if (touch) walker->sendCollisionEnter(*trampoline);
        });
    }

    Vec3 ownX() const { return walker->rotation() * Vec3(1.f, 0.f, 0.f); }
    Vec3 ownY() const { return walker->rotation() * Vec3(0.f, 1.f, 0.f); }

    bd::SceneObject* walker = nullptr;
    bd::SceneObject* trampoline = nullptr;
};

TEST_F(Walker, MovesAgainstTheAxisAlongItsOwnXAndSetsNoParameterUntilATouch) {
    bd::AnimationController& anim = trampoline->add<bd::AnimationController>();
    Vec3 expected = walker->position();
    for (float h : {1.f, 0.5f, -1.f, 0.f}) {
        step(h);
        expected += ownX() * (h * kDt * -10.f);
        expectVecNear(walker->position(), expected);
    }
    // A positive axis moved it towards its own -x, which is world -y here.
    EXPECT_NEAR(ownX().y, 1.f, 1e-5f);
    EXPECT_EQ(anim.setCount("ziplama"), 0u);
    EXPECT_EQ(anim.eventCount(), 0u);
}

TEST_F(Walker, TrampolineJumpsOnceAndPlaysZiplamaForOneFrame) {
    bd::AnimationController& anim = trampoline->add<bd::AnimationController>();
    step(0.f);
    const Vec3 before = walker->position();

    step(0.5f, /*touch=*/true);
    expectVecNear(walker->position(), before + ownX() * (0.5f * kDt * -10.f) + ownY() * 3.f);
    EXPECT_TRUE(anim.getBool("ziplama"));

    const Vec3 afterJump = walker->position();
    std::vector<bool> later;
    for (int i = 0; i < 3; ++i) {
        step(0.f);
        later.push_back(anim.getBool("ziplama"));
    }
    EXPECT_EQ(later, (std::vector<bool>{false, false, false}));
    expectVecNear(walker->position(), afterJump);  // no second jump
    // Written every frame since the touch: true once, then false.
    EXPECT_EQ(anim.setCount("ziplama"), 4u);

    // Another touch, another single jump.
    step(0.f, true);
    expectVecNear(walker->position(), afterJump + ownY() * 3.f);
    EXPECT_TRUE(anim.getBool("ziplama"));
}

TEST_F(Walker, TrampolineWithoutAnimationStillJumpsOnce) {
    step(0.f);
    const Vec3 before = walker->position();
    step(0.f, true);
    expectVecNear(walker->position(), before + ownY() * 3.f);
    for (int i = 0; i < 3; ++i) step(0.f);
    expectVecNear(walker->position(), before + ownY() * 3.f);
}

TEST_F(Walker, OnlyTrampolinesCount) {
    bd::AnimationController& anim = trampoline->add<bd::AnimationController>();
    trampoline->setTag("dravlin");
    step(0.f);
    const Vec3 before = walker->position();
    step(0.f, true);
    expectVecNear(walker->position(), before);
    EXPECT_EQ(anim.setCount("ziplama"), 0u);
}

TEST_F(Walker, TheLastTrampolineTouchedOwnsTheAnimation) {
    bd::AnimationController& first = trampoline->add<bd::AnimationController>();
    step(0.f, true);
    ASSERT_EQ(first.setCount("ziplama"), 1u);
    // A second trampoline without a controller: the walker no longer plays the first one.
    bd::SceneObject& bare = scene.create("BareTrampoline");
    bare.setTag("tramb");
    input.beginFrame();
    frame([&] { walker->sendCollisionEnter(bare); });
    step(0.f);
    EXPECT_EQ(first.setCount("ziplama"), 1u);
    // A trampoline that is gone is simply not played (the sanitizer build sees any stale use).
    step(0.f, true);
    EXPECT_EQ(first.setCount("ziplama"), 2u);
    scene.destroy(*trampoline);
    scene.flushDestroyed();
    step(0.f);
}

}  // namespace
