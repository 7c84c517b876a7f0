#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/GameClock.h"
#include "platform/routine/Routine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Scene.h"
#include "support/HeadlessEngine.h"

using namespace bd;

namespace {

// Lives as long as the test program, so SetUp has to empty it or the events of one test would show
// up in the next.
std::vector<std::string> g_events;

// Logs each callback as its id, a colon and the event. The id is part of the behaviour and is
// copied with it, so copies made from one template all log under the same name.
struct Recorder : Behaviour {
    std::string id;
    explicit Recorder(std::string i = "r") : id(std::move(i)) {}
    void awake() override { g_events.push_back(id + ":awake"); }
    void onEnable() override { g_events.push_back(id + ":enable"); }
    void onDisable() override { g_events.push_back(id + ":disable"); }
    void start() override { g_events.push_back(id + ":start"); }
    void update() override { g_events.push_back(id + ":update"); }
    void fixedUpdate() override { g_events.push_back(id + ":fixed"); }
    void onDestroy() override { g_events.push_back(id + ":destroy"); }
    void onApplicationPause(bool p) override { g_events.push_back(id + (p ? ":pause" : ":resume")); }
    void onApplicationQuit() override { g_events.push_back(id + ":quit"); }
    void onCollisionEnter(SceneObject& other) override { g_events.push_back(id + ":hit:" + other.name()); }
};

// Logs nothing. Its value shows whether copies are independent, and its type gives the component
// searches something to look for besides Recorder.
struct Quiet : Behaviour {
    int value = 0;
};

// A behaviour that creates another object while it is being created.
struct Spawner : Behaviour {
    // Not owned. It has to be set before the object is awoken, because awake() follows it without
    // a check.
    const SceneObject* prototype = nullptr;
    void awake() override {
        g_events.push_back("spawner:awake");
        object().scene()->instantiate(*prototype);
    }
};

class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override { g_events.clear(); }
    // One frame of the engine's loop at 1/60 s (one physics step, so fixedUpdate runs once).
    void frame() { engine->frame(1.f / 60.f); }
    bdtest::HeadlessEngine engine;
    // These references point into the engine, and members are initialised in the order they are
    // declared, so engine has to stay above them.
    GameClock& clock = engine->clock();
    RoutineScheduler& routines = engine->routines();
    Scene& scene = engine->scene();
};

}  // namespace

TEST_F(SceneTest, CreationOfAllObjectsPrecedesEveryStartAndStartPrecedesFrames) {
    scene.create("a").add<Recorder>("a");
    scene.create("b").add<Recorder>("b");
    EXPECT_TRUE(g_events.empty()) << "nothing runs before the scene begins";
    scene.begin();
    frame();
    frame();
    // Both objects start before the first fixed step, and each phase goes through all objects
    // before the next phase begins. The second frame repeats fixed and update but not start.
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:awake", "a:enable", "b:awake", "b:enable", "a:start",
                                                  "b:start", "a:fixed", "b:fixed", "a:update", "b:update",
                                                  "a:fixed", "b:fixed", "a:update", "b:update"}));
}

TEST_F(SceneTest, ActiveFlagsFollowParentsAndDriveEnableDisable) {
    SceneObject& parent = scene.create("p");
    SceneObject& child = scene.create("c", &parent);
    Recorder& r = child.add<Recorder>("c");
    scene.begin();
    g_events.clear();

    parent.setActive(false);
    EXPECT_TRUE(child.activeSelf());
    EXPECT_FALSE(child.activeInHierarchy());
    EXPECT_FALSE(r.isActiveAndEnabled());
    r.setEnabled(false);  // already off through the parent: no second disable
    // The parent is back on, but the behaviour's own flag is still off, so nothing is logged until
    // setEnabled(true) below. Four changes of flags thus give only two events.
    parent.setActive(true);
    EXPECT_FALSE(r.isActiveAndEnabled());
    r.setEnabled(true);
    EXPECT_EQ(g_events, (std::vector<std::string>{"c:disable", "c:enable"}));
    frame();
    EXPECT_EQ(g_events.back(), "c:update");
}

