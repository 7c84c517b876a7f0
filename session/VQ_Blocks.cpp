/*
 * Handles what happens when the ball touches the hole block or the level-end bar. A landing
 * reports and saves the result, sways in the "LevelPassed" menu and stops the run; the menu's
 * callback later moves on to the next level.
 */
#include "session/VQ_Blocks.h"

#include "levels/VQ_LevelGenerator.h"
#include "online/VQ_DataServices.h"
#include "platform/render/AnimationController.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

void VQ_NuvikHoleBlock::onTriggerEnter(bd::SceneObject& other) {
    if (other.tag() != "Player") return;
    if (auto* anim = object().get<bd::AnimationController>()) anim->setTrigger("init");
}

void VQ_LevelEndCollision::VO_MenuSwayed(VQ_MenuManager::Menu& /*menu*/) {
    if (VQ_LevelGenerator::instance) VQ_LevelGenerator::instance->PVO_IncrementLevel();
    if (VQ_SceneManager::instance) VQ_SceneManager::instance->PVO_ResetBallAndCamera();
}

void VQ_LevelEndCollision::onCollisionEnter(bd::SceneObject& /*other*/) {
    VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    // One landing per level: once the run has stopped, later contacts wait for the next run.
    if (!gm || !gm->b_GameplayActive) return;
    // Reported now, while i_LastPreparedLevel still names the level just played; the menu's
    // callback moves the level on. A given-up second chance sends true here instead of false.
    if (VQ_DataServices::instance && VQ_LevelGenerator::instance)
        VQ_DataServices::instance->PVO_SendLevelPass(VQ_LevelGenerator::instance->i_LastPreparedLevel, false);
    VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    if (menus) {
        menus->PVO_SaveHighScore(gm->i_CurrentScore);
        if (VQ_MenuManager::Menu* m = menus->FindMenu("LevelPassed")) {
            menus->PVO_SwayMenu(
                *m, true, false, false,
                VQ_MenuManager::SwayCallback::bind(
                    this, "VO_MenuSwayed", [this](VQ_MenuManager::Menu& menu) { VO_MenuSwayed(menu); }));
        }
    }
    gm->PVO_ShakeCamBigExt();
    // Clears b_GameplayActive, which the check at the top relies on to ignore further bounces.
    gm->PVO_StopGameplay();
}
