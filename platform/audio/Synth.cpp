#include "platform/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio/SynthTone.h"
#include "platform/core/Log.h"

namespace bd {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kHalfPi = kTwoPi / 4.0;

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
void normalize(std::vector<float>& samples, double target) {
    float peak = 0.f;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    if (peak <= 0.f) return;
    const auto gain = static_cast<float>(target / peak);
    for (float& s : samples) s *= gain;
}

std::size_t framesFor(double seconds, int sampleRate) {
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

// The notes are made by recurrences, eight samples side by side, instead of a std::sin per partial
// and sample: the sounds are made at start-up, and the 12 s music loop dominates that. bench_synth
// BM_SynthMusicLoop: 6.9 ms against 128 ms for the same notes sample by sample by their formula
// (BM_SynthMusicLoopPlain).

// Two consecutive lanes in one SSE register.
typedef double Pair __attribute__((vector_size(16)));
// Samples are made in groups of this many, as four pairs; sequences below step by whole groups,
// each pair of lanes its own chain, so that four chains run side by side.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kPairs = kLanes / 2;

std::size_t roundUpToLanes(std::size_t n) {
    return (n + kLanes - 1) / kLanes * kLanes;
}

Pair loadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storePair(double* p, Pair v) {
    std::memcpy(p, &v, sizeof v);
}

// Output samples: two and four floats side by side.
typedef float FloatPair __attribute__((vector_size(8)));
typedef float Floats __attribute__((vector_size(16)));

Floats loadFloats(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storeFloats(float* p, Floats v) {
    std::memcpy(p, &v, sizeof v);
}

// sin(phase + k·step) for k = 0, 1, 2, ... without a std::sin per value: each of the eight
// interleaved lanes runs the exact recurrence sin(x + 8h) = 2·cos(8h)·sin(x) − sin(x − 8h), a
// multiply and a subtract per value. In double precision the rounding it gathers over the longest
// note stays far below what a float sample resolves.
class SineSequence {
  public:
    SineSequence(double phase, double step) {
        const double twoCos = 2.0 * std::cos(static_cast<double>(kLanes) * step);
        twoCos_ = Pair{twoCos, twoCos};
        double current[kLanes], previous[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) {
            const double k = static_cast<double>(l);
            current[l] = std::sin(phase + k * step);
            previous[l] = std::sin(phase + (k - static_cast<double>(kLanes)) * step);
        }
        for (std::size_t q = 0; q < kPairs; ++q) {
            current_[q] = loadPair(current + 2 * q);
            previous_[q] = loadPair(previous + 2 * q);
        }
    }

    // `scale` times the next `count` values (a multiple of kLanes) into out.
    void write(double* out, std::size_t count, double scale) { run<false>(out, count, scale); }
    // Adds `scale` times the next `count` values (a multiple of kLanes) to out.
    void addTo(double* out, std::size_t count, double scale) { run<true>(out, count, scale); }

  private:
    template <bool kAdd>
    void run(double* out, std::size_t count, double scale) {
        // The state in locals, so that it stays in registers while `out` is written.
        Pair c0 = current_[0], c1 = current_[1], c2 = current_[2], c3 = current_[3];
        Pair p0 = previous_[0], p1 = previous_[1], p2 = previous_[2], p3 = previous_[3];
        const Pair k = twoCos_;
        const Pair s = Pair{scale, scale};
        for (std::size_t i = 0; i < count; i += kLanes) {
            double* o = out + i;
            if constexpr (kAdd) {
                storePair(o, loadPair(o) + s * c0);
                storePair(o + 2, loadPair(o + 2) + s * c1);
                storePair(o + 4, loadPair(o + 4) + s * c2);
                storePair(o + 6, loadPair(o + 6) + s * c3);
            } else {
                storePair(o, s * c0);
                storePair(o + 2, s * c1);
                storePair(o + 4, s * c2);
                storePair(o + 6, s * c3);
            }
            const Pair n0 = k * c0 - p0, n1 = k * c1 - p1, n2 = k * c2 - p2, n3 = k * c3 - p3;
            p0 = c0, p1 = c1, p2 = c2, p3 = c3;
            c0 = n0, c1 = n1, c2 = n2, c3 = n3;
        }
        current_[0] = c0, current_[1] = c1, current_[2] = c2, current_[3] = c3;
        previous_[0] = p0, previous_[1] = p1, previous_[2] = p2, previous_[3] = p3;
    }

    Pair twoCos_;
    Pair current_[kPairs];
    Pair previous_[kPairs];
};

// exp(−k·step / tau) for k = 0, 1, 2, ...: each lane multiplies by exp(−8·step / tau).
class DecaySequence {
  public:
    DecaySequence(double step, double tau) {
        const double factor = std::exp(-static_cast<double>(kLanes) * step / tau);
        factor_ = Pair{factor, factor};
        double current[kLanes];
        for (std::size_t l = 0; l < kLanes; ++l) current[l] = std::exp(-static_cast<double>(l) * step / tau);
        for (std::size_t q = 0; q < kPairs; ++q) current_[q] = loadPair(current + 2 * q);
    }

    // The next `count` values (a multiple of kLanes) into out.
    void write(double* out, std::size_t count) { run<false>(out, count); }
    // Multiplies out[0..count) (count a multiple of kLanes) by the next `count` values.
    void scale(double* out, std::size_t count) { run<true>(out, count); }

  private:
    template <bool kMultiply>
    void run(double* out, std::size_t count) {
        Pair c0 = current_[0], c1 = current_[1], c2 = current_[2], c3 = current_[3];
        const Pair f = factor_;
        for (std::size_t i = 0; i < count; i += kLanes) {
            double* o = out + i;
            if constexpr (kMultiply) {
                storePair(o, loadPair(o) * c0);
                storePair(o + 2, loadPair(o + 2) * c1);
                storePair(o + 4, loadPair(o + 4) * c2);
                storePair(o + 6, loadPair(o + 6) * c3);
            } else {
                storePair(o, c0);
                storePair(o + 2, c1);
                storePair(o + 4, c2);
                storePair(o + 6, c3);
            }
            c0 *= f, c1 *= f, c2 *= f, c3 *= f;
        }
        current_[0] = c0, current_[1] = c1, current_[2] = c2, current_[3] = c3;
    }

    Pair factor_;
    Pair current_[kPairs];
};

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

// The first sample index i ≥ 0 at which pred(i) holds, for a predicate that is false up to
// some index and true from there on; `guess` is a close estimate of it.
template <typename Pred>
std::size_t firstWhere(double guess, Pred pred) {
    auto i = static_cast<std::size_t>(std::max(0.0, std::floor(guess)));
    while (i > 0 && pred(i - 1)) --i;
    while (!pred(i)) ++i;
    return i;
}

}  // namespace

namespace detail {

// The tone is made block by block: the sum of the partials into `values` and, where the note is
// shaped (a ramp, a decay), its envelope into `gains`, both by the sequences above. The sample
// times are t = i / sampleRate, so the samples are those of
//   amplitude · edgeEnvelope(t) · exp(−t / decay) · Σ a·sin(2π·f·ratio·t),
// the rampless middle of a note costing no cosine and every partial no sine at all.
void addTone(std::vector<float>& buffer, int channels, int sampleRate, const Tone& tone) {
    const std::size_t frames = buffer.size() / static_cast<std::size_t>(channels);
    const std::size_t first = framesFor(tone.startSeconds, sampleRate);
    constexpr std::size_t kMaxPartials = 8;
    const int partialCount = std::min(tone.partialCount, static_cast<int>(kMaxPartials));
    if (first >= frames || partialCount <= 0) return;
    const double step = 1.0 / sampleRate;
    const double length = tone.lengthSeconds;
    auto timeOf = [step](std::size_t i) { return static_cast<double>(i) * step; };
    // Sample i sounds while i·step < length, and no later than the buffer's end.
    std::size_t count = std::min(framesFor(length, sampleRate), frames - first);
    count =
        std::min(count, firstWhere(length * sampleRate, [&](std::size_t i) { return timeOf(i) >= length; }));
    // The attack ramp covers i with t / attack < 1, the release ramp i with (length − t) / release < 1.
    const std::size_t attackEnd =
        firstWhere(tone.attack * sampleRate, [&](std::size_t i) { return timeOf(i) / tone.attack >= 1.0; });
    const std::size_t releaseStart = firstWhere((length - tone.release) * sampleRate, [&](std::size_t i) {
        return (length - timeOf(i)) / tone.release < 1.0;
    });
    // cos(π·x) = sin(π·x + π/2), with x running up (attack) or down (release) by a fixed step.
    const double attackStep = 2.0 * kHalfPi * step / tone.attack;
    const double releaseStep = 2.0 * kHalfPi * step / tone.release;
    const std::size_t releaseFrom = releaseStart / kLanes * kLanes;  // the release sequence's first sample
    SineSequence attackCos(kHalfPi, attackStep);
    SineSequence releaseCos(2.0 * kHalfPi * (length - timeOf(releaseFrom)) / tone.release + kHalfPi,
                            -releaseStep);

    std::vector<SineSequence> partials;
    partials.reserve(kMaxPartials);
    for (int p = 0; p < partialCount; ++p)
        partials.emplace_back(0.0, kTwoPi * tone.frequency * tone.partials[2 * p] * step);
    const bool decays = tone.decay > 0.0;
    DecaySequence decay(step, decays ? tone.decay : 1.0);

    constexpr std::size_t kBlock = 256;
    alignas(16) double gains[kBlock], values[kBlock], ramp[kBlock];
    for (std::size_t b = 0; b < count; b += kBlock) {
        const std::size_t n = std::min(kBlock, count - b);
        const std::size_t padded = roundUpToLanes(n);
        const bool inAttack = b < attackEnd;
        const bool inRelease = b + padded > releaseFrom;
        const bool shaped = decays || inAttack || inRelease;
        if (shaped) {
            if (decays)
                decay.write(gains, padded);
            else
                std::fill(gains, gains + padded, 1.0);
        }
        if (inAttack) {
            attackCos.write(ramp, padded, 1.0);
            for (std::size_t j = 0; j < n && b + j < attackEnd; ++j) gains[j] *= 0.5 - 0.5 * ramp[j];
        }
        if (inRelease) {
            const std::size_t from = releaseFrom > b ? releaseFrom - b : 0;
            releaseCos.write(ramp + from, padded - from, 1.0);
            // Every sample here is before the note's end (count ends there), so x > 0.
            for (std::size_t j = std::max(from, releaseStart > b ? releaseStart - b : 0); j < n; ++j)
                gains[j] *= 0.5 - 0.5 * ramp[j];
        }
        partials[0].write(values, padded, tone.amplitude * tone.partials[1]);
        for (int p = 1; p < partialCount; ++p)
            partials[p].addTo(values, padded, tone.amplitude * tone.partials[2 * p + 1]);
        if (shaped)
            for (std::size_t j = 0; j < padded; j += 2)
                storePair(values + j, loadPair(values + j) * loadPair(gains + j));
        float* out = buffer.data() + (first + b) * static_cast<std::size_t>(channels);
        if (channels == 1) {
            for (std::size_t j = 0; j < n; ++j) out[j] += static_cast<float>(values[j]);
        } else {
            // Two frames (four floats) at a time: each sample times (left, right).
            const Pair pan{tone.leftGain, tone.rightGain};
            std::size_t j = 0;
            for (; j + 2 <= n; j += 2) {
                const FloatPair a = __builtin_convertvector(values[j] * pan, FloatPair);
                const FloatPair c = __builtin_convertvector(values[j + 1] * pan, FloatPair);
                storeFloats(out + 2 * j, loadFloats(out + 2 * j) + __builtin_shufflevector(a, c, 0, 1, 2, 3));
            }
            for (; j < n; ++j) {
                const Pair lr = values[j] * pan;
                out[2 * j] += static_cast<float>(lr[0]);
                out[2 * j + 1] += static_cast<float>(lr[1]);
            }
        }
    }
}

std::vector<Tone> musicTones() {
    constexpr double kBeat = 60.0 / 80.0;
    constexpr double kBar = 4 * kBeat;
    constexpr int kBars = kMusicBars;

    // C, Am, F, G in close voicings that move by small steps; the bass plays the roots.
    static constexpr int kChords[kBars][3] = {{60, 64, 67}, {60, 64, 69}, {60, 65, 69}, {59, 62, 67}};
    static constexpr int kBass[kBars] = {48, 45, 41, 43};
    // The arpeggio walks the chord up and back down once per bar, an octave higher.
    static constexpr int kArpSteps[8] = {0, 1, 2, 3, 2, 1, 0, 1};

    static constexpr double kPadPartials[] = {1.0, 0.6, 1.003, 0.3, 2.0, 0.12};
    static constexpr double kBassPartials[] = {1.0, 1.0, 2.0, 0.25, 3.0, 0.08};
    static constexpr double kArpPartials[] = {1.0, 1.0, 2.0, 0.2, 3.0, 0.05};
    const double equalLeft = std::cos(0.3 * kTwoPi / 4.0), equalRight = std::sin(0.3 * kTwoPi / 4.0);

    std::vector<Tone> tones;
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
            tones.push_back(pad);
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
            tones.push_back(bass);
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
            tones.push_back(arp);
        }
    }
    return tones;
}

}  // namespace detail

