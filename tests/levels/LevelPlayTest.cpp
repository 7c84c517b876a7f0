// The level classes in the real play scene with the shipped level data: the saved level is laid
// out by the formula, a drag slides and wraps every bar alike, a ball below the head bar passes it
// and the bar breaks apart and is later given back, and rebuilding the largest level never makes
// the pools grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "levels/BlockCodes.h"
#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "levels/VQ_ObjectPooler.h"
#include "platform/physics/Collider.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/storage/SaveStore.h"
#include "session/VQ_Constants.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"

namespace {

constexpr float kEps = 1e-3f;

// The play scene's template of a code's kind.
const char* blockName(int code) {
    const BlockCodeInfo* c = FindBlockCode(code);
    switch (c ? c->kind : BlockKind::Flat) {
        case BlockKind::Hole:
            return "Hole Block";
        case BlockKind::Flat:
            return "Flat Block";
        case BlockKind::Red:
            return "Red Block";
        case BlockKind::RedMoving:
            return "Red Moving Block";
    }
    return "?";
}

const std::vector<int>& rowOf(const Bar& bar, VQ_LevelGenerator::LevelDiff d) {
    using D = VQ_LevelGenerator::LevelDiff;
    return d == D::Easy ? bar._BarOrder : d == D::Med ? bar._BarOrderAlt1 : bar._BarOrderAlt2;
}

// The visible height of the game's perspective camera at depth d: 2 d tan(fov / 2).
float visibleHeight(const bd::Camera& cam, float depth) {
    return 2.f * depth * std::tan(cam.fieldOfView() * 0.5f * bd::kDegToRad);
}

// Checks every bar of the current level against the layout: bar k at y = -k h m² (h the visible
// height at depth 10, m the distance multiplier), block j of n at x = (j - floor(n/2)) × block
// size, each from the pool of its code at the current difficulty. Every block's body has one and
// the same scale, whether the block is fresh from its pool or was given back by a bar before.
void expectLevelLaidOut(bdtest::Game& game, int levelIndex) {
    VQ_LevelGenerator* gen = game.scene().levels;
    const Level& level = gen->_LevelData->_Levels.at(static_cast<std::size_t>(levelIndex));
    const float h = visibleHeight(*game.scene().camera, 10.f);
    const float m = gen->f_BarDistanceMultiplier;
    ASSERT_EQ(gen->go_CurrentBarParents.size(), level._AllBars.size());
    const bd::Vec3 body =
        gen->go_CurrentBarParents.at(0)->get<VQ_BarController>()->_Blocks.at(0)->child(0)->localScale();
    int oddBodies = 0;
    for (std::size_t k = 0; k < level._AllBars.size(); ++k) {
        SCOPED_TRACE("bar " + std::to_string(k));
        const VQ_BarController* c = gen->go_CurrentBarParents[k]->get<VQ_BarController>();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->b_Deformed);
        const float y = -static_cast<float>(k) * h * m * m;
        EXPECT_NEAR(c->object().position().y, y, kEps);
        const std::vector<int>& codes = rowOf(level._AllBars[k], gen->en_CurLevelDiff);
        ASSERT_EQ(c->_Blocks.size(), codes.size());
        for (std::size_t j = 0; j < codes.size(); ++j) {
            const bd::SceneObject* o = c->_Blocks[j];
            const float x = (static_cast<float>(j) - static_cast<float>(codes.size() / 2)) *
                            VQ_LevelGenerator::f_BlockSize;
            EXPECT_NEAR(o->position().x, x, kEps) << "block " << j;
            EXPECT_NEAR(o->position().y, y, kEps) << "block " << j;
            EXPECT_NEAR(o->position().z, 0.f, kEps) << "block " << j;
            EXPECT_EQ(o->name(), blockName(codes[j])) << "block " << j;
            EXPECT_TRUE(o->activeInHierarchy());
            oddBodies += o->child(0)->localScale() != body;
        }
        for (const bd::Collider* col : c->_Cols) EXPECT_TRUE(col->enabled());
    }
    EXPECT_EQ(oddBodies, 0) << "block bodies of one level differ in scale";
}

std::vector<VQ_ObjectPooler*> pools(bdtest::Game& game) {
    return game.engine().scene().findAll<VQ_ObjectPooler>();
}

std::vector<int> createdCounts(bdtest::Game& game) {
    std::vector<int> counts;
    for (const VQ_ObjectPooler* p : pools(game)) counts.push_back(p->CreatedCount());
    return counts;
}

// Holds the ball where a test puts it.
void holdBall() {
    bd::RigidBody* body = VQ_SceneManager::instance->t_Ball->get<bd::RigidBody>();
    ASSERT_NE(body, nullptr);
    body->setKinematic(true);
}

}  // namespace

