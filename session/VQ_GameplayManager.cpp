/*
 * Runs one play session: it turns finger drags into a swipe direction and size, keeps score,
 * streak and progress, and decides what a ball contact or a passed bar leads to. PVO_InitGameplay
 * opens a run, bar passes build up the streak, and PVO_ApplyContactRules spends it on breaking a
 * bar or ends the run in PVO_Dead. The death screen then runs in steps: the menu sways in, its
 * callback starts the texts and the countdown, and the rewarded offer's callbacks either resume
 * the same run or restart it. Animations that replace one another share tween ids, so the old one
 * must be killed by id before the new one starts.
 */
#include "session/VQ_GameplayManager.h"

#include <cassert>

#include <algorithm>
#include <charconv>
#include <string>

#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelGenerator.h"
#include "online/VQ_DataServices.h"
#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/render/Material.h"
#include "platform/render/ParticleEffect.h"
#include "platform/tween/TweenCurves.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiTweens.h"
#include "session/RewardedOffer.h"
#include "session/VQ_Ball.h"
#include "session/VQ_CameraController.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

bd::TweenManager& tweens(const bd::Component& c) {
    // Precondition for the tween helpers' callers: the component already sits in a scene whose
    // services hold a tween manager.
    bd::TweenManager* t = c.services().tweens;
    assert(t && "the play screen runs in an engine's scene");
    return *t;
}

// Room for the longest death-screen text ("You have cleared <color=red>N</color> floor(s).").
constexpr std::size_t kDeathTextRoom = 64;
// The dead zone and the clamp of a drag are per this much real time (the tuning panel's numbers
// are per frame at 60 Hz).
constexpr float kSwipeTimeUnit = 1.f / 60.f;

void appendNumber(std::string& out, int value) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so 16 suffice. std::to_chars
    // writes no terminator, hence the append up to the returned end; it also allocates nothing,
    // unlike std::to_string.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void setText(bd::Label* label, std::string_view text) {
    // The characters are copied into the label, so callers may pass a temporary or reuse their
    // buffer straight afterwards. A missing label is skipped, which lets a scene leave out
    // optional texts.
    if (label) label->text.assign(text);
}

void setAnchored(bd::UiRect* rect, const bd::Vec3& p) {
    if (rect) rect->anchoredPosition = bd::Vec2(p.x, p.y);
}

void swayIn(const char* name, VQ_MenuManager::SwayCallback callback = {}) {
    // Without a menu manager or a menu of that name nothing sways and the callback is dropped, so
    // whatever a caller hangs on the callback must not be needed in that case.
    VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    if (!menus) return;
    if (VQ_MenuManager::Menu* m = menus->FindMenu(name))
        menus->PVO_SwayMenu(*m, true, false, false, std::move(callback));
}

}  // namespace

VQ_GameplayManager::~VQ_GameplayManager() {
    // A second manager never takes the slot in awake, so its destruction must not clear the
    // pointer to the first one.
    if (instance == this) instance = nullptr;
}

void VQ_GameplayManager::awake() {
    if (!instance) instance = this;
    // The resting place of the score text is recorded before any punch has moved it; PVO_BarPassed
    // returns the text there before each new punch.
    if (bd::UiRect* rect = txt_ScoreText ? txt_ScoreText->object().get<bd::UiRect>() : nullptr)
        v3_ScoreOriginalPos = bd::Vec3(rect->anchoredPosition, 0.f);
    s_PercentText.reserve(8);
    // The death screen's texts are written into kept room, so a death allocates nothing.
    s_DeathText.reserve(kDeathTextRoom);
    for (bd::Label* label : {txt_CompletionText, txt_CompletionPerc, txt_Points})
        if (label) label->text.reserve(kDeathTextRoom);
}

// --- drag ---------------------------------------------------------------------------------------