using detail::addTone;
using detail::Tone;

SoundClip Synth::hit(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr double kLength = 0.12;
    const std::size_t frames = framesFor(kLength, sampleRate);
    const double step = 1.0 / sampleRate;
    std::vector<float> out(frames, 0.f);
    // Pluck: a short bright partial pair on top, decaying fast; made by the sequences.
    const std::size_t padded = roundUpToLanes(frames);
    std::vector<double> pluck(padded);
    SineSequence(0.0, kTwoPi * 520.0 * step).write(pluck.data(), padded, 1.0);
    SineSequence(0.0, kTwoPi * 1040.0 * step).addTo(pluck.data(), padded, 0.3);
    DecaySequence(step, 0.018).scale(pluck.data(), padded);
    NoiseSource noise;
    double filtered = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Thump: a sine whose pitch falls quickly from about 200 Hz to 90 Hz. The phase is the
        // integral of that frequency curve, so the glide has no steps.
        constexpr double kBase = 90.0, kDrop = 110.0, kGlide = 0.025;
        const double phase = kTwoPi * (kBase * t + kDrop * kGlide * (1.0 - std::exp(-t / kGlide)));
        const double thump = std::sin(phase) * std::exp(-t / 0.045);
        // Transient: a few milliseconds of softened noise for the attack.
        filtered += 0.3 * (noise.next() - filtered);
        const double click = filtered * std::exp(-t / 0.004);
        out[i] = static_cast<float>((thump + 0.35 * pluck[i] + 0.25 * click) *
                                    edgeEnvelope(t, kLength, 0.003, 0.015));
    }
    normalize(out, 0.8);
    return SoundClip("hit", 1, sampleRate, std::move(out));
}