TEST(LevelPlay, TheSavedLevelIsLaidOutFromTheShippedData) {
    bdtest::TempDir dir;
    bd::SaveStore(dir.path()).saveInt(VQ_Constants::s_LastLevelID, 5);
    bdtest::GameOptions options;
    options.dataDir = dir.path();
    bdtest::Game game(options);
    ASSERT_TRUE(game.waitUntilReady());
    VQ_LevelGenerator* gen = game.scene().levels;
    ASSERT_GT(gen->_LevelData->_Levels.size(), 5u);
    EXPECT_EQ(gen->i_LastPreparedLevel, 5);
    EXPECT_EQ(gen->en_CurLevelDiff, VQ_LevelGenerator::LevelDiff::Med) << "first build after start-up";
    EXPECT_EQ(gen->i_CountForSameLevel, 1);

    const bd::Camera& cam = *game.scene().camera;
    // One block is a fifth of the visible width at the camera distance, times the pools' multiplier.
    const float width7 = visibleHeight(cam, VQ_SceneManager::f_CameraDistance) * cam.aspect();
    EXPECT_NEAR(VQ_LevelGenerator::f_BlockSize, width7 / 5.f * pools(game).front()->f_BlockScaleMultiplier,
                kEps);
    EXPECT_NEAR(gen->f_DistanceBetweenBars, visibleHeight(cam, 10.f) * gen->f_BarDistanceMultiplier, kEps);
    expectLevelLaidOut(game, 5);
    const std::size_t bars = gen->_LevelData->_Levels[5]._AllBars.size();
    EXPECT_EQ(gen->_CurrentBars.size(), bars);
    EXPECT_EQ(gen->GetLevelBarCount(), static_cast<int>(bars));
    EXPECT_NEAR(gen->t_LevelEndBar->position().y,
                -static_cast<float>(bars) * gen->f_DistanceBetweenBars * gen->f_BarDistanceMultiplier, kEps);
}

TEST(LevelPlay, DraggingSlidesEveryBarAlikeAndWrapsItsBlocks) {
    bdtest::Game game;
    ASSERT_TRUE(game.startRun());
    holdBall();
    VQ_LevelGenerator* gen = game.scene().levels;
    const std::size_t barCount = gen->_CurrentBars.size();
    ASSERT_GT(barCount, 1u);
    std::vector<float> block0Start;
    for (const VQ_BarController* c : gen->_CurrentBars) block0Start.push_back(c->_Blocks[0]->position().x);

    // 450 pixels to the right in 14 steps of about 32 pixels.
    game.pointer().drag(bd::Vec2(50.f, 500.f), bd::Vec2(500.f, 500.f), 15).release(2);
    game.frames(18);
    ASSERT_TRUE(VQ_GameplayManager::instance->b_GameplayActive);
    ASSERT_EQ(gen->_CurrentBars.size(), barCount) << "the held ball passed no bar";

    const float bs = VQ_LevelGenerator::f_BlockSize;
    const float lerp = std::min(1.f, gen->f_BarInterpolationSpeed / 60.f);
    const float expected = gen->f_BarMovementSpeed * 450.f / 10.f * lerp;
    const float step = expected / 14.f;
    for (std::size_t k = 0; k < barCount; ++k) {
        SCOPED_TRACE("bar " + std::to_string(k));
        const VQ_BarController* c = gen->_CurrentBars[k];
        const int n = static_cast<int>(c->_Blocks.size());
        // Block 0 started leftmost and a right drag never moves it across: it shows the slide.
        const float moved = c->_Blocks[0]->position().x - block0Start[k];
        EXPECT_NEAR(moved, expected, step + kEps);
        EXPECT_NEAR(moved, gen->_CurrentBars[0]->_Blocks[0]->position().x - block0Start[0], kEps)
            << "all bars alike";
        EXPECT_NE(c->i_FirstBlock, 0) << "blocks wrapped from the right end to the left";
        EXPECT_EQ(c->i_FirstBlock, gen->_CurrentBars[0]->i_FirstBlock);
        EXPECT_EQ(c->i_LastBlock, (c->i_FirstBlock + n - 1) % n);
        for (int i = 1; i < n; ++i) {
            const float a = c->_Blocks[static_cast<std::size_t>((c->i_FirstBlock + i - 1) % n)]->position().x;
            const float b = c->_Blocks[static_cast<std::size_t>((c->i_FirstBlock + i) % n)]->position().x;
            EXPECT_NEAR(b - a, bs, kEps) << "pair " << i;
        }
        const float ballX = VQ_SceneManager::instance->t_Ball->position().x;
        EXPECT_LE(c->_Blocks[static_cast<std::size_t>(c->i_LastBlock)]->position().x - ballX,
                  7.f + step + kEps);
    }
}

