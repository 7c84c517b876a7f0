// The level builder: loading and the held request, the layout formula, the difficulty steps and
// the repeat counter, the wrap past the last level, taking a level down and reusing bar parents,
// the head bar, the every-frame step, and what the layout does with bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LevelSceneFixture.h"
#include "platform/physics/Collider.h"

using leveltest::LevelScene;
using leveltest::SceneOptions;
using Diff = VQ_LevelGenerator::LevelDiff;

namespace {

constexpr float kEps = 1e-4f;

SceneOptions withText(std::string text) {
    SceneOptions o;
    o.levelText = std::move(text);
    return o;
}

// Block j of a bar of n blocks sits (j - floor(n/2)) block sizes from the bar's centre.
float expectedX(std::size_t j, std::size_t n) {
    return (static_cast<float>(j) - static_cast<float>(n / 2)) * VQ_LevelGenerator::f_BlockSize;
}

// The codes the builder lays out for a bar at a difficulty.
const std::vector<int>& rowOf(const Bar& bar, Diff d) {
    return d == Diff::Easy ? bar._BarOrder : d == Diff::Med ? bar._BarOrderAlt1 : bar._BarOrderAlt2;
}

// Checks one built bar against the layout: its parent at (0, y, 0) under the level parent, one
// block per code from the right pool, left to right one block size apart, switched on, colliders
// on and listed, first and last index at the ends.
void expectBarLaidOut(const LevelScene& s, std::size_t i, const Bar& data, Diff d, float y) {
    SCOPED_TRACE("bar " + std::to_string(i));
    bd::SceneObject* p = s.gen->go_CurrentBarParents.at(i);
    VQ_BarController* c = p->get<VQ_BarController>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->enabled());
    EXPECT_EQ(c->i_Index, static_cast<int>(i));
    EXPECT_FLOAT_EQ(c->f_MovementSpeed, s.gen->f_BarMoveSpeed);
    EXPECT_NEAR(p->position().x, 0.f, kEps);
    EXPECT_NEAR(p->position().y, y, kEps);
    EXPECT_NEAR(p->position().z, 0.f, kEps);
    const std::vector<int>& codes = rowOf(data, d);
    ASSERT_EQ(c->_Blocks.size(), codes.size());
    ASSERT_EQ(c->_Cols.size(), codes.size());
    EXPECT_EQ(c->i_FirstBlock, 0);
    EXPECT_EQ(c->i_LastBlock, static_cast<int>(codes.size()) - 1);
    for (std::size_t j = 0; j < codes.size(); ++j) {
        SCOPED_TRACE("block " + std::to_string(j));
        bd::SceneObject* o = c->_Blocks[j];
        EXPECT_EQ(o->name(), leveltest::kindOfCode(codes[j]));
        EXPECT_EQ(o->parent(), p);
        EXPECT_TRUE(o->activeInHierarchy());
        EXPECT_NEAR(o->localPosition().x, expectedX(j, codes.size()), kEps);
        EXPECT_NEAR(o->localPosition().y, 0.f, kEps);
        EXPECT_NEAR(o->localPosition().z, 0.f, kEps);
        EXPECT_NEAR(o->position().x, expectedX(j, codes.size()), kEps);
        EXPECT_NEAR(o->position().y, y, kEps);
        EXPECT_EQ(c->_Cols[j], o->get<bd::Collider>());
        EXPECT_TRUE(c->_Cols[j]->enabled());
    }
}

}  // namespace

// --- loading and the held request ---------------------------------------------------------------

