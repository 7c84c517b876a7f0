// The object pool: filling at creation, handing out the lowest free slot, growth, replacing
// destroyed copies in place, the multiple-template mode with its chance table and the table's
// error lines.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_ObjectPooler.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"
#include "support/GameFixture.h"

namespace {

// An engine with an orthographic camera 5 units wide; pools are made after the scene has begun,
// configured while their object is still switched off.
class PoolTest : public ::testing::Test {
  protected:
    // The orthographic size is half the height: 10 high at 500/1000 gives a width of 5, so one
    // fifth of it is exactly 1 and a scaled block equals its multiplier.
    PoolTest() {
        bd::EngineOptions eo;
        eo.saveFolder = temp.path();
        engine = std::make_unique<bd::Engine>(eo);
        bd::SceneObject& cam = engine->scene().create("Main Camera");
        auto& camera = cam.add<bd::Camera>();
        camera.setMain(true);
        camera.setProjection(bd::Projection::Orthographic);
        camera.setOrthographicSize(5.f);
        camera.setPixelSize(500, 1000);
        engine->begin();
    }
    // The engine and its scene go first, while the templates, the temporary folder and the log
    // capture still exist.
    ~PoolTest() override { engine.reset(); }

    // The fixture owns the templates. The returned pointer stays valid when the vector grows,
    // since only the unique_ptr moves. The Body child lets a test tell a full copy from a bare
    // object.
    const bd::SceneObject* makeTemplate(const std::string& name) {
        templates.push_back(bd::Scene::makeTemplate(name));
        templates.back()->addChild("Body");
        return templates.back().get();
    }

    VQ_ObjectPooler& makePool(const std::function<void(VQ_ObjectPooler&)>& setup,
                              const std::string& name = "Pool") {
        bd::SceneObject& o = engine->scene().create(name);
        // The object must be off before the pooler is added: switching it on is what fills the
        // pool, so settings made after that would come too late for the first copies.
        o.setActive(false);
        VQ_ObjectPooler& pool = o.add<VQ_ObjectPooler>();
        setup(pool);
        o.setActive(true);  // creation
        return pool;
    }

    // The lambda captures locals by reference, which works because makePool calls it before
    // returning.
    VQ_ObjectPooler& singlePool(int amount = 20, bool willGrow = true) {
        const bd::SceneObject* t = makeTemplate("Block");
        return makePool([&](VQ_ObjectPooler& p) {
            p.pooledObject = t;
            p.pooledAmount = amount;
            p.willGrow = willGrow;
        });
    }

    // Two templates "A" and "B", three copies each, picked by the given chances.
    VQ_ObjectPooler& chancePool(std::vector<float> chances, int amount = 3) {
        // Templates and chances match by position: chances[0] belongs to A, chances[1] to B.
        const bd::SceneObject* a = makeTemplate("A");
        const bd::SceneObject* b = makeTemplate("B");
        return makePool([&](VQ_ObjectPooler& p) {
            p.b_MultiplePool = true;
            p.b_BasedOnChance = true;
            p.multiplePoolObjects = {a, b};
            p.f_Chances = chances;
            p.pooledAmount = amount;
        });
    }

    // Declared before the engine, so it is already capturing while the engine is built and is
    // destroyed after it.
    bd::LogCapture log;
    bdtest::TempDir temp;
    std::vector<std::unique_ptr<bd::SceneObject>> templates;
    std::unique_ptr<bd::Engine> engine;
};

}  // namespace

