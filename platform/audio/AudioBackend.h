// The sound output behind the audio system. A backend receives each clip once (to convert and keep
// it in whatever form it plays), then starts, changes and stops voices: one voice is one clip
// playing once or looping at a volume. The audio system is its only caller, on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bd {

class SoundClip;
class AudioPlayer;

// Names one started play; 0 names none. Ids are never reused within one backend.
using VoiceId = std::uint64_t;

struct PlayRequest {
    const SoundClip* clip = nullptr;  // valid, loaded earlier under clipIndex
    std::size_t clipIndex = 0;
    const AudioPlayer* player = nullptr;  // who asked, for the record; may be null
    float volume = 1.f;                   // 0..1
    bool loop = false;
};

class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    virtual std::string_view name() const = 0;
    // True for a backend that makes no sound.
    virtual bool silent() const = 0;
    // Takes a clip to play later; indices arrive in order 0, 1, 2, ... The clip outlives the backend.
    virtual void loadClip(std::size_t index, const SoundClip& clip) = 0;
    // Starts a voice; 0 when it could not start.
    virtual VoiceId play(const PlayRequest& request) = 0;
    // Changes the volume (0..1) of a voice that is still playing; ignored otherwise.
    virtual void setVolume(VoiceId voice, float volume) = 0;
    virtual void stop(VoiceId voice) = 0;
    virtual void stopAll() = 0;
    virtual bool isPlaying(VoiceId voice) const = 0;
    // Holds or releases every voice (the application is paused or resumed).
    virtual void setPaused(bool paused) = 0;
    // Called once a frame with the real seconds that passed.
    virtual void update(float seconds) { (void)seconds; }
    // Stops everything and releases the output; nothing plays afterwards. Idempotent.
    virtual void shutdown() = 0;
};

}  // namespace bd
