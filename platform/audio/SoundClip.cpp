/*
 * Tidies the samples once, in the constructor, and works out length, peak and playability from
 * them on request. A channel count or rate of zero or less is kept rather than refused: the
 * duration is then 0 and valid() is false.
 */
#include "platform/audio/SoundClip.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"

namespace bd {

SoundClip::SoundClip(std::string name, int channels, int sampleRate, std::vector<float> samples)
    : name_(std::move(name)), channels_(channels), sampleRate_(sampleRate), samples_(std::move(samples)) {
    // Five stereo samples become four. The messages use name_ because the parameter has been moved
    // from by now.
    if (channels_ > 0 && samples_.size() % static_cast<std::size_t>(channels_) != 0) {
        Log::warning("SoundClip '" + name_ + "': dropped a partial frame at the end");
        samples_.resize(samples_.size() - samples_.size() % static_cast<std::size_t>(channels_));
    }
    std::size_t replaced = 0;
    for (float& s : samples_)
        if (!std::isfinite(s)) {
            s = 0.f;
            ++replaced;
        }
    if (replaced > 0)
        Log::warning("SoundClip '" + name_ + "': " + std::to_string(replaced) +
                     " samples were not finite and became silence");
}

std::size_t SoundClip::frameCount() const {
    return channels_ > 0 ? samples_.size() / static_cast<std::size_t>(channels_) : 0;
}

float SoundClip::durationSeconds() const {
    return sampleRate_ > 0 ? static_cast<float>(frameCount()) / static_cast<float>(sampleRate_) : 0.f;
}

float SoundClip::peak() const {
    float p = 0.f;
    for (float s : samples_) p = std::max(p, std::fabs(s));
    return p;
}

// A clip of three channels keeps its frames and its duration but fails here, and the mixer backend
// then stores it without a chunk.
bool SoundClip::valid() const {
    return (channels_ == 1 || channels_ == 2) && sampleRate_ > 0 && frameCount() > 0;
}

}  // namespace bd