TEST_F(PoolTest, FillsItselfAtCreationWithSwitchedOffTopLevelCopies) {
    // An arbitrary marker in a static shared by all pools; the last check of the test expects it
    // untouched.
    VQ_LevelGenerator::f_BlockSize = 123.f;
    const bd::SceneObject* t = makeTemplate("Block");
    // pooledAmount is not set here, so the 20 copies below come from the pooler's default.
    VQ_ObjectPooler& pool = makePool([&](VQ_ObjectPooler& p) {
        p.pooledObject = t;
        p.b_AddName = true;  // renames only in multiple-template mode
    });
    ASSERT_EQ(pool.pooledObjects.size(), 20u);
    EXPECT_TRUE(pool.multiplePooledObjectList.empty());
    EXPECT_EQ(pool.CreatedCount(), 20);
    EXPECT_EQ(pool.object().childCount(), 0u);
    for (const auto& ref : pool.pooledObjects) {
        const bd::SceneObject* o = ref.get();
        ASSERT_NE(o, nullptr);
        EXPECT_NE(o, t);
        EXPECT_FALSE(o->activeSelf());
        EXPECT_EQ(o->parent(), nullptr);
        EXPECT_EQ(o->name(), "Block");
        EXPECT_EQ(o->localScale(), bd::Vec3(1.f));
        EXPECT_EQ(o->childCount(), 1u) << "a full copy of the template";
    }
    EXPECT_EQ(VQ_LevelGenerator::f_BlockSize, 123.f)
        << "a pool without screen scaling leaves the block size alone";
}

TEST_F(PoolTest, ScreenScaledPoolsSizeTheirCopiesAndTheLastOneSetsTheBlockSize) {
    const bd::SceneObject* t = makeTemplate("Block");
    VQ_ObjectPooler& first = makePool([&](VQ_ObjectPooler& p) {
        p.pooledObject = t;
        p.pooledAmount = 3;
        p.b_UseScreenScale = true;
        p.f_BlockScaleMultiplier = 0.9f;
    });
    // A visible width of 5 gives a unit of 1, times 0.9.
    EXPECT_FLOAT_EQ(VQ_LevelGenerator::f_BlockSize, 0.9f);
    VQ_ObjectPooler& second = makePool([&](VQ_ObjectPooler& p) {
        p.pooledObject = t;
        p.pooledAmount = 3;
        p.b_UseScreenScale = true;
        p.f_BlockScaleMultiplier = 0.5f;
    });
    EXPECT_FLOAT_EQ(VQ_LevelGenerator::f_BlockSize, 0.5f);
    // Copies keep the scale they were made with, although the shared block size now follows the
    // second pool.
    for (const auto& ref : first.pooledObjects) EXPECT_EQ(ref->localScale(), bd::Vec3(0.9f));
    for (const auto& ref : second.pooledObjects) EXPECT_EQ(ref->localScale(), bd::Vec3(0.5f));
}

// A slot is free while its copy is not active in the scene. Handing out a copy reserves nothing,
// so the caller must switch it on before asking again or it gets the same one.
TEST_F(PoolTest, TheLowestFreeSlotIsHandedOutFirst) {
    VQ_ObjectPooler& pool = singlePool();
    bd::SceneObject* a = pool.GetPooledObject();
    EXPECT_EQ(a, pool.pooledObjects[0].get());
    EXPECT_FALSE(a->activeSelf()) << "the pool does not switch copies on";
    EXPECT_EQ(pool.GetPooledObject(), a) << "not taken until switched on";
    a->setActive(true);
    bd::SceneObject* b = pool.GetPooledObject();
    EXPECT_EQ(b, pool.pooledObjects[1].get());
    b->setActive(true);
    bd::SceneObject* c = pool.GetPooledObject();
    EXPECT_EQ(c, pool.pooledObjects[2].get());
    c->setActive(true);
    EXPECT_EQ(pool.GetPooledObject(), pool.pooledObjects[3].get());

    b->setActive(false);  // given back, as a bar does
    EXPECT_EQ(pool.GetPooledObject(), b);
    b->setActive(true);

    // Switched on itself but under a switched-off parent: not active in the scene, so free.
    bd::SceneObject& off = engine->scene().create("Idle Bar");
    off.setActive(false);
    // Slots 1 and 2 are on at this point, so slot 0 being offered again can only come from its
    // switched-off parent.
    a->setParent(&off, true);
    EXPECT_EQ(pool.GetPooledObject(), a);
    // Back at the top level the copy counts as active again, which makes slot 3 the lowest free
    // one.
    a->setParent(nullptr, true);
    EXPECT_EQ(pool.GetPooledObject(), pool.pooledObjects[3].get());
    EXPECT_EQ(pool.CreatedCount(), 20);
}

