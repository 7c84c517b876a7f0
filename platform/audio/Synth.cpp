#include "platform/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/core/Log.h"

namespace bd {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

int sanitizeRate(int sampleRate) {
    if (sampleRate >= 8000 && sampleRate <= 192000) return sampleRate;
    Log::warning("Synth: sample rate " + std::to_string(sampleRate) + " is out of range; using " +
                 std::to_string(Synth::kDefaultSampleRate));
    return Synth::kDefaultSampleRate;
}

double midiToHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// 0 → 1 along half a cosine: a fade without a corner at either end.
double smoothRamp(double x) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    return 0.5 - 0.5 * std::cos(x * kTwoPi * 0.5);
}

// Gain of a note of the given length at time t inside it: a smooth attack, a smooth release that
// reaches exactly zero at the note's end, and whatever decay the caller multiplies in between.
double edgeEnvelope(double t, double length, double attack, double release) {
    if (t < 0.0 || t >= length) return 0.0;
    return smoothRamp(t / attack) * smoothRamp((length - t) / release);
}

// Scales the samples so that the largest magnitude becomes `target`.
void normalize(std::vector<double>& samples, double target) {
    double peak = 0.0;
    for (double s : samples) peak = std::max(peak, std::fabs(s));
    if (peak <= 0.0) return;
    const double gain = target / peak;
    for (double& s : samples) s *= gain;
}

SoundClip toClip(const char* name, int channels, int sampleRate, const std::vector<double>& samples) {
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]);
    return SoundClip(name, channels, sampleRate, std::move(out));
}

std::size_t framesFor(double seconds, int sampleRate) {
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

// A tiny linear congruential generator, so that the noise is the same on every machine.
class NoiseSource {
  public:
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

  private:
    std::uint32_t state_ = 0x2545F491u;
};

// Adds one partial-rich tone into an interleaved buffer. Gains per channel let a voice sit left
// or right; `decay` is the exponential time constant in seconds (0: none).
struct Tone {
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    double frequency = 440.0;
    double amplitude = 0.1;
    double attack = 0.005;
    double release = 0.03;
    double decay = 0.0;
    const double* partials = nullptr;  // pairs of (frequency ratio, amplitude)
    int partialCount = 0;
    double leftGain = 1.0;
    double rightGain = 1.0;
};

void addTone(std::vector<double>& buffer, int channels, int sampleRate, const Tone& tone) {
    const std::size_t frames = buffer.size() / static_cast<std::size_t>(channels);
    const std::size_t first = framesFor(tone.startSeconds, sampleRate);
    const std::size_t count = framesFor(tone.lengthSeconds, sampleRate);
    const double step = 1.0 / sampleRate;
    for (std::size_t i = 0; i < count && first + i < frames; ++i) {
        const double t = static_cast<double>(i) * step;
        double gain = tone.amplitude * edgeEnvelope(t, tone.lengthSeconds, tone.attack, tone.release);
        if (tone.decay > 0.0) gain *= std::exp(-t / tone.decay);
        if (gain == 0.0) continue;
        double value = 0.0;
        for (int p = 0; p < tone.partialCount; ++p)
            value += tone.partials[2 * p + 1] * std::sin(kTwoPi * tone.frequency * tone.partials[2 * p] * t);
        value *= gain;
        const std::size_t at = (first + i) * static_cast<std::size_t>(channels);
        if (channels == 1) {
            buffer[at] += value;
        } else {
            buffer[at] += value * tone.leftGain;
            buffer[at + 1] += value * tone.rightGain;
        }
    }
}

}  // namespace

SoundClip Synth::hit(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr double kLength = 0.12;
    const std::size_t frames = framesFor(kLength, sampleRate);
    std::vector<double> out(frames, 0.0);
    NoiseSource noise;
    double filtered = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Thump: a sine whose pitch falls quickly from about 200 Hz to 90 Hz. The phase is the
        // integral of that frequency curve, so the glide has no steps.
        constexpr double kBase = 90.0, kDrop = 110.0, kGlide = 0.025;
        const double phase = kTwoPi * (kBase * t + kDrop * kGlide * (1.0 - std::exp(-t / kGlide)));
        const double thump = std::sin(phase) * std::exp(-t / 0.045);
        // Pluck: a short bright partial pair on top.
        const double pluck =
            (std::sin(kTwoPi * 520.0 * t) + 0.3 * std::sin(kTwoPi * 1040.0 * t)) * std::exp(-t / 0.018);
        // Transient: a few milliseconds of softened noise for the attack.
        filtered += 0.3 * (noise.next() - filtered);
        const double click = filtered * std::exp(-t / 0.004);
        out[i] = (thump + 0.35 * pluck + 0.25 * click) * edgeEnvelope(t, kLength, 0.003, 0.015);
    }
    normalize(out, 0.8);
    return toClip("hit", 1, sampleRate, out);
}

