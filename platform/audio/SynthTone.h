// Internal to platform/audio (its sources, tests and benchmarks): the notes the synthesised
// sounds are made of, and the renderer that adds one note into a clip's samples.
#pragma once

#include <vector>

namespace bd::detail {

// One partial-rich note. Gains per channel let a voice sit left or right; `decay` is the
// exponential time constant in seconds (0: none).
struct Tone {
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    double frequency = 440.0;
    double amplitude = 0.1;
    double attack = 0.005;
    double release = 0.03;
    double decay = 0.0;
    const double* partials = nullptr;  // pairs of (frequency ratio, amplitude); at most 8 used
    int partialCount = 0;
    double leftGain = 1.0;
    double rightGain = 1.0;
};

// Adds the note into an interleaved buffer of `channels` (1 or 2) at `sampleRate`: sample i of
// the note, at t = i / sampleRate while t < lengthSeconds, is
//   amplitude · ramp(t / attack) · ramp((length − t) / release) · exp(−t / decay) · Σ a·sin(2π·f·ratio·t)
// with ramp(x) = 0.5 − 0.5·cos(π·x) on 0..1, times the channel's gain in stereo.
void addTone(std::vector<float>& buffer, int channels, int sampleRate, const Tone& tone);

// The music loop: four bars at 80 beats a minute, stereo.
constexpr int kMusicBars = 4;
constexpr double kMusicSeconds = kMusicBars * 4 * 60.0 / 80.0;
std::vector<Tone> musicTones();

}  // namespace bd::detail
