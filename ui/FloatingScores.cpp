#include "ui/FloatingScores.h"

#include <algorithm>
#include <charconv>

#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_GameplayManager.h"
#include "ui/ScreenPoints.h"

namespace {

// Room for "+" and any int.
constexpr std::size_t kTextRoom = 16;

}  // namespace

void FloatingScores::awake() {
    for (std::size_t i = 0; i < _Floats.size(); ++i) {
        Float& f = _Floats[i];
        f.label = i < _Labels.size() ? _Labels[i] : nullptr;
        if (!f.label) continue;
        f.label->text.reserve(kTextRoom);
        f.label->setVisible(false);
    }
}

int FloatingScores::LiveCount() const {
    return static_cast<int>(
        std::count_if(_Floats.begin(), _Floats.end(), [](const Float& f) { return f.live; }));
}

void FloatingScores::update() {
    if (const VQ_GameplayManager* gm = VQ_GameplayManager::instance) {
        // A pass raised the count of passed bars (a new run starts it again from 0): its points
        // are what the score gained with it.
        if (gm->i_PassedBars > i_SeenPassed && gm->i_CurrentScore > i_SeenScore)
            VO_Spawn(gm->i_CurrentScore - i_SeenScore,
                     gm->i_CurrentScore - i_SeenScore > gm->i_BaseScorePerBar);
        i_SeenPassed = gm->i_PassedBars;
        i_SeenScore = gm->i_CurrentScore;
    }
    const float dt = bd::required(services().clock).deltaTime();
    for (Float& f : _Floats) {
        if (!f.live) continue;
        f.age += dt;
        if (f.age >= f_Life) {
            f.live = false;
            f.label->setVisible(false);
            continue;
        }
        VO_Move(f);
    }
}

void FloatingScores::VO_Spawn(int points, bool onTheFly) {
    if (!t_Ball) return;
    // The oldest label makes way when all are in the air.
    Float* slot = nullptr;
    for (std::size_t i = 0; i < _Floats.size() && !slot; ++i) {
        Float& f = _Floats[(i_Next + i) % _Floats.size()];
        if (f.label && !f.live) slot = &f;
    }
    if (!slot) slot = &_Floats[i_Next % _Floats.size()];
    if (!slot->label) return;
    i_Next = static_cast<std::size_t>(slot - _Floats.data() + 1) % _Floats.size();
    if (_Camera && _Canvas)
        slot->start = screenpoints::OnCanvas(*_Camera, *_Canvas, screenpoints::Drawn(*t_Ball) + v3_Offset);
    slot->age = 0.f;
    slot->live = true;
    char digits[kTextRoom];
    const auto end = std::to_chars(digits, digits + sizeof digits, points).ptr;
    std::string& text = slot->label->text;
    text.clear();
    text += '+';
    text.append(digits, end);
    slot->label->color = onTheFly ? col_OnTheFly : col_Plain;
    slot->label->setVisible(true);
    VO_Move(*slot);
}

// Where a label is now: risen from where the bar was passed on screen by its age (the bar itself
// goes up as the camera follows the ball, and the label keeps clear of the play display), faded
// over its second half and a little larger at first. It keeps its place while its screen sways.
void FloatingScores::VO_Move(Float& f) const {
    bd::UiRect* rect = f.label->object().get<bd::UiRect>();
    if (!rect) return;
    const float t = std::clamp(f.age / std::max(f_Life, 1e-3f), 0.f, 1.f);
    const float rise = 1.f - (1.f - t) * (1.f - t);
    rect->anchoredPosition =
        f.start - screenpoints::ParentCorner(f.label->object()) + bd::Vec2(0.f, f_Rise * rise);
    f.label->color.a = t < 0.5f ? 1.f : 1.f - (t - 0.5f) * 2.f;
    const float pop = 1.f + 0.35f * (1.f - t) * (1.f - t) * (1.f - t) * (1.f - t);
    f.label->object().setLocalScale(bd::Vec3(pop, pop, 1.f));
}