TEST_F(SceneTest, ObjectInactiveAtBeginIsAwokenOnlyWhenFirstActivated) {
    SceneObject& o = scene.create("o");
    o.add<Recorder>("o");
    // Switched off before begin(), so even awake is held back; the first activation then delivers
    // awake and enable, and the next frame start.
    o.setActive(false);
    scene.begin();
    frame();
    EXPECT_TRUE(g_events.empty());
    o.setActive(true);
    frame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"o:awake", "o:enable", "o:start", "o:fixed", "o:update"}));
}

TEST_F(SceneTest, TemplateCopiesAreDeepIndependentAndComeAliveInTheScene) {
    auto tmpl = Scene::makeTemplate("Block");
    tmpl->setTag("Player");
    tmpl->add<Quiet>().value = 7;
    SceneObject& body = tmpl->addChild("Body");
    body.setLocalScale(Vec3(2.f));
    tmpl->addChild("Particle").add<Recorder>("p");
    scene.begin();

    SceneObject& a = scene.instantiate(*tmpl);
    SceneObject& b = scene.instantiate(*tmpl);
    // The scene has already begun, so each copy is awoken and enabled inside instantiate(),
    // without waiting for a frame. Adding the recorder to the template itself logged nothing.
    EXPECT_EQ(g_events, (std::vector<std::string>{"p:awake", "p:enable", "p:awake", "p:enable"}));
    ASSERT_EQ(a.childCount(), 2u);
    EXPECT_EQ(a.child(0)->name(), "Body");
    EXPECT_EQ(a.child(0)->localScale(), Vec3(2.f));
    EXPECT_EQ(a.tag(), "Player");
    a.get<Quiet>()->value = 1;
    EXPECT_EQ(b.get<Quiet>()->value, 7);
    EXPECT_EQ(tmpl->get<Quiet>()->value, 7);
    // The copied behaviour has to point at the copied object; a plain copy of its owner pointer
    // would still lead back to the template.
    EXPECT_EQ(&a.child(1)->get<Recorder>()->object(), a.child(1));
    EXPECT_FALSE(tmpl->get<Quiet>()->isActiveAndEnabled()) << "templates stay out of the scene";
}

TEST_F(SceneTest, DestructionIsDeferredAndRefsBecomeNull) {
    SceneObject& parent = scene.create("p");
    SceneObject& child = scene.create("c", &parent);
    child.add<Recorder>("c");
    scene.begin();
    // Refs turn null when their target is destroyed, so they can be tested after the frame, when
    // the plain references above must no longer be used.
    Ref<SceneObject> refParent(&parent), refChild(&child);
    Ref<Recorder> refBehaviour(child.get<Recorder>());
    g_events.clear();

    scene.destroy(child);
    scene.destroy(parent);  // covers the child, which must not be destroyed twice
    EXPECT_TRUE(refChild) << "still there until the end of the frame";
    frame();
    EXPECT_FALSE(refParent);
    EXPECT_FALSE(refChild);
    EXPECT_FALSE(refBehaviour);
    EXPECT_TRUE(refChild.expired());
    // Both objects live through the whole frame in which they were marked, so the child still
    // starts and updates. It is disabled and destroyed once, although it was named directly and
    // again through its parent.
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"c:start", "c:fixed", "c:update", "c:disable", "c:destroy"}));
    EXPECT_EQ(scene.objectCount(), 0u);
}

