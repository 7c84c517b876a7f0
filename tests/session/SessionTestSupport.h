// Helpers shared by the game-session tests: level texts built from rows, a held-still ball for
// tests that call the gameplay controller directly, and quick access to the head bar's blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelGenerator.h"
#include "online/VQ_DataServices.h"
#include "platform/physics/RigidBody.h"
#include "platform/scene/SceneObject.h"
#include "session/VQ_Ball.h"
#include "session/VQ_Blocks.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"

namespace sessiontest {

// A level text whose levels have the given rows; every difficulty gets the same rows, so the
// layout does not depend on which difficulty the builder picks.
inline std::string LevelText(const std::vector<std::vector<std::string>>& levels) {
    std::string text;
    for (const auto& rows : levels) {
        text += "LEVEL\n";
        for (const char* section : {"A\n", "B\n", "C\n"}) {
            text += section;
            for (const std::string& row : rows) text += row + "\n";
        }
    }
    text += "end\n";
    return text;
}

// `count` bars of one row.
inline std::vector<std::string> Rows(int count, const std::string& row) {
    return std::vector<std::string>(static_cast<std::size_t>(count), row);
}

// Game options for a level text (and optionally a data folder shared between runs).
inline bdtest::GameOptions Options(const std::string& levelText, OfferMode offer = OfferMode::None) {
    bdtest::GameOptions o;
    o.levelText = levelText;
    o.scene.offer = offer;
    return o;
}

// Holds the ball still where it is: no gravity (behaviour off) and no velocity. Contacts reach
// the ball only when a test calls them; the bars below are never passed on their own. A disabled
// ball is held by a kinematic body; the body is made dynamic again here, at rest, so that the
// bounce of a contact a test calls shows as the body's velocity.
inline void FreezeBall(bdtest::Game& game) {
    game.scene().ball->setEnabled(false);
    if (auto* body = game.scene().ball->object().get<bd::RigidBody>()) {
        body->setKinematic(false);
        body->setVelocity(bd::Vec3(0.f));
    }
}

inline bd::RigidBody& BallBody(bdtest::Game& game) {
    return *game.scene().ball->object().get<bd::RigidBody>();
}

inline VQ_BarController* HeadBar(bdtest::Game& game) {
    return game.scene().levels->_LastBar;
}

// The first block of a bar whose template carries the red marker (red) or not (flat) and is solid.
inline bd::SceneObject* BlockOf(VQ_BarController* bar, bool red) {
    if (!bar) return nullptr;
    for (bd::SceneObject* b : bar->_Blocks) {
        if (b->get<VQ_NuvikHoleBlock>()) continue;
        if ((b->get<VQ_RedBlock>() != nullptr) == red) return b;
    }
    return nullptr;
}

// A started run with the ball held still above the first bar.
inline void StartFrozenRun(bdtest::Game& game) {
    ASSERT_TRUE(game.startRun());
    FreezeBall(game);
    game.scene().ball->object().setPosition(game.scene().sceneManager->v3_BallStartPos);
}

// The camera shake's angle about z in degrees, in (-180, 180].
inline float ShakeAngle(const bd::SceneObject& shake) {
    float z = shake.localEulerAngles().z;
    if (z > 180.f) z -= 360.f;
    return z;
}

// The largest shake angle seen over a number of frames.
inline float PeakShake(bdtest::Game& game, const bd::SceneObject& shake, int frames) {
    float peak = 0.f;
    for (int i = 0; i < frames; ++i) {
        game.frames(1);
        peak = std::max(peak, std::abs(ShakeAngle(shake)));
    }
    return peak;
}

inline int Frames(float seconds) {
    return static_cast<int>(seconds * 60.f + 0.999f) + 1;
}

}  // namespace sessiontest
