/*
 * Turns play, stop and volume calls on a scene object into voices of the audio system it gets from
 * services(). It remembers the assigned clip's latest voice and a ring of recent one-shot voices,
 * and stop() ends both. Enabling may start the assigned clip, and disabling goes through stop().
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/audio/AudioSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/scene/SceneObject.h"

namespace bd {

AudioPlayer::AudioPlayer(const SoundClip* clip, float volume, bool loop)
    : clip_(clip), volume_(AudioSystem::clampVolume(volume)), loop_(loop) {}

// Leaves out the voice ids, so stopping the copy cannot end sounds the original started.
AudioPlayer::AudioPlayer(const AudioPlayer& other)
    : Component(other),
      clip_(other.clip_),
      volume_(other.volume_),
      loop_(other.loop_),
      playOnEnable_(other.playOnEnable_) {}

void AudioPlayer::setVolume(float volume) {
    volume_ = AudioSystem::clampVolume(volume);
    if (AudioSystem* audio = services().audio; audio && voice_ != 0) audio->setVolume(voice_, volume_);
}

void AudioPlayer::play() {
    AudioSystem* audio = services().audio;
    if (!audio) return;
    if (!clip_) {
        Log::warning("AudioPlayer on '" + (attached() ? object().name() : std::string("?")) +
                     "': play() without a clip");
        return;
    }
    // Ends the earlier play before its id is overwritten; a loop would otherwise sound on with no
    // id to stop it.
    audio->stop(voice_);
    voice_ = audio->play(*clip_, volume_, loop_, this);
}

void AudioPlayer::playOneShot(const SoundClip* clip, float volumeScale) {
    AudioSystem* audio = services().audio;
    if (!audio) return;
    if (!clip) {
        Log::warning("AudioPlayer on '" + (attached() ? object().name() : std::string("?")) +
                     "': playOneShot() without a clip");
        return;
    }
    const VoiceId id = audio->play(*clip, volume_ * AudioSystem::clampVolume(volumeScale), false, this);
    // A play that failed to start takes no slot, so it pushes out no older id.
    if (id == 0) return;
    oneShots_[nextOneShot_] = id;
    // Wraps from slot 7 to 0, so a ninth one-shot replaces the first id.
    nextOneShot_ = (nextOneShot_ + 1) % kTrackedOneShots;
}

void AudioPlayer::stop() {
    AudioSystem* audio = services().audio;
    if (audio) {
        audio->stop(voice_);
        for (VoiceId id : oneShots_) audio->stop(id);
    }
    voice_ = 0;
    oneShots_.fill(0);
}

bool AudioPlayer::isPlaying() const {
    const AudioSystem* audio = services().audio;
    return audio && audio->isPlaying(voice_);
}

void AudioPlayer::onEnable() {
    if (playOnEnable_) play();
}

void AudioPlayer::onDisable() {
    stop();
}

}  // namespace bd
