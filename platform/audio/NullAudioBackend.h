// The backend that makes no sound: headless runs and tests use it, and the game falls back to it
// when no audio output can be opened. It records every play (clip name, player, volume, once or
// looping) and keeps voices alive for their clip's length of update() time, so that what a player
// reports about playing matches what real output would do.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace bd {

class NullAudioBackend : public AudioBackend {
  public:
    struct Play {
        std::string clip;
        const AudioPlayer* player = nullptr;
        float volume = 0.f;
        bool loop = false;
        VoiceId voice = 0;
    };

    // The record keeps the latest kMaxRecorded plays; voices beyond kMaxVoices replace the oldest.
    static constexpr std::size_t kMaxRecorded = 4096;
    static constexpr std::size_t kMaxVoices = 64;

    NullAudioBackend();

    // Every play in order (the latest kMaxRecorded of them).
    const std::vector<Play>& plays() const { return plays_; }
    // All plays since construction or the last clearPlays, including ones the record dropped.
    std::size_t playCount() const { return playCount_; }
    void clearPlays();
    // The volume a playing voice has now; nothing once it has ended.
    std::optional<float> voiceVolume(VoiceId voice) const;
    std::size_t playingVoiceCount() const { return voices_.size(); }
    bool paused() const { return paused_; }

    std::string_view name() const override { return "null"; }
    bool silent() const override { return true; }
    void loadClip(std::size_t index, const SoundClip& clip) override;
    VoiceId play(const PlayRequest& request) override;
    void setVolume(VoiceId voice, float volume) override;
    void stop(VoiceId voice) override;
    void stopAll() override;
    bool isPlaying(VoiceId voice) const override;
    void setPaused(bool paused) override { paused_ = paused; }
    void update(float seconds) override;
    void shutdown() override;

  private:
    struct Voice {
        VoiceId id = 0;
        double remaining = 0.0;  // seconds left; loops never run out
        float volume = 0.f;
        bool loop = false;
    };
    const Voice* findVoice(VoiceId voice) const;
    Voice* findVoice(VoiceId voice);

    std::vector<Play> plays_;
    std::vector<Voice> voices_;  // in start order
    std::size_t playCount_ = 0;
    VoiceId nextVoice_ = 1;
    bool paused_ = false;
    bool shutDown_ = false;
};

}  // namespace bd