SoundClip Synth::pass(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr double kLength = 0.25;
    std::vector<double> out(framesFor(kLength, sampleRate), 0.0);
    // Bell-like: the fundamental, an octave, and a slightly inharmonic upper partial.
    static constexpr double kPartials[] = {1.0, 1.0, 2.0, 0.25, 2.76, 0.12, 4.07, 0.04};
    // G5, C6, E6: a rising major arpeggio, 50 ms apart; each rings until the clip's end.
    static constexpr int kNotes[] = {79, 84, 88};
    for (int n = 0; n < 3; ++n) {
        Tone tone;
        tone.startSeconds = 0.05 * n;
        tone.lengthSeconds = kLength - tone.startSeconds;
        tone.frequency = midiToHz(kNotes[n]);
        tone.amplitude = 0.8 + 0.1 * n;
        tone.attack = 0.002;
        tone.release = 0.04;
        tone.decay = 0.09;
        tone.partials = kPartials;
        tone.partialCount = 4;
        addTone(out, 1, sampleRate, tone);
    }
    normalize(out, 0.7);
    return toClip("pass", 1, sampleRate, out);
}

SoundClip Synth::musicLoop(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr double kBeat = 60.0 / 80.0;
    constexpr double kBar = 4 * kBeat;
    constexpr int kBars = 4;
    constexpr int kChannels = 2;
    const std::size_t frames = framesFor(kBars * kBar, sampleRate);
    std::vector<double> out(frames * kChannels, 0.0);

    // C, Am, F, G in close voicings that move by small steps; the bass plays the roots.
    static constexpr int kChords[kBars][3] = {{60, 64, 67}, {60, 64, 69}, {60, 65, 69}, {59, 62, 67}};
    static constexpr int kBass[kBars] = {48, 45, 41, 43};
    // The arpeggio walks the chord up and back down once per bar, an octave higher.
    static constexpr int kArpSteps[8] = {0, 1, 2, 3, 2, 1, 0, 1};

    static constexpr double kPadPartials[] = {1.0, 0.6, 1.003, 0.3, 2.0, 0.12};
    static constexpr double kBassPartials[] = {1.0, 1.0, 2.0, 0.25, 3.0, 0.08};
    static constexpr double kArpPartials[] = {1.0, 1.0, 2.0, 0.2, 3.0, 0.05};
    const double equalLeft = std::cos(0.3 * kTwoPi / 4.0), equalRight = std::sin(0.3 * kTwoPi / 4.0);

    for (int bar = 0; bar < kBars; ++bar) {
        const double barStart = bar * kBar;
        // Pad: the three chord tones held through the bar, fading in and out slowly.
        for (int note : kChords[bar]) {
            Tone pad;
            pad.startSeconds = barStart;
            pad.lengthSeconds = kBar;
            pad.frequency = midiToHz(note);
            pad.amplitude = 0.12;
            pad.attack = 0.35;
            pad.release = 0.8;
            pad.partials = kPadPartials;
            pad.partialCount = 3;
            pad.leftGain = pad.rightGain = std::sqrt(0.5);
            addTone(out, kChannels, sampleRate, pad);
        }
        // Bass: the root on beats one and three, plucked and decaying.
        for (int hit = 0; hit < 2; ++hit) {
            Tone bass;
            bass.startSeconds = barStart + hit * 2 * kBeat;
            bass.lengthSeconds = 2 * kBeat - 0.1;
            bass.frequency = midiToHz(kBass[bar]);
            bass.amplitude = 0.35;
            bass.attack = 0.008;
            bass.release = 0.06;
            bass.decay = 0.8;
            bass.partials = kBassPartials;
            bass.partialCount = 3;
            bass.leftGain = bass.rightGain = std::sqrt(0.5);
            addTone(out, kChannels, sampleRate, bass);
        }
        // Arpeggio: eighth notes, alternating a little left and a little right.
        for (int step = 0; step < 8; ++step) {
            const int index = kArpSteps[step];
            const int note = (index < 3 ? kChords[bar][index] : kChords[bar][0] + 12) + 12;
            Tone arp;
            arp.startSeconds = barStart + step * kBeat / 2;
            arp.lengthSeconds = kBeat / 2 - 0.03;
            arp.frequency = midiToHz(note);
            arp.amplitude = 0.12;
            arp.attack = 0.004;
            arp.release = 0.03;
            arp.decay = 0.12;
            arp.partials = kArpPartials;
            arp.partialCount = 3;
            arp.leftGain = step % 2 == 0 ? equalRight : equalLeft;
            arp.rightGain = step % 2 == 0 ? equalLeft : equalRight;
            addTone(out, kChannels, sampleRate, arp);
        }
    }
    normalize(out, 0.5);
    return toClip("music", kChannels, sampleRate, out);
}

}  // namespace bd
