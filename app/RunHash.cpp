/*
 * Reduces the game state after a frame to a 64-bit value and chains these values over a run.
 * AddFrameState() is the one place that chooses what counts; the other digests all go through it.
 * observe() advances the chain and must run once per frame, while replayDigest() branches off it
 * without changing it. RunHashFile streams the chained values to disk.
 */
#include "app/RunHash.h"

#include <cstdio>

#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/StateHash.h"
#include "platform/engine/Engine.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/TweenManager.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

// Recorded digests compare only with ones built from the same fields, so adding, removing or
// changing an entry here makes existing replay digests disagree.
void RunHash::AddFrameState(bd::Engine& engine, const PlayScene& scene, bd::StateHash& h, Scope scope) {
    const bd::GameClock& clock = engine.clock();
    h.add(clock.frameCount());
    h.add(clock.time());
    h.add(clock.deltaTime());
    h.add(clock.timeScale());
    for (std::uint64_t word : engine.random().state()) h.add(word);
    if (scope == Scope::Whole)
        engine.physics().hashState(h);
    else
        engine.physics().hashBodies(h);
    h.add(engine.tweens().activeCount());
    // The running routines are left out: they are the network's (the data services, the level
    // download), which a replay does not run as the recorded run did; what play takes from them
    // (the level data and the frame it loaded in) shows in the level builder's state.

    if (scene.camera) h.add(scene.camera->object().localToWorld());
    if (const VQ_SceneManager* sm = scene.sceneManager) {
        h.add(sm->i_LastLevel);
        if (sm->t_CamBase) h.add(sm->t_CamBase->localToWorld());
    }
    if (const VQ_GameplayManager* g = scene.gameplay) {
        h.add(g->b_GameplayActive);
        h.add(g->en_SwipeStatus);
        h.add(g->f_SwipeDeltaMagnitude);
        h.add(g->f_CamShakeAmount);
        h.add(g->i_Streak);
        h.add(g->i_CurrentScore);
        h.add(g->i_PassedBars);
        h.add(g->b_WaitingRewardedCallback);
        if (g->t_CamShake) h.add(g->t_CamShake->localRotation());
    }
    if (const VQ_Ball* ball = scene.ball) {
        h.add(ball->enabled());
        h.add(ball->f_GravScale);
        h.add(ball->b_Rotated);
        if (ball->t_ToRotate) h.add(ball->t_ToRotate->localRotation());
    }
    if (const VQ_LevelGenerator* lg = scene.levels) {
        h.add(lg->b_LevelPrepRdy);
        h.add(lg->i_LastPreparedLevel);
        h.add(lg->i_CountForSameLevel);
        h.add(lg->en_CurLevelDiff);
        h.add(lg->f_DistanceBetweenBars);
        h.add(lg->b_ShakenCamOnThisBar);
        // The count goes in ahead of the bars, so a change in their number shows by itself.
        h.add(lg->_CurrentBars.size());
        for (const VQ_BarController* bar : lg->_CurrentBars) {
            h.add(bar->i_FirstBlock);
            h.add(bar->i_LastBlock);
            h.add(bar->b_Deformed);
            h.add(bar->_Blocks.size());
            // The Bodies scope skips the colliders, so each bar's position has to stand in for its
            // blocks.
            if (scope == Scope::Bodies) h.add(bar->object().localPosition());
        }
    }
    if (scene.menus) {
        const VQ_MenuManager::Menu* menu = scene.menus->GetCurrentMenu();
        // The conditional makes a temporary string that lives until the end of this statement; the
        // view must not be kept beyond it.
        h.add(std::string_view(menu ? menu->s_MenuName : std::string()));
    }
}

std::uint64_t RunHash::FrameState(bd::Engine& engine, const PlayScene& scene) {
    bd::StateHash h;
    AddFrameState(engine, scene, h);
    return h.value();
}

std::uint64_t RunHash::observe(bd::Engine& engine, const PlayScene& scene, Scope scope) {
    // Seeding with the previous value makes each result depend on all frames before it, so a
    // difference carries forward.
    bd::StateHash h(value_);
    AddFrameState(engine, scene, h, scope);
    value_ = h.value();
    ++frames_;
    return value_;
}

// The last frame enters twice: as observe() folded it into value_, and here with the whole physics
// world. value_ stays as it was, so taking a mark does not affect later digests.
std::uint64_t RunHash::replayDigest(bd::Engine& engine, const PlayScene& scene) const {
    bd::StateHash h(value_);
    AddFrameState(engine, scene, h, Scope::Whole);
    return h.value();
}

std::string RunHash::Hex(std::uint64_t value) {
    // Sixteen digits and the terminating null; 255 gives 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool RunHashFile::open(const std::string& path) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    return out_.is_open();
}

void RunHashFile::observe(bd::Engine& engine, const PlayScene& scene) {
    const std::uint64_t v = hash_.observe(engine, scene);
    // The hash advances even with no file open, so hash() is still usable then.
    if (!out_.is_open()) return;
    char bytes[8];
    // Shifting fixes the byte order whatever the machine's own: 0x0102 is written as 02 01 and six
    // zero bytes.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    out_.write(bytes, sizeof bytes);
}

bool RunHashFile::close() {
    if (!out_.is_open()) return true;
    // Buffered writes may fail only when flushed, so the stream's state is read after this.
    out_.flush();
    const bool ok = static_cast<bool>(out_);
    out_.close();
    return ok;
}
