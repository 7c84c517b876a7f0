/*
 * Checks what a SoundClip makes of the samples and format given to its constructor. A table of
 * formats pins down which clips are playable, one clip worked out by hand gives the derived
 * figures, and a damaged clip shows the repairs and their warnings. Samples are interleaved
 * floats, so a frame is one sample for each channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/audio/SoundClip.h"
#include "platform/core/Log.h"

using namespace bd;

namespace {

struct ValidityCase {
    const char* what;
    int channels;
    int sampleRate;
    std::size_t sampleCount;
    bool valid;
};

class SoundClipValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(SoundClipValidity, OnlyMonoOrStereoWithFramesAndARateIsPlayable) {
    const ValidityCase& c = GetParam();
    LogCapture log;
    const SoundClip clip("c", c.channels, c.sampleRate, std::vector<float>(c.sampleCount, 0.25f));
    EXPECT_EQ(clip.valid(), c.valid) << c.what;
}

// Each invalid row breaks one condition and keeps the others good, so a failure names its cause:
// the three-channel row has 12 samples, four whole frames, and fails on the channel count alone.
INSTANTIATE_TEST_SUITE_P(Cases, SoundClipValidity,
                         ::testing::Values(ValidityCase{"mono", 1, 44100, 10, true},
                                           ValidityCase{"stereo", 2, 22050, 10, true},
                                           ValidityCase{"one frame", 2, 8000, 2, true},
                                           ValidityCase{"no samples", 1, 44100, 0, false},
                                           ValidityCase{"no channels", 0, 44100, 10, false},
                                           ValidityCase{"three channels", 3, 44100, 12, false},
                                           ValidityCase{"zero rate", 1, 0, 10, false},
                                           ValidityCase{"negative rate", 2, -44100, 10, false}));

TEST(SoundClip, FramesDurationAndPeakFollowTheSamples) {
    // Six samples in two channels are 3 frames, and 3 / 1000 Hz is 0.003 s. The peak is an
    // absolute value, taken here from the negative sample -0.75.
    const SoundClip clip("tone", 2, 1000, {0.1f, -0.2f, 0.5f, -0.75f, 0.f, 0.3f});
    EXPECT_EQ(clip.name(), "tone");
    EXPECT_EQ(clip.frameCount(), 3u);
    EXPECT_FLOAT_EQ(clip.durationSeconds(), 0.003f);
    EXPECT_FLOAT_EQ(clip.peak(), 0.75f);
}

TEST(SoundClip, BadSamplesAreRepairedWithAWarning) {
    // The capture has to exist before the clip, because the repairs and their warnings happen
    // during construction.
    LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const SoundClip clip("broken", 2, 44100, {0.5f, nan, inf, 0.25f, 0.1f});
    ASSERT_EQ(clip.samples().size(), 4u);  // the lone fifth sample was half a frame
    EXPECT_EQ(clip.samples()[0], 0.5f);
    EXPECT_EQ(clip.samples()[1], 0.f);
    EXPECT_EQ(clip.samples()[2], 0.f);
    EXPECT_EQ(clip.samples()[3], 0.25f);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "SoundClip 'broken': dropped a partial frame at the end"));
    EXPECT_TRUE(
        log.contains(LogLevel::Warning, "SoundClip 'broken': 2 samples were not finite and became silence"));
}

}  // namespace
