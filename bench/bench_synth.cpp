// Cost of synthesising the game's sounds at start-up (44.1 kHz), the music loop above all (12 s
// of stereo: 40 notes of three partials). BM_SynthMusicLoop makes it as the game does, by the
// sine and decay recurrences of Synth.cpp, eight samples side by side; BM_SynthMusicLoopPlain
// makes the same notes the plain way, a std::sin per partial and sample and the envelope by its
// formula (one std::cos per ramp sample, one std::exp per sample), to weigh what the recurrences
// save. BM_SynthAll makes every clip the game loads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/Synth.h"
#include "platform/audio/SynthTone.h"

namespace {

constexpr int kRate = bd::Synth::kDefaultSampleRate;
constexpr double kTwoPi = 6.283185307179586476925;

double ramp(double x) {
    return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(x * kTwoPi * 0.5);
}

// The note's formula (see SynthTone.h) sample by sample.
void addTonePlain(std::vector<float>& buffer, int channels, int rate, const bd::detail::Tone& tone) {
    const std::size_t frames = buffer.size() / static_cast<std::size_t>(channels);
    const auto first = static_cast<std::size_t>(std::lround(tone.startSeconds * rate));
    const int partials = std::min(tone.partialCount, 8);
    for (std::size_t i = 0; first + i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t >= tone.lengthSeconds) break;
        double v = 0.0;
        for (int p = 0; p < partials; ++p)
            v += tone.partials[2 * p + 1] * std::sin(kTwoPi * tone.frequency * tone.partials[2 * p] * t);
        double gain = tone.amplitude * ramp(t / tone.attack) * ramp((tone.lengthSeconds - t) / tone.release);
        if (tone.decay > 0.0) gain *= std::exp(-t / tone.decay);
        float* out = buffer.data() + (first + i) * static_cast<std::size_t>(channels);
        if (channels == 1) {
            out[0] += static_cast<float>(gain * v);
        } else {
            out[0] += static_cast<float>(gain * v * tone.leftGain);
            out[1] += static_cast<float>(gain * v * tone.rightGain);
        }
    }
}

void BM_SynthMusicLoop(benchmark::State& state) {
    for (auto _ : state) {
        bd::SoundClip clip = bd::Synth::musicLoop(kRate);
        benchmark::DoNotOptimize(clip.samples().data());
    }
}

void BM_SynthMusicLoopPlain(benchmark::State& state) {
    const std::vector<bd::detail::Tone> tones = bd::detail::musicTones();
    const auto frames = static_cast<std::size_t>(std::lround(bd::detail::kMusicSeconds * kRate));
    for (auto _ : state) {
        std::vector<float> out(frames * 2, 0.f);
        for (const bd::detail::Tone& tone : tones) addTonePlain(out, 2, kRate, tone);
        float peak = 0.f;
        for (float s : out) peak = std::max(peak, std::fabs(s));
        for (float& s : out) s *= 0.5f / peak;
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_SynthAll(benchmark::State& state) {
    for (auto _ : state) {
        bd::SoundClip hit = bd::Synth::hit(kRate), pass = bd::Synth::pass(kRate),
                      music = bd::Synth::musicLoop(kRate);
        benchmark::DoNotOptimize(hit.samples().data());
        benchmark::DoNotOptimize(pass.samples().data());
        benchmark::DoNotOptimize(music.samples().data());
    }
}

BENCHMARK(BM_SynthMusicLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthMusicLoopPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynthAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