void VQ_GameplayManager::update() {
    if (!b_SwipeEnabled) return;
    const bd::Input* input = &bd::required(services().input);
    // Drags are read in reference pixels (the default window's), so the dead zone, the clamp and
    // the bars' step mean the same on every screen size and pixel density. A press that moved
    // within the frame it went down in counts from where it began.
    const float toReference = input->referenceUnitsPerPixel();
    // A new press restarts both the reference position and the movement timer, so the gap since
    // the previous drag never counts as movement.
    if (input->pointerDown()) {
        v2_SwipePrevPos = input->pointerPressPosition() * toReference;
        f_SinceSwipeMove = 0.f;
    }
    if (input->pointerHeld()) {
        const bd::Vec2 pos = input->pointerPosition() * toReference;
        v2_SwipeDelta = pos - v2_SwipePrevPos;
        // The dead zone and the clamp are per 1/60 s of real time, so the same finger path moves
        // the bars alike at every frame rate (at 60 Hz they are per frame). A movement took the
        // frame's time or, when the pointer reports less often than frames come (a 60 Hz touch
        // panel under a faster display), the time since it last moved, up to 1/60 s.
        const float frame = bd::required(services().clock).unscaledDeltaTime();
        f_SinceSwipeMove += frame;
        // The result is the number of 1/60 s units the movement took. At 30 Hz a frame gives 2,
        // doubling dead zone and clamp. At 120 Hz with a 60 Hz panel, a still frame brings the
        // timer to 1/120 s and the next, moving frame to 1/60 s, which gives 1 and not 0.5. The
        // outer max keeps a long frame at its full length.
        const float sixtieths = std::max(frame, std::min(f_SinceSwipeMove, kSwipeTimeUnit)) / kSwipeTimeUnit;
        if (v2_SwipeDelta.x != 0.f || v2_SwipeDelta.y != 0.f) f_SinceSwipeMove = 0.f;
        // Only the magnitude is clamped; v2_SwipeDelta keeps the raw movement. The inner max keeps
        // the upper bound from going below zero, since std::clamp is undefined when its bounds are
        // reversed.
        f_SwipeDeltaMagnitude =
            std::clamp(glm::length(v2_SwipeDelta), 0.f, std::max(0.f, f_MaxSwipeDeltaMag * sixtieths));
        // The reference moves on even when the drag stays in the dead zone, so slow drift is
        // dropped and cannot add up to a swipe over several frames.
        v2_SwipePrevPos = pos;
        // Direction looks at x alone while the magnitude covers both axes: a purely vertical drag
        // has a magnitude but the status None, so the magnitude means nothing without the status.
        if (std::abs(v2_SwipeDelta.x) > f_SwipeDeadMagnitude * sixtieths)
            en_SwipeStatus = v2_SwipeDelta.x > 0.f ? SwipeStatus::SwipingRight : SwipeStatus::SwipingLeft;
        else
            en_SwipeStatus = SwipeStatus::None;
    } else {
        en_SwipeStatus = SwipeStatus::None;
    }
}

// --- run start and stops ------------------------------------------------------------------------

void VQ_GameplayManager::PVO_InitGameplay() {
    if (VQ_LevelGenerator::instance)
        setText(txt_Level, std::to_string(VQ_LevelGenerator::instance->i_LastPreparedLevel + 1));  // 1-based
    // From here on everything that belongs to a single run is reset. A second chance bypasses this
    // method, which is how score, streak and passed bars survive it.
    b_GameplayActive = true;
    b_SwipeEnabled = true;
    if (_CamController) _CamController->setEnabled(true);
    i_CurrentScore = 0;
    i_Streak = 0;
    i_PassedBars = 0;
    b_GonnaShowSecChance = false;
    setText(txt_ScoreText, "0");
    b_WaitingRewardedCallback = false;
    b_OnTheFly = false;
    // Allows one second chance per run: PVO_Dead clears it when it grants the chance, and only a
    // new run sets it again.
    b_NotDeadYet = true;
    if (txt_PercText) bd::typeText(tweens(*this), *txt_PercText, "0%", 0.2f);
    if (img_ProgressFill) bd::tweenFillAmount(tweens(*this), *img_ProgressFill, 0.f, 0.2f);
    i_BonusPoints = i_OnTheFlyBonusPoints;
    if (VQ_SceneManager* sm = VQ_SceneManager::instance) {
        sm->PVO_InitBall();
        // Level indices count from 0 and are shown from 1: index 4 shows "5" as the current level
        // and "6" as the next.
        setText(txt_CurrentLevel, std::to_string(sm->i_LastLevel + 1));
        setText(txt_NextLevel, std::to_string(sm->i_LastLevel + 2));
    }
}