TEST(LevelBuilderLoad, RequestWaitsForTheDataThenBuildsAtOnceOnceReady) {
    LevelScene s(SceneOptions{.savedLevel = 1});
    // The scene manager asked for the saved level before any data was there: only recorded.
    EXPECT_TRUE(s.gen->b_LevelPrepCalled);
    EXPECT_EQ(s.gen->i_CalledPrepIndex, 1);
    EXPECT_FALSE(s.gen->b_LevelPrepRdy);
    EXPECT_TRUE(s.gen->_CurrentBars.empty());
    EXPECT_EQ(s.gen->LevelParentCount(), 0u);

    s.load();
    EXPECT_TRUE(s.gen->b_LevelDataLoading);
    EXPECT_TRUE(s.gen->b_LevelPrepRdy);
    EXPECT_TRUE(s.gen->b_HideLoadingImmediate) << "no menu controller exists to hide the overlay";
    EXPECT_TRUE(s.log.contains(bd::LogLevel::Info, std::to_string(10.f))) << "the visible height at depth 10";
    ASSERT_EQ(s.levels().size(), 3u);
    EXPECT_EQ(s.gen->i_LastPreparedLevel, 1);
    EXPECT_EQ(s.gen->_CurrentBars.size(), 2u);
    EXPECT_EQ(s.gen->LevelParentCount(), 1u);

    s.gen->PVO_RequestToPrepareLevel(0);
    EXPECT_EQ(s.gen->i_LastPreparedLevel, 0);
    EXPECT_EQ(s.gen->_CurrentBars.size(), 4u);
    EXPECT_EQ(s.gen->LevelParentCount(), 2u);
}

TEST(LevelBuilderLoad, MissingOrBrokenTextBuildsNothing) {
    struct Case {
        const char* name;
        bool installText;
        std::string text;
        const char* line;  // the warning expected, or null
    };
    const Case cases[] = {
        {"no text resource", false, "", "Level Data Text File Couldn't Be Found!"},
        // A second B row addresses a bar the level does not have: the load fails at that line.
        {"failing row", true, "LEVEL\nA\n1\nB\n1\n1\nC\n1\nend\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelScene s(SceneOptions{.levelText = c.text, .installText = c.installText});
        s.load();
        EXPECT_TRUE(s.gen->b_LevelDataLoading);
        EXPECT_FALSE(s.gen->b_LevelPrepRdy);
        EXPECT_FALSE(s.gen->b_HideLoadingImmediate);
        EXPECT_TRUE(s.gen->b_LevelPrepCalled) << "the request keeps waiting";
        EXPECT_TRUE(s.gen->_CurrentBars.empty());
        EXPECT_EQ(s.gen->LevelParentCount(), 0u);
        if (c.line) {
            EXPECT_TRUE(s.log.contains(bd::LogLevel::Warning, c.line));
        }
        // The 3-second guard sees that a load was started and does not start another one.
        s.frames(200);
        EXPECT_EQ(s.gen->LevelParentCount(), 0u);
    }
}

TEST(LevelBuilderLoad, LoadLevelDataReadsTheTextFileFieldAndStartsUp) {
    LevelScene s(SceneOptions{.installText = false});
    s.gen->_LevelTextFile =
        std::make_shared<bd::TextResource>(bd::TextResource{"Fetched", leveltest::levelText({3})});
    const LevelTextLoadResult r = s.gen->VO_LoadLevelData();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(s.gen->b_LevelPrepRdy);
    EXPECT_EQ(s.gen->_CurrentBars.size(), 3u);
    EXPECT_FALSE(s.gen->s_LevelDataTextArr.empty());
}

// --- the layout ---------------------------------------------------------------------------------

TEST(LevelBuilderLayout, OddRowsAreCentredEvenRowsLeanLeft) {
    // Rows of 5 and 6 blocks after the loader's framing, the same at every difficulty.
    LevelScene s(withText("LEVEL\nA\n0,2,0\n0,0,2,1\nB\n0,2,0\n0,0,2,1\nC\n0,2,0\n0,0,2,1\nend\n"));
    s.load();
    ASSERT_FLOAT_EQ(VQ_LevelGenerator::f_BlockSize, 0.9f);
    ASSERT_EQ(s.gen->_CurrentBars.size(), 2u);
    const std::vector<std::vector<float>> expected = {
        {-2.f, -1.f, 0.f, 1.f, 2.f},        // 5 blocks
        {-3.f, -2.f, -1.f, 0.f, 1.f, 2.f},  // 6 blocks
    };
    for (std::size_t b = 0; b < expected.size(); ++b) {
        const VQ_BarController* c = s.gen->_CurrentBars[b];
        ASSERT_EQ(c->_Blocks.size(), expected[b].size());
        for (std::size_t j = 0; j < expected[b].size(); ++j)
            EXPECT_NEAR(c->_Blocks[j]->localPosition().x, expected[b][j] * 0.9f, kEps)
                << "bar " << b << " block " << j;
    }
    const auto& bars = s.levels()[0]._AllBars;
    expectBarLaidOut(s, 0, bars[0], Diff::Med, 0.f);
    expectBarLaidOut(s, 1, bars[1], Diff::Med, -2.5f);
}

TEST(LevelBuilderLayout, BarsAreSpacedByTheVisibleHeightAndTheMultiplierTwice) {
    LevelScene s;  // visible height 10 at depth 10, multiplier 0.5
    s.load();
    EXPECT_FLOAT_EQ(s.gen->f_DistanceBetweenBars, 5.f);
    ASSERT_EQ(s.gen->_CurrentBars.size(), 4u);
    const float ys[] = {0.f, -2.5f, -5.f, -7.5f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.gen->_CurrentBars[i], s.bar(i))
            << "_CurrentBars and the bar parents are in the same order";
        expectBarLaidOut(s, i, s.levels()[0]._AllBars[i], Diff::Med, ys[i]);
    }
    EXPECT_NEAR(s.levelEnd->position().y, -10.f, kEps);
    EXPECT_NEAR(s.levelEnd->position().x, 0.f, kEps);
    EXPECT_EQ(s.gen->_LastBar, s.gen->_CurrentBars[0]);
    // All bar parents hang under this build's level parent, which stands at the origin.
    bd::SceneObject* levelParent = s.bar(0)->object().parent();
    ASSERT_NE(levelParent, nullptr);
    EXPECT_EQ(levelParent->name(), "Level Parent 0");
    EXPECT_EQ(levelParent->position(), bd::Vec3(0.f));
    for (bd::SceneObject* p : s.gen->go_CurrentBarParents) EXPECT_EQ(p->parent(), levelParent);
}