SoundClip Synth::pass(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr double kLength = 0.25;
    std::vector<float> out(framesFor(kLength, sampleRate), 0.f);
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
    return SoundClip("pass", 1, sampleRate, std::move(out));
}

SoundClip Synth::levelPassed(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr double kLength = 0.9;
    std::vector<float> out(framesFor(kLength, sampleRate), 0.f);
    // The bell of the pass chime, a little rounder.
    static constexpr double kPartials[] = {1.0, 1.0, 2.0, 0.3, 3.0, 0.1, 4.07, 0.03};
    struct Note {
        int midi;
        double start, decay, amplitude;
    };
    // C5, E5, G5 80 ms apart, then C6, E6 and G6 together, ringing out; every note lasts to the
    // clip's end, where its release brings it to silence.
    static constexpr Note kNotes[] = {{72, 0.0, 0.12, 0.7},  {76, 0.08, 0.12, 0.7},  {79, 0.16, 0.12, 0.7},
                                      {84, 0.24, 0.35, 0.8}, {88, 0.24, 0.35, 0.55}, {91, 0.24, 0.35, 0.45}};
    for (const Note& n : kNotes) {
        Tone tone;
        tone.startSeconds = n.start;
        tone.lengthSeconds = kLength - n.start;
        tone.frequency = midiToHz(n.midi);
        tone.amplitude = n.amplitude;
        tone.attack = 0.003;
        tone.release = 0.12;
        tone.decay = n.decay;
        tone.partials = kPartials;
        tone.partialCount = 4;
        addTone(out, 1, sampleRate, tone);
    }
    normalize(out, 0.7);
    return SoundClip("levelPassed", 1, sampleRate, std::move(out));
}

SoundClip Synth::musicLoop(int sampleRate) {
    sampleRate = sanitizeRate(sampleRate);
    constexpr int kChannels = 2;
    const std::size_t frames = framesFor(detail::kMusicSeconds, sampleRate);
    std::vector<float> out(frames * kChannels, 0.f);
    for (const Tone& tone : detail::musicTones()) addTone(out, kChannels, sampleRate, tone);
    normalize(out, 0.5);
    return SoundClip("music", kChannels, sampleRate, std::move(out));
}

}  // namespace bd
