// Plays the game like a person does, from what is on screen only: it taps the main menu's click
// area and the end-screen controls where it sees them, and drags the primary pointer so that a
// hole in the next bar comes under the ball. It learns how far the bars move per pixel of drag,
// and whether they follow the finger a frame late, by watching them, as a player gets the feel
// of the controls. It judges from the ball's fall when it will land; when the hole cannot come
// under it in time it stops where no red block lies under the ball, and bounces. It keeps the
// finger where there is room for the way the next bar will need.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"

namespace bd {
class Input;
class UiRect;
}  // namespace bd

class Autopilot : public bd::Behaviour {
  public:
    // Sets this frame's pointer; installed as the engine's input source.
    void ApplyInput(bd::Input& input);

    int Taps() const { return i_Taps; }

    void start() override;

  private:
    enum class Screen { Unknown, Loading, Main, Gameplay, SecondChance, LevelPassed, Other };
    Screen VO_CurrentScreen() const;
    bool VO_Responsive(const bd::SceneObject* panel) const;
    void VO_Tap(bd::Input& input, bd::Vec2 at);
    bool VO_TapControl(bd::Input& input, std::string_view panelName, std::string_view controlName);
    void VO_Play(bd::Input& input);
    // The steps of one frame of play.
    struct Reach {  // world units the bars can still move each way before the ball lands
        float left = 0.f, right = 0.f;
    };
    struct Move {                     // this frame's plan, in world units unless said otherwise
        float pending = 0.f;          // what the bars will still move from the drag already given
        float toHole = 0.f;           // from the bars' present place to the hole under the ball
        float rest = 0.f;             // still to move after the pending drag
        float drag = 0.f;             // pixels to drag this frame
        float framesToContact = 0.f;  // until the ball lands on the bar
    };
    float VO_WatchBall(float ballY, float dt);
    void VO_LearnDrag(const bd::SceneObject* bar);
    void VO_PickHole(bd::SceneObject* bar, float ballX, float pending);
    float VO_BallRadius() const;
    float VO_FramesToContact(const bd::SceneObject* bar, float ballY, float vy, float dt, float radius) const;
    Reach VO_Reach(float framesToContact, float screenWidth) const;
    float VO_SafeStop(const bd::SceneObject* bar, float ballX, float radius, float pending,
                      const Reach& reach, float toHole) const;
    void VO_MoveFinger(bd::Input& input, const bd::SceneObject* bar, float ballX, bd::Vec2 screen,
                       const Move& move);
    bd::SceneObject* VO_FindUi(std::string_view panel, std::string_view name) const;
    // The nearest bar below the height y whose blocks still stand in their row.
    bd::SceneObject* VO_NextBar(float y) const;
    float VO_BlockSpacing(const bd::SceneObject* bar) const;
    // The move (world units) that the bar after `bar` will most likely need.
    float VO_LookAhead(const bd::SceneObject* bar, float ballX) const;
    // Holds the pointer, moved by `drag` pixels; lifts it. Both keep the history of drags.
    void VO_Drag(bd::Input& input, float drag);
    void VO_Lift(bd::Input& input);

    static constexpr float kMaxDrag = 45.f;  // pixels per frame, below the game's clamp
    static constexpr float kMinDrag = 2.5f;  // pixels per frame, past the game's dead zone

    bd::SceneObject* t_Canvas = nullptr;
    // The level parents on screen, looked up again when the top-level objects change.
    mutable std::vector<bd::Ref<bd::SceneObject>> _Levels;
    mutable std::size_t i_SeenRoots = 0;
    bd::SceneObject* t_Ball = nullptr;
    int i_Taps = 0;
    int i_TapFrames = 0;  // frames left of a tap being held / released
    bd::Vec2 v2_TapAt{0.f};
    double f_ScreenSince = 0.0;  // game time the current screen was first seen
    Screen en_LastScreen = Screen::Unknown;
    double f_LastTapTime = -10.0;
    bool b_RingTapped = false;
    // Dragging
    bool b_Holding = false;
    bd::Vec2 v2_Pointer{0.f};
    bd::SceneObject* t_TargetHole = nullptr;
    bd::SceneObject* t_TargetBar = nullptr;
    float f_LastHoleX = 0.f;
    bool b_HasHoleX = false;
    bool b_NewTarget = false;  // the target hole changed this frame
    float f_Spacing = 1.f;     // block spacing of the target bar
    float f_LastDrag = 0.f;    // pixels dragged in the previous frame
    float f_PrevDrag = 0.f;    // and in the one before
    float f_Gain = 0.01f;      // world units the bars move per pixel, learned
    float f_LagBelief = 0.5f;  // how sure it is that the bars follow the drag a frame late
    // The ball's fall as seen frame by frame.
    float f_LastBallY = 0.f;
    float f_BallVy = 0.f;
    bool b_HasBallY = false;
    float f_Fall = 20.f;  // downward acceleration, learned
};
