#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/audio/SdlMixerAudioBackend.h"
#include "platform/audio/Synth.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/scene/Scene.h"

using namespace bd;

namespace {

// Services with nothing but a sound system, for a scene that holds players under test.
Services audioOnly(AudioSystem& audio) {
    Services s;
    s.audio = &audio;
    return s;
}

// Each test picks its SDL audio driver before SDL starts and ends SDL afterwards, so tests never
// share a device, even when they run in one process.
class SdlAudioTest : public ::testing::Test {
  protected:
    void TearDown() override {
        audio.reset();
        SDL_Quit();
    }
    static void useDriver(const char* driver) { ::setenv("SDL_AUDIODRIVER", driver, 1); }
    SdlMixerAudioBackend* sdl() const { return dynamic_cast<SdlMixerAudioBackend*>(&audio->backend()); }
    int channelOf(VoiceId voice) const { return sdl()->channelOf(voice); }
    // The mixer volume (0..128) of the channel a voice plays on.
    int mixerVolumeOf(VoiceId voice) const { return Mix_Volume(channelOf(voice), -1); }
    // Waits, up to a limit, for a voice to end by itself on the running device.
    bool waitUntilStopped(VoiceId voice, int limitMs) const {
        for (int waited = 0; waited < limitMs && audio->isPlaying(voice); waited += 10) SDL_Delay(10);
        return !audio->isPlaying(voice);
    }

    std::unique_ptr<AudioSystem> audio;
};

// Device-format bytes as floats in -1..1 (every channel, interleaved).
std::vector<float> decode(const std::uint8_t* bytes, std::size_t size, std::uint16_t format) {
    std::vector<float> out;
    if (format == AUDIO_S16SYS) {
        out.resize(size / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::int16_t v;
            std::memcpy(&v, bytes + 2 * i, 2);
            out[i] = v / 32768.f;
        }
    } else if (format == AUDIO_F32SYS) {
        out.resize(size / 4);
        std::memcpy(out.data(), bytes, out.size() * 4);
    } else {
        ADD_FAILURE() << "unexpected device format " << format;
    }
    return out;
}

// The time of the loudest sample, in seconds.
double peakTime(const std::vector<float>& samples, int channels, int rate) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > std::fabs(samples[at])) at = i;
    return double(at / static_cast<std::size_t>(channels)) / rate;
}

bool hasWarningsOrErrors(const LogCapture& log) {
    for (const auto& e : log.entries())
        if (e.level != LogLevel::Info) return true;
    return false;
}

// A window opens its sound output after its first frame: the system starts on the null backend
// and moves to SDL output, taking the clips added meanwhile with it.
TEST_F(SdlAudioTest, ANullSystemMovesToSdlOutputWithItsClips) {
    useDriver("dummy");
    LogCapture log;
    audio = AudioSystem::createNull();
    const SoundClip* hit = audio->addClip(Synth::hit());
    ASSERT_TRUE(audio->muted());
    ASSERT_TRUE(audio->openSdl()) << ::testing::PrintToString(log.messages());
    ASSERT_NE(sdl(), nullptr);
    EXPECT_FALSE(audio->muted());
    EXPECT_EQ(audio->findClip(hit->name()), hit);
    const VoiceId voice = audio->play(*hit, 1.f, false);
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(audio->isPlaying(voice));
    EXPECT_TRUE(audio->openSdl()) << "a second call keeps the open output";
    EXPECT_EQ(audio->isPlaying(voice), true);
    EXPECT_FALSE(hasWarningsOrErrors(log)) << ::testing::PrintToString(log.messages());
}

TEST_F(SdlAudioTest, ANullSystemStaysMutedWhenNoOutputOpens) {
    useDriver("no-such-driver");
    LogCapture log;
    audio = AudioSystem::createNull();
    EXPECT_FALSE(audio->openSdl());
    EXPECT_TRUE(audio->muted());
    EXPECT_NE(audio->nullBackend(), nullptr);
    EXPECT_TRUE(hasWarningsOrErrors(log));
}