TEST_F(SceneTest, WorldPlacementThroughParentsAndReparentKeepingWorld) {
    SceneObject& level = scene.create("level");
    level.setPosition(Vec3(0, -5, 0));
    SceneObject& bar = scene.create("bar", &level);
    bar.setLocalPosition(Vec3(0, -2.5f, 0));
    SceneObject& block = scene.create("block");
    block.setPosition(Vec3(3, 1, 0));
    // With true the block keeps its world place and its local one is worked out anew. The bar
    // stands at -5 + -2.5 = -7.5, so a block at y = 1 gets the local y 1 - (-7.5) = 8.5.
    block.setParent(&bar, true);
    EXPECT_EQ(block.position(), Vec3(3, 1, 0));
    EXPECT_EQ(block.localPosition(), Vec3(3, 8.5f, 0));
    block.setLocalPosition(Vec3(1, 0, 0));
    EXPECT_EQ(block.position(), Vec3(1, -7.5f, 0));
    // Raising the level from -5 to 0 lifts the bar to -2.5, and the block with its local y of 0
    // goes along.
    level.setPosition(Vec3(0, 0, 0));
    EXPECT_EQ(block.position(), Vec3(1, -2.5f, 0)) << "children follow a moved parent";

    // Rotated and scaled parent: the world placement survives a reparent both ways.
    SceneObject& turned = scene.create("turned");
    turned.setPosition(Vec3(1, 2, 3));
    turned.setEulerAngles(Vec3(0, 0, 90));
    turned.setLocalScale(Vec3(2.f));
    const Vec3 before = block.position();
    // To keep a world scale of 1 under a parent scaled by 2, the block's local scale has to become
    // 0.5. The checks allow a small error because the turn and its inverse are rounded.
    block.setParent(&turned, true);
    EXPECT_NEAR(glm::distance(block.position(), before), 0.f, 1e-5f);
    EXPECT_NEAR(block.lossyScale().x, 1.f, 1e-6f);
    block.setParent(nullptr, true);
    EXPECT_NEAR(glm::distance(block.position(), before), 0.f, 1e-5f);
    EXPECT_EQ(block.parent(), nullptr);

    SceneObject& kid = scene.create("kid", &turned);
    kid.setLocalPosition(Vec3(1, 0, 0));
    // The local (1, 0, 0) is scaled to (2, 0, 0), turned by 90 degrees about z to (0, 2, 0) and
    // moved by (1, 2, 3), which gives (1, 4, 3).
    EXPECT_NEAR(glm::distance(kid.position(), Vec3(1, 4, 3)), 0.f, 1e-5f) << "x turned onto y, scaled by 2";
    // Asks for no turn in the world under a parent turned by 90 degrees, so the local rotation has
    // to cancel the parent's.
    kid.setRotation(eulerToQuat(Vec3(0, 0, 0)));
    EXPECT_TRUE(sameRotation(kid.rotation(), Quat(1, 0, 0, 0)));
}

