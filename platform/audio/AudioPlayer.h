// An audio player on a scene object: a volume, an assigned clip and a loop flag. play() starts the
// assigned clip from its beginning (looping when the loop flag is set); playOneShot() plays another
// clip once over whatever the player plays, at the player's volume at that moment. Changing the
// volume changes what is heard of the assigned clip while it plays (the music follows its volume
// slider); one-shots keep the volume they started with. Disabling the player stops its sounds.
// It plays through its scene's sound service and does nothing outside a scene that has one.
#pragma once

#include <array>

#include "platform/audio/AudioBackend.h"
#include "platform/scene/Component.h"

namespace bd {

class SoundClip;

class AudioPlayer : public Component {
  public:
    AudioPlayer() = default;
    explicit AudioPlayer(const SoundClip* clip, float volume = 1.f, bool loop = false);
    // A copy (template instantiation) has the same settings and plays nothing yet.
    AudioPlayer(const AudioPlayer& other);

    float volume() const { return volume_; }
    // 0 silent .. 1 full; values outside are clamped. Applies at once to the playing assigned clip.
    void setVolume(float volume);
    const SoundClip* clip() const { return clip_; }
    // The clip play() starts; a clip that is playing goes on until stopped or played again.
    void setClip(const SoundClip* clip) { clip_ = clip; }
    bool loop() const { return loop_; }
    // Takes effect at the next play().
    void setLoop(bool loop) { loop_ = loop; }
    // Starts the assigned clip whenever the player becomes enabled (the music that plays by itself).
    bool playOnEnable() const { return playOnEnable_; }
    void setPlayOnEnable(bool play) { playOnEnable_ = play; }

    // Starts the assigned clip from its beginning, replacing the assigned clip's earlier play.
    void play();
    // Plays `clip` once over whatever this player plays, at volume() × volumeScale.
    void playOneShot(const SoundClip* clip, float volumeScale = 1.f);
    // Stops the assigned clip and this player's one-shots.
    void stop();
    // Whether the assigned clip started by play() is still sounding (one-shots do not count).
    bool isPlaying() const;
    // The voice of the assigned clip's latest play (0: none), for inspecting the backend.
    VoiceId voice() const { return voice_; }

    void onEnable() override;
    void onDisable() override;

  private:
    static constexpr std::size_t kTrackedOneShots = 8;

    const SoundClip* clip_ = nullptr;
    float volume_ = 1.f;
    bool loop_ = false;
    bool playOnEnable_ = false;
    VoiceId voice_ = 0;
    // The latest one-shots, so that stop() can end them; older ones run out by themselves.
    std::array<VoiceId, kTrackedOneShots> oneShots_{};
    std::size_t nextOneShot_ = 0;
};

}  // namespace bd
