/*
 * Two volume fields are the centre of this code: awake fills them from the save store before it
 * touches the players and sliders. A slider change alters only its field and the twin slider; the
 * players get the new volume in SettingsMenuClosed, which also stores it. Players, sliders and
 * clips may be null and are checked before use, while the save store is required.
 */
#include "ui/VQ_AudioManager.h"

#include "platform/audio/AudioPlayer.h"
#include "platform/core/Services.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Slider.h"

VQ_AudioManager::~VQ_AudioManager() {
    // A second manager does not take over the pointer while the first holds it, so its end must
    // leave the pointer alone.
    if (instance == this) instance = nullptr;
}

void VQ_AudioManager::awake() {
    if (!instance) instance = this;
    // The keys must be chosen before the loads below; VO_SaveVolumes later writes under the same
    // ones.
    s_SFXSaveID = b_UseV2 ? "qomtr_sfx2" : "qomtr_sfx";
    s_MusicSaveID = b_UseV2 ? "qomtr_msc2" : "qomtr_msc";
    bd::SaveStore& saves = bd::required(services().saves);
    f_SFXVolume = saves.loadFloat(s_SFXSaveID, 0.1f);
    f_MusicVolume = saves.loadFloat(s_MusicSaveID, 0.15f);
    if (as_SFXSource) as_SFXSource->setVolume(f_SFXVolume);
    if (as_MusicSource) as_MusicSource->setVolume(f_MusicVolume);
    VO_SetSliders();
}

void VQ_AudioManager::VO_SetSliders() {
    // Each slider calls its handler only when its value changes, so the mirrored pairs come to rest.
    if (sld_MusicSlider) sld_MusicSlider->setValue(f_MusicVolume);
    if (sld_SFXSlider) sld_SFXSlider->setValue(f_SFXVolume);
    if (sld_MusicSlider2) sld_MusicSlider2->setValue(f_MusicVolume);
    if (sld_SFXSlider2) sld_SFXSlider2->setValue(f_SFXVolume);
}

void VQ_AudioManager::SetSFXVolume() {
    if (!sld_SFXSlider) return;
    f_SFXVolume = sld_SFXSlider->value();
    // Moving this slider to 0.4 moves the twin to 0.4; the twin's handler then sets this one to
    // the 0.4 it already has, which ends the exchange.
    if (sld_SFXSlider2) sld_SFXSlider2->setValue(sld_SFXSlider->value());
}

void VQ_AudioManager::SetMusicVolume() {
    if (!sld_MusicSlider) return;
    f_MusicVolume = sld_MusicSlider->value();
    if (sld_MusicSlider2) sld_MusicSlider2->setValue(sld_MusicSlider->value());
}

void VQ_AudioManager::SetSFXVolume2() {
    if (!sld_SFXSlider2) return;
    f_SFXVolume = sld_SFXSlider2->value();
    if (sld_SFXSlider) sld_SFXSlider->setValue(sld_SFXSlider2->value());
}

void VQ_AudioManager::SetMusicVolume2() {
    if (!sld_MusicSlider2) return;
    f_MusicVolume = sld_MusicSlider2->value();
    if (sld_MusicSlider) sld_MusicSlider->setValue(sld_MusicSlider2->value());
}

void VQ_AudioManager::VO_SaveVolumes() {
    bd::SaveStore& saves = bd::required(services().saves);
    saves.saveFloat(s_SFXSaveID, f_SFXVolume);
    saves.saveFloat(s_MusicSaveID, f_MusicVolume);
}

void VQ_AudioManager::SettingsMenuClosed() {
    VO_SaveVolumes();
    if (as_SFXSource) as_SFXSource->setVolume(f_SFXVolume);
    if (as_MusicSource) as_MusicSource->setVolume(f_MusicVolume);
    VO_SetSliders();
}

void VQ_AudioManager::onApplicationPause(bool /*paused*/) {
    // The fields are stored as they stand, so a slider change not yet applied to the players is
    // kept too.
    VO_SaveVolumes();
}

void VQ_AudioManager::onApplicationQuit() {
    VO_SaveVolumes();
}

void VQ_AudioManager::PlayHitSound() {
    if (as_SFXSource && ac_Hit) as_SFXSource->playOneShot(ac_Hit);
}

void VQ_AudioManager::PlayPassSound() {
    if (as_SFXSource && ac_Pass) as_SFXSource->playOneShot(ac_Pass);
}

void VQ_AudioManager::GameStarted() {
    if (as_MusicSource) as_MusicSource->play();
}
