/*
 * Throws a pool of images up from the ball when the level-passed menu becomes the current one.
 * update() watches for that change and calls PVO_Burst(), which gives each usable slot of _State a
 * fresh random start; later frames work out the motion there, and VO_Show() copies it to the image
 * of the same index in _Pieces. That pairing means _Pieces must keep its order and size while
 * pieces fly.
 */
#include "ui/LevelEndBurst.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/AudioPlayer.h"
#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/render/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/UiRect.h"
#include "ui/ScreenPoints.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

constexpr float kDegrees = 3.14159265f / 180.f;

}  // namespace

void LevelEndBurst::awake() {
    for (bd::Image* piece : _Pieces)
        if (piece) piece->setVisible(false);
}

int LevelEndBurst::LiveCount() const {
    return static_cast<int>(
        std::count_if(_State.begin(), _State.end(), [](const Piece& p) { return p.live; }));
}

// The burst's own generator (a linear congruential one), so that the game's draws stay as they are.
float LevelEndBurst::VO_Random01() {
    // The top 24 bits of the seed over 2^24 give a value from 0 up to, but not including, 1, which
    // a float holds exactly. The seed carries on from one burst to the next.
    i_Seed = i_Seed * 1664525u + 1013904223u;
    return static_cast<float>(i_Seed >> 8) / static_cast<float>(1u << 24);
}

void LevelEndBurst::PVO_Burst() {
    ++i_Bursts;
    if (as_Sound && ac_LevelPassed) as_Sound->playOneShot(ac_LevelPassed);
    bd::Vec2 from(0.f);
    if (_Canvas) from = bd::Vec2(_Canvas->size().x * 0.5f, _Canvas->size().y * 0.4f);
    if (t_Ball && _Camera && _Canvas)
        from = screenpoints::OnCanvas(*_Camera, *_Canvas, screenpoints::Drawn(*t_Ball));
    const std::size_t n = std::min(_Pieces.size(), _State.size());
    for (std::size_t i = 0; i < n; ++i) {
        Piece& p = _State[i];
        // With a spread of 55 the angle lies between 35 and 145 degrees.
        const float a = (90.f + f_Spread * (2.f * VO_Random01() - 1.f)) * kDegrees;
        const float speed = f_SpeedMin + (f_SpeedMax - f_SpeedMin) * VO_Random01();
        p.pos = from;
        p.vel = bd::Vec2(std::cos(a), std::sin(a)) * speed;
        p.angle = 360.f * VO_Random01();
        p.spin = 720.f * (2.f * VO_Random01() - 1.f);
        p.age = 0.f;
        p.live = true;
        if (bd::Image* img = _Pieces[i]) {
            const bd::Color c = _Colors.empty() ? bd::Color::white() : _Colors[i % _Colors.size()];
            img->color = c;
            img->setVisible(true);
        }
        VO_Show(i);
    }
}

void LevelEndBurst::update() {
    // The level-passed screen comes to the front only at a level end.
    const VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
    const VQ_MenuManager::Menu* current = menus ? menus->GetCurrentMenu() : nullptr;
    const bool passed = current && current->s_MenuName == "LevelPassed";
    // Only the change to the passed screen fires, so a screen that stays in front bursts once.
    // This comes before the clock check, so a burst starts even in a frame of zero delta time.
    if (passed && !b_WasPassed) PVO_Burst();
    b_WasPassed = passed;

    const float dt = bd::required(services().clock).deltaTime();
    if (dt <= 0.f) return;
    const std::size_t n = std::min(_Pieces.size(), _State.size());
    for (std::size_t i = 0; i < n; ++i) {
        Piece& p = _State[i];
        if (!p.live) continue;
        p.age += dt;
        if (p.age >= f_Life) {
            p.live = false;
            if (_Pieces[i]) _Pieces[i]->setVisible(false);
            continue;
        }
        // Thrown up, slowed by the air, falling back, spinning as it goes.
        p.vel.y -= f_Gravity * dt;
        // The floor of 0 keeps a long frame from reversing the piece: past about 0.56 s the factor
        // would be negative.
        p.vel *= std::max(0.f, 1.f - 1.8f * dt);
        p.pos += p.vel * dt;
        p.angle += p.spin * dt;
        VO_Show(i);
    }
}

// A piece's place, turn and fade (over the last 40 % of its life).
void LevelEndBurst::VO_Show(std::size_t i) {
    bd::Image* img = _Pieces[i];
    if (!img) return;
    const Piece& p = _State[i];
    if (bd::UiRect* rect = img->object().get<bd::UiRect>()) rect->anchoredPosition = p.pos;
    img->object().setLocalEulerAngles(bd::Vec3(0.f, 0.f, p.angle));
    // With a life of 1.3 the fade starts at 0.78 s, and at t = 0.8 alpha is 0.5. The floor on
    // f_Life avoids a division by zero.
    const float t = p.age / std::max(f_Life, 1e-3f);
    img->color.a = t < 0.6f ? 1.f : std::max(0.f, 1.f - (t - 0.6f) / 0.4f);
}