void VQ_GameplayManager::PVO_StopGameplay() {
    // Score, streak and passed bars are left alone, because the death screen still shows them and
    // a second chance continues with them.
    b_GameplayActive = false;
    b_SwipeEnabled = false;
    if (_CamController) _CamController->setEnabled(false);
    if (VQ_SceneManager::instance) VQ_SceneManager::instance->PVO_StopBall();
}

void VQ_GameplayManager::PVO_StopGameplayGoMenu() {
    PVO_StopGameplay();
    // The run is stopped before ball, camera and level are put back, so the reset does not happen
    // under a run that still counts passes and reads drags.
    if (VQ_SceneManager* sm = VQ_SceneManager::instance) {
        sm->PVO_ResetBallAndCamera();
        sm->PVO_ResetLevel();
    }
}

void VQ_GameplayManager::VO_ShakeCamera() {
    if (!t_CamShake) return;
    // Starting from no rotation keeps a shake that interrupts another from adding to its leftover
    // tilt.
    t_CamShake->setLocalRotation(bd::Quat(1.f, 0.f, 0.f, 0.f));
    tweens(*this).killById("cmshk");
    tweens(*this)
        .punchRotation(*t_CamShake, bd::Vec3(0.f, 0.f, f_CamShakeAmount), f_CamShakeDur,
                       bd::readableOscillations(10, f_CamShakeDur), 1.f)
        .id("cmshk");
}

void VQ_GameplayManager::PVO_ShakeCamBigExt() {
    VO_ShakeCamera();
}

// --- contacts and passes ------------------------------------------------------------------------

void VQ_GameplayManager::PVO_ApplyContactRules(bool red, VQ_BarController* bar) {
    // For a red block both tests below use the same threshold, so a red contact either kills or
    // breaks the bar. For other blocks a streak under the threshold is just a bounce.
    const int threshold = red ? i_MinStreakToBreakRed : i_MinStreakToBreakNormal;
    // The shake size has to be chosen before PVO_CollidedWithBar, which starts the shake with it.
    f_CamShakeAmount = i_Streak < threshold ? f_CamShakeAmountSmall : f_CamShakeAmountBig;
    const int streakBefore = i_Streak;
    PVO_CollidedWithBar();
    if (red && streakBefore < i_MinStreakToBreakRed) {
        PVO_Dead(bar);
        return;
    }
    if (streakBefore >= threshold) {
        i_Streak = 0;
        // A contact with something outside a bar still uses up the streak, but there is nothing to
        // break.
        if (bar) {
            bar->PVO_BreakExternally();
            PVO_BarBroke();
        }
    }
}

void VQ_GameplayManager::PVO_CollidedWithBar() {
    // A contact ends the free fall: the bonus drops back to its first step, and the next pass
    // earns the base score only.
    i_BonusPoints = i_OnTheFlyBonusPoints;
    b_OnTheFly = false;
    VQ_LevelGenerator* gen = VQ_LevelGenerator::instance;
    // The generator's flag limits effect and shake to the first contact since it was cleared, so
    // repeated bounces on one bar stay quiet.
    if (gen && !gen->b_ShakenCamOnThisBar) {
        if (ps_HitGround) ps_HitGround->play();
        gen->b_ShakenCamOnThisBar = true;
        VO_ShakeCamera();
    }
    // The fades to the normal and to the fire colour share this id; two of them running at once
    // would fight over the material's colour.
    tweens(*this).killById("zel_blc");
    if (mat_Ball) {
        // The tween's callbacks hold their own shared pointer, so the material outlives the tween
        // whatever happens to this manager.
        std::shared_ptr<bd::Material> m = mat_Ball;
        tweens(*this)
            .to([m] { return m->color(); }, [m](const bd::Color& c) { m->setColor(c); }, col_BallNormal, 0.7f)
            .id("zel_blc");
    }
    if (ps_Trail) ps_Trail->stop();
}

