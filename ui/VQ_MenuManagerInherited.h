// The game's one menu controller: the screen flow of the main menu (best score, the click area
// that starts play), the settings screen, pause, the loading overlay, and the score display of
// the level-passed screen with its high-score handling.
#pragma once

#include "session/VQ_Constants.h"
#include "ui/VQ_MenuManager.h"

namespace bd {
class Image;
class Label;
class PanelGroup;
}  // namespace bd

class VQ_MenuManagerInherited : public VQ_MenuManager {
  public:
    static inline VQ_MenuManagerInherited* instance = nullptr;
    static inline bool b_UseV2 = VQ_Constants::b_UseV2;

    float f_ClickAreaTimeLimit = 0.f;    // scene; declared, nothing measures the hold
    bd::Image* img_ClickArea = nullptr;  // the main menu's click area
    bd::Label* txt_BestScore = nullptr;
    bd::Label* txt_LevelEndNewHS = nullptr;
    bd::Label* txt_LevelEndScore = nullptr;
    bd::PanelGroup* cg_Loading = nullptr;  // the loading overlay

    ~VQ_MenuManagerInherited() override;

    void PVO_ShowLoading();
    void PVO_HideLoading();
    // Level end: shows the score, stores and announces a new best.
    void PVO_SaveHighScore(int scr);
    // Stores `scr` as the new best if it beats the old one; true when it did.
    bool CheckScore(int scr);
    // The continue control of the level-passed screen.
    void PVO_LevelEndPass();
    // The OK control of the settings screen.
    void PVO_SettingsOKDown();

    void PVO_ClickAreaDown() override;
    void PVO_ClickAreaUp() override;
    void PVO_SettingsButtonDown() override;
    void PVO_PauseButtonDown() override;
    void PVO_ContinueButtonFromPauseDown() override;
    void PVO_GoBackToMenuFromPauseDown() override;

    int GetBestScore() const { return i_BestScore; }
    bool IsLevelEndPassAccepted() const { return b_AcceptLevelEndPass; }

    void awake() override;
    // The application went to the background (page hidden, window minimised or unfocused, phone
    // locked) or came back: a run in play comes back on the Pause screen; on any other screen the
    // game clock waits for the return (a second-chance countdown never runs out unseen).
    void onApplicationPause(bool paused) override;

  private:
    void VO_InitiateGameplay();
    void VO_EnableClickArea(Menu& menu);
    void VO_ShowBestScore();
    void VO_Sway(const char* name, bool swayCurrentOut, bool instant, SwayCallback callback);
    void VO_Sway(const char* name, bool swayCurrentOut, bool instant) {
        VO_Sway(name, swayCurrentOut, instant, SwayCallback{});
    }

    float f_ClickAreaCounter = 0.f;
    bool b_CountClickArea = false;
    int i_BestScore = 0;
    bool b_AcceptLevelEndPass = false;
    bool b_TimeHeldWhileAway = false;  // the clock was stopped for the background, not by Pause
    float f_TimeScaleBeforeAway = 1.f;
};
