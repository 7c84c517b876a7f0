/*
 * Keeps the books of playback without any output: an accepted play goes into a bounded history and
 * into a list of live voices, both under the same fresh id. Voices leave that list through stop,
 * stopAll, shutdown, eviction, or update() counting down their time, so a one-shot runs out only
 * while update() is being called.
 */
#include "platform/audio/NullAudioBackend.h"

#include <algorithm>

#include "platform/audio/SoundClip.h"

namespace bd {

NullAudioBackend::NullAudioBackend() {
    plays_.reserve(kMaxRecorded);
    voices_.reserve(kMaxVoices);
}

void NullAudioBackend::clearPlays() {
    plays_.clear();
    playCount_ = 0;
}

void NullAudioBackend::loadClip(std::size_t /*index*/, const SoundClip& /*clip*/) {}

VoiceId NullAudioBackend::play(const PlayRequest& request) {
    if (shutDown_ || !request.clip) return 0;
    const VoiceId id = nextVoice_++;
    if (plays_.size() == kMaxRecorded)  // keep the newer half; erasing never allocates
        plays_.erase(plays_.begin(), plays_.begin() + kMaxRecorded / 2);
    plays_.push_back({request.clip->name(), request.player, request.volume, request.loop, id});
    ++playCount_;

    // The front is the oldest start, looping or not; whoever still holds its id then gets false
    // from isPlaying() and nothing from voiceVolume().
    if (voices_.size() == kMaxVoices) voices_.erase(voices_.begin());
    voices_.push_back({id, request.clip->durationSeconds(), request.volume, request.loop});
    return id;
}

const NullAudioBackend::Voice* NullAudioBackend::findVoice(VoiceId voice) const {
    for (const Voice& v : voices_)
        if (v.id == voice) return &v;
    return nullptr;
}

NullAudioBackend::Voice* NullAudioBackend::findVoice(VoiceId voice) {
    for (Voice& v : voices_)
        if (v.id == voice) return &v;
    return nullptr;
}

std::optional<float> NullAudioBackend::voiceVolume(VoiceId voice) const {
    if (const Voice* v = findVoice(voice)) return v->volume;
    return std::nullopt;
}

void NullAudioBackend::setVolume(VoiceId voice, float volume) {
    if (Voice* v = findVoice(voice)) v->volume = volume;
}

void NullAudioBackend::stop(VoiceId voice) {
    std::erase_if(voices_, [voice](const Voice& v) { return v.id == voice; });
}

void NullAudioBackend::stopAll() {
    voices_.clear();
}

bool NullAudioBackend::isPlaying(VoiceId voice) const {
    return voice != 0 && findVoice(voice) != nullptr;
}

// A one-shot of 0.12 s has 0.02 s left after update(0.1) and goes at the next such call; a pause
// freezes the countdown.
void NullAudioBackend::update(float seconds) {
    if (paused_ || seconds <= 0.f) return;
    for (Voice& v : voices_)
        if (!v.loop) v.remaining -= seconds;
    std::erase_if(voices_, [](const Voice& v) { return !v.loop && v.remaining <= 0.0; });
}

// The play history stays readable; only the voices go, and play() returns 0 from here on.
void NullAudioBackend::shutdown() {
    voices_.clear();
    shutDown_ = true;
}

}  // namespace bd