TEST_F(PoolTest, WithEveryCopyTakenItGrowsOrGivesNothing) {
    // Each pass builds its own pool in the same scene, so the counts start afresh.
    for (bool willGrow : {true, false}) {
        SCOPED_TRACE(willGrow ? "willGrow" : "fixed size");
        VQ_ObjectPooler& pool = singlePool(20, willGrow);
        for (int i = 0; i < 20; ++i) {
            bd::SceneObject* o = pool.GetPooledObject();
            ASSERT_NE(o, nullptr);
            o->setActive(true);
        }
        // The 21st request finds no free slot: a growing pool appends a copy at index 20, a fixed
        // one returns null and stays unchanged.
        bd::SceneObject* extra = pool.GetPooledObject();
        if (!willGrow) {
            EXPECT_EQ(extra, nullptr);
            EXPECT_EQ(pool.pooledObjects.size(), 20u);
            EXPECT_EQ(pool.CreatedCount(), 20);
            continue;
        }
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(pool.pooledObjects.size(), 21u);
        EXPECT_EQ(pool.pooledObjects[20].get(), extra);
        EXPECT_EQ(pool.CreatedCount(), 21);
        EXPECT_EQ(extra->parent(), nullptr);
        // Made on growth, the copy is as the template makes it (switched on): it is not free.
        EXPECT_NE(pool.GetPooledObject(), extra);
        // The grown copy was already on, so the next request had to grow the pool once more.
        EXPECT_EQ(pool.pooledObjects.size(), 22u);
    }
}

TEST_F(PoolTest, ADestroyedCopyIsReplacedInItsSlotByAFreshSwitchedOffCopy) {
    VQ_ObjectPooler& pool = singlePool();
    // Slots 0..9 taken; slot 3 is destroyed by someone else while taken, slot 0 while free later.
    for (int i = 0; i < 10; ++i) pool.GetPooledObject()->setActive(true);
    engine->scene().destroy(*pool.pooledObjects[3].get());
    // Running a frame lets the destruction take effect, after which the slot's reference reads
    // null.
    engine->runFrames(1);
    ASSERT_EQ(pool.pooledObjects[3].get(), nullptr);
    // Slot 3 comes before the free slot 10, so the search reaches the empty reference first and
    // refills it in place.
    bd::SceneObject* fresh = pool.GetPooledObject();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(pool.pooledObjects[3].get(), fresh);
    EXPECT_FALSE(fresh->activeSelf());
    EXPECT_EQ(fresh->localScale(), pool.v3_BlockScale);
    EXPECT_EQ(pool.pooledObjects.size(), 20u);
    // CreatedCount counts copies ever made, not those alive: 20 at the start plus one replacement,
    // while the list still has 20 slots.
    EXPECT_EQ(pool.CreatedCount(), 21);
    fresh->setActive(true);

    bd::SceneObject* zero = pool.pooledObjects[0].get();
    // Switched off before it is destroyed, so this slot was free when its copy vanished. The
    // replacement must work the same way as for a taken slot.
    zero->setActive(false);
    engine->scene().destroy(*zero);
    engine->runFrames(1);
    bd::SceneObject* again = pool.GetPooledObject();
    EXPECT_EQ(pool.pooledObjects[0].get(), again);
    EXPECT_FALSE(again->activeSelf());
    EXPECT_EQ(pool.CreatedCount(), 22);
    // Nothing else changed: the next free slot after that is still 10.
    again->setActive(true);
    // Slots 0 to 9 are all on again, the two replacements included.
    EXPECT_EQ(pool.GetPooledObject(), pool.pooledObjects[10].get());
}

