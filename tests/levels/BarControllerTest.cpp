// The bar controller: the move step and its interpolation, the wrap of the end block past 7 units
// with the particle of the right block, the pass test with its 0.2 margin, the smash, breaking
// apart, the reset, and the block exchanges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LevelSceneFixture.h"
#include "platform/physics/Collider.h"

using leveltest::LevelScene;
using leveltest::SceneOptions;

namespace {

// Absolute tolerance for positions and offsets, far below the steps of 0.01 or more by which the
// wrap and pass cases straddle their limits.
constexpr float kEps = 1e-4f;

// Two bars of three blocks (flat, hole, flat) at x -0.9, 0, 0.9; bar 0 at y 0, bar 1 at y -2.5.
SceneOptions threeBlockBars() {
    SceneOptions o;
    o.levelText = leveltest::levelText({2}, "0", "0", "0");
    return o;
}

class BarTest : public ::testing::Test {
  protected:
    // Takes the options as a parameter so that a derived fixture can run the same setup on another
    // level text. The gameplay flag is set directly rather than through a started run.
    explicit BarTest(SceneOptions o = threeBlockBars()) : s(std::move(o)) {
        s.load();
        s.gm->b_GameplayActive = true;
        bar = s.bar(0);
    }

    // at() throws on a bad index, so asking for a block of an emptied bar fails the test instead
    // of reading out of bounds.
    bd::SceneObject* block(std::size_t i) const { return bar->_Blocks.at(i); }
    // Needs a block that still has its second child, the one carrying the particle effect. The
    // count is cumulative over the block's life, so later checks include earlier wraps.
    std::uint64_t plays(std::size_t i) const {
        return block(i)->child(1)->get<bd::ParticleEffect>()->playCount();
    }
    // Sets only the length of the drag; the direction goes to PVO_Moving separately. The value
    // stays until the next call, and with 0 a given direction still runs the wrap test.
    void drag(float magnitude) { s.gm->f_SwipeDeltaMagnitude = magnitude; }

    // Blocks taken in cyclic order from i_FirstBlock stand left to right one block size apart, at
    // the bar's height and depth.
    void expectBeltInOrder() const {
        const int n = static_cast<int>(bar->_Blocks.size());
        EXPECT_EQ(bar->i_LastBlock, (bar->i_FirstBlock + n - 1) % n);
        // Each block is compared with its left neighbour in belt order. With three blocks and
        // i_FirstBlock 1 the order is 1, 2, 0, so the pairs are 1-2 and 2-0, and i_LastBlock must
        // be 0.
        for (int k = 1; k < n; ++k) {
            const bd::Vec3 a = block(static_cast<std::size_t>((bar->i_FirstBlock + k - 1) % n))->position();
            const bd::Vec3 b = block(static_cast<std::size_t>((bar->i_FirstBlock + k) % n))->position();
            EXPECT_NEAR(b.x - a.x, VQ_LevelGenerator::f_BlockSize, kEps) << "pair " << k;
            EXPECT_NEAR(b.y, a.y, kEps);
            EXPECT_NEAR(b.z, a.z, kEps);
        }
    }

    LevelScene s;
    // Points at bar 0 inside the scene held by s, which owns it.
    VQ_BarController* bar = nullptr;
};

}  // namespace

// --- moving -------------------------------------------------------------------------------------

