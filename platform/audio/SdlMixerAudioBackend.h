// Sound through SDL_mixer. Opening starts SDL's audio subsystem and the mixer; every clip is
// converted once, when it is loaded, to the format, rate and channel count the device actually
// runs at (as the mixer reports it), and this backend owns those buffers. One-shots take a free
// mixer channel (the oldest one-shot gives way when all are busy), so sounds overlap; looping
// clips (the music) play on channels reserved for them. Each voice has its own volume.
// Only one mixer can be open in a process at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioBackend.h"

struct Mix_Chunk;

namespace bd {

struct SdlAudioSettings {
    int frequency = 44100;
    // An SDL audio format (AUDIO_S16SYS, AUDIO_F32SYS, ...); 0 picks signed 16-bit native order.
    std::uint16_t format = 0;
    int channels = 2;
    int chunkSize = 1024;  // frames per mix buffer
    int mixChannels = 16;  // mixer channels in all
    int loopChannels = 2;  // of those, kept for looping clips
};

// What the device runs at, as the mixer reports it.
struct AudioDeviceSpec {
    int frequency = 0;
    std::uint16_t format = 0;
    int channels = 0;
};

class SdlMixerAudioBackend : public AudioBackend {
  public:
    // Opens the output; null with the reason in `error` when it cannot.
    static std::unique_ptr<SdlMixerAudioBackend> open(const SdlAudioSettings& settings, std::string& error);
    ~SdlMixerAudioBackend() override;
    SdlMixerAudioBackend(const SdlMixerAudioBackend&) = delete;
    SdlMixerAudioBackend& operator=(const SdlMixerAudioBackend&) = delete;

    const AudioDeviceSpec& deviceSpec() const { return spec_; }
    int mixChannels() const { return mixChannels_; }
    int loopChannels() const { return loopChannels_; }
    // A loaded clip in the device's format (empty for an unknown index or an unplayable clip).
    const std::vector<std::uint8_t>& converted(std::size_t clipIndex) const;
    // The mixer channel a playing voice is on; -1 when it is not playing.
    int channelOf(VoiceId voice) const;

    std::string_view name() const override { return "sdl_mixer"; }
    bool silent() const override { return false; }
    void loadClip(std::size_t index, const SoundClip& clip) override;
    VoiceId play(const PlayRequest& request) override;
    void setVolume(VoiceId voice, float volume) override;
    void stop(VoiceId voice) override;
    void stopAll() override;
    bool isPlaying(VoiceId voice) const override;
    void setPaused(bool paused) override;
    void shutdown() override;

  private:
    SdlMixerAudioBackend() = default;
    struct Converted {
        std::vector<std::uint8_t> bytes;  // owned here; the chunk only points at them
        Mix_Chunk* chunk = nullptr;
    };
    int pickChannel(bool loop) const;
    std::vector<std::uint8_t> convert(const SoundClip& clip) const;

    AudioDeviceSpec spec_;
    int mixChannels_ = 0;
    int loopChannels_ = 0;
    std::vector<Converted> clips_;
    std::vector<VoiceId> channelVoice_;  // the voice last started on each channel
    VoiceId nextVoice_ = 1;
    bool open_ = false;
    bool paused_ = false;
};

}  // namespace bd