TEST(LevelBuilderLayout, BackdropIsStretchedTo25PerBar) {
    LevelScene s(withText(leveltest::levelText({12, 4})));
    s.load();
    EXPECT_EQ(s.backdrop->localScale(), bd::Vec3(3.f, 300.f, 2.f));
    s.gen->PVO_IncrementLevel();
    EXPECT_EQ(s.backdrop->localScale(), bd::Vec3(3.f, 100.f, 2.f));
}

// Every build has a level parent; one whose bar parents all move on to a later build, or one
// left empty, is taken by that build instead of a new one, so level parents do not pile up over a
// long play and later builds make no new one.
TEST(LevelBuilderLayout, EmptiedLevelParentsAreReusedSoTheyDoNotPileUp) {
    LevelScene s;
    s.load();
    bd::Scene& scene = s.engine->scene();
    auto parents = [&] {
        std::vector<const bd::SceneObject*> out;
        for (std::size_t i = 0; i < scene.rootCount(); ++i)
            if (scene.root(i)->name().rfind("Level Parent ", 0) == 0) out.push_back(scene.root(i));
        return out;
    };
    std::vector<const bd::SceneObject*> early;
    for (int round = 0; round < 20; ++round) {
        s.gen->PVO_ResetLevel(0);
        s.gen->PVO_IncrementLevel();
        s.frames(1);  // destruction happens at the end of a frame
        if (round == 5) early = parents();
    }
    EXPECT_EQ(s.gen->LevelParentCount(), 41u) << "the first build and 40 more";
    const std::vector<const bd::SceneObject*> late = parents();
    EXPECT_LE(late.size(), 3u) << "the current one, one still holding idle bar parents, one left empty";
    EXPECT_EQ(late, early) << "the later builds took the same level parents again";
    int current = 0;
    for (std::size_t i = 0; i < scene.rootCount(); ++i)
        current += scene.root(i) == s.bar(0)->object().parent();
    EXPECT_EQ(current, 1) << "the current bars hang under a live level parent";
    EXPECT_EQ(s.bar(0)->object().parent()->name(),
              "Level Parent " + std::to_string(s.gen->i_LastPreparedLevel))
        << "named after the level it holds";
}

// --- difficulty and the repeat counter ----------------------------------------------------------

