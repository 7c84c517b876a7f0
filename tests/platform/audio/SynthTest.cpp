#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
