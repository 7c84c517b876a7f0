/*
 * Holds the current level index in memory and mirrors it to the save store, while moving and
 * switching the ball and camera base between runs. The index is loaded in awake, and start then
 * passes it to the level builder, so the load has to come first. Later index changes are written
 * out at once.
 */
#include "session/VQ_SceneManager.h"

#include <string>

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/storage/SaveStore.h"
#include "platform/tween/TweenManager.h"
#include "session/VQ_Ball.h"

VQ_SceneManager::~VQ_SceneManager() {
    // Only the registered manager clears the pointer, so destroying a later duplicate leaves the
    // first one reachable.
    if (instance == this) instance = nullptr;
}

// The key is chosen before the load because both level sets keep separate progress; with nothing
// saved the index is 0.
void VQ_SceneManager::awake() {
    if (!instance) instance = this;
    _BallControls = t_Ball ? t_Ball->get<VQ_Ball>() : nullptr;
    VQ_Constants::s_LastLevelID = b_UseV2 ? "zelKRT_lastlvl2" : "zelKRT_lastlvl";
    i_LastLevel = bd::required(services().saves).loadInt(VQ_Constants::s_LastLevelID, 0);
    bd::Log::info("Loaded Level: " + std::to_string(i_LastLevel));
}

void VQ_SceneManager::start() {
    // The scene's z is overwritten here, so the tween in PVO_ResetBallAndCamera ends at this same
    // depth.
    v3_CamPosition.z = -f_CameraDistance;
    if (t_CamBase) t_CamBase->setPosition(bd::Vec3(v3_CamPosition.x, v3_CamPosition.y, -f_CameraDistance));
    if (VQ_LevelGenerator* gen = VQ_LevelGenerator::instance) {
        gen->i_LastPreparedLevel = i_LastLevel;
        gen->PVO_RequestToPrepareLevel(i_LastLevel);
    }
}

void VQ_SceneManager::VO_SaveLevel() {
    bd::required(services().saves).saveInt(VQ_Constants::s_LastLevelID, i_LastLevel);
}

// The flag is ignored, so the index is saved on resuming as well as on pausing.
void VQ_SceneManager::onApplicationPause(bool /*paused*/) {
    VO_SaveLevel();
}

void VQ_SceneManager::onApplicationQuit() {
    VO_SaveLevel();
}

void VQ_SceneManager::PVO_InitBall() {
    if (t_Ball) t_Ball->setPosition(v3_BallStartPos);
    if (_BallControls) _BallControls->setEnabled(true);
}

void VQ_SceneManager::PVO_InitBallNoPos() {
    bd::Log::info("BC: " + (_BallControls ? _BallControls->object().name() : std::string("null")));
    const bd::Vec3 lift(0.f, 5.f, 0.f);
    if (t_Ball) t_Ball->setPosition(t_Ball->position() + lift);
    if (t_CamBase) t_CamBase->setPosition(t_CamBase->position() + lift);
    if (_BallControls) _BallControls->setEnabled(true);
}

// Leaves the ball behaviour as it was; PVO_InitBall switches it on.
void VQ_SceneManager::PVO_ResetBallAndCamera() {
    if (t_Ball) t_Ball->setPosition(v3_BallStartPos);
    if (t_CamBase) bd::required(services().tweens).move(*t_CamBase, v3_CamPosition, 0.5f);
}

void VQ_SceneManager::PVO_StopBall() {
    if (_BallControls) _BallControls->setEnabled(false);
}

void VQ_SceneManager::PVO_ResetLevel() {
    if (VQ_LevelGenerator::instance) VQ_LevelGenerator::instance->PVO_ResetLevel(i_LastLevel);
}

// Moves only the index, say from 4 to 5; laying out level 5 takes a separate call such as
// PVO_ResetLevel.
void VQ_SceneManager::PVO_IncrementLevel() {
    ++i_LastLevel;
    VO_SaveLevel();
    bd::Log::info("Saved Level: " + std::to_string(i_LastLevel));
}

void VQ_SceneManager::PVO_SaveLastLevelAs(int indx) {
    i_LastLevel = indx;
    VO_SaveLevel();
}