namespace {

enum class Step { StartUp, Reset, Next };

struct Expect {
    Step step;
    int level;
    Diff diff;
    int counter;
};

// Bar rows: Easy 1,0,1,1,1; Med 1,0,2,1,1; Hard 1,0,3,1,1: block 2 shows the difficulty laid out.
const char* kindShowing(Diff d) {
    return d == Diff::Easy ? leveltest::kFlat : d == Diff::Med ? leveltest::kRed : leveltest::kMoving;
}

void runSteps(LevelScene& s, const std::vector<Expect>& steps) {
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Expect& e = steps[k];
        SCOPED_TRACE("step " + std::to_string(k));
        if (e.step == Step::StartUp) s.load();
        if (e.step == Step::Reset) s.sm->PVO_ResetLevel();
        if (e.step == Step::Next) s.gen->PVO_IncrementLevel();
        EXPECT_EQ(s.gen->i_LastPreparedLevel, e.level);
        EXPECT_EQ(s.sm->i_LastLevel, e.level);
        EXPECT_EQ(s.gen->en_CurLevelDiff, e.diff);
        EXPECT_EQ(s.gen->i_CountForSameLevel, e.counter);
        ASSERT_FALSE(s.gen->_CurrentBars.empty());
        EXPECT_EQ(s.gen->_CurrentBars[0]->_Blocks.at(2)->name(), kindShowing(e.diff));
    }
}

}  // namespace

TEST(LevelBuilderDifficulty, RebuildsOfTheSavedLevelGoEasierAndCountZeroOneTwo) {
    LevelScene s;
    runSteps(s, {{Step::StartUp, 0, Diff::Med, 1},
                 {Step::Reset, 0, Diff::Easy, 2},
                 {Step::Reset, 0, Diff::Easy, 0},
                 {Step::Reset, 0, Diff::Easy, 1}});
    EXPECT_TRUE(s.log.contains(bd::LogLevel::Info, "Resetting Level"));
}

TEST(LevelBuilderDifficulty, NextLevelIsHardAfterCounterOneElseMed) {
    LevelScene s(SceneOptions{.levelText = leveltest::levelText({2, 2, 2, 2, 2, 2, 2}), .savedLevel = 4});
    runSteps(s, {{Step::StartUp, 4, Diff::Med, 1},
                 {Step::Next, 5, Diff::Hard, 0},
                 {Step::Reset, 5, Diff::Med, 1},
                 {Step::Reset, 5, Diff::Easy, 2},
                 {Step::Next, 6, Diff::Med, 0}});
    EXPECT_EQ(s.engine->saves().loadInt(VQ_Constants::s_LastLevelID, -1), 6);
}

TEST(LevelBuilderDifficulty, PastTheLastLevelPlayGoesOnFromLevelZero) {
    const std::string seven = leveltest::levelText({2, 3, 3, 3, 3, 3, 3});
    {
        SCOPED_TRACE("level 7 requested after level 0: the step sees 7, the counter sees 0");
        LevelScene s(SceneOptions{.levelText = seven, .savedLevel = 0});
        runSteps(s, {{Step::StartUp, 0, Diff::Med, 1}});
        s.sm->PVO_SaveLastLevelAs(7);
        s.gen->PVO_ResetLevel(7);
        EXPECT_EQ(s.gen->en_CurLevelDiff, Diff::Hard)
            << "7 is not the level built last, and the counter was 1";
        EXPECT_EQ(s.gen->i_CountForSameLevel, 2) << "level 0 is the level built last";
        EXPECT_EQ(s.gen->i_LastPreparedLevel, 0);
        EXPECT_EQ(s.sm->i_LastLevel, 0);
        EXPECT_EQ(s.engine->saves().loadInt(VQ_Constants::s_LastLevelID, -1), 0);
        EXPECT_EQ(s.gen->_CurrentBars.size(), 2u);
        EXPECT_EQ(s.bar(0)->object().parent()->name(), "Level Parent 0");
    }
    {
        SCOPED_TRACE("passing the last level");
        LevelScene s(SceneOptions{.levelText = seven, .savedLevel = 6});
        runSteps(s, {{Step::StartUp, 6, Diff::Med, 1}, {Step::Next, 0, Diff::Hard, 0}});
        EXPECT_EQ(s.engine->saves().loadInt(VQ_Constants::s_LastLevelID, -1), 0);
        EXPECT_EQ(s.gen->_CurrentBars.size(), 2u);
    }
}

// --- taking a level down and reusing bar parents ------------------------------------------------

