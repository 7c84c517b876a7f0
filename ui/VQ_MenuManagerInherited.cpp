/*
 * Carries out the screen buttons: the handlers sway a named menu in through VO_Sway() and, where
 * play changes, stop or free the clock or call the gameplay controller. It also keeps the best
 * score, loaded in awake() and saved when it is beaten. A level end takes two steps:
 * PVO_SaveHighScore() shows the score and sets b_AcceptLevelEndPass when its animation is over,
 * and until then PVO_LevelEndPass() ignores the tap.
 */
#include "ui/VQ_MenuManagerInherited.h"

#include <string>

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/storage/SaveStore.h"
#include "platform/tween/TweenCurves.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiTweens.h"
#include "session/VQ_GameplayManager.h"

VQ_MenuManagerInherited::~VQ_MenuManagerInherited() {
    // awake() keeps the first manager, so another one may hold the pointer; only its owner clears
    // it.
    if (instance == this) instance = nullptr;
}

void VQ_MenuManagerInherited::awake() {
    VQ_MenuManager::awake();
    // The key must be chosen before loadInt() below reads the best score under it.
    VQ_Constants::s_BestScoreID = b_UseV2 ? "zelKRT_bstscr2" : "zelKRT_bstscr";
    if (VQ_LevelGenerator::instance && VQ_LevelGenerator::instance->b_HideLoadingImmediate) PVO_HideLoading();
    i_BestScore = bd::required(services().saves).loadInt(VQ_Constants::s_BestScoreID, 0);
    VO_ShowBestScore();
    if (!instance) instance = this;
}

void VQ_MenuManagerInherited::VO_ShowBestScore() {
    if (txt_BestScore) txt_BestScore->text = std::to_string(i_BestScore);
}

void VQ_MenuManagerInherited::VO_Sway(const char* name, bool swayCurrentOut, bool instant,
                                      SwayCallback callback) {
    // A name that FindMenu() does not find leaves the screens as they are. No request made here
    // waits for the current menu to leave.
    if (Menu* m = FindMenu(name)) PVO_SwayMenu(*m, swayCurrentOut, false, instant, std::move(callback));
}

// --- loading overlay ----------------------------------------------------------------------------

void VQ_MenuManagerInherited::PVO_HideLoading() {
    if (!cg_Loading) return;
    bd::PanelGroup* cg = cg_Loading;
    // Pointer hits are let through only when the 0.3 s fade has ended, so no tap reaches a screen
    // still half covered.
    bd::tweenAlpha(*services().tweens, *cg, 0.f, 0.3f).onComplete([cg] {
        cg->blocksPointerHits = false;
        cg->interactable = false;
    });
}

void VQ_MenuManagerInherited::PVO_ShowLoading() {
    if (!cg_Loading) return;
    cg_Loading->alpha = 1.f;
    cg_Loading->blocksPointerHits = true;
    cg_Loading->interactable = true;
}

// --- start of play ------------------------------------------------------------------------------

void VQ_MenuManagerInherited::PVO_ClickAreaDown() {
    VQ_MenuManager::PVO_ClickAreaDown();
    f_ClickAreaCounter = 0.f;
}

void VQ_MenuManagerInherited::PVO_ClickAreaUp() {
    VQ_MenuManager::PVO_ClickAreaUp();
    VO_InitiateGameplay();
}

void VQ_MenuManagerInherited::VO_InitiateGameplay() {
    // Off before the menus change, so a second tap cannot start play again; VO_EnableClickArea()
    // turns it back on.
    if (img_ClickArea) img_ClickArea->receivesPointerHits = false;
    VO_Sway("Gameplay", true, false);
    if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_InitGameplay();
}

void VQ_MenuManagerInherited::VO_EnableClickArea(Menu& /*menu*/) {
    if (img_ClickArea) img_ClickArea->receivesPointerHits = true;
}

// --- settings -----------------------------------------------------------------------------------

void VQ_MenuManagerInherited::PVO_SettingsButtonDown() {
    VQ_MenuManager::PVO_SettingsButtonDown();
    // The current menu is not swayed out, so it stays in place while Settings is open.
    VO_Sway("Settings", false, false);
}

void VQ_MenuManagerInherited::PVO_SettingsOKDown() {
    VO_Sway("Main", true, false);
}

// --- pause --------------------------------------------------------------------------------------

void VQ_MenuManagerInherited::PVO_PauseButtonDown() {
    VQ_MenuManager::PVO_PauseButtonDown();
    services().clock->setTimeScale(0.f);
    // Instant, because an animated sway would not move with the clock at 0.
    VO_Sway("Pause", true, true);
}

void VQ_MenuManagerInherited::PVO_ContinueButtonFromPauseDown() {
    VQ_MenuManager::PVO_ContinueButtonFromPauseDown();
    services().clock->setTimeScale(1.f);
    VO_Sway("Gameplay", true, true);
}

void VQ_MenuManagerInherited::PVO_GoBackToMenuFromPauseDown() {
    VQ_MenuManager::PVO_GoBackToMenuFromPauseDown();
    // The clock must run again for the animated sway below. The callback switches the click area
    // on only when Main is in, so a tap during the change cannot start a run.
    services().clock->setTimeScale(1.f);
    if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_StopGameplayGoMenu();
    VO_Sway("Main", true, false,
            SwayCallback::bind(this, "VO_EnableClickArea", [this](Menu& m) { VO_EnableClickArea(m); }));
}

