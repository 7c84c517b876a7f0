// Holds the effects and music volumes: loads them at start, applies them to the two audio
// players, keeps two pairs of volume sliders in step, stores the volumes when the settings screen
// closes and when the application pauses, resumes or quits, and plays the hit and pass sounds.
#pragma once

#include <string>

#include "platform/scene/Behaviour.h"
#include "session/VQ_Constants.h"

namespace bd {
class AudioPlayer;
class Slider;
class SoundClip;
}  // namespace bd

class VQ_AudioManager : public bd::Behaviour {
  public:
    static inline VQ_AudioManager* instance = nullptr;
    static inline std::string s_SFXSaveID = "qomtr_sfx";
    static inline std::string s_MusicSaveID = "qomtr_msc";
    static inline bool b_UseV2 = VQ_Constants::b_UseV2;

    bd::AudioPlayer* as_SFXSource = nullptr;
    bd::AudioPlayer* as_MusicSource = nullptr;
    bd::Slider* sld_SFXSlider = nullptr;
    bd::Slider* sld_MusicSlider = nullptr;
    bd::Slider* sld_SFXSlider2 = nullptr;
    bd::Slider* sld_MusicSlider2 = nullptr;
    const bd::SoundClip* ac_Hit = nullptr;
    const bd::SoundClip* ac_Pass = nullptr;

    ~VQ_AudioManager() override;

    // Value-change handlers of the four sliders.
    void SetSFXVolume();
    void SetMusicVolume();
    void SetSFXVolume2();
    void SetMusicVolume2();
    // The settings screen closes: store and apply the volumes.
    void SettingsMenuClosed();
    void PlayHitSound();
    void PlayPassSound();
    // Starts the music.
    void GameStarted();

    float GetSFXVolume() const { return f_SFXVolume; }
    float GetMusicVolume() const { return f_MusicVolume; }

    void awake() override;
    void onApplicationPause(bool paused) override;
    void onApplicationQuit() override;

  private:
    void VO_SetSliders();
    void VO_SaveVolumes();
    float f_SFXVolume = 0.f;
    float f_MusicVolume = 0.f;
};
