#include "ui/DragHint.h"

#include <algorithm>
#include <cmath>

#include "levels/VQ_LevelGenerator.h"
#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_GameplayManager.h"
#include "ui/ScreenPoints.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

constexpr float kTwoPi = 6.2831853f;
// World units the camera base may sink in a frame without the ball falling (a bounce lands a
// hair lower now and then).
constexpr float kFallSlack = 0.05f;
// Seconds in which the hint makes way for a bar coming up under a falling ball.
constexpr float kMakeWaySeconds = 0.06f;

}  // namespace

void DragHint::awake() {
    b_Taught = bd::required(services().saves).loadBool(s_DragHintID, false);
    f_Alpha = 0.f;
    if (cg_Hint) {
        cg_Hint->alpha = 0.f;
        cg_Hint->interactable = false;
        cg_Hint->blocksPointerHits = false;
    }
    if (b_Taught && rt_Hint) rt_Hint->object().setActive(false);
}

float DragHint::TeachingDrag() const {
    const VQ_LevelGenerator* gen = VQ_LevelGenerator::instance;
    // Bars slide by speed × drag / 10 world units per reference pixel of drag (the bar controller).
    const float perPixel = gen ? gen->f_BarMovementSpeed / 10.f : 0.f;
    if (!(perPixel > 0.f) || !(VQ_LevelGenerator::f_BlockSize > 0.f)) return INFINITY;
    return VQ_LevelGenerator::f_BlockSize / perPixel;
}

bool DragHint::VO_InPlay() const {
    const VQ_GameplayManager* gm = VQ_GameplayManager::instance;
    const VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    if (!gm || !gm->b_GameplayActive || !gm->IsSwipeEnabled() || !menus) return false;
    const VQ_MenuManager::Menu* current = menus->GetCurrentMenu();
    return current && current->s_MenuName == "Gameplay" && bd::required(services().clock).timeScale() > 0.f;
}

void DragHint::update() {
    if (b_Taught && f_Alpha <= 0.f) return;
    const bool inPlay = VO_InPlay();
    if (!b_Taught) VO_FollowDrag(inPlay);
    const float dt = bd::required(services().clock).deltaTime();
    VO_Place();
    // While the ball falls to a new low the bar it will land on comes up through the hint's
    // place: the hint makes way quickly, and comes back once the ball bounces again.
    const float baseY = t_CamBase ? t_CamBase->position().y : 0.f;
    const bool falling = baseY < f_LastBaseY - kFallSlack;
    f_LastBaseY = baseY;
    f_Settled = falling ? 0.f : f_Settled + dt;
    // It fades in and out, but makes way for the ball at once.
    const bool ballNear = VO_BallNear();
    const bool show = !b_Taught && inPlay && !ballNear && f_Settled >= f_SettleSeconds;
    const float fade = f_FadeSeconds > 0.f ? dt / f_FadeSeconds : 1.f;
    const float step = show ? fade : -(falling ? dt / kMakeWaySeconds : fade);
    f_Alpha = ballNear ? 0.f : std::clamp(f_Alpha + step, 0.f, 1.f);
    if (cg_Hint) cg_Hint->alpha = f_Alpha;
    VO_Animate(dt);
    if (b_Taught && f_Alpha <= 0.f && rt_Hint) rt_Hint->object().setActive(false);
}

// A press that goes down in play is followed until it lifts; once it has gone a block's width
// sideways from where it went down, the hint has done its work, for good.
void DragHint::VO_FollowDrag(bool inPlay) {
    const bd::Input& input = bd::required(services().input);
    const float toReference = input.referenceUnitsPerPixel();
    if (input.pointerDown()) {
        b_Tracking = inPlay;
        f_PressX = input.pointerPressPosition().x * toReference;
        f_PressTravel = 0.f;
    }
    if (!input.pointerHeld()) {
        b_Tracking = false;
        return;
    }
    if (!b_Tracking) return;
    f_PressTravel = std::max(f_PressTravel, std::fabs(input.pointerPosition().x * toReference - f_PressX));
    if (f_PressTravel >= TeachingDrag()) {
        b_Taught = true;
        b_Tracking = false;
        bd::required(services().saves).saveBool(s_DragHintID, true);
    }
}

// The hint's centre: under the middle of the screen, f_DepthBelowBase below the camera base. It
// keeps that place while its screen sways in or out, and only fades with it.
void DragHint::VO_Place() {
    if (!rt_Hint || !_Camera || !_Canvas || !t_CamBase) return;
    const bd::Vec3 at(0.f, t_CamBase->position().y - f_DepthBelowBase, 0.f);
    rt_Hint->anchoredPosition =
        screenpoints::OnCanvas(*_Camera, *_Canvas, at) - screenpoints::ParentCorner(rt_Hint->object());
}

// Whether the ball, drawn where it is now and with a margin around it, overlaps the hint.
bool DragHint::VO_BallNear() const {
    if (!rt_Hint || !_Camera || !_Canvas || !t_Ball) return false;
    const bd::Vec3 c = screenpoints::Drawn(*t_Ball);
    const bd::Vec2 centre = screenpoints::OnCanvas(*_Camera, *_Canvas, c);
    const bd::Vec2 top = screenpoints::OnCanvas(*_Camera, *_Canvas, c + bd::Vec3(0.f, f_BallRadius, 0.f));
    const float r = glm::length(top - centre) + f_BallMargin;
    const bd::Rect hint = rt_Hint->canvasRect();
    return centre.x + r > hint.min.x && centre.x - r < hint.max.x && centre.y + r > hint.min.y &&
           centre.y - r < hint.max.y;
}

// The finger swings to and fro; the arrow it heads for stands out.
void DragHint::VO_Animate(float dt) {
    if (f_SwingPeriod > 0.f) f_Phase = std::fmod(f_Phase + dt, f_SwingPeriod);
    const float angle = kTwoPi * f_Phase / std::max(f_SwingPeriod, 1e-3f);
    if (rt_Finger) rt_Finger->anchoredPosition.x = f_SwingWidth * std::sin(angle);
    const float heading = std::cos(angle);  // > 0: on its way right
    auto nudge = [](bd::UiRect* arrow, float lead) {
        if (!arrow) return;
        const float s = 1.f + 0.25f * std::max(0.f, lead);
        arrow->object().setLocalScale(bd::Vec3(s, s, 1.f));
    };
    nudge(rt_ArrowLeft, -heading);
    nudge(rt_ArrowRight, heading);
}
