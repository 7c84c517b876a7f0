/*
 * Moves one bar's blocks during a swipe and takes the bar through break-up and reset. PVO_Moving
 * shifts the whole row, then carries at most one end block to the other side; i_FirstBlock and
 * i_LastBlock track the ends, so _Blocks itself is not reordered by wrapping. PVO_CheckHeight and
 * PVO_BreakExternally both lead to VO_BreakApart, which sets b_Deformed and starts the tweens that
 * PVO_Reset later kills. The swipe size and belt speeds come from the gameplay manager and level
 * generator singletons.
 */
#include "levels/VQ_BarController.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Services.h"
#include "platform/physics/Collider.h"
#include "platform/render/ParticleEffect.h"
#include "platform/tween/TweenManager.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"

namespace {
// One id for all break-up tweens lets PVO_Reset stop them with a single call.
constexpr const char* kBreakTweenId = "mm";

void playSecondChildParticle(bd::SceneObject* block) {
    if (!block || block->childCount() < 2) return;
    bd::SceneObject* second = block->child(1);
    if (!second) return;
    if (auto* ps = second->get<bd::ParticleEffect>()) ps->play();
}
}  // namespace

// Looks up the ball only if none has been set, and restores the first child's scale, which
// VO_BreakApart shrinks to zero.
void VQ_BarController::onEnable() {
    if (!t_Ball && VQ_SceneManager::instance) t_Ball = VQ_SceneManager::instance->t_Ball;
    for (bd::SceneObject* b : _Blocks)
        if (b && b->childCount() > 0) b->child(0)->setLocalScale(bd::Vec3(1.f));
}

namespace {

// This frame's drag offset d and the share t of it that the blocks follow, as the design of
// the belt has it: every block moves d × t.
bool slideFactors(float& d, float& t) {
    const VQ_LevelGenerator* gen = VQ_LevelGenerator::instance;
    const VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (!gen || !gm) return false;
    d = gen->f_BarMovementSpeed * gm->f_SwipeDeltaMagnitude / 10.f;
    // The clamp keeps a long frame from carrying blocks past their target. With speed 5 and swipe
    // 4, d is 2; a 0.02 s frame at interpolation speed 10 gives t = 0.2, so the blocks move 0.4.
    t = std::clamp(bd::required(gen->services().clock).deltaTime() * gen->f_BarInterpolationSpeed, 0.f, 1.f);
    return true;
}

}  // namespace

// Uses the same factors as VO_MoveBlocks, so the result matches the distance the blocks really
// move; it has no sign, and is 0 while either singleton is absent.
float VQ_BarController::GetSlideStep() {
    float d = 0.f, t = 0.f;
    return slideFactors(d, t) ? d * t : 0.f;
}

// Every block gets the same shift, which preserves the spacing between neighbours that wrapping
// relies on.
void VQ_BarController::VO_MoveBlocks(float direction) {
    float d = 0.f, t = 0.f;
    if (!slideFactors(d, t)) return;
    for (bd::SceneObject* block : _Blocks) {
        const bd::Vec3 current = block->position();
        const bd::Vec3 target = current + bd::Vec3(direction * d, 0.f, 0.f);
        v3_TargetPos = target;
        block->setPosition(current + (target - current) * t);
    }
}

void VQ_BarController::PVO_Moving(SwipeStatus swpSt) {
    if (swpSt == SwipeStatus::None || _Blocks.empty()) return;
    const int n = static_cast<int>(_Blocks.size());
    const VQ_SceneManager* sm = VQ_SceneManager::instance;
    const float ballX = sm && sm->t_Ball ? sm->t_Ball->position().x : 0.f;
    const float size = VQ_LevelGenerator::f_BlockSize;

    if (swpSt == SwipeStatus::SwipingLeft) {
        VO_MoveBlocks(-1.f);
        bd::SceneObject* first = _Blocks[static_cast<std::size_t>(i_FirstBlock)];
        // Tested after the move, on the leading end only. With 17 blocks and ends 0 and 16, block
        // 0 lands one block size right of block 16, and the ends become 1 and 0.
        if (std::fabs(first->position().x - ballX) > f_DistToBall) {
            bd::SceneObject* last = _Blocks[static_cast<std::size_t>(i_LastBlock)];
            first->setPosition(last->position() + bd::Vec3(size, 0.f, 0.f));
            playSecondChildParticle(last);
            const int oldFirst = i_FirstBlock;
            i_LastBlock = oldFirst;
            i_FirstBlock = oldFirst + 1 == n ? 0 : oldFirst + 1;
        }
    } else {
        VO_MoveBlocks(1.f);
        bd::SceneObject* last = _Blocks[static_cast<std::size_t>(i_LastBlock)];
        if (std::fabs(last->position().x - ballX) > f_DistToBall) {
            bd::SceneObject* first = _Blocks[static_cast<std::size_t>(i_FirstBlock)];
            last->setPosition(first->position() - bd::Vec3(size, 0.f, 0.f));
            playSecondChildParticle(last);
            const int oldLast = i_LastBlock;
            i_FirstBlock = oldLast;
            // Mirror of the left case: from ends 0 and 16, block 16 goes to the left side and the
            // ends become 16 and 15.
            i_LastBlock = oldLast - 1 < 0 ? n - 1 : oldLast - 1;
        }
    }
}