TEST_F(BarTest, EveryBlockMovesByTheDragTimesSpeedOverTenClampedByTheInterpolation) {
    // The expected move is speed * magnitude / 10, times interpolation / 60 capped at 1. For 2, 5
    // and 30 the offset is 1 and the factor 0.5, so 0.5 units; at 240 the factor would be 4 and is
    // held at 1, so the block moves 1 unit and never overshoots.
    struct Case {
        float speed, magnitude, interpolation, moved;
    };
    // Frames are 1/60 s long.
    const Case cases[] = {
        {2.f, 5.f, 30.f, 0.5f}, {2.f, 5.f, 60.f, 1.f},    {2.f, 5.f, 240.f, 1.f},
        {2.f, 0.f, 60.f, 0.f},  {0.1f, 40.f, 60.f, 0.4f},
    };
    for (const Case& c : cases) {
        // Blocks are not put back between cases. Each right step is undone by the left step after
        // it, so the belt does not drift towards the wrap limit and i_FirstBlock stays 0.
        for (SwipeStatus dir : {SwipeStatus::SwipingRight, SwipeStatus::SwipingLeft}) {
            SCOPED_TRACE("speed " + std::to_string(c.speed) + " drag " + std::to_string(c.magnitude) +
                         " interp " + std::to_string(c.interpolation) +
                         (dir == SwipeStatus::SwipingLeft ? " left" : " right"));
            s.gen->f_BarMovementSpeed = c.speed;
            s.gen->f_BarInterpolationSpeed = c.interpolation;
            drag(c.magnitude);
            const float sign = dir == SwipeStatus::SwipingRight ? 1.f : -1.f;
            std::vector<bd::Vec3> before;
            for (bd::SceneObject* o : bar->_Blocks) before.push_back(o->position());
            bar->PVO_Moving(dir);
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_NEAR(block(i)->position().x - before[i].x, sign * c.moved, kEps) << "block " << i;
                EXPECT_NEAR(block(i)->position().y, before[i].y, kEps);
                EXPECT_NEAR(block(i)->position().z, before[i].z, kEps);
            }
            // The target is the whole offset, the block only goes part of the way there.
            const float d = c.speed * c.magnitude / 10.f;
            // One field serves all the blocks, so after the step it holds the target of the last
            // block in the list, which is why it is compared with before.back().
            EXPECT_NEAR(bar->v3_TargetPos.x, before.back().x + sign * d, kEps);
            EXPECT_EQ(bar->i_FirstBlock, 0);
            expectBeltInOrder();
        }
    }
}

TEST_F(BarTest, NoSwipeMovesNothing) {
    // With a non-zero drag, only the direction None can account for the block staying where it is.
    drag(5.f);
    const bd::Vec3 before = block(0)->position();
    bar->PVO_Moving(SwipeStatus::None);
    EXPECT_EQ(block(0)->position(), before);
}

TEST_F(BarTest, TheEndBlockWrapsOnlyWhenStrictlyMoreThanSevenFromTheBall) {
    struct Case {
        SwipeStatus dir;
        float ballX;
        float endX;  // x of the end block at the front of the motion
        bool wraps;
    };
    // The distance is measured from the ball, not from the origin. With the ball at 1.5, an end
    // block at -5.5 is exactly 7 away and stays, while one at -5.52 is 7.02 away and wraps. The
    // cases at the limit use values a float holds exactly, so rounding cannot tip them over.
    const Case cases[] = {
        {SwipeStatus::SwipingLeft, 0.f, -7.f, false},   {SwipeStatus::SwipingLeft, 0.f, -7.01f, true},
        {SwipeStatus::SwipingRight, 0.f, 7.f, false},   {SwipeStatus::SwipingRight, 0.f, 7.01f, true},
        {SwipeStatus::SwipingLeft, 1.5f, -5.5f, false}, {SwipeStatus::SwipingLeft, 1.5f, -5.52f, true},
        {SwipeStatus::SwipingRight, -2.f, 5.f, false},  {SwipeStatus::SwipingRight, -2.f, 5.01f, true},
    };
    const float size = VQ_LevelGenerator::f_BlockSize;
    drag(0.f);  // blocks stay put; the wrap test still runs
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.endX) + " with the ball at " + std::to_string(c.ballX));
        // A wrap in the previous case has rotated these indices, so they are set back before the
        // blocks are laid out again.
        bar->i_FirstBlock = 0;
        bar->i_LastBlock = 2;
        const bool left = c.dir == SwipeStatus::SwipingLeft;
        for (int i = 0; i < 3; ++i) {
            // The end block gets an offset of zero block sizes and so lands exactly on endX; the
            // other two trail behind it, towards the opposite end.
            const float x =
                left ? c.endX + static_cast<float>(i) * size : c.endX - static_cast<float>(2 - i) * size;
            block(static_cast<std::size_t>(i))->setPosition(bd::Vec3(x, 0.f, 0.f));
        }
        s.ball->setPosition(bd::Vec3(c.ballX, 5.f, 0.f));
        bar->PVO_Moving(c.dir);
        if (!c.wraps) {
            EXPECT_EQ(bar->i_FirstBlock, 0);
            EXPECT_EQ(bar->i_LastBlock, 2);
            EXPECT_FLOAT_EQ(block(left ? 0 : 2)->position().x, c.endX);
            continue;
        }
        // Block 0 jumps from the left end to the right one. From -7.01, block 2 stands at -5.21
        // and block 0 lands at -4.31; the second block becomes the first and the moved one the
        // last.
        if (left) {
            EXPECT_EQ(bar->i_FirstBlock, 1);
            EXPECT_EQ(bar->i_LastBlock, 0);
            EXPECT_NEAR(block(0)->position().x, block(2)->position().x + size, kEps);
        } else {
            // The mirror image: block 2 goes from 7.01 to 4.31, left of block 0 at 5.21, and
            // becomes the first block.
            EXPECT_EQ(bar->i_FirstBlock, 2);
            EXPECT_EQ(bar->i_LastBlock, 1);
            EXPECT_NEAR(block(2)->position().x, block(0)->position().x - size, kEps);
        }
        expectBeltInOrder();
    }
}

