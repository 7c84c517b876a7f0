// Start-up behaviour of the play scene: keeps the current level index in the save store, places
// the camera base, asks the level builder for the saved level, and offers the ball, camera and
// level resets that the gameplay controller and the level-end bar call.
#pragma once

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"
#include "session/VQ_Constants.h"

class VQ_Ball;

class VQ_SceneManager : public bd::Behaviour {
  public:
    // The first scene manager created; later ones do not replace it.
    static inline VQ_SceneManager* instance = nullptr;
    // Distance of the camera base in front of the play plane (camera base at z = −7); also the
    // depth at which the screen-scale helpers measure the screen.
    static inline float f_CameraDistance = 7.0f;
    static inline bool b_UseV2 = VQ_Constants::b_UseV2;

    // --- scene values ---
    bd::Vec3 v3_BallStartPos{0.f};
    bd::SceneObject* t_CamBase = nullptr;
    bd::Vec3 v3_CamPosition{0.f};
    bd::SceneObject* t_Ball = nullptr;

    // Index of the current level, 0-based; persisted under the last-level key.
    int i_LastLevel = 0;

    ~VQ_SceneManager() override;

    // Ball to its start position, then the ball behaviour on.
    void PVO_InitBall();
    // Second chance: the ball moves 5 units up from where it is and is switched on; the camera
    // base goes up with it, so the ball comes back where it was on screen, its whole bounce in
    // view below the play display (the follow then takes the camera down with its fall).
    void PVO_InitBallNoPos();
    // Ball to its start at once; the camera base tweens back to its start over 0.5 s.
    void PVO_ResetBallAndCamera();
    // Ball behaviour off.
    void PVO_StopBall();
    // Lays the current level out afresh.
    void PVO_ResetLevel();
    // Next level index, saved.
    void PVO_IncrementLevel();
    // Makes `indx` the current level and saves it (used when the builder wraps to level 0).
    void PVO_SaveLastLevelAs(int indx);

    void awake() override;
    void start() override;
    void onApplicationPause(bool paused) override;
    void onApplicationQuit() override;

  private:
    void VO_SaveLevel();
    VQ_Ball* _BallControls = nullptr;
};