int VQ_GameplayManager::VO_CompletionPercent() const {
    const int bars = VQ_LevelGenerator::instance ? VQ_LevelGenerator::instance->GetLevelBarCount() : 0;
    // Integer division rounds down: 7 of 24 bars is 700 / 24 = 29, and 100 appears only once every
    // bar is passed. A level without bars gives 0 and avoids dividing by zero.
    return bars > 0 ? (i_PassedBars * 100) / bars : 0;
}

void VQ_GameplayManager::PVO_BarPassed() {
    // Passes reported after the run has stopped must not change the score or percentage the death
    // screen shows.
    if (!b_GameplayActive) return;
    // The ball turns over once per fall, at the first pass after a contact. VQ_Ball's contact
    // handler does the opposite: it kills "rot", turns back under "rot2" and clears b_Rotated.
    if (_BallControls && !_BallControls->b_Rotated) {
        tweens(*this).killById("rot2");
        _BallControls->b_Rotated = true;
        if (_BallControls->t_ToRotate)
            tweens(*this)
                .rotateLocal(*_BallControls->t_ToRotate, bd::Vec3(-180.f, -180.f, 0.f), 0.3f)
                .id("rot");
    }
    ++i_PassedBars;
    const int percent = VO_CompletionPercent();
    s_PercentText.clear();
    s_PercentText += std::to_string(percent);
    s_PercentText += '%';
    if (txt_PercText) bd::typeText(tweens(*this), *txt_PercText, s_PercentText, 0.2f);
    if (img_ProgressFill)
        bd::tweenFillAmount(tweens(*this), *img_ProgressFill, static_cast<float>(percent) / 100.f, 0.25f);

    bd::Color flash = bd::Color::white();
    // The first pass after a contact finds b_OnTheFly false and earns the base only; later ones
    // add a growing bonus. With base 1 and bonus step 2, three passes in one fall bring the score
    // to 1, then 1+2+1 = 4, then 4+4+1 = 9, and add 2 to the streak.
    if (b_OnTheFly) {
        i_CurrentScore += i_BonusPoints;
        i_BonusPoints += i_OnTheFlyBonusPoints;
        ++i_Streak;
        flash = bd::Color::green();
    }
    // Checked after the streak has grown, so the trail and fire colour start on the very pass that
    // reaches the minimum.
    if (i_Streak >= i_MinStreakToTrail) {
        tweens(*this).killById("zel_blc");
        if (ps_Trail) ps_Trail->play();
        if (mat_Ball) {
            std::shared_ptr<bd::Material> m = mat_Ball;
            tweens(*this)
                .to([m] { return m->color(); }, [m](const bd::Color& c) { m->setColor(c); }, col_BallFire,
                    0.6f)
                .id("zel_blc");
        }
    }
    b_OnTheFly = true;
    i_CurrentScore += i_BaseScorePerBar;
    setText(txt_ScoreText, std::to_string(i_CurrentScore));

    tweens(*this).killById("zel_Col");
    tweens(*this).killById("zel_scrp");
    if (txt_ScoreText) {
        bd::Label* label = txt_ScoreText;
        bd::TweenManager& tw = tweens(*this);
        // The fade back to black takes the same id as the flash, so the next pass can kill
        // whichever half is running.
        bd::tweenColor(tw, *label, flash, 0.15f).id("zel_Col").onComplete([tm = &tw, label] {
            bd::tweenColor(*tm, *label, bd::Color::black(), 0.15f).id("zel_Col");
        });
        if (bd::UiRect* rect = label->object().get<bd::UiRect>()) {
            rect->anchoredPosition = bd::Vec2(v3_ScoreOriginalPos.x, v3_ScoreOriginalPos.y);
            bd::punchAnchoredPosition(tweens(*this), *rect, bd::Vec2(0.f, f_ScorePunch), f_ScorePunchDur,
                                      bd::readableOscillations(10, f_ScorePunchDur), 1.f)
                .id("zel_scrp");
        }
    }
}