TEST_F(SdlAudioTest, OpensOnTheDummyDriverAndPlaysOverlappingSounds) {
    useDriver("dummy");
    LogCapture log;
    audio = AudioSystem::createSdl();
    ASSERT_NE(sdl(), nullptr) << ::testing::PrintToString(log.messages());
    EXPECT_FALSE(audio->muted());
    const SoundClip* hit = audio->addClip(Synth::hit());
    const SoundClip* music = audio->addClip(Synth::musicLoop());

    const VoiceId loop = audio->play(*music, 0.15f, true);
    const VoiceId first = audio->play(*hit, 1.f, false);
    const VoiceId second = audio->play(*hit, 0.25f, false);
    ASSERT_NE(loop, 0u);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_TRUE(audio->isPlaying(loop));
    EXPECT_TRUE(audio->isPlaying(first));
    EXPECT_TRUE(audio->isPlaying(second));

    // The music sits on a channel kept for loops; each hit has a channel of its own.
    EXPECT_LT(channelOf(loop), sdl()->loopChannels());
    EXPECT_GE(channelOf(first), sdl()->loopChannels());
    EXPECT_GE(channelOf(second), sdl()->loopChannels());
    EXPECT_NE(channelOf(first), channelOf(second));
    // Each voice has its own volume.
    EXPECT_EQ(mixerVolumeOf(loop), 19);
    EXPECT_EQ(mixerVolumeOf(first), MIX_MAX_VOLUME);
    EXPECT_EQ(mixerVolumeOf(second), 32);
    audio->setVolume(loop, 0.5f);
    EXPECT_EQ(mixerVolumeOf(loop), 64);

    // The hits end by themselves; the music goes on until stopped.
    EXPECT_TRUE(waitUntilStopped(first, 3000));
    EXPECT_TRUE(waitUntilStopped(second, 3000));
    EXPECT_TRUE(audio->isPlaying(loop));
    audio->stop(loop);
    EXPECT_FALSE(audio->isPlaying(loop));
    EXPECT_FALSE(hasWarningsOrErrors(log)) << ::testing::PrintToString(log.messages());
}

