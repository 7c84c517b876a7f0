#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/Synth.h"
#include "platform/core/Log.h"

using namespace bd;

namespace {

struct ClipCase {
    const char* name;
    SoundClip (*make)(int);
    int channels;
    float minSeconds;
    float maxSeconds;
};

void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

class SynthClips : public ::testing::TestWithParam<ClipCase> {};

// The largest absolute value over the first or last `frames` frames, all channels.
float edgeLevel(const SoundClip& clip, std::size_t frames, bool atEnd) {
    const auto& s = clip.samples();
    const std::size_t n = frames * static_cast<std::size_t>(clip.channels());
    float level = 0.f;
    for (std::size_t i = 0; i < n && i < s.size(); ++i)
        level = std::max(level, std::fabs(atEnd ? s[s.size() - 1 - i] : s[i]));
    return level;
}

TEST_P(SynthClips, AreAudibleBelowClippingAndOfTheirLength) {
    const ClipCase& c = GetParam();
    const SoundClip clip = c.make(Synth::kDefaultSampleRate);
    EXPECT_EQ(clip.name(), c.name);
    EXPECT_TRUE(clip.valid());
    EXPECT_EQ(clip.channels(), c.channels);
    EXPECT_EQ(clip.sampleRate(), Synth::kDefaultSampleRate);
    EXPECT_GE(clip.durationSeconds(), c.minSeconds);
    EXPECT_LE(clip.durationSeconds(), c.maxSeconds);
    EXPECT_LT(clip.peak(), 1.f);
    EXPECT_GT(clip.peak(), 0.3f);
    for (float s : clip.samples()) ASSERT_TRUE(std::isfinite(s));
}

TEST_P(SynthClips, StartAndEndAtSilence) {
    const SoundClip clip = GetParam().make(Synth::kDefaultSampleRate);
    // No click when a clip starts or stops: the envelopes begin at zero, and the last millisecond
    // has faded far below the clip's level.
    EXPECT_LT(edgeLevel(clip, 1, false), 1e-3f);
    EXPECT_LT(edgeLevel(clip, 1, true), 1e-3f);
    EXPECT_LT(edgeLevel(clip, 44, true), 0.02f);
}

TEST_P(SynthClips, AreDeterministic) {
    const ClipCase& c = GetParam();
    const SoundClip a = c.make(Synth::kDefaultSampleRate);
    const SoundClip b = c.make(Synth::kDefaultSampleRate);
    EXPECT_EQ(a.samples(), b.samples());
}

TEST_P(SynthClips, ScaleWithTheSampleRate) {
    const ClipCase& c = GetParam();
    const SoundClip full = c.make(44100);
    const SoundClip half = c.make(22050);
    EXPECT_EQ(half.sampleRate(), 22050);
    EXPECT_NEAR(half.durationSeconds(), full.durationSeconds(), 1e-3f);
    EXPECT_LT(half.peak(), 1.f);
}

INSTANTIATE_TEST_SUITE_P(All, SynthClips,
                         ::testing::Values(ClipCase{"hit", &Synth::hit, 1, 0.08f, 0.2f},
                                           ClipCase{"pass", &Synth::pass, 1, 0.15f, 0.4f},
                                           ClipCase{"levelPassed", &Synth::levelPassed, 1, 0.6f, 1.2f},
                                           ClipCase{"music", &Synth::musicLoop, 2, 8.f, 16.f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SynthMusic, BeginsAsQuietlyAsItEnds) {
    // The loop fades in too (the effects may start with a quick attack), so its start is as
    // quiet as its end wherever the loop point falls in the device's buffers.
    const SoundClip music = Synth::musicLoop();
    EXPECT_LT(edgeLevel(music, 44, false), 0.02f);
    EXPECT_LT(edgeLevel(music, 44, true), 0.02f);
}

TEST(SynthMusic, LoopsWithoutAJumpAnywhere) {
    const SoundClip music = Synth::musicLoop();
    const auto& s = music.samples();
    const std::size_t frames = music.frameCount();
    // Sample-to-sample steps of smooth notes stay small; a click (a cut envelope, a phase jump,
    // the wrap from the end back to the start) is a large step.
    float largest = 0.f;
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const float now = s[f * 2 + ch];
            const float next = s[((f + 1) % frames) * 2 + ch];
            largest = std::max(largest, std::fabs(next - now));
        }
    EXPECT_LT(largest, 0.05f);
}

TEST(SynthMusic, EveryBarSoundsInBothChannels) {
    const SoundClip music = Synth::musicLoop();
    const auto& s = music.samples();
    const std::size_t barFrames = music.frameCount() / 4;
    for (std::size_t bar = 0; bar < 4; ++bar)
        for (std::size_t ch = 0; ch < 2; ++ch) {
            double sum = 0.0;
            for (std::size_t f = bar * barFrames; f < (bar + 1) * barFrames; ++f)
                sum += double(s[f * 2 + ch]) * s[f * 2 + ch];
            EXPECT_GT(std::sqrt(sum / barFrames), 0.03) << "bar " << bar << " channel " << ch;
        }
}

TEST(SynthMusic, ChannelsDifferBecauseTheArpeggioIsPanned) {
    const SoundClip music = Synth::musicLoop();
    double difference = 0.0;
    for (std::size_t f = 0; f < music.frameCount(); ++f)
        difference += std::fabs(music.samples()[f * 2] - music.samples()[f * 2 + 1]);
    EXPECT_GT(difference / music.frameCount(), 1e-3);
}

TEST(Synth, AnUnusableSampleRateFallsBackToTheDefault) {
    LogCapture log;
    const SoundClip clip = Synth::hit(0);
    EXPECT_EQ(clip.sampleRate(), Synth::kDefaultSampleRate);
    EXPECT_TRUE(clip.valid());
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Synth: sample rate 0 is out of range; using 44100"));
}

// The chime written out as its formula, one std::sin per partial and sample: three bell notes
// (G5, C6, E6, 50 ms apart, each ringing to the end) with a raised-cosine attack and release and
// an exponential decay, normalised to a 0.7 peak. The clip is made by cheaper recurrences; they
// must give the same samples, ramps and note edges included, at any sample rate.
std::vector<double> chimeByFormula(int rate) {
    constexpr double kTwoPi = 6.283185307179586476925, kLength = 0.25;
    static constexpr double kPartials[] = {1.0, 1.0, 2.0, 0.25, 2.76, 0.12, 4.07, 0.04};
    static constexpr int kNotes[] = {79, 84, 88};
    auto ramp = [&](double x) {
        return x <= 0.0 ? 0.0 : x >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(x * kTwoPi * 0.5);
    };
    std::vector<double> out(static_cast<std::size_t>(std::lround(kLength * rate)), 0.0);
    for (int n = 0; n < 3; ++n) {
        const double start = 0.05 * n, length = kLength - start;
        const double hz = 440.0 * std::pow(2.0, (kNotes[n] - 69) / 12.0);
        const auto first = static_cast<std::size_t>(std::lround(start * rate));
        for (std::size_t i = 0; first + i < out.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            if (t >= length) break;
            double v = 0.0;
            for (int p = 0; p < 4; ++p)
                v += kPartials[2 * p + 1] * std::sin(kTwoPi * hz * kPartials[2 * p] * t);
            out[first + i] +=
                (0.8 + 0.1 * n) * ramp(t / 0.002) * ramp((length - t) / 0.04) * std::exp(-t / 0.09) * v;
        }
    }
    double peak = 0.0;
    for (double v : out) peak = std::max(peak, std::fabs(v));
    for (double& v : out) v *= 0.7 / peak;
    return out;
}

TEST(Synth, TheChimeIsItsFormulaAtEverySampleRate) {
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const SoundClip clip = Synth::pass(rate);
        const std::vector<double> expected = chimeByFormula(rate);
        ASSERT_EQ(clip.samples().size(), expected.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::fabs(clip.samples()[i] - expected[i]));
        EXPECT_LT(worst, 1e-6);
    }
}

}  // namespace
