// A sound clip: named PCM audio made in code, as float samples in -1..1 at a sample rate, mono or
// stereo (stereo samples interleaved left, right). Clips are plain values; the audio system keeps
// the clips it is given and the backends convert them to the device's format once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bd {

class SoundClip {
  public:
    SoundClip() = default;
    // Takes the samples as given, except that a trailing partial frame is dropped and samples that
    // are not finite become 0 (each with a warning line).
    SoundClip(std::string name, int channels, int sampleRate, std::vector<float> samples);

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }
    // Interleaved samples, frameCount() × channels() of them.
    const std::vector<float>& samples() const { return samples_; }
    std::size_t frameCount() const;
    float durationSeconds() const;
    // Largest absolute sample value.
    float peak() const;
    // Mono or stereo, a positive sample rate and at least one frame: something a backend can play.
    bool valid() const;

  private:
    std::string name_;
    int channels_ = 1;
    int sampleRate_ = 44100;
    std::vector<float> samples_;
};

}  // namespace bd
