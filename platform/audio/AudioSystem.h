// The sound service of an engine (a component's services().audio): owns the clips and one backend, and
// starts, changes and stops voices for the audio players. createSdl() opens real output and falls back to the
// silent null backend with a warning when that fails, so a machine without sound runs muted rather than
// failing to start. Everything is called on the main thread. Shut it down (or destroy it) before
// SDL_Quit, so that the mixer closes while SDL is still there.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/SoundClip.h"

namespace bd {

class NullAudioBackend;
struct SdlAudioSettings;

class AudioSystem {
  public:
    explicit AudioSystem(std::unique_ptr<AudioBackend> backend);
    ~AudioSystem();
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // A system on the null backend (headless runs, tests).
    static std::unique_ptr<AudioSystem> createNull();
    // A system on SDL_mixer, or on the null backend with a warning line when output cannot open.
    static std::unique_ptr<AudioSystem> createSdl();
    static std::unique_ptr<AudioSystem> createSdl(const SdlAudioSettings& settings);

    // Moves a system that is on the null backend over to SDL output, handing it every clip added
    // so far: for a window that opens sound only after its first frame is on screen. Call it
    // before anything plays (a voice on the null backend is not carried over). Keeps the null
    // backend, with a warning line, when output cannot open. True when sound is on afterwards.
    bool openSdl();
    bool openSdl(const SdlAudioSettings& settings);

    AudioBackend& backend() const { return *backend_; }
    // The null backend when that is the one in use, else null.
    NullAudioBackend* nullBackend() const;
    // True when nothing is heard (null backend, or after shutdown).
    bool muted() const { return shutDown_ || backend_->silent(); }

    // Keeps a clip and hands it to the backend (which converts it once). The pointer stays valid
    // for the system's life. An unplayable clip is kept too, with a warning, and never sounds.
    const SoundClip* addClip(SoundClip clip);
    // The first clip added under that name; null when there is none.
    const SoundClip* findClip(std::string_view name) const;
    std::size_t clipCount() const { return clips_.size(); }

    // Starts a clip at a volume (clamped to 0..1), once or looping; 0 when nothing started. A clip
    // not added here is taken over on first use and must then outlive the system.
    VoiceId play(const SoundClip& clip, float volume, bool loop, const AudioPlayer* player = nullptr);
    void setVolume(VoiceId voice, float volume);
    void stop(VoiceId voice);
    void stopAll();
    bool isPlaying(VoiceId voice) const;
    // Holds every voice while the application is paused.
    void setPaused(bool paused);
    bool paused() const { return paused_; }

    // Once a frame, with the real (unscaled) seconds that passed.
    void update(float seconds);
    // Stops all sound and closes the output; later plays do nothing. The destructor calls it.
    void shutdown();

    // 0..1; anything else (NaN included) is brought into range.
    static float clampVolume(float volume);

  private:
    std::size_t indexOf(const SoundClip& clip);

    std::unique_ptr<AudioBackend> backend_;
    std::vector<std::unique_ptr<SoundClip>> owned_;
    std::vector<const SoundClip*> clips_;  // index = the backend's clip index
    bool paused_ = false;
    bool shutDown_ = false;
};

}  // namespace bd