// The world version tells a reader that kept something worked out from a world matrix whether it
// is still good: it changes for every change that can reach the matrix, from the object itself or
// from any parent above it, and stays for objects that nothing touched.
TEST_F(SceneTest, WorldVersionChangesWithEveryChangeThatReachesTheMatrix) {
    struct Change {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; they get the
        // chain top, mid, leaf and the separate root other as arguments.
        void (*apply)(SceneObject& top, SceneObject& mid, SceneObject& leaf, SceneObject& other);
    };
    const Change changes[] = {
        {"own position",
         [](SceneObject&, SceneObject&, SceneObject& l, SceneObject&) { l.setLocalPosition(Vec3(1, 2, 3)); }},
        {"own turn",
         [](SceneObject&, SceneObject&, SceneObject& l, SceneObject&) { l.setEulerAngles(Vec3(0, 0, 30)); }},
        {"own scale",
         [](SceneObject&, SceneObject&, SceneObject& l, SceneObject&) { l.setLocalScale(Vec3(2)); }},
        {"parent moved", [](SceneObject&, SceneObject& m, SceneObject&,
                            SceneObject&) { m.setLocalPosition(Vec3(0, -3, 0)); }},
        {"grandparent turned",
         [](SceneObject& t, SceneObject&, SceneObject&, SceneObject&) { t.setEulerAngles(Vec3(0, 90, 0)); }},
        {"reparented",
         [](SceneObject&, SceneObject&, SceneObject& l, SceneObject& o) { l.setParent(&o, false); }},
        {"moved twice, read in between",
         [](SceneObject& t, SceneObject&, SceneObject& l, SceneObject&) {
             // The read between the two moves brings the leaf's matrix up to date, so the second
             // move has to be noticed on its own.
             t.setPosition(Vec3(5, 0, 0));
             (void)l.localToWorld();
             t.setPosition(Vec3(6, 0, 0));
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        SceneObject& top = scene.create("top");
        SceneObject& mid = scene.create("mid", &top);
        SceneObject& leaf = scene.create("leaf", &mid);
        SceneObject& other = scene.create("other");
        // Moved off the origin so that the reparenting case changes the leaf's matrix; under an
        // unmoved root it would come out the same as before.
        other.setPosition(Vec3(0, 4, 0));
        // Copied by value on purpose: localToWorld() hands out a reference, which would show the
        // new matrix after the change and make the comparison below pointless.
        const Mat4 before = leaf.localToWorld();
        (void)other.localToWorld();
        const std::uint64_t leafSeen = leaf.worldVersion(), otherSeen = other.worldVersion();
        c.apply(top, mid, leaf, other);
        // The version is compared before the matrix is read again, so a change has to show at once
        // and not only after the matrix has been worked out.
        EXPECT_NE(leaf.worldVersion(), leafSeen);
        EXPECT_NE(leaf.localToWorld(), before) << "the change reached the matrix";
        EXPECT_EQ(other.worldVersion(), otherSeen) << "an untouched object keeps its version";
        const std::uint64_t now = leaf.worldVersion();
        (void)leaf.localToWorld();
        EXPECT_EQ(leaf.worldVersion(), now) << "reading the matrix is no change";
        scene.destroy(top);
        scene.destroy(other);
        frame();
    }
}

// A block's world matrix is its parent's times its local placement, bit for bit, whichever way it
// is worked out: zeros keep their signs and a block that is unturned, scaled or not, gets the same
// matrix as a turned one would by the full product.
TEST_F(SceneTest, WorldMatrixIsTheParentsTimesTheLocalBitForBit) {
    struct Case {
        const char* name;
        Vec3 parentAt, at, scale;
        Quat turn;
    };
    const Case cases[] = {
        {"plain", {0, -2.9f, 0}, {1.82f, 0, 0}, Vec3(1), Quat(1, 0, 0, 0)},
        {"negative zeros", {-0.f, -5, -0.f}, {-0.f, -0.f, 0}, Vec3(1), Quat(1, 0, 0, 0)},
        {"scaled block", {3, -8.7f, 0.5f}, {-0.455f, 0.1f, -0.f}, {0.91f, 0.29f, 0.91f}, Quat(1, 0, 0, 0)},
        {"turned block", {3, -8.7f, 0}, {2, 0, 0}, {0.91f, 0.29f, 0.91f}, eulerToQuat(Vec3(0, 0, 30))},
        {"mirrored block", {1, 1, 1}, {2, 0, 0}, {-1, 1, 1}, Quat(1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& bar = scene.create("bar");
        bar.setLocalPosition(c.parentAt);
        SceneObject& block = scene.create("block", &bar);
        block.setLocalPosition(c.at);
        block.setLocalScale(c.scale);
        block.setLocalRotation(c.turn);
        // Builds the local matrix by hand: the rotation, its first three columns multiplied by the
        // scale, and the place in the fourth. This is the full product that any shorter way inside
        // localToWorld() has to match.
        Mat4 local = glm::mat4_cast(block.localRotation());
        local[0] *= c.scale.x;
        local[1] *= c.scale.y;
        local[2] *= c.scale.z;
        local[3] = Vec4(c.at, 1.f);
        const Mat4 expected = bar.localToWorld() * local;
        // Compares bytes because == on floats takes -0 and +0 as equal and would miss a lost sign.
        // The reference result is thus tied to this order of operations, and regrouping the
        // multiplications above may change the last bits.
        EXPECT_EQ(std::memcmp(&block.localToWorld(), &expected, sizeof(Mat4)), 0);
        EXPECT_EQ(block.position(), Vec3(expected[3]));
        scene.destroy(bar);
        frame();
    }
}

// World rotations read and written through parents of every kind: a parent that only moves (the
// short way, where the world rotation is the local one), turned or scaled parents, and a parent that
// only moves under a turned grandparent (whose world matrix is not a plain move).
TEST_F(SceneTest, WorldRotationsRoundTripUnderEveryKindOfParent) {
    struct Case {
        const char* name;
        Vec3 grandEuler, parentEuler, parentScale;
        // Tells whether the kid's local rotation should equal its world rotation. That holds when
        // no parent above it is turned; an even scale such as 2, 2, 2 does not matter.
        bool localIsWorld;
    };
    const Case cases[] = {
        {"moving only", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true},
        {"turned", {0, 0, 0}, {10, 30, 90}, {1, 1, 1}, false},
        {"scaled", {0, 0, 0}, {0, 0, 0}, {2, 2, 2}, true},
        {"moving only under a turned grandparent", {0, 45, 0}, {0, 0, 0}, {1, 1, 1}, false},
    };
    // Turned about all three axes, so that a product taken in the wrong order gives a visibly
    // different rotation.
    const Quat target = eulerToQuat(Vec3(20, -40, 75));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& grand = scene.create("grand");
        grand.setEulerAngles(c.grandEuler);
        SceneObject& parent = scene.create("parent", &grand);
        parent.setLocalPosition(Vec3(3, -2, 1));
        parent.setLocalEulerAngles(c.parentEuler);
        parent.setLocalScale(c.parentScale);
        SceneObject& kid = scene.create("kid", &parent);
        kid.setRotation(target);
        EXPECT_TRUE(sameRotation(kid.rotation(), target));
        EXPECT_EQ(sameRotation(kid.localRotation(), target), c.localIsWorld);
        // The world rotation follows the parents' turns.
        grand.setEulerAngles(c.grandEuler + Vec3(0, 0, 30));
        // Rotations multiply from the outermost parent inwards. Only the grandparent has changed,
        // so the kid's world rotation must follow; in the first case this also means the short
        // way, right a moment ago, no longer applies.
        EXPECT_TRUE(
            sameRotation(kid.rotation(), grand.rotation() * parent.localRotation() * kid.localRotation()));
    }
}

TEST_F(SceneTest, FindsComponentsOnObjectChildrenParentsAndScene) {
    SceneObject& bar = scene.create("bar");
    bar.add<Quiet>().value = 1;
    SceneObject& block = scene.create("block", &bar);
    SceneObject& body = scene.create("body", &block);
    body.add<Recorder>("body");
    scene.begin();
    EXPECT_EQ(block.get<Quiet>(), nullptr);
    EXPECT_EQ(body.getInParent<Quiet>(), bar.get<Quiet>());
    EXPECT_EQ(bar.getInChildren<Recorder>(), body.get<Recorder>());
    EXPECT_EQ(scene.find<Quiet>(), bar.get<Quiet>());
    // Switches off body as well through its parent, while bar stays active. The searches below
    // therefore start from an active object and have to skip an inactive one underneath.
    block.setActive(false);
    EXPECT_EQ(bar.getInChildren<Recorder>(false), nullptr);
    EXPECT_EQ(scene.find<Recorder>(), nullptr) << "scene search skips inactive objects";
    EXPECT_EQ(scene.findAll<Recorder>(true).size(), 1u);
    // Looking up by name still finds body although it is inactive now, unlike the search by type
    // above.
    EXPECT_EQ(scene.findByName("body"), &body);
}

TEST_F(SceneTest, ObjectsCreatedDuringCreationAreBroughtToLifeOnce) {
    auto proto = Scene::makeTemplate("proto");
    proto->add<Recorder>("copy");
    // The spawner keeps only a pointer to the template, so proto has to stay alive for as long as
    // awake() may run.
    scene.create("s").add<Spawner>().prototype = proto.get();
    scene.begin();
    frame();
    // The copy appears while begin() is still bringing objects to life. It must be awoken by
    // instantiate() or by that pass, but not by both, and then start in the first frame like the
    // others.
    EXPECT_EQ(g_events, (std::vector<std::string>{"spawner:awake", "copy:awake", "copy:enable", "copy:start",
                                                  "copy:fixed", "copy:update"}));
}

namespace {
struct Looper : Behaviour {
    int ticks = 0;
    // Counts once on starting and once per frame after that. It never returns, so it ends only
    // when something stops it.
    Routine CO_Loop() {
        for (;;) {
            ++ticks;
            co_await NextFrame{};
        }
    }
};
}  // namespace

TEST_F(SceneTest, DisablingABehaviourStopsItsRoutinesButNotOthers) {
    SceneObject& o = scene.create("o");
    Looper& a = o.add<Looper>();
    Looper& b = scene.create("p").add<Looper>();
    scene.begin();
    RoutineHandle ha = a.startRoutine(a.CO_Loop());
    RoutineHandle hb = b.startRoutine(b.CO_Loop());
    EXPECT_EQ(a.ticks, 1) << "a started routine runs to its first wait at once";
    frame();
    EXPECT_EQ(a.ticks, 2);
    // Stops the routines started through this behaviour at once, with no frame in between. The
    // other looper goes on: one tick at its start and one in each of two frames make 3.
    a.setEnabled(false);
    EXPECT_FALSE(a.routineRunning(ha));
    frame();
    EXPECT_EQ(a.ticks, 2);
    EXPECT_EQ(b.ticks, 3);
    o.setActive(false);
    // Destruction waits for the end of the frame, so the handle is checked only after the next
    // frame().
    scene.destroy(*scene.findByName("p"));
    frame();
    EXPECT_FALSE(routines.running(hb)) << "destroying an object stops its routines";
}

TEST_F(SceneTest, PauseAndQuitReachLiveComponentsContactsReachEveryComponentOfActiveObjects) {
    SceneObject& a = scene.create("a");
    a.add<Recorder>("a");
    SceneObject& b = scene.create("b");
    // Only the component is disabled here; its object stays active. That is why b misses pause,
    // resume and quit but still hears of the contact.
    b.add<Recorder>("b").setEnabled(false);
    scene.begin();
    g_events.clear();
    scene.applicationPause(true);
    scene.applicationPause(false);
    a.sendCollisionEnter(b);
    b.sendCollisionEnter(a);
    scene.applicationQuit();
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:pause", "a:resume", "a:hit:b", "b:hit:a", "a:quit"}));
    g_events.clear();
    // Now the object itself is off, and this also stops contacts from reaching its components.
    b.setActive(false);
    b.sendCollisionEnter(a);
    EXPECT_TRUE(g_events.empty()) << "an inactive object hears nothing";
}

namespace {
// An updater that can be put to rest, as an effect waiting to be played puts itself.
struct Sleeper : Behaviour {
    int id = 0;
    std::function<void()> then;
    void rest(bool idle) { setUpdateIdle(idle); }
    void update() override {
        g_events.push_back(std::to_string(id));
        if (then) std::exchange(then, nullptr)();
    }
};
}  // namespace

// The frame's walk passes over resting updaters, and still makes the calls a walk over the list as
// it stood at the frame's start would make: one woken up ahead of the walk is called in the same
// frame, one put to rest ahead is not, and one moved back in the list by another's leaving (the
// last one fills the gap) is called once, in its old place, then in its new one from the next frame.
TEST_F(SceneTest, TheWalkPassesOverRestingUpdatersAndKeepsTheOrderOfTheListAsTheFrameBegan) {
    std::vector<Sleeper*> s;
    for (int i = 0; i < 130; ++i) {  // more than two words of busy bits
        Sleeper& one = scene.create("s" + std::to_string(i)).add<Sleeper>();
        one.id = i;
        one.rest(i != 5 && i != 70 && i != 129);
        s.push_back(&one);
    }
    scene.begin();
    frame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"5", "70", "129"}));

    g_events.clear();
    s[5]->then = [&] {
        s[100]->rest(false);
        s[129]->rest(true);
    };
    frame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"5", "70", "100"}));

    g_events.clear();
    s[129]->rest(false);
    s[70]->then = [&] { s[6]->setEnabled(false); };  // 129, the last, takes 6's place
    frame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"5", "70", "100", "129"}));

    g_events.clear();
    frame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"5", "129", "70", "100"}));

    g_events.clear();
    s[6]->rest(false);
    s[6]->setEnabled(true);  // joins at the end, busy
    s[5]->rest(true);
    frame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"129", "70", "100", "6"}));
}

// A template's objects cannot leave their tree's owner: giving a template's root a parent, or
// making a template's child a root, is a wiring mistake. A debug build stops on it; a release
// build leaves everything where it was.
TEST(SceneObjectParent, MovingATemplatesObjectsOutOfTheirTreeIsAWiringMistake) {
    const std::unique_ptr<SceneObject> a = Scene::makeTemplate("A");
    const std::unique_ptr<SceneObject> b = Scene::makeTemplate("B");
    SceneObject& child = a->addChild("Child");
    EXPECT_DEBUG_DEATH(b->setParent(a.get()), "template's root cannot be given a parent");
    EXPECT_DEBUG_DEATH(child.setParent(nullptr), "outside a scene cannot become a root");
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(child.parent(), a.get());
    EXPECT_EQ(a->childCount(), 1u);
}