TEST_F(SdlAudioTest, TheMusicPlayersVolumeChangesTheRunningMusic) {
    useDriver("dummy");
    audio = AudioSystem::createSdl();
    ASSERT_NE(sdl(), nullptr);
    Scene scene;  // a scene whose only service is this sound system
    scene.setServices(audioOnly(*audio));
    AudioPlayer& player =
        scene.create("music").add<AudioPlayer>(audio->addClip(Synth::musicLoop()), 0.15f, true);
    player.play();
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(mixerVolumeOf(player.voice()), 19);
    player.setVolume(1.f);
    EXPECT_EQ(mixerVolumeOf(player.voice()), MIX_MAX_VOLUME);
    player.setVolume(0.f);
    EXPECT_EQ(mixerVolumeOf(player.voice()), 0);
    EXPECT_TRUE(player.isPlaying());  // silent, still running
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

struct DeviceCase {
    const char* name;
    int frequency;
    std::uint16_t format;
    int channels;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class SdlDeviceFormats : public SdlAudioTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(SdlDeviceFormats, ClipsAreConvertedOnceToWhatTheDeviceRuns) {
    const DeviceCase& c = GetParam();
    useDriver("dummy");
    SdlAudioSettings settings;
    settings.frequency = c.frequency;
    settings.format = c.format;
    settings.channels = c.channels;
    audio = AudioSystem::createSdl(settings);
    ASSERT_NE(sdl(), nullptr);
    const AudioDeviceSpec& spec = sdl()->deviceSpec();
    EXPECT_EQ(spec.frequency, c.frequency);
    EXPECT_EQ(spec.format, c.format);
    EXPECT_EQ(spec.channels, c.channels);

    const SoundClip* hit = audio->addClip(Synth::hit());          // mono
    const SoundClip* music = audio->addClip(Synth::musicLoop());  // stereo
    const std::size_t frameBytes =
        static_cast<std::size_t>(SDL_AUDIO_BITSIZE(spec.format) / 8 * spec.channels);
    for (std::size_t index = 0; index < 2; ++index) {
        const SoundClip& clip = index == 0 ? *hit : *music;
        const std::vector<std::uint8_t>& bytes = sdl()->converted(index);
        // Every frame arrives, the resampler's tail included.
        EXPECT_EQ(bytes.size() % frameBytes, 0u) << clip.name();
        EXPECT_EQ(bytes.size() / frameBytes,
                  static_cast<std::size_t>(
                      std::llround(double(clip.frameCount()) * spec.frequency / clip.sampleRate())))
            << clip.name();
        // The sound is where it was, at its level.
        const std::vector<float> device = decode(bytes.data(), bytes.size(), spec.format);
        float devicePeak = 0.f;
        for (float v : device) devicePeak = std::max(devicePeak, std::fabs(v));
        EXPECT_NEAR(devicePeak, clip.peak(), 0.1f) << clip.name();
        EXPECT_NEAR(peakTime(device, spec.channels, spec.frequency),
                    peakTime(clip.samples(), clip.channels(), clip.sampleRate()), 0.002)
            << clip.name();
    }
    const VoiceId voice = audio->play(*hit, 1.f, false);
    EXPECT_TRUE(audio->isPlaying(voice));
}

INSTANTIATE_TEST_SUITE_P(Devices, SdlDeviceFormats,
                         ::testing::Values(DeviceCase{"s16_44100_stereo", 44100, AUDIO_S16SYS, 2},
                                           DeviceCase{"s16_22050_mono", 22050, AUDIO_S16SYS, 1},
                                           DeviceCase{"f32_48000_stereo", 48000, AUDIO_F32SYS, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlAudioTest, ConversionKeepsTheSamplesWhenTheFormatMatches) {
    useDriver("dummy");
    SdlAudioSettings settings;
    settings.format = AUDIO_S16SYS;
    settings.channels = 1;
    audio = AudioSystem::createSdl(settings);
    ASSERT_NE(sdl(), nullptr);
    const SoundClip* hit = audio->addClip(Synth::hit());
    const std::vector<std::uint8_t>& bytes = sdl()->converted(0);
    ASSERT_EQ(bytes.size(), hit->frameCount() * 2);
    std::vector<std::int16_t> samples(hit->frameCount());
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    for (std::size_t i = 0; i < samples.size(); i += 97)
        ASSERT_NEAR(samples[i] / 32767.0, hit->samples()[i], 2.0 / 32767) << "sample " << i;
}

TEST_F(SdlAudioTest, OneShotsBeyondTheFreeChannelsReplaceTheOldestButNeverTheMusic) {
    useDriver("dummy");
    SdlAudioSettings settings;
    settings.mixChannels = 6;
    settings.loopChannels = 1;
    audio = AudioSystem::createSdl(settings);
    ASSERT_NE(sdl(), nullptr);
    // A long clip played once stays busy for the whole test.
    const SoundClip* music = audio->addClip(Synth::musicLoop());
    const VoiceId loop = audio->play(*music, 0.2f, true);
    std::vector<VoiceId> shots;
    for (int i = 0; i < 8; ++i) shots.push_back(audio->play(*music, 0.2f, false));
    for (VoiceId v : shots) EXPECT_NE(v, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(audio->isPlaying(shots[i])) << "shot " << i;
    for (int i = 3; i < 8; ++i) EXPECT_TRUE(audio->isPlaying(shots[i])) << "shot " << i;
    EXPECT_TRUE(audio->isPlaying(loop));
}

TEST_F(SdlAudioTest, PausingHoldsSoundsUntilResumed) {
    useDriver("dummy");
    audio = AudioSystem::createSdl();
    ASSERT_NE(sdl(), nullptr);
    const SoundClip* hit = audio->addClip(Synth::hit());
    const VoiceId before = audio->play(*hit, 1.f, false);
    audio->setPaused(true);
    const VoiceId during = audio->play(*hit, 1.f, false);
    EXPECT_EQ(Mix_Paused(channelOf(before)), 1);
    EXPECT_EQ(Mix_Paused(channelOf(during)), 1);
    SDL_Delay(300);  // far longer than the clip
    EXPECT_TRUE(audio->isPlaying(before));
    EXPECT_TRUE(audio->isPlaying(during));
    audio->setPaused(false);
    EXPECT_TRUE(waitUntilStopped(before, 3000));
    EXPECT_TRUE(waitUntilStopped(during, 3000));
}

TEST_F(SdlAudioTest, WithoutAUsableDriverTheGameRunsMuted) {
    useDriver("nonexistent");
    LogCapture log;
    audio = AudioSystem::createSdl();
    EXPECT_TRUE(audio->muted());
    ASSERT_NE(audio->nullBackend(), nullptr);
    bool warned = false;
    for (const auto& e : log.entries())
        warned |= e.level == LogLevel::Warning &&
                  e.message.starts_with("Audio: cannot open sound output (") &&
                  e.message.ends_with("); the game runs muted");
    EXPECT_TRUE(warned) << ::testing::PrintToString(log.messages());
    // The muted system still takes plays, so the game's code runs the same.
    const SoundClip* hit = audio->addClip(Synth::hit());
    EXPECT_NE(audio->play(*hit, 1.f, false), 0u);
    EXPECT_EQ(audio->nullBackend()->plays().size(), 1u);
}

TEST_F(SdlAudioTest, ASecondOutputFallsBackWhileTheFirstIsOpen) {
    useDriver("dummy");
    audio = AudioSystem::createSdl();
    ASSERT_NE(sdl(), nullptr);
    {
        LogCapture log;
        auto second = AudioSystem::createSdl();
        EXPECT_TRUE(second->muted());
        EXPECT_TRUE(log.contains(LogLevel::Warning,
                                 "Audio: cannot open sound output (the mixer is already open in this "
                                 "process); the game runs muted"));
    }
    // Shutting the first down releases the mixer for a new one.
    audio->shutdown();
    auto again = AudioSystem::createSdl();
    EXPECT_FALSE(again->muted());
    again.reset();
}

// --- what reaches the output, through the disk driver, which writes the mix to a file ---

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "beltdrop-audio-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct DiskMix {
    std::vector<float> samples;  // every channel, as the device wrote it, in -1..1
    double seconds = 0.0;
    float peak() const {
        float p = 0.f;
        for (float s : samples) p = std::max(p, std::fabs(s));
        return p;
    }
};

class DiskOutputTest : public SdlAudioTest {
  protected:
    // Opens the disk driver, plays the hit once at `volume` through a player, lets about 0.3 s of
    // output pass, closes everything and reads back what was written.
    DiskMix renderHit(float volume) {
        const std::filesystem::path file = dir.path() / ("mix" + std::to_string(renders++) + ".raw");
        useDriver("disk");
        ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        audio = AudioSystem::createSdl();
        DiskMix mix;
        if (!sdl()) {
            ADD_FAILURE() << "the disk driver did not open";
            return mix;
        }
        const AudioDeviceSpec spec = sdl()->deviceSpec();
        {
            Scene scene;
            scene.setServices(audioOnly(*audio));
            AudioPlayer& sfx = scene.create("sfx").add<AudioPlayer>(nullptr, volume);
            sfx.playOneShot(audio->addClip(Synth::hit()));
            SDL_Delay(300);
        }
        audio.reset();
        SDL_Quit();

        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        mix.samples = decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), spec.format);
        mix.seconds = double(mix.samples.size()) / spec.channels / spec.frequency;
        return mix;
    }

    TempDir dir;
    int renders = 0;
};

TEST_F(DiskOutputTest, AHitAtFullVolumeReachesTheOutput) {
    const DiskMix mix = renderHit(1.f);
    EXPECT_GT(mix.seconds, 0.1);
    // The clip peaks at 0.8; the mixer passes it at full volume.
    EXPECT_NEAR(mix.peak(), Synth::hit().peak(), 0.02f);
}

TEST_F(DiskOutputTest, HalfVolumeHalvesWhatIsHeard) {
    const float full = renderHit(1.f).peak();
    const float half = renderHit(0.5f).peak();
    ASSERT_GT(full, 0.1f);
    EXPECT_NEAR(half / full, 0.5f, 0.02f);
}

TEST_F(DiskOutputTest, AHitAtZeroVolumeIsSilence) {
    const DiskMix mix = renderHit(0.f);
    EXPECT_GT(mix.seconds, 0.1);  // output ran; it was only silent
    EXPECT_EQ(mix.peak(), 0.f);
}

}  // namespace