void VQ_GameplayManager::PVO_BarBroke() {
    if (ps_HitGroundBreak) ps_HitGroundBreak->play();
}

bool VQ_GameplayManager::B_StreakPasses(int index) const {
    // Index 1 asks about normal blocks, any other value about red ones. With thresholds 3 and 5, a
    // streak of 4 passes for index 1 and fails for the rest. These are the comparisons
    // PVO_ApplyContactRules makes.
    return index == 1 ? i_Streak >= i_MinStreakToBreakNormal : i_Streak >= i_MinStreakToBreakRed;
}

// --- death and second chance --------------------------------------------------------------------

void VQ_GameplayManager::PVO_Dead(VQ_BarController* cont) {
    // Kept so that PVO_RewardedCompletedCallback can break the bar the ball died on; it is null
    // when the block belongs to no bar.
    _LastController = cont;
    if (_BallControls) _BallControls->PVO_Dead();
    const int bars = VQ_LevelGenerator::instance ? VQ_LevelGenerator::instance->GetLevelBarCount() : 0;
    const int percent = VO_CompletionPercent();
    bd::Log::info(std::to_string(percent));
    bd::Log::info(std::to_string(i_PassedBars));
    bd::Log::info(std::to_string(bars));
    PVO_StopGameplay();
    if (img_OKButtonImg) img_OKButtonImg->sprite = spr_TryAgain;

    bd::SceneObject* ring = img_SecondChanceCircle ? &img_SecondChanceCircle->object() : nullptr;
    // The comparison is strict: with a minimum of 30, dying at 30 percent gives no second chance
    // and 31 does. A later death in the same run goes to the other branch.
    if (b_NotDeadYet && percent > i_MinCompletionPercToSecChance) {
        b_NotDeadYet = false;
        b_GonnaShowSecChance = true;
        if (ring) ring->setActive(true);
        if (SecondChanceButton) SecondChanceButton->setActive(false);
    } else {
        if (ring) ring->setActive(false);
        b_GonnaShowSecChance = false;
    }
    // Texts and restart button go to their off positions before the menu sways in, as
    // VO_SecChanceSwayed slides them into place from there.
    if (txt_CompletionPerc) setAnchored(txt_CompletionPerc->object().get<bd::UiRect>(), v3_CompletionPercOut);
    if (txt_CompletionText) setAnchored(txt_CompletionText->object().get<bd::UiRect>(), v3_CompletionTextOut);
    // The fixed parts are 28 and 18 characters; with at most 11 for the number that makes 57,
    // inside the 64 reserved. The one buffer serves three labels in turn because setText copies it
    // each time.
    s_DeathText.assign("You have cleared <color=red>");
    appendNumber(s_DeathText, i_PassedBars);
    s_DeathText.append("</color> floor(s).");
    setText(txt_CompletionText, s_DeathText);
    s_DeathText.clear();
    appendNumber(s_DeathText, percent);
    s_DeathText += '%';
    setText(txt_CompletionPerc, s_DeathText);
    s_DeathText.clear();
    appendNumber(s_DeathText, i_CurrentScore);
    setText(txt_Points, s_DeathText);
    setText(txt_NewHighscore, "");
    setText(txt_SecChanceTitle, "");
    if (txt_NewHighscore) txt_NewHighscore->object().setLocalScale(bd::Vec3(1.f));
    setAnchored(rt_Restart, v3_RestartOut);
    // The ring starts full, since the countdown is its fill running down to 0.
    if (img_SecondChanceCircle) img_SecondChanceCircle->setFillAmount(1.f);
    setText(txt_SecChanceTitle, "Second Chance");
    swayIn("SecondChance",
           VQ_MenuManager::SwayCallback::bind(this, "VO_SecChanceSwayed",
                                              [this](VQ_MenuManager::Menu& m) { VO_SecChanceSwayed(m); }));
}