namespace {

// Every copy a pool holds is either a block of a current bar (switched on, under its bar parent)
// or free: switched off at the scene's top level.
void expectBlocksAccountedFor(const LevelScene& s) {
    std::size_t inBars = 0;
    for (const VQ_BarController* c : s.gen->_CurrentBars) inBars += c->_Blocks.size();
    std::size_t active = 0;
    for (const VQ_ObjectPooler* p : s.pools)
        for (const auto& ref : p->pooledObjects) {
            const bd::SceneObject* o = ref.get();
            ASSERT_NE(o, nullptr);
            if (o->activeInHierarchy()) {
                ++active;
                ASSERT_NE(o->parent(), nullptr);
                EXPECT_NE(o->parent()->get<VQ_BarController>(), nullptr);
            } else {
                EXPECT_EQ(o->parent(), nullptr) << o->name() << " was not given back to the top level";
                EXPECT_FALSE(o->activeSelf());
                EXPECT_EQ(o->child(0)->localScale(), bd::Vec3(1.f));
            }
        }
    EXPECT_EQ(active, inBars);
}

}  // namespace

TEST(LevelBuilderTakeDown, IdleBarParentsAreReusedInOrderBeforeNewOnesAreMade) {
    LevelScene s;  // levels of 4, 2 and 6 bars
    s.load();
    const std::vector<bd::SceneObject*> first = s.gen->go_CurrentBarParents;
    ASSERT_EQ(first.size(), 4u);
    // The first build also makes the bar parents the largest level needs beyond its own (two),
    // so that no later build makes one; they wait at the top level, out of every level.
    bd::Scene& scene = s.engine->scene();
    std::vector<bd::SceneObject*> spares;
    for (std::size_t i = 0; i < scene.rootCount(); ++i)
        if (scene.root(i)->name() == "Bar Parent") spares.push_back(scene.root(i));
    ASSERT_EQ(spares.size(), 2u);
    for (bd::SceneObject* p : spares) EXPECT_EQ(p->childCount(), 0u);
    const int created = s.createdCount();
    expectBlocksAccountedFor(s);

    s.gen->PVO_ResetLevel(0);
    EXPECT_EQ(s.gen->go_CurrentBarParents, first);
    EXPECT_TRUE(s.gen->go_BarParentPool.empty());
    expectBlocksAccountedFor(s);

    s.gen->PVO_IncrementLevel();  // 2 bars
    EXPECT_EQ(s.gen->go_CurrentBarParents, (std::vector<bd::SceneObject*>{first[0], first[1]}));
    EXPECT_EQ(s.gen->go_BarParentPool, (std::vector<bd::SceneObject*>{first[2], first[3]}));
    expectBlocksAccountedFor(s);

    s.gen->PVO_IncrementLevel();  // 6 bars: the four idle ones in the order they were put back, then two new
    const std::vector<bd::SceneObject*>& now = s.gen->go_CurrentBarParents;
    ASSERT_EQ(now.size(), 6u);
    EXPECT_EQ(now[0], first[2]);
    EXPECT_EQ(now[1], first[3]);
    EXPECT_EQ(now[2], first[0]);
    EXPECT_EQ(now[3], first[1]);
    for (std::size_t i = 4; i < 6; ++i) {
        for (bd::SceneObject* old : first) EXPECT_NE(now[i], old);
        EXPECT_EQ(now[i]->name(), "Bar Parent");
        EXPECT_EQ(now[i], spares[i - 4]) << "the spares, in the order they were made";
    }
    EXPECT_TRUE(s.gen->go_BarParentPool.empty());
    expectBlocksAccountedFor(s);
    EXPECT_EQ(s.createdCount(), created) << "the pools had enough copies; layouts only switch them";
    for (std::size_t i = 0; i < 6; ++i)
        expectBarLaidOut(s, i, s.levels()[2]._AllBars[i], Diff::Med, -2.5f * static_cast<float>(i));
}

