// The points of each bar pass, floating up from the bar: "+N" rises beside the ball from where
// the bar it just dropped through (or smashed) was on screen and fades, brighter for a pass on the
// fly. The labels are pooled on the "Gameplay" panel (they leave with it), their texts written
// into kept room, so a pass allocates nothing; they move on game time, so the pause holds them.
#pragma once

#include <array>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class Camera;
class Canvas;
class Label;
class SceneObject;
}  // namespace bd

class FloatingScores : public bd::Behaviour {
  public:
    static constexpr std::size_t kMaxLabels = 8;

    // The pooled labels, children of the "Gameplay" panel (at most kMaxLabels are used).
    std::vector<bd::Label*> _Labels;
    bd::Camera* _Camera = nullptr;
    bd::Canvas* _Canvas = nullptr;
    bd::SceneObject* t_Ball = nullptr;
    // --- scene values ---
    bd::Vec3 v3_Offset{1.f, 0.25f, 0.f};  // world units from the ball where a label starts
    float f_Rise = 170.f;                 // canvas units it rises over its life
    float f_Life = 0.9f;                  // game seconds
    bd::Color col_Plain{1.f, 1.f, 1.f, 1.f};
    bd::Color col_OnTheFly{1.f, 0.85f, 0.2f, 1.f};

    // Labels showing now.
    int LiveCount() const;

    void awake() override;
    void update() override;

  private:
    struct Float {
        bd::Label* label = nullptr;
        bd::Vec2 start{0.f};  // canvas point where it started
        float age = 0.f;
        bool live = false;
    };
    void VO_Spawn(int points, bool onTheFly);
    void VO_Move(Float& f) const;

    std::array<Float, kMaxLabels> _Floats{};
    std::size_t i_Next = 0;
    int i_SeenPassed = 0;
    int i_SeenScore = 0;
};