void VQ_GameplayManager::VO_SecChanceSwayed(VQ_MenuManager::Menu& /*menu*/) {
    bd::TweenManager& tw = tweens(*this);
    VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    // CheckScore comes before the label test, so it is called even in a scene without a highscore
    // label.
    if (menus && menus->CheckScore(i_CurrentScore) && txt_NewHighscore) {
        bd::Label* label = txt_NewHighscore;
        tw.delayedCall(0.5f, [tm = &tw, label] {
              bd::typeText(*tm, *label, "New Highscore!", 0.7f).onComplete([tm, label] {
                  tm->punchScale(label->object(), bd::Vec3(1.01f), 0.2f, bd::readableOscillations(10, 0.2f),
                                 1.f);
              });
          }).target(label->watch());
    }
    if (txt_CompletionPerc && txt_CompletionText) {
        bd::Label* perc = txt_CompletionPerc;
        bd::Label* text = txt_CompletionText;
        const bd::Vec3 percOut = v3_CompletionPercOut, textOut = v3_CompletionTextOut;
        const float dur = f_CompTextsDur;
        const bd::Ease ease = ease_CompTexts;
        // Positions, duration and ease were copied into locals, so changes to the fields during
        // the 0.3 s wait have no effect. Each text keeps its own height and only slides sideways
        // to x = 29.
        tw.delayedCall(0.3f, [tm = &tw, perc, text, percOut, textOut, dur, ease] {
            bd::TweenManager& t = *tm;
            if (auto* r = perc->object().get<bd::UiRect>())
                bd::tweenAnchoredPosition(t, *r, bd::Vec2(29.f, percOut.y), dur).ease(ease);
            if (auto* r = text->object().get<bd::UiRect>())
                bd::tweenAnchoredPosition(t, *r, bd::Vec2(29.f, textOut.y), dur).ease(ease);
        });
    }
    // The ring's fill tween is the countdown itself: its completion fails the level, and killing
    // "scc_bl" is how a press or a cancel stops it. Without a granted chance no countdown runs.
    if (b_GonnaShowSecChance && img_SecondChanceCircle) {
        bd::Image* ring = img_SecondChanceCircle;
        const float dur = f_SecondChanceDuration;
        bd::tweenFillAmount(tw, *ring, 0.f, dur).delay(0.3f).id("scc_bl").onComplete([this] {
            VO_CountdownRanOut();
        });
    }
    if (rt_Restart) {
        bd::UiRect* r = rt_Restart;
        bd::tweenAnchoredPosition(tw, *r, bd::Vec2(v3_RestartDeadPos.x, v3_RestartDeadPos.y), 0.6f)
            .delay(0.2f);
    }
    if (txt_SecChanceTitle) {
        bd::Label* title = txt_SecChanceTitle;
        // Each title is typed on a cleared line, never over the letters of the one before.
        tw.delayedCall(0.3f, [tm = &tw, title] {
              title->text.clear();
              bd::typeText(*tm, *title, "Failed Level", 0.4f);
          }).target(title->watch());
    }
}

void VQ_GameplayManager::VO_CountdownRanOut() {
    if (img_SecondChanceCircle) img_SecondChanceCircle->object().setActive(false);
    if (txt_SecChanceTitle) {
        txt_SecChanceTitle->text.clear();
        bd::typeText(tweens(*this), *txt_SecChanceTitle, "Level Failed", 0.3f);
    }
    if (rt_Restart)
        bd::tweenAnchoredPosition(tweens(*this), *rt_Restart,
                                  bd::Vec2(v3_RestartDeadPos.x, v3_RestartDeadPos.y), 0.25f);
}