TEST(LevelBuilderTakeDown, ResetOfAPlayedLevelRestoresEveryBar) {
    LevelScene s;
    s.load();
    s.gm->b_GameplayActive = true;
    s.ball->setPosition(bd::Vec3(0.f, -3.f, 0.f));  // below bars 0 and 1
    s.frames(1);
    ASSERT_EQ(s.gen->_CurrentBars.size(), 2u);
    ASSERT_TRUE(s.bar(0)->b_Deformed);
    s.frames(30);  // pieces are flying
    s.gm->b_GameplayActive = false;
    s.sm->PVO_ResetLevel();
    ASSERT_EQ(s.gen->_CurrentBars.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(s.bar(i)->b_Deformed);
        for (bd::SceneObject* o : s.bar(i)->_Blocks) {
            EXPECT_EQ(o->localEulerAngles(), bd::Vec3(0.f)) << "a spun block is laid out upright";
            EXPECT_EQ(o->child(0)->localScale(), bd::Vec3(1.f));
        }
        expectBarLaidOut(s, i, s.levels()[0]._AllBars[i], Diff::Easy, -2.5f * static_cast<float>(i));
    }
    expectBlocksAccountedFor(s);
    s.frames(120);  // the break-apart tweens were killed: nothing moves the new blocks
    for (std::size_t i = 0; i < 4; ++i)
        expectBarLaidOut(s, i, s.levels()[0]._AllBars[i], Diff::Easy, -2.5f * static_cast<float>(i));
}

// --- the head bar and the bar count -------------------------------------------------------------

TEST(LevelBuilderHeadBar, IncrementLastBarDropsTheHeadUntilNoneIsLeft) {
    LevelScene s;
    s.load();
    const std::vector<VQ_BarController*> bars = s.gen->_CurrentBars;
    ASSERT_EQ(bars.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        s.gen->b_ShakenCamOnThisBar = true;
        s.gen->PVO_IncrementLastBar();
        EXPECT_FALSE(s.gen->b_ShakenCamOnThisBar);
        ASSERT_EQ(s.gen->_CurrentBars.size(), 3 - k);
        if (k < 3) {
            EXPECT_EQ(s.gen->_LastBar, bars[k + 1]);
            EXPECT_EQ(s.gen->_CurrentBars.front(), bars[k + 1]);
            EXPECT_EQ(s.gen->_CurrentBars.back(), bars[3]);
        }
    }
    s.gen->PVO_IncrementLastBar();  // nothing left to drop
    EXPECT_TRUE(s.gen->_CurrentBars.empty());
    EXPECT_EQ(s.gen->go_CurrentBarParents.size(), 4u)
        << "passed bars keep their parents until the level goes";
}

TEST(LevelBuilderHeadBar, BarCountIsThatOfTheSceneManagersCurrentLevel) {
    LevelScene s;  // 4, 2 and 6 bars
    s.load();
    const std::pair<int, int> cases[] = {{0, 4}, {1, 2}, {2, 6}, {3, 0}, {-1, 0}};
    for (auto [level, bars] : cases) {
        s.sm->i_LastLevel = level;
        EXPECT_EQ(s.gen->GetLevelBarCount(), bars) << "level " << level;
    }
}

// --- the every-frame step -----------------------------------------------------------------------

namespace {

std::vector<float> blockXs(const LevelScene& s) {
    std::vector<float> xs;
    for (std::size_t i = 0; i < s.gen->go_CurrentBarParents.size(); ++i)
        for (const bd::SceneObject* o : s.bar(i)->_Blocks) xs.push_back(o->position().x);
    return xs;
}

}  // namespace

TEST(LevelBuilderFrame, InactivePlayNeitherMovesNorChecks) {
    LevelScene s;
    s.load();
    const std::vector<float> before = blockXs(s);
    s.gm->b_GameplayActive = false;
    s.gm->en_SwipeStatus = SwipeStatus::SwipingRight;
    s.gm->f_SwipeDeltaMagnitude = 5.f;
    s.ball->setPosition(bd::Vec3(0.f, -100.f, 0.f));
    s.frames(3);
    EXPECT_EQ(blockXs(s), before);
    EXPECT_EQ(s.gen->_CurrentBars.size(), 4u);
    EXPECT_EQ(s.gm->i_PassedBars, 0);
}

TEST(LevelBuilderFrame, NoSwipeMovesNothingButTheHeadBarIsStillChecked) {
    LevelScene s;
    s.load();
    const std::vector<float> before = blockXs(s);
    s.gm->b_GameplayActive = true;
    s.gm->en_SwipeStatus = SwipeStatus::None;
    s.gm->f_SwipeDeltaMagnitude = 5.f;
    s.ball->setPosition(bd::Vec3(0.f, -1.f, 0.f));  // below bar 0 (y 0), above bar 1 (y -2.5)
    s.frames(1);
    EXPECT_EQ(s.gm->i_PassedBars, 1);
    ASSERT_EQ(s.gen->_CurrentBars.size(), 3u);
    EXPECT_EQ(s.gen->_CurrentBars[0], s.bar(1));
    EXPECT_TRUE(s.bar(0)->b_Deformed);
    const std::vector<float> after = blockXs(s);
    // Bars 1..3 did not move (bar 0's pieces are flying off, so leave it out).
    const std::size_t n0 = s.bar(0)->_Blocks.size();
    EXPECT_EQ(std::vector<float>(after.begin() + static_cast<long>(n0), after.end()),
              std::vector<float>(before.begin() + static_cast<long>(n0), before.end()));
}

