// The gameplay controller: the state of the current run. It turns the primary pointer's drag
// into a swipe direction and size every frame, starts and stops runs, applies the contact rules
// (bounce, smash, death), scores bar passes with streaks and bonuses, and runs the failure screen
// with its once-per-run second chance.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"
#include "platform/tween/Ease.h"
#include "session/SwipeStatus.h"
#include "ui/VQ_MenuManager.h"

namespace bd {
class Label;
class Image;
class UiRect;
class Material;
class ParticleEffect;
}  // namespace bd

class VQ_Ball;
class VQ_CameraController;
class VQ_BarController;
class RewardedOffer;

class VQ_GameplayManager : public bd::Behaviour {
  public:
    using SwipeStatus = ::SwipeStatus;

    static inline VQ_GameplayManager* instance = nullptr;

    // --- run state and drag ---
    bool b_GameplayActive = false;
    SwipeStatus en_SwipeStatus = SwipeStatus::None;
    // Drag values are in reference pixels (the default window's pixels, fitted to the screen;
    // see bd::kReferenceScreen) per frame.
    float f_SwipeDeadMagnitude = 0.f;   // scene: dead zone, reference pixels per 1/60 s
    float f_SwipeDeltaMagnitude = 0.f;  // drag size of the last frame, clamped
    float f_MaxSwipeDeltaMag = 0.f;     // scene: upper clamp, reference pixels per 1/60 s
    VQ_CameraController* _CamController = nullptr;
    VQ_Ball* _BallControls = nullptr;
    bd::Label* txt_Level = nullptr;
    bd::Label* txt_CurrentLevel = nullptr;
    bd::Label* txt_NextLevel = nullptr;
    bd::Label* txt_ScoreText = nullptr;
    bd::Label* txt_PercText = nullptr;
    bd::Image* img_ProgressFill = nullptr;
    bd::SceneObject* t_CamShake = nullptr;
    float f_CamShakeAmount = 0.f;
    float f_CamShakeAmountSmall = 0.f, f_CamShakeAmountBig = 0.f;
    float f_CamShakeDur = 0.f;
    bool b_BypassJsonCheck = false;

    // --- scoring ---
    std::shared_ptr<bd::Material> mat_Ball;
    bd::Color col_BallNormal, col_BallFire;
    int i_BaseScorePerBar = 0;
    int i_OnTheFlyBonusPoints = 0;
    int i_Streak = 0;
    int i_MinStreakToBreakNormal = 0;
    int i_MinStreakToBreakRed = 0;
    int i_MinStreakToTrail = 0;
    float f_ScorePunch = 0.f, f_ScorePunchDur = 0.f;
    int i_CurrentScore = 0;
    bd::ParticleEffect* ps_Trail = nullptr;
    bd::ParticleEffect* ps_HitGround = nullptr;
    bd::ParticleEffect* ps_HitGroundBreak = nullptr;
    int i_PassedBars = 0;

    // --- death and second chance ---
    int i_MinCompletionPercToSecChance = 0;
    bd::ParticleEffect* ps_SecChance = nullptr;
    bd::Label* txt_CompletionText = nullptr;
    bd::Label* txt_CompletionPerc = nullptr;
    bd::Label* txt_SecChanceTitle = nullptr;
    bd::Label* txt_Points = nullptr;
    bd::Label* txt_NewHighscore = nullptr;
    bd::UiRect* rt_Restart = nullptr;
    bd::Vec3 v3_RestartOut{0.f}, v3_RestartDeadPos{0.f};
    bd::Vec3 v3_CompletionTextOut{0.f}, v3_CompletionPercOut{0.f};
    float f_CompTextsDur = 0.f;
    bd::Ease ease_CompTexts = bd::Ease::OutQuad;
    bd::Image* img_SecondChanceCircle = nullptr;
    float f_SecondChanceDuration = 0.f;
    bd::Image* img_OKButtonImg = nullptr;
    std::string spr_OK, spr_TryAgain;
    bd::SceneObject* SecondChanceButton = nullptr;
    bool b_WaitingRewardedCallback = false;
    // The outside service that presents the rewarded offer (none: an accepted offer waits).
    RewardedOffer* _RewardedOffer = nullptr;

    ~VQ_GameplayManager() override;

    void PVO_InitGameplay();
    void PVO_StopGameplay();
    void PVO_StopGameplayGoMenu();
    void PVO_ShakeCamBigExt();

    // The contact rules the ball applies for every handled contact: shake angle, contact effects,
    // then bounce, smash or death by the touched block's colour and the streak before the contact.
    void PVO_ApplyContactRules(bool red, VQ_BarController* bar);
    void PVO_CollidedWithBar();
    void PVO_BarPassed();
    void PVO_BarBroke();
    bool B_StreakPasses(int index) const;

    void PVO_Dead(VQ_BarController* cont);
    void VO_SecChanceSwayed(VQ_MenuManager::Menu& menu);
    void PVO_SecondChancePressed();
    void PVO_RewardedCompletedCallback();
    void PVO_RewardedFailedCallback();
    void PVO_RewardedClosedCallback();
    void PVO_CancelSecondChance();

    // For tests and the developer tools.
    bool IsSwipeEnabled() const { return b_SwipeEnabled; }
    bool IsOfferShownForThisDeath() const { return b_GonnaShowSecChance; }
    bool IsSecondChanceAvailable() const { return b_NotDeadYet; }
    int GetBonusPoints() const { return i_BonusPoints; }
    bool IsOnTheFly() const { return b_OnTheFly; }

    void awake() override;
    void update() override;

  private:
    void VO_ShakeCamera();
    void VO_CountdownRanOut();
    int VO_CompletionPercent() const;

    bool b_SwipeEnabled = false;
    bd::Vec2 v2_SwipePrevPos{0.f};
    bd::Vec2 v2_SwipeDelta{0.f};
    float f_SinceSwipeMove = 0.f;  // real seconds since the held pointer last moved (or went down)
    bd::Vec3 v3_ScoreOriginalPos{0.f};
    int i_BonusPoints = 0;
    bool b_OnTheFly = false;
    bool b_NotDeadYet = false;
    bool b_rewarded = false;
    VQ_BarController* _LastController = nullptr;
    bool b_GonnaShowSecChance = false;
    std::string s_PercentText;  // reused buffer for the percent label
    std::string s_DeathText;    // reused buffer for the death screen's texts and log lines
};