void VQ_GameplayManager::PVO_SecondChancePressed() {
    // The countdown must end first, or it could run out and announce "Level Failed" while the
    // offer is on screen.
    tweens(*this).killById("scc_bl");
    // Set before the offer is requested, because a completion that finds this flag false resumes
    // nothing.
    b_WaitingRewardedCallback = true;
    bd::Log::info("show AD");
    if (_RewardedOffer) _RewardedOffer->PVO_ShowOffer();
}

void VQ_GameplayManager::PVO_RewardedCompletedCallback() {
    // Recorded ahead of the waiting test, so the close that follows does not cancel, even if this
    // completion itself is ignored.
    b_rewarded = true;
    bd::Log::info("Rewarded Completed Callback Run");
    if (!b_WaitingRewardedCallback) return;
    bd::Log::info("Rewarded Completed Callback Pass");
    bd::Log::info("Rewarded Completed Callback Interstitial pass");
    // Cleared at once, so a repeated completion cannot resume the run a second time.
    b_WaitingRewardedCallback = false;
    bd::Log::info("Rewarded Completed Callback Menu BGN");
    swayIn("Gameplay");
    bd::Log::info("Rewarded Completed Callback Menu END");
    // Only what PVO_StopGameplay switched off is switched on again; PVO_InitGameplay would wipe
    // the score and progress the player has just won back.
    b_GameplayActive = true;
    b_SwipeEnabled = true;
    if (_CamController) _CamController->setEnabled(true);
    bd::Log::info("Rewarded Completed Callback Ball BGN");
    if (_BallControls) _BallControls->PVO_Alive();
    bd::Log::info("Rewarded Completed Callback Ball END");
    // Log lines are put together in the kept buffer, so the second chance allocates nothing.
    s_DeathText.assign("Ps System:");
    s_DeathText += ps_SecChance ? std::string_view(ps_SecChance->displayName()) : std::string_view("null");
    bd::Log::info(s_DeathText);
    bd::Log::info("Rewarded Completed Callback Init Ball BGN");
    VQ_SceneManager* sm = VQ_SceneManager::instance;
    s_DeathText.assign("SceneManInst: ");
    s_DeathText += sm ? std::string_view(sm->object().name()) : std::string_view("null");
    bd::Log::info(s_DeathText);
    if (sm) sm->PVO_InitBallNoPos();
    bd::Log::info("Rewarded Completed Callback End");
    // The ball stopped at its contact with this bar, so the bar has to go or the ball would resume
    // right on the deadly block.
    if (_LastController) _LastController->PVO_BreakExternally();
    bd::Log::info("Rewarded Completed Callback End2");
}

void VQ_GameplayManager::PVO_RewardedFailedCallback() {
    PVO_CancelSecondChance();
}

void VQ_GameplayManager::PVO_RewardedClosedCallback() {
    // The earned flag is used up by one close: a close after a completion only clears it, while a
    // close without one counts as giving up the chance.
    if (!b_rewarded) PVO_CancelSecondChance();
    b_rewarded = false;
}

void VQ_GameplayManager::PVO_CancelSecondChance() {
    b_WaitingRewardedCallback = false;
    tweens(*this).killById("scc_bl");
    // The level index is read before PVO_StopGameplayGoMenu below resets the level.
    if (VQ_DataServices::instance && VQ_LevelGenerator::instance)
        VQ_DataServices::instance->PVO_SendLevelPass(VQ_LevelGenerator::instance->i_LastPreparedLevel, true);
    swayIn("Gameplay");
    // Stopping must come before PVO_InitGameplay: it clears the active and swipe flags that the
    // new run sets, and the other way round the fresh run would be left dead.
    PVO_StopGameplayGoMenu();
    if (VQ_SceneManager::instance) VQ_SceneManager::instance->PVO_InitBall();
    if (_BallControls) _BallControls->PVO_Alive();
    // Unlike the earned second chance, this is a full restart: score, streak and passed bars
    // return to 0 and the new run may earn its own second chance.
    PVO_InitGameplay();
}