TEST(LevelBuilderFrame, TheHeadCheckRunsOncePerRemainingBarInOneFrame) {
    LevelScene s;
    s.load();
    s.gm->b_GameplayActive = true;
    s.ball->setPosition(bd::Vec3(0.f, -100.f, 0.f));  // below every bar
    // 4 bars: the check at i = 0 passes bar 0, at i = 1 bar 1; then i = 2 is not below 2 bars.
    s.frames(1);
    EXPECT_EQ(s.gm->i_PassedBars, 2);
    EXPECT_EQ(s.gen->_CurrentBars.size(), 2u);
    s.frames(1);  // 2 bars: i = 0 passes bar 2, then i = 1 is not below 1 bar
    EXPECT_EQ(s.gm->i_PassedBars, 3);
    s.frames(1);
    EXPECT_EQ(s.gm->i_PassedBars, 4);
    EXPECT_TRUE(s.gen->_CurrentBars.empty());
    // Nothing left: the step does nothing until the next build.
    s.gm->en_SwipeStatus = SwipeStatus::SwipingLeft;
    s.gm->f_SwipeDeltaMagnitude = 5.f;
    s.frames(5);
    EXPECT_EQ(s.gm->i_PassedBars, 4);
    EXPECT_TRUE(s.gen->_CurrentBars.empty());
}

TEST(LevelBuilderFrame, ADragMovesEveryRemainingBarAlike) {
    LevelScene s;  // speed 2, interpolation 60 at 60 frames a second: a drag of 5 moves 1 unit
    s.load();
    s.gm->b_GameplayActive = true;
    s.ball->setPosition(bd::Vec3(0.f, 5.f, 0.f));
    s.gen->PVO_IncrementLastBar();  // bar 0 passed: it no longer follows the drag
    const std::vector<float> before = blockXs(s);
    s.gm->en_SwipeStatus = SwipeStatus::SwipingRight;
    s.gm->f_SwipeDeltaMagnitude = 5.f;
    s.frames(1);
    const std::vector<float> after = blockXs(s);
    ASSERT_EQ(after.size(), before.size());
    const std::size_t n0 = s.bar(0)->_Blocks.size();
    for (std::size_t k = 0; k < after.size(); ++k)
        EXPECT_NEAR(after[k] - before[k], k < n0 ? 0.f : 1.f, 1e-4f) << "block " << k;
}

// --- bad input ----------------------------------------------------------------------------------

TEST(LevelBuilderBadInput, CodesWithoutAPoolBecomeFlatBlocks) {
    // 1,N,2,1 at every difficulty, N one past the last code (it names no pool), and the red pool
    // field is left empty.
    const std::string row = std::to_string(kBlockCodeEnd) + ",2\n";
    LevelScene s(withText("LEVEL\nA\n" + row + row + "B\n" + row + row + "C\n" + row + row + "end\n"));
    s.gen->_RedFlatBlockPooler = nullptr;
    s.load();
    ASSERT_EQ(s.gen->_CurrentBars.size(), 2u);
    EXPECT_EQ(s.log.count("Block Pooler Couldn't Be Identified"), 4);
    for (std::size_t i = 0; i < 2; ++i) {
        const VQ_BarController* c = s.gen->_CurrentBars[i];
        ASSERT_EQ(c->_Blocks.size(), 4u);
        EXPECT_EQ(c->i_LastBlock, 3);
        for (std::size_t j = 0; j < 4; ++j) {
            EXPECT_EQ(c->_Blocks[j]->name(), leveltest::kFlat);
            EXPECT_NEAR(c->_Blocks[j]->localPosition().x, expectedX(j, 4), kEps);
        }
    }
}

