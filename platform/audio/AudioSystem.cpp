/*
 * Stands between the players and one backend, passing on play, volume, stop and pause calls. Each
 * clip gets an index on first use, its position in clips_, and the backend is given the clip under
 * that index before any play names it. A null backend can be exchanged for an SDL one later, which
 * then receives the same clips in the same order. After shutdown() the playback calls do nothing,
 * and play() returns 0.
 */
#include "platform/audio/AudioSystem.h"

#include <cassert>

#include "platform/audio/NullAudioBackend.h"
#include "platform/audio/SdlMixerAudioBackend.h"
#include "platform/core/Log.h"

namespace bd {

AudioSystem::AudioSystem(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {
    assert(backend_);
    owned_.reserve(16);
    clips_.reserve(16);
}

AudioSystem::~AudioSystem() {
    // Runs while owned_ and clips_ still exist, so the backend stops before the clips it was given
    // go away.
    shutdown();
}

std::unique_ptr<AudioSystem> AudioSystem::createNull() {
    return std::make_unique<AudioSystem>(std::make_unique<NullAudioBackend>());
}

std::unique_ptr<AudioSystem> AudioSystem::createSdl() {
    return createSdl(SdlAudioSettings{});
}

std::unique_ptr<AudioSystem> AudioSystem::createSdl(const SdlAudioSettings& settings) {
    std::string error;
    if (auto sdl = SdlMixerAudioBackend::open(settings, error))
        return std::make_unique<AudioSystem>(std::move(sdl));
    Log::warning("Audio: cannot open sound output (" + error + "); the game runs muted");
    return createNull();
}

bool AudioSystem::openSdl() {
    return openSdl(SdlAudioSettings{});
}

bool AudioSystem::openSdl(const SdlAudioSettings& settings) {
    // Only a null backend is replaced, and never after shutdown; otherwise the call just reports
    // whether there is sound.
    if (shutDown_ || !nullBackend()) return !muted();
    std::string error;
    std::unique_ptr<SdlMixerAudioBackend> sdl = SdlMixerAudioBackend::open(settings, error);
    if (!sdl) {
        Log::warning("Audio: cannot open sound output (" + error + "); the game runs muted");
        return false;
    }
    // The old backend is shut down only once the new one is open, so a failed open leaves it in
    // use.
    backend_->shutdown();
    backend_ = std::move(sdl);
    // Replays the clips in index order, so the positions indexOf() returns hold for the new
    // backend too.
    for (std::size_t i = 0; i < clips_.size(); ++i) backend_->loadClip(i, *clips_[i]);
    // The new backend has not heard of the pause, and setPaused(true) would return early because
    // paused_ is already set.
    if (paused_) backend_->setPaused(true);
    return true;
}

NullAudioBackend* AudioSystem::nullBackend() const {
    return dynamic_cast<NullAudioBackend*>(backend_.get());
}

float AudioSystem::clampVolume(float volume) {
    if (!(volume > 0.f)) return 0.f;  // NaN lands here too
    // For example, 1.7 becomes 1 and 0.4 stays 0.4.
    return volume < 1.f ? volume : 1.f;
}

const SoundClip* AudioSystem::addClip(SoundClip clip) {
    if (!clip.valid())
        Log::warning("Audio: clip '" + clip.name() + "' has no playable samples; it stays silent");
    if (findClip(clip.name()))
        Log::warning("Audio: a clip named '" + clip.name() +
                     "' exists already; lookups by name find the first");
    // Held by pointer so that the clip's address survives growth of owned_; clips_ and callers
    // keep that address.
    owned_.push_back(std::make_unique<SoundClip>(std::move(clip)));
    const SoundClip* added = owned_.back().get();
    indexOf(*added);
    return added;
}

const SoundClip* AudioSystem::findClip(std::string_view name) const {
    for (const SoundClip* c : clips_)
        if (c->name() == name) return c;
    return nullptr;
}

std::size_t AudioSystem::indexOf(const SoundClip& clip) {
    // Clips are matched by address, not name, so two clips with the same name get separate
    // indices.
    for (std::size_t i = 0; i < clips_.size(); ++i)
        if (clips_[i] == &clip) return i;
    clips_.push_back(&clip);
    backend_->loadClip(clips_.size() - 1, clip);
    return clips_.size() - 1;
}

VoiceId AudioSystem::play(const SoundClip& clip, float volume, bool loop, const AudioPlayer* player) {
    if (shutDown_) return 0;
    const std::size_t index = indexOf(clip);
    // Checked after indexOf(), so even an unplayable clip is registered, but no voice starts.
    if (!clip.valid()) return 0;
    PlayRequest request;
    request.clip = &clip;
    request.clipIndex = index;
    request.player = player;
    request.volume = clampVolume(volume);
    request.loop = loop;
    return backend_->play(request);
}

void AudioSystem::setVolume(VoiceId voice, float volume) {
    if (!shutDown_ && voice != 0) backend_->setVolume(voice, clampVolume(volume));
}

void AudioSystem::stop(VoiceId voice) {
    if (!shutDown_ && voice != 0) backend_->stop(voice);
}

void AudioSystem::stopAll() {
    if (!shutDown_) backend_->stopAll();
}

bool AudioSystem::isPlaying(VoiceId voice) const {
    return !shutDown_ && voice != 0 && backend_->isPlaying(voice);
}

void AudioSystem::setPaused(bool paused) {
    if (shutDown_ || paused == paused_) return;
    paused_ = paused;
    backend_->setPaused(paused);
}

void AudioSystem::update(float seconds) {
    if (!shutDown_) backend_->update(seconds);
}

void AudioSystem::shutdown() {
    if (shutDown_) return;
    // Set first, which makes a second call, such as the destructor's, return at once.
    shutDown_ = true;
    backend_->shutdown();
}

}  // namespace bd