void VQ_BarController::PVO_CheckHeight() {
    // b_Deformed makes the pass count once, although the ball stays below the bar on later frames.
    if (b_Deformed || !t_Ball) return;
    if (t_Ball->position().y < object().position().y + f_HeightAddition) {
        if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_BarPassed();
        VO_BreakApart();
        if (VQ_LevelGenerator::instance) VQ_LevelGenerator::instance->PVO_IncrementLastBar();
    }
}

// Skips the height test. The flag set by VO_BreakApart then stops PVO_CheckHeight from counting
// this bar again when the ball falls below it.
void VQ_BarController::PVO_BreakExternally() {
    VO_BreakApart();
    if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_BarPassed();
    if (VQ_LevelGenerator::instance) VQ_LevelGenerator::instance->PVO_IncrementLastBar();
}

void VQ_BarController::VO_BreakApart() {
    b_Deformed = true;
    bd::Random& rnd = *services().random;
    bd::TweenManager* tweens = &bd::required(services().tweens);
    // Stops at the shorter list, since _Cols and _Blocks are read with the same index.
    for (std::size_t i = 0; i < _Cols.size() && i < _Blocks.size(); ++i) {
        if (_Cols[i]) _Cols[i]->setEnabled(false);
        bd::SceneObject* block = _Blocks[i];
        // Each value is drawn in its own declaration, which fixes the order of draws; C++ leaves
        // the evaluation order of function arguments open.
        const float x = rnd.range(-f_XRandom, f_XRandom);
        const float y = rnd.range(-f_YRandom, f_YRandom);
        const float z = rnd.range(-f_ZRandom, f_ZRandom);
        const float jumpDuration = rnd.range(1.f, 1.5f);
        const int a = rnd.range(-360, 360), b = rnd.range(-360, 360), c = rnd.range(-360, 360);
        const float spinDuration = rnd.range(0.2f, 1.2f);
        const int plays = rnd.range(2, 7);
        // The offset is added to the block's current position, so pieces scatter from wherever the
        // belt had slid.
        tweens->jump(*block, block->position() + bd::Vec3(x, y, z), 1.f, 1, jumpDuration).id(kBreakTweenId);
        tweens
            ->rotate(*block, bd::Vec3(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)),
                     spinDuration)
            .loops(plays)
            .id(kBreakTweenId);
        if (block->childCount() > 0) tweens->scale(*block->child(0), bd::Vec3(0.f), 1.2f).id(kBreakTweenId);
    }
}

void VQ_BarController::PVO_Reset() {
    for (bd::SceneObject* block : _Blocks) {
        if (block->childCount() > 0) block->child(0)->setLocalScale(bd::Vec3(1.f));
        // Detaching the block means that it no longer depends on this bar's object.
        block->setParent(nullptr, true);
        block->setActive(false);
    }
    b_Deformed = false;
    // The end indices are not touched here, so whoever refills _Blocks must also set i_FirstBlock
    // and i_LastBlock to match.
    _Blocks.clear();
    _Cols.clear();
    bd::required(services().tweens).killById(kBreakTweenId);
    setEnabled(false);
}

void VQ_BarController::PVO_SwitchRight(bd::SceneObject* t) {
    if (b_Deformed) return;
    auto it = std::find(_Blocks.begin(), _Blocks.end(), t);
    if (it == _Blocks.end()) return;
    const std::size_t i = static_cast<std::size_t>(it - _Blocks.begin());
    // The last index pairs with index 0, its neighbour on the endless belt: with 17 blocks, 16
    // swaps with 0.
    const std::size_t j = i + 1 < _Blocks.size() ? i + 1 : 0;
    bd::Log::info(std::to_string(i));
    const bd::Vec3 pi = _Blocks[i]->position(), pj = _Blocks[j]->position();
    // Swapping the pointers and then giving each index its old position back makes the two blocks
    // trade places, while i_FirstBlock and i_LastBlock still point at the ends.
    std::swap(_Blocks[i], _Blocks[j]);
    _Blocks[i]->setPosition(pi);
    _Blocks[j]->setPosition(pj);
}

void VQ_BarController::PVO_SwitchLeft(bd::SceneObject* t) {
    if (b_Deformed) return;
    auto it = std::find(_Blocks.begin(), _Blocks.end(), t);
    if (it == _Blocks.end()) return;
    const int i = static_cast<int>(it - _Blocks.begin());
    int j = i == 1 ? static_cast<int>(_Blocks.size()) - 1 : i - 1;
    if (j < 0 || j >= static_cast<int>(_Blocks.size())) return;
    const std::size_t ui = static_cast<std::size_t>(i), uj = static_cast<std::size_t>(j);
    // Both positions are read before the swap, because afterwards the same indices refer to the
    // other block.
    const bd::Vec3 pi = _Blocks[ui]->position(), pj = _Blocks[uj]->position();
    std::swap(_Blocks[ui], _Blocks[uj]);
    _Blocks[ui]->setPosition(pi);
    _Blocks[uj]->setPosition(pj);
}