void VQ_MenuManagerInherited::onApplicationPause(bool paused) {
    bd::GameClock& clock = bd::required(services().clock);
    if (paused) {
        const Menu* current = GetCurrentMenu();
        const VQ_GameplayManager* gm = VQ_GameplayManager::instance;
        if (current && current->s_MenuName == "Gameplay" && gm && gm->b_GameplayActive &&
            clock.timeScale() > 0.f) {
            // This path leaves b_TimeHeldWhileAway unset, so coming back does not restart the
            // clock; the Pause screen's buttons do.
            PVO_PauseButtonDown();  // the player comes back to the Pause screen, not mid-bounce
            return;
        }
        // The flag keeps a second pause notice from saving the 0 set by the first as the scale to
        // restore. A clock already at 0 is left alone, now and on return.
        if (!b_TimeHeldWhileAway && clock.timeScale() > 0.f) {
            b_TimeHeldWhileAway = true;
            f_TimeScaleBeforeAway = clock.timeScale();
            clock.setTimeScale(0.f);
        }
    } else if (b_TimeHeldWhileAway) {
        b_TimeHeldWhileAway = false;
        // A scale set by something else in the meantime stands.
        if (clock.timeScale() == 0.f) clock.setTimeScale(f_TimeScaleBeforeAway);
    }
}

// --- level end and best score -------------------------------------------------------------------

void VQ_MenuManagerInherited::PVO_SaveHighScore(int scr) {
    VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    if (gm && gm->img_OKButtonImg) gm->img_OKButtonImg->sprite = gm->spr_OK;
    if (txt_LevelEndScore) {
        txt_LevelEndScore->text = std::to_string(scr);
        txt_LevelEndScore->setVisible(false);
    }
    bd::TweenManager& tweens = *services().tweens;
    // An equal score is no new best: with 12 stored, 12 takes the plain fade and 13 the
    // celebration. The save comes before the animation, so the record does not depend on its
    // finishing.
    if (scr > i_BestScore) {
        bd::required(services().saves).saveInt(VQ_Constants::s_BestScoreID, scr);
        i_BestScore = scr;
        VO_ShowBestScore();
        if (txt_LevelEndNewHS) {
            bd::Label* newHS = txt_LevelEndNewHS;
            bd::Label* score = txt_LevelEndScore;
            newHS->setVisible(true);
            tweens.punchRotation(newHS->object(), bd::Vec3(0.f, 0.f, 15.f), 2.2f,
                                 bd::readableOscillations(10, 2.2f), 1.f);
            // After 0.4 s the text is typed, then the score pops in, and only the end of that last
            // punch accepts the tap.
            tweens
                .delayedCall(0.4f,
                             [this, newHS, score] {
                                 bd::typeText(*services().tweens, *newHS, "New Highscore!", 1.f)
                                     .onComplete([this, score] {
                                         // With no score label there is no punch to wait for, so
                                         // the flag is set here; otherwise the tap would never be
                                         // accepted.
                                         if (!score) {
                                             b_AcceptLevelEndPass = true;
                                             return;
                                         }
                                         score->setVisible(true);
                                         services()
                                             .tweens
                                             ->punchScale(score->object(), bd::Vec3(1.05f), 0.4f,
                                                          bd::readableOscillations(10, 0.4f), 1.f)
                                             .onComplete([this] { b_AcceptLevelEndPass = true; });
                                     });
                             })
                .target(newHS->watch());
        } else {
            b_AcceptLevelEndPass = true;
        }
    } else {
        if (txt_LevelEndNewHS) {
            txt_LevelEndNewHS->setVisible(false);
            // An earlier best's punch turned this same label, so it is put back to no rotation.
            txt_LevelEndNewHS->object().setLocalRotation(bd::Quat(1.f, 0.f, 0.f, 0.f));
        }
        if (txt_LevelEndScore) {
            txt_LevelEndScore->setVisible(true);
            txt_LevelEndScore->color.a = 0.f;
            bd::tweenAlpha(tweens, *txt_LevelEndScore, 1.f, 0.5f).onComplete([this] {
                b_AcceptLevelEndPass = true;
            });
        } else {
            b_AcceptLevelEndPass = true;
        }
    }
}

bool VQ_MenuManagerInherited::CheckScore(int scr) {
    // Only a strictly higher score passes. It raises i_BestScore, so a later PVO_SaveHighScore()
    // with the same score takes its plain path.
    if (i_BestScore >= scr) return false;
    bd::required(services().saves).saveInt(VQ_Constants::s_BestScoreID, scr);
    i_BestScore = scr;
    VO_ShowBestScore();
    return true;
}

void VQ_MenuManagerInherited::PVO_LevelEndPass() {
    // A tap that comes too early is dropped, not kept for later.
    if (!b_AcceptLevelEndPass) return;
    // Every level end waits for its own score animation.
    b_AcceptLevelEndPass = false;
    VO_Sway("Gameplay", true, false);
    if (VQ_GameplayManager::instance) VQ_GameplayManager::instance->PVO_InitGameplay();
}