TEST_F(BarTest, DraggedFarTheBlocksWrapOneAtATimeInCyclicOrder) {
    struct Case {
        SwipeStatus dir;
        std::vector<std::pair<int, int>> firstLast;  // after each wrap
    };
    // Dragging left raises both indices by one per wrap, modulo 3, and the moved block becomes the
    // last. Dragging right lowers them, and the moved block becomes the first. The third wrap
    // brings back the starting pair 0 and 2.
    const Case cases[] = {
        {SwipeStatus::SwipingLeft, {{1, 0}, {2, 1}, {0, 2}, {1, 0}, {2, 1}}},
        {SwipeStatus::SwipingRight, {{2, 1}, {1, 0}, {0, 2}, {2, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir == SwipeStatus::SwipingLeft ? "left" : "right");
        const float size = VQ_LevelGenerator::f_BlockSize;
        for (int i = 0; i < 3; ++i)
            block(static_cast<std::size_t>(i))
                ->setPosition(bd::Vec3((static_cast<float>(i) - 1.f) * size, 0.f, 0.f));
        bar->i_FirstBlock = 0;
        bar->i_LastBlock = 2;
        s.ball->setPosition(bd::Vec3(0.f, 5.f, 0.f));
        drag(5.f);  // 1 unit a step
        std::vector<std::pair<int, int>> seen;
        // The end block starts 0.9 from the ball and is 7.9 away after seven steps. The cap of 40
        // leaves ample room for five wraps, yet ends the loop if the bar stops wrapping; the
        // comparison with firstLast then fails.
        for (int step = 0; step < 40 && seen.size() < c.firstLast.size(); ++step) {
            const int first = bar->i_FirstBlock;
            bar->PVO_Moving(c.dir);
            if (bar->i_FirstBlock != first) {
                // Going left, the old first block was carried to the right end; going right, the
                // new first block is the one that was carried over.
                const int moved = c.dir == SwipeStatus::SwipingLeft ? first : bar->i_FirstBlock;
                // Adding 2 modulo 3 steps back by one without going negative: from 0 it gives 2.
                const int expectedFirst =
                    c.dir == SwipeStatus::SwipingLeft ? (first + 1) % 3 : (first + 2) % 3;
                EXPECT_EQ(bar->i_FirstBlock, expectedFirst) << "one wrap per step, step " << step;
                // The moved block now stands one block size beyond the other end, within reach.
                EXPECT_LT(std::fabs(block(static_cast<std::size_t>(moved))->position().x), 7.f);
                seen.emplace_back(bar->i_FirstBlock, bar->i_LastBlock);
            }
            expectBeltInOrder();
        }
        EXPECT_EQ(seen, c.firstLast);
    }
}

TEST_F(BarTest, AWrapPlaysTheParticleOfTheRightBlock) {
    // Without a drag the blocks stay where the test puts them, so only a wrap can change their
    // places.
    drag(0.f);
    const float size = VQ_LevelGenerator::f_BlockSize;
    // Left: block 0 moves to the right of block 2; block 2, its new left neighbour, sparkles.
    for (int i = 0; i < 3; ++i)
        block(static_cast<std::size_t>(i))
            ->setPosition(bd::Vec3(-8.f + static_cast<float>(i) * size, 0.f, 0.f));
    // Block 1 at -7.1 is past the limit as well, but one call wraps a single block, so the first
    // index ends at 1 and not at 2.
    bar->PVO_Moving(SwipeStatus::SwipingLeft);
    ASSERT_EQ(bar->i_FirstBlock, 1);
    EXPECT_EQ(plays(0), 0u);
    EXPECT_EQ(plays(1), 0u);
    EXPECT_EQ(plays(2), 1u);

    // Right: the moved block itself sparkles (block 0, rightmost after the wrap above).
    block(1)->setPosition(bd::Vec3(8.f - 2.f * size, 0.f, 0.f));
    block(2)->setPosition(bd::Vec3(8.f - size, 0.f, 0.f));
    block(0)->setPosition(bd::Vec3(8.f, 0.f, 0.f));
    // The belt order is now 1, 2, 0, so block 0 is the end block and lands left of block 1. In
    // both directions the particle belongs to the left block of the pair newly formed by the wrap.
    bar->PVO_Moving(SwipeStatus::SwipingRight);
    ASSERT_EQ(bar->i_FirstBlock, 0);
    ASSERT_EQ(bar->i_LastBlock, 2);
    // Only block 0 gains a play here; the 1 on block 2 is left over from the wrap to the left.
    EXPECT_EQ(plays(0), 1u);
    EXPECT_EQ(plays(1), 0u);
    EXPECT_EQ(plays(2), 1u);

    // A block without a second child wraps without a particle.
    s.engine->scene().destroy(*block(2)->child(1));
    // The child count is read after a frame, by which time the destroy has taken effect. Child 0,
    // the body, remains.
    s.frames(1);
    ASSERT_EQ(block(2)->childCount(), 1u);
    for (int i = 0; i < 3; ++i)
        block(static_cast<std::size_t>(i))
            ->setPosition(bd::Vec3(-8.f + static_cast<float>(i) * size, 0.f, 0.f));
    bar->PVO_Moving(SwipeStatus::SwipingLeft);
    EXPECT_EQ(bar->i_FirstBlock, 1);
    // The particle would have been due on block 2, which no longer has one. Its count cannot be
    // asked for, since plays() needs the second child, so the other two are checked to be
    // unchanged.
    EXPECT_EQ(plays(0), 1u);
    EXPECT_EQ(plays(1), 0u);
}

// --- the pass test and the smash ----------------------------------------------------------------

TEST(BarPassTest, TheBallPassesOnceLowerThanTheBarPlusTwoTenths) {
    struct Case {
        float above;
        bool passes;
    };
    // The limit is strict, so a ball exactly 0.2 above does not pass. There is no lower bound: a
    // ball already 1 unit below the bar passes too.
    const Case cases[] = {{0.5f, false}, {0.2f, false}, {0.19f, true}, {0.1f, true}, {-1.f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ball " + std::to_string(c.above) + " above the bar");
        // A pass breaks the bar and takes an entry off the builder's list, so each case gets a
        // scene of its own.
        LevelScene t(threeBlockBars());
        t.load();
        t.gm->b_GameplayActive = true;
        VQ_BarController* b = t.bar(0);
        const float barY = b->object().position().y;
        t.ball->setPosition(bd::Vec3(0.f, barY + c.above, 0.f));
        b->PVO_CheckHeight();
        EXPECT_EQ(b->b_Deformed, c.passes);
        EXPECT_EQ(t.gm->i_PassedBars, c.passes ? 1 : 0);
        EXPECT_EQ(t.gen->_CurrentBars.size(), c.passes ? 1u : 2u);
        for (const bd::Collider* col : b->_Cols) EXPECT_EQ(col->enabled(), !c.passes);
        EXPECT_EQ(t.tweenCount(), c.passes ? 9 : 0) << "three break-apart tweens per block";
    }
}

TEST_F(BarTest, TheCheckUsesTheBarsOwnHeightAndDoesNothingOnceBroken) {
    VQ_BarController* second = s.bar(1);
    const float y = second->object().position().y;
    ASSERT_NEAR(y, -2.5f, kEps);
    // At about -2.3 the ball is far below bar 0 but exactly at the limit of bar 1, so a check
    // against any height other than the bar's own would pass here.
    s.ball->setPosition(bd::Vec3(0.f, y + 0.2f, 0.f));
    second->PVO_CheckHeight();
    EXPECT_FALSE(second->b_Deformed);
    s.ball->setPosition(bd::Vec3(0.f, y + 0.1f, 0.f));
    second->PVO_CheckHeight();
    EXPECT_TRUE(second->b_Deformed);
    EXPECT_EQ(s.gm->i_PassedBars, 1);
    const int tweens = s.tweenCount();
    const std::size_t left = s.gen->_CurrentBars.size();
    // The ball is still below the limit, so b_Deformed alone keeps these calls from counting the
    // same bar again.
    second->PVO_CheckHeight();
    second->PVO_CheckHeight();
    EXPECT_EQ(s.gm->i_PassedBars, 1);
    EXPECT_EQ(s.gen->_CurrentBars.size(), left);
    EXPECT_EQ(s.tweenCount(), tweens);
}

TEST_F(BarTest, ASmashCountsAndBreaksEvenWhenAlreadyBroken) {
    s.ball->setPosition(bd::Vec3(0.f, 5.f, 0.f));  // well above: no pass
    bar->PVO_BreakExternally();
    EXPECT_TRUE(bar->b_Deformed);
    EXPECT_EQ(s.gm->i_PassedBars, 1);
    EXPECT_EQ(s.gen->_CurrentBars.size(), 1u);
    EXPECT_EQ(s.tweenCount(), 9);
    // Unlike PVO_CheckHeight, this call does not stop at a broken bar. It counts another pass,
    // takes bar 1's entry off the list although bar 1 was never hit, and adds 9 more tweens to the
    // 9 still running.
    bar->PVO_BreakExternally();
    EXPECT_EQ(s.gm->i_PassedBars, 2);
    EXPECT_TRUE(s.gen->_CurrentBars.empty()) << "the builder dropped its head bar again";
    EXPECT_EQ(s.tweenCount(), 18);
}

TEST_F(BarTest, BreakingApartSwitchesCollidersOffAndSendsThePiecesFlying) {
    std::vector<bd::Vec3> start;
    for (bd::SceneObject* o : bar->_Blocks) start.push_back(o->position());
    bar->PVO_BreakExternally();
    for (const bd::Collider* col : bar->_Cols) EXPECT_FALSE(col->enabled());
    // 95 frames are about 1.58 s.
    s.frames(95);  // past the longest jump (1.5 s) and the shrink (1.2 s)
    for (std::size_t i = 0; i < start.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const bd::Vec3 offset = block(i)->position() - start[i];
        for (int axis = 0; axis < 3; ++axis) EXPECT_LE(std::fabs(offset[axis]), 5.f + kEps);
        EXPECT_GT(glm::length(offset), 0.f);
        // Only the body, child 0, is shrunk to nothing; the block object itself keeps its scale
        // and stays active.
        EXPECT_EQ(block(i)->child(0)->localScale(), bd::Vec3(0.f));
        EXPECT_TRUE(block(i)->activeInHierarchy()) << "pieces stay out until the level is taken down";
    }
    // Together with the 95 frames before, this makes about 8.6 s, more than the 7.2 s that six
    // plays of 1.2 s can take.
    s.frames(60 * 7);  // the spins end after at most 6 plays of 1.2 s
    EXPECT_EQ(s.tweenCount(), 0);
}

// --- reset --------------------------------------------------------------------------------------

TEST_F(BarTest, ResetGivesTheBlocksBackAndStopsTheBreakTweensOfEveryBar) {
    VQ_BarController* other = s.bar(1);
    // A copy, because the reset empties the bar's own list while the blocks live on in their
    // pools.
    const std::vector<bd::SceneObject*> otherBlocks = other->_Blocks;
    bar->PVO_BreakExternally();
    other->PVO_BreakExternally();
    // 20 frames are a third of a second, so all the tweens of both bars, 9 each, are still running
    // when the reset comes.
    s.frames(20);
    ASSERT_EQ(s.tweenCount(), 18);

    other->PVO_Reset();
    EXPECT_EQ(s.tweenCount(), 0) << "the id \"mm\" is shared by all bars";
    EXPECT_FALSE(other->b_Deformed);
    EXPECT_TRUE(other->_Blocks.empty());
    EXPECT_TRUE(other->_Cols.empty());
    EXPECT_FALSE(other->enabled());
    for (bd::SceneObject* o : otherBlocks) {
        // A returned block must be ready for its next use: detached from the bar, inactive, and
        // with its shrunken body back at full size.
        EXPECT_EQ(o->parent(), nullptr);
        EXPECT_FALSE(o->activeSelf());
        EXPECT_EQ(o->child(0)->localScale(), bd::Vec3(1.f));
    }
    // Bar 0 was not reset, but its pieces stop where they are, half shrunk: killed, not completed.
    std::vector<bd::Vec3> frozen;
    for (bd::SceneObject* o : bar->_Blocks) frozen.push_back(o->position());
    // Two seconds outlast both the jump and the shrink, so a tween that survived the reset would
    // show as a changed position or a body at scale 0.
    s.frames(120);
    for (std::size_t i = 0; i < frozen.size(); ++i) {
        EXPECT_EQ(block(i)->position(), frozen[i]);
        const float scale = block(i)->child(0)->localScale().x;
        EXPECT_GT(scale, 0.f);
        EXPECT_LT(scale, 1.f);
    }
    // The given-back copies are the lowest free slots of their pools: handed out next.
    EXPECT_EQ(s.pool(leveltest::kFlat)->GetPooledObject(), otherBlocks[0]);
    // This bar gave back one hole, its block 1, while bar 0 still holds its own copy.
    EXPECT_EQ(s.pool(leveltest::kHole)->GetPooledObject(), otherBlocks[1]);
}

TEST_F(BarTest, SwitchingOnTakesTheBallAndRestoresTheBodies) {
    bar->setEnabled(false);
    // Puts the bar in a state it must recover from: no ball, and bodies left small as if by a
    // break. A reset also leaves the bar switched off, so switching on is what readies it for use.
    bar->t_Ball = nullptr;
    for (bd::SceneObject* o : bar->_Blocks) o->child(0)->setLocalScale(bd::Vec3(0.3f));
    bar->setEnabled(true);
    EXPECT_EQ(bar->t_Ball, s.ball);
    for (bd::SceneObject* o : bar->_Blocks) EXPECT_EQ(o->child(0)->localScale(), bd::Vec3(1.f));
}

// --- block exchange -----------------------------------------------------------------------------

class BarSwitchTest : public BarTest {
  protected:
    // One bar of four blocks: flat, hole, flat, flat.
    BarSwitchTest() : BarTest(fourBlocks()) {}
    // Static because it is called to build the argument for the base class, before the object
    // itself exists.
    static SceneOptions fourBlocks() {
        SceneOptions o;
        o.levelText = leveltest::levelText({1}, "0,1", "0,1", "0,1");
        return o;
    }
};

TEST_F(BarSwitchTest, EntriesAndPlacesAreExchangedWithTheNeighbour) {
    struct Case {
        bool right;
        std::size_t entry;
        std::vector<std::size_t> order;  // original block at each entry afterwards
        bool logs;
    };
    // order lists, for each entry, the original block found there afterwards. Right of entry 3 the
    // list wraps round to entry 0, so those two trade and give 3, 1, 2, 0. Left of entry 2 is
    // entry 1, which gives 0, 2, 1, 3.
    const Case cases[] = {
        {true, 3, {3, 1, 2, 0}, true},   {true, 1, {0, 2, 1, 3}, true},   {false, 1, {0, 3, 2, 1}, false},
        {false, 2, {0, 2, 1, 3}, false}, {false, 3, {0, 1, 3, 2}, false}, {false, 0, {0, 1, 2, 3}, false},
    };
    const std::vector<bd::SceneObject*> original = bar->_Blocks;
    ASSERT_EQ(original.size(), 4u);
    std::vector<bd::Vec3> places;
    for (bd::SceneObject* o : original) places.push_back(o->position());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.right ? "right " : "left ") + std::to_string(c.entry));
        // An exchange changes both the list and the positions, so both are put back before each
        // case.
        bar->_Blocks = original;
        for (std::size_t i = 0; i < 4; ++i) original[i]->setPosition(places[i]);
        // Counted before the call, so that only lines logged by this exchange are judged.
        const std::size_t lines = s.log.entries().size();
        if (c.right)
            bar->PVO_SwitchRight(original[c.entry]);
        else
            bar->PVO_SwitchLeft(original[c.entry]);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(bar->_Blocks[i], original[c.order[i]]) << "entry " << i;
            // Places belong to entries, not to blocks: after the exchange right of entry 3, block
            // 3 stands where block 0 stood.
            EXPECT_EQ(bar->_Blocks[i]->position(), places[i]) << "entry " << i << " stands in its place";
        }
        ASSERT_EQ(s.log.entries().size(), lines + (c.logs ? 1 : 0));
        if (c.logs) {
            // The logged number is the entry the block had before the exchange, not the one it
            // moved to.
            EXPECT_EQ(s.log.entries().back(), (bd::LogEntry{bd::LogLevel::Info, std::to_string(c.entry)}));
        }
    }
}

TEST_F(BarSwitchTest, ABrokenBarExchangesNothing) {
    const std::vector<bd::SceneObject*> original = bar->_Blocks;
    // Only the flag is set, without a real break, so blocks and list are intact. On a whole bar
    // both calls below would exchange blocks, as the cases above show, so the flag alone must stop
    // them.
    bar->b_Deformed = true;
    bar->PVO_SwitchRight(original[3]);
    bar->PVO_SwitchLeft(original[1]);
    EXPECT_EQ(bar->_Blocks, original);
}