TEST(LevelBuilderBadInput, AnEmptyPoolFallsBackToFlatThenSkipsThePosition) {
    struct Case {
        const char* name;
        int amount;
        std::vector<std::string> kinds;  // laid out left to right
        int skipped;
    };
    // The bar is 1,2,2,2,2,1 (6 codes) at every difficulty; pools hold `amount` copies and do not grow.
    const Case cases[] = {
        {"red runs out", 3, {"Flat", "Red", "Red", "Red", "Flat", "Flat"}, 0},
        {"red and flat run out", 2, {"Flat", "Red", "Red", "Flat"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelScene s(SceneOptions{.levelText = "LEVEL\nA\n2,2,2,2\nB\n2,2,2,2\nC\n2,2,2,2\nend\n",
                                  .poolAmount = c.amount,
                                  .willGrow = false});
        s.load();
        ASSERT_EQ(s.gen->_CurrentBars.size(), 1u);
        const VQ_BarController* bar = s.gen->_CurrentBars[0];
        ASSERT_EQ(bar->_Blocks.size(), c.kinds.size());
        EXPECT_EQ(bar->_Cols.size(), c.kinds.size());
        EXPECT_EQ(bar->i_LastBlock, static_cast<int>(c.kinds.size()) - 1);
        for (std::size_t j = 0; j < c.kinds.size(); ++j) {
            EXPECT_EQ(bar->_Blocks[j]->name(), c.kinds[j]) << j;
            // Placed blocks stay one block size apart from the row's left end, so the belt wraps.
            EXPECT_NEAR(bar->_Blocks[j]->localPosition().x, expectedX(j, 6), kEps) << j;
        }
        int skippedLines = 0;
        for (const bd::LogEntry& e : s.log.entries())
            skippedLines += e.level == bd::LogLevel::Warning && e.message.starts_with("No block for bar 0");
        EXPECT_EQ(skippedLines, c.skipped);
        EXPECT_EQ(s.createdCount(), 4 * c.amount);
    }
}

TEST(LevelBuilderBadInput, ALevelWithoutBarsPutsTheFloorAtTheTopAndHasNoHead) {
    LevelScene s(withText("LEVEL\nA\nB\nC\nLEVEL\nA\n1\nB\n1\nC\n1\nend\n"));
    s.levelEnd->setPosition(bd::Vec3(0.f, 42.f, 0.f));
    s.load();
    ASSERT_EQ(s.levels().size(), 2u);
    EXPECT_TRUE(s.gen->_CurrentBars.empty());
    EXPECT_TRUE(s.gen->go_CurrentBarParents.empty());
    EXPECT_EQ(s.gen->_LastBar, nullptr);
    EXPECT_EQ(s.gen->LevelParentCount(), 1u);
    EXPECT_EQ(s.levelEnd->position(), bd::Vec3(0.f));
    EXPECT_EQ(s.backdrop->localScale(), bd::Vec3(3.f, 0.f, 2.f));
    EXPECT_EQ(s.gen->GetLevelBarCount(), 0);
    s.gm->b_GameplayActive = true;
    s.gm->en_SwipeStatus = SwipeStatus::SwipingLeft;
    s.frames(3);
    s.gen->PVO_IncrementLastBar();
    s.gen->PVO_IncrementLevel();  // the next level builds as usual
    EXPECT_EQ(s.gen->_CurrentBars.size(), 1u);
    EXPECT_EQ(s.gen->_LastBar, s.gen->_CurrentBars[0]);
}

TEST(LevelBuilderBadInput, AnEmptyLevelListLogsAndBuildsNothing) {
    LevelScene s(withText("end\n"));
    s.load();
    EXPECT_TRUE(s.gen->b_LevelPrepRdy);
    EXPECT_TRUE(s.levels().empty());
    EXPECT_TRUE(s.log.contains(bd::LogLevel::Error, "No level data to lay out"));
    EXPECT_TRUE(s.gen->_CurrentBars.empty());
    EXPECT_EQ(s.gen->_LastBar, nullptr);
    EXPECT_EQ(s.gen->LevelParentCount(), 0u);
    EXPECT_EQ(s.gen->GetLevelBarCount(), 0);
    s.gm->b_GameplayActive = true;
    s.frames(2);
    s.sm->PVO_ResetLevel();
    s.gen->PVO_IncrementLevel();
    EXPECT_EQ(s.log.count("No level data to lay out"), 3);
    EXPECT_EQ(s.gen->LevelParentCount(), 0u);
}