TEST(LevelPlay, ABallBelowTheHeadBarPassesItAndTheBarIsGivenBackLater) {
    bdtest::Game game;
    ASSERT_TRUE(game.startRun());
    holdBall();
    VQ_LevelGenerator* gen = game.scene().levels;
    VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    bd::SceneObject* ball = VQ_SceneManager::instance->t_Ball;
    const std::vector<bd::SceneObject*> parents = gen->go_CurrentBarParents;
    const std::vector<bd::SceneObject*> headBlocks = gen->_CurrentBars.at(0)->_Blocks;
    const std::vector<int> created = createdCounts(game);
    VQ_BarController* head = gen->_CurrentBars.at(0);
    VQ_BarController* next = gen->_CurrentBars.at(1);
    const std::size_t barCount = gen->_CurrentBars.size();
    const int passedBefore = gm->i_PassedBars;

    // Between the head bar and the next one.
    const float between = 0.5f * (head->object().position().y + next->object().position().y);
    ball->setPosition(bd::Vec3(0.f, between, 0.f));
    game.frames(1);
    EXPECT_EQ(gm->i_PassedBars, passedBefore + 1);
    EXPECT_TRUE(head->b_Deformed);
    EXPECT_FALSE(next->b_Deformed);
    ASSERT_EQ(gen->_CurrentBars.size(), barCount - 1);
    EXPECT_EQ(gen->_LastBar, next);
    for (const bd::Collider* col : head->_Cols) EXPECT_FALSE(col->enabled());

    game.frames(40);  // the pieces fly and shrink
    int offRow = 0;
    for (const bd::SceneObject* o : head->_Blocks) {
        offRow += std::fabs(o->position().y - head->object().position().y) > 1e-3f;
        EXPECT_LT(o->child(0)->localScale().x, 1.f);
    }
    EXPECT_GT(offRow, 0);

    // The run ends and the level is laid out again: the bar parents and the pools' copies return.
    ball->setPosition(bd::Vec3(0.f, 5.f, 0.f));
    VQ_SceneManager::instance->PVO_ResetLevel();
    EXPECT_EQ(gen->go_CurrentBarParents, parents);
    EXPECT_EQ(gen->_CurrentBars.size(), barCount);
    EXPECT_EQ(createdCounts(game), created);
    expectLevelLaidOut(game, gen->i_LastPreparedLevel);
    for (const bd::SceneObject* o : headBlocks) {
        if (o->activeInHierarchy()) {
            EXPECT_NE(o->parent()->get<VQ_BarController>(), nullptr) << "handed out again";
        } else {
            EXPECT_EQ(o->parent(), nullptr) << "given back to the top level";
            EXPECT_EQ(o->child(0)->localScale(), bd::Vec3(1.f));
        }
    }
    game.frames(90);  // no break-apart tween is left to move the new blocks
    expectLevelLaidOut(game, gen->i_LastPreparedLevel);
}

TEST(LevelPlay, RebuildingTheLargestLevelNeverGrowsThePools) {
    bdtest::Game game;
    ASSERT_TRUE(game.waitUntilReady());
    VQ_LevelGenerator* gen = game.scene().levels;
    VQ_SceneManager* sm = VQ_SceneManager::instance;
    const auto& levels = gen->_LevelData->_Levels;
    ASSERT_FALSE(levels.empty());
    int largest = 0;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (levels[i]._AllBars.size() > levels[static_cast<std::size_t>(largest)]._AllBars.size())
            largest = static_cast<int>(i);

    sm->PVO_SaveLastLevelAs(largest);
    sm->PVO_ResetLevel();  // first build: may still make bar parents
    const std::vector<int> created = createdCounts(game);
    const std::size_t controllers = game.engine().scene().findAll<VQ_BarController>(true).size();
    ASSERT_EQ(controllers, levels[static_cast<std::size_t>(largest)]._AllBars.size());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("rebuild " + std::to_string(i));
        sm->PVO_ResetLevel();
        EXPECT_EQ(gen->i_LastPreparedLevel, largest);
        EXPECT_EQ(createdCounts(game), created);
        EXPECT_EQ(game.engine().scene().findAll<VQ_BarController>(true).size(), controllers);
        EXPECT_EQ(gen->go_BarParentPool.size() + gen->go_CurrentBarParents.size(), controllers);
        game.frames(1);
    }
    expectLevelLaidOut(game, largest);
}