TEST_F(PoolTest, MultipleTemplatesGetOneListEachAndThePoolsName) {
    const bd::SceneObject* a = makeTemplate("A");
    const bd::SceneObject* b = makeTemplate("B");
    VQ_ObjectPooler& pool = makePool(
        [&](VQ_ObjectPooler& p) {
            p.b_MultiplePool = true;
            p.multiplePoolObjects = {a, b};
            p.pooledAmount = 3;
            p.b_AddName = true;
        },
        "Pool");
    // The two modes use separate lists, so the single-template list must stay empty here.
    EXPECT_TRUE(pool.pooledObjects.empty());
    ASSERT_EQ(pool.multiplePooledObjectList.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(pool.multiplePooledObjectList[t].size(), 3u);
        for (const auto& ref : pool.multiplePooledObjectList[t]) {
            // With b_AddName the name is the template's followed by the pool's, such as APool.
            EXPECT_EQ(ref->name(), std::string(t == 0 ? "A" : "B") + "Pool");
            EXPECT_FALSE(ref->activeSelf());
        }
    }
    // Two templates times three copies.
    EXPECT_EQ(pool.CreatedCount(), 6);
    // Uniform choice: both templates come out.
    std::map<std::string, int> seen;
    // Nothing is switched on, so the lists never grow. About 100 of each are expected with a
    // deviation near 7, which puts the limit of 60 more than five deviations away.
    for (int i = 0; i < 200; ++i) ++seen[pool.GetPooledObject()->name()];
    EXPECT_GT(seen["APool"], 60);
    EXPECT_GT(seen["BPool"], 60);
}

TEST_F(PoolTest, AChosenTemplateGrowsItsOwnList) {
    // With chances 1 and 0, every draw below 1 picks A.
    VQ_ObjectPooler& pool = chancePool({1.f, 0.f});
    for (int i = 0; i < 3; ++i) pool.GetPooledObject()->setActive(true);
    // A's three copies are taken. The pool must extend A's list rather than fall back to B's free
    // copies.
    bd::SceneObject* grown = pool.GetPooledObject();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->name(), "A");
    EXPECT_EQ(pool.multiplePooledObjectList[0].size(), 4u);
    EXPECT_EQ(pool.multiplePooledObjectList[1].size(), 3u);
    EXPECT_EQ(pool.multiplePooledObjectList[0][3].get(), grown);
}

// The walk compares the draw with each chance in turn and subtracts the chance when the draw is
// not below it. The comparison is strict, so a chance of 0 is never picked.
TEST(PoolChanceWalk, PicksTheFirstChanceAboveWhatIsLeftOfTheDraw) {
    struct Case {
        std::vector<float> chances;
        float r;
        int picked;  // -1: the uniform choice decides
    };
    // With 0.5, 0.25, 0.125 a draw of 0.75 leaves 0.25 after the first chance, which is not below
    // 0.25, then 0, which is below 0.125, so index 2 is picked. A draw of 0.875 uses up the whole
    // table and gives -1. These fractions are exact in float, so the boundaries are tested without
    // rounding.
    const Case cases[] = {
        {{1.f, 0.f}, 0.f, 0},
        {{1.f, 0.f}, 0.999f, 0},
        {{1.f, 0.f}, 1.f, -1},
        {{0.5f, 0.25f, 0.125f}, 0.f, 0},
        {{0.5f, 0.25f, 0.125f}, 0.5f, 1},
        {{0.5f, 0.25f, 0.125f}, 0.75f, 2},
        {{0.5f, 0.25f, 0.125f}, 0.875f, -1},
        {{0.f, 0.f}, 0.f, -1},
        {{}, 0.3f, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VQ_ObjectPooler::PickByChance(c.chances, c.r), c.picked)
            << "r " << c.r << " over " << c.chances.size() << " chances";
}

TEST_F(PoolTest, ChanceTablesShareOutTheTemplatesAndTheRestGoesUniform) {
    // A's share is its own chance plus half of what the table leaves over: 0.5 + 0.5 / 2 = 0.75
    // for the second case and 0.25 + 0.5 / 2 = 0.5 for the last.
    struct Case {
        std::vector<float> chances;
        double shareOfA;
    };
    // 1, 0: every draw below 1 picks A. 0.5, 0: half to A, the other half uniform. 0, 0: uniform.
    const Case cases[] = {{{1.f, 0.f}, 1.0}, {{0.5f, 0.f}, 0.75}, {{0.f, 0.f}, 0.5}, {{0.25f, 0.25f}, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chances[0]) + ", " + std::to_string(c.chances[1]));
        VQ_ObjectPooler& pool = chancePool(c.chances);
        int a = 0;
        const int draws = 4000;
        // Copies stay switched off, so three per template are enough for 4000 draws; only the name
        // of the returned copy matters.
        for (int i = 0; i < draws; ++i) a += pool.GetPooledObject()->name() == "A";
        // A full share leaves nothing to the uniform choice and must match exactly. The others get
        // a tolerance of 0.03, almost four deviations at 4000 draws.
        if (c.shareOfA == 1.0)
            EXPECT_EQ(a, draws);
        else
            EXPECT_NEAR(static_cast<double>(a) / draws, c.shareOfA, 0.03);
    }
    // None of these tables rises from one chance to the next, so the order error must not appear.
    EXPECT_FALSE(log.contains(bd::LogLevel::Error, "Objects are not ordered correctly for chances biatch!"));
}

