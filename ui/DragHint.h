// The drag hint of a player's first runs: a finger sliding to and fro over a track between two
// arrows, over the caption "drag to slide". It shows in play until the player's first drag as
// wide as a block (the drag that slides the bars by one block, in reference pixels, so alike on
// every screen), and then never again: the fact is kept in the save folder under s_DragHintID.
//
// It hangs in the world below the ball's lowest point, between the bar the ball bounces on and
// the next one, where the ball never is on screen (the camera follows every fall), and it stands
// aside whenever the ball would touch it all the same, and while the ball falls (the bar it will
// land on then comes up through that place). It shows only while a run is in play on
// the "Gameplay" screen (it lies on that panel, so it leaves with it), takes no pointer hits, and
// moves on game time, so the pause freezes it. A frame step allocates nothing.
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class Camera;
class Canvas;
class PanelGroup;
class SceneObject;
class UiRect;
}  // namespace bd

class DragHint : public bd::Behaviour {
  public:
    // The save key that says the player has made the drag the hint teaches (a bool, true).
    static inline std::string s_DragHintID = "beltdrop_draghint";

    // --- the hint's UI, on the "Gameplay" panel: its root (a UiRect anchored to the panel's
    // lower-left corner, so that its anchored position is a canvas point, and a PanelGroup that
    // fades it), and the parts that move ---
    bd::UiRect* rt_Hint = nullptr;
    bd::PanelGroup* cg_Hint = nullptr;
    bd::UiRect* rt_Finger = nullptr;
    bd::UiRect* rt_ArrowLeft = nullptr;
    bd::UiRect* rt_ArrowRight = nullptr;
    // --- what it places itself by ---
    bd::Camera* _Camera = nullptr;
    bd::Canvas* _Canvas = nullptr;
    bd::SceneObject* t_CamBase = nullptr;  // follows the ball's lowest point
    bd::SceneObject* t_Ball = nullptr;
    // --- scene values ---
    float f_DepthBelowBase = 1.45f;  // world units from the camera base down to the hint's centre
    float f_BallRadius = 0.2f;       // world units
    float f_BallMargin = 24.f;       // canvas units kept clear around the ball
    float f_SwingWidth = 150.f;      // canvas units the finger swings either side of the middle
    float f_SwingPeriod = 1.6f;      // game seconds of one swing there and back
    float f_FadeSeconds = 0.25f;     // to show or hide
    float f_SettleSeconds = 0.2f;    // of bouncing after a fall before it shows again

    // Whether the player has made the drag (this run or an earlier one).
    bool IsTaught() const { return b_Taught; }
    // The hint's own fade, 0 hidden .. 1 shown (the screen it lies on fades it further).
    float Alpha() const { return f_Alpha; }
    // The drag that teaches: reference pixels that slide the bars by one block.
    float TeachingDrag() const;
    // The farthest the pointer went sideways from where it went down, in the current press.
    float PressTravel() const { return f_PressTravel; }

    void awake() override;
    void update() override;

  private:
    bool VO_InPlay() const;
    void VO_FollowDrag(bool inPlay);
    void VO_Place();
    bool VO_BallNear() const;
    void VO_Animate(float dt);

    bool b_Taught = false;
    bool b_Tracking = false;  // a press that went down in play
    float f_PressX = 0.f;     // reference pixels
    float f_PressTravel = 0.f;
    float f_Phase = 0.f;  // game seconds of swinging
    float f_Alpha = 0.f;
    float f_LastBaseY = 0.f;
    float f_Settled = 0.f;  // game seconds since the ball last fell to a new low
};