TEST_F(PoolTest, ChanceTableErrorsAreLoggedAndCreationGoesOn) {
    struct Case {
        const char* name;
        int templates;
        std::vector<float> chances;
        bool basedOnChance;
        // How often each message is expected: once for a table whose length differs from the
        // template count, and once for every chance larger than the one before it.
        int sizeErrors, orderErrors;
    };
    // In the two-rises case, 0.2 to 0.5 and 0.1 to 0.3 go up, giving two order errors, while the
    // drop from 0.5 to 0.1 is allowed.
    const Case cases[] = {
        {"fits", 3, {0.5f, 0.3f, 0.2f}, true, 0, 0},
        {"equal chances are in order", 2, {0.5f, 0.5f}, true, 0, 0},
        {"too few chances", 3, {0.5f}, true, 1, 0},
        {"too many chances", 2, {0.2f, 0.2f, 0.2f}, true, 1, 0},
        {"two rises", 4, {0.2f, 0.5f, 0.1f, 0.3f}, true, 0, 2},
        {"not by chance: not checked", 4, {0.2f, 0.5f}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture lasts for the whole test, so messages from the previous case would be
        // counted again.
        log.clear();
        std::vector<const bd::SceneObject*> ts;
        for (int i = 0; i < c.templates; ++i) ts.push_back(makeTemplate("T" + std::to_string(i)));
        VQ_ObjectPooler& pool = makePool([&](VQ_ObjectPooler& p) {
            p.b_MultiplePool = true;
            p.b_BasedOnChance = c.basedOnChance;
            p.multiplePoolObjects = ts;
            p.f_Chances = c.chances;
            p.pooledAmount = 2;
        });
        EXPECT_EQ(log.count("Array sizes don't fit! Bitch!"), c.sizeErrors);
        EXPECT_EQ(log.count("Objects are not ordered correctly for chances biatch!"), c.orderErrors);
        for (const bd::LogEntry& e : log.entries()) EXPECT_EQ(e.level, bd::LogLevel::Error) << e.message;
        // The number of lists follows the templates, not the chances, so a table of the wrong
        // length neither drops nor adds a list.
        ASSERT_EQ(pool.multiplePooledObjectList.size(), static_cast<std::size_t>(c.templates));
        for (const auto& list : pool.multiplePooledObjectList) EXPECT_EQ(list.size(), 2u);
        // The pool must still hand out a copy after logging errors.
        EXPECT_NE(pool.GetPooledObject(), nullptr);
    }
}
