/*
 * Tests how players and the sound system behave without real sound output, by reading back what
 * the null backend recorded. Each fixture test gets a new headless engine with three clips added,
 * starts sounds through a player or straight through the audio system, and then checks two views:
 * the list of plays, which notes how each sound began, and the voices, which show what is sounding
 * now. Time moves by hand through audio->update(seconds), so clip ends can be checked to a
 * hundredth of a second. Voice ids tie the two views together, and id 0 means that no voice was
 * started.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/audio/Synth.h"
#include "platform/core/Log.h"
#include "platform/scene/Scene.h"
#include "support/HeadlessEngine.h"

using namespace bd;

namespace {

// The scene of a headless engine, whose sound service is the null audio system, and the three
// game clips.
class NullAudioTest : public ::testing::Test {
  protected:
    NullAudioTest() {
        hit = audio->addClip(Synth::hit());
        pass = audio->addClip(Synth::pass());
        music = audio->addClip(Synth::musicLoop());
    }

    // Dereferences without a check, so it may be used only while the system runs on the null
    // backend.
    NullAudioBackend& backend() { return *audio->nullBackend(); }
    const std::vector<NullAudioBackend::Play>& plays() { return backend().plays(); }
    AudioPlayer& makePlayer(const char* name, const SoundClip* clip = nullptr, float volume = 1.f,
                            bool loop = false) {
        return scene.create(name).add<AudioPlayer>(clip, volume, loop);
    }

    // Must stay the first member: audio and scene are initialised from it in declaration order,
    // and the constructor body then uses audio. Being first, it is also destroyed last.
    bdtest::HeadlessEngine engine;
    AudioSystem* audio = &engine->audio();
    Scene& scene = engine->scene();
    const SoundClip* hit = nullptr;
    const SoundClip* pass = nullptr;
    const SoundClip* music = nullptr;
};

TEST_F(NullAudioTest, OneShotsInQuickSuccessionOverlapAtThePlayersVolume) {
    AudioPlayer& sfx = makePlayer("SFX");
    sfx.setVolume(0.3f);
    sfx.playOneShot(hit);
    audio->update(0.03f);
    sfx.playOneShot(hit);

    ASSERT_EQ(plays().size(), 2u);
    for (const auto& p : plays()) {
        EXPECT_EQ(p.clip, "hit");
        EXPECT_EQ(p.player, &sfx);
        EXPECT_FLOAT_EQ(p.volume, 0.3f);
        EXPECT_FALSE(p.loop);
    }
    // The second did not cut the first: both sound until each reaches its own end.
    EXPECT_TRUE(audio->isPlaying(plays()[0].voice));
    EXPECT_TRUE(audio->isPlaying(plays()[1].voice));
    // With a clip of length d, the second hit began at 0.03, so this step brings the clock to d +
    // 0.01. The first hit is then 0.01 s past its end while the second still has 0.02 s to go,
    // which the next step of 0.05 covers.
    audio->update(hit->durationSeconds() - 0.02f);
    EXPECT_FALSE(audio->isPlaying(plays()[0].voice));
    EXPECT_TRUE(audio->isPlaying(plays()[1].voice));
    audio->update(0.05f);
    EXPECT_EQ(backend().playingVoiceCount(), 0u);
}

TEST_F(NullAudioTest, AOneShotKeepsTheVolumeOfTheMomentItStarted) {
    AudioPlayer& sfx = makePlayer("SFX", nullptr, 0.3f);
    sfx.playOneShot(hit);
    sfx.setVolume(0.8f);
    sfx.playOneShot(pass);
    // The extra argument scales the player's volume instead of replacing it: 0.5 * 0.8 = 0.4.
    sfx.playOneShot(pass, 0.5f);

    ASSERT_EQ(plays().size(), 3u);
    EXPECT_FLOAT_EQ(plays()[0].volume, 0.3f);
    EXPECT_FLOAT_EQ(plays()[1].volume, 0.8f);
    EXPECT_FLOAT_EQ(plays()[2].volume, 0.4f);
    EXPECT_EQ(plays()[1].clip, "pass");
    // The record holds the starting volume, so the running voice is asked as well: the change to
    // 0.8 must not have reached the first hit.
    EXPECT_EQ(backend().voiceVolume(plays()[0].voice), 0.3f);
    // One-shots are not the player's assigned clip.
    EXPECT_FALSE(sfx.isPlaying());
}

TEST_F(NullAudioTest, ALoopingPlayerLoopsAndItsVolumeChangesTheRunningMusic) {
    AudioPlayer& player = makePlayer("Music", music, 0.15f, true);
    player.play();
    ASSERT_EQ(plays().size(), 1u);
    EXPECT_EQ(plays()[0].clip, "music");
    EXPECT_TRUE(plays()[0].loop);
    EXPECT_FLOAT_EQ(plays()[0].volume, 0.15f);

    // A clip played once would have ended after the first of these ten lengths.
    audio->update(10 * music->durationSeconds());
    EXPECT_TRUE(player.isPlaying());
    player.setVolume(0.6f);
    EXPECT_EQ(backend().voiceVolume(player.voice()), 0.6f);
    EXPECT_EQ(plays().size(), 1u);  // the change did not restart the music

    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(backend().playingVoiceCount(), 0u);
}

TEST_F(NullAudioTest, PlayStartsTheAssignedClipFromTheBeginningAndItEnds) {
    AudioPlayer& player = makePlayer("Chime", pass, 0.5f);
    player.play();
    audio->update(0.2f);
    // Saved before the restart, because the player then reports its new voice and the old id could
    // no longer be read from it.
    const VoiceId first = player.voice();
    player.play();  // restart: the earlier play gives way
    EXPECT_FALSE(audio->isPlaying(first));
    EXPECT_TRUE(player.isPlaying());
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_FALSE(plays()[1].loop);

    // The restart plays the whole clip again, not the rest of the first play.
    audio->update(pass->durationSeconds() - 0.01f);
    // The restarted clip has 0.01 s left here. Had it gone on from 0.2 s, it would have ended 0.19
    // s ago.
    EXPECT_TRUE(player.isPlaying());
    audio->update(0.02f);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(NullAudioTest, AMissingClipIsALogLineNotASound) {
    // Created before the calls under test so that it is there to catch their warnings.
    LogCapture log;
    AudioPlayer& player = makePlayer("Empty");
    player.play();
    player.playOneShot(nullptr);
    EXPECT_TRUE(plays().empty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(log.contains(LogLevel::Warning, "AudioPlayer on 'Empty': play() without a clip"));
    EXPECT_TRUE(log.contains(LogLevel::Warning, "AudioPlayer on 'Empty': playOneShot() without a clip"));
}

TEST_F(NullAudioTest, StoppingEndsTheClipAndTheOneShots) {
    AudioPlayer& player = makePlayer("Both", music, 1.f, true);
    player.play();
    player.playOneShot(hit);
    player.playOneShot(pass);
    AudioPlayer& other = makePlayer("Other");
    other.playOneShot(hit);
    // Four voices: the loop, its player's two one-shots and the other player's hit. That hit was
    // started last, so its record has index 3.
    ASSERT_EQ(backend().playingVoiceCount(), 4u);
    player.stop();
    EXPECT_EQ(backend().playingVoiceCount(), 1u);  // another player's sound is not touched
    EXPECT_TRUE(audio->isPlaying(plays()[3].voice));
}

TEST_F(NullAudioTest, DisablingOrDestroyingThePlayerSilencesIt) {
    AudioPlayer& a = makePlayer("A", music, 1.f, true);
    AudioPlayer& b = makePlayer("B", music, 1.f, true);
    scene.begin();
    a.play();
    a.playOneShot(hit);
    b.play();
    a.setEnabled(false);
    EXPECT_FALSE(a.isPlaying());
    EXPECT_EQ(backend().playingVoiceCount(), 1u);
    // The id is copied now because b must not be touched once its object has been destroyed and
    // flushed.
    const VoiceId bVoice = b.voice();
    scene.destroy(b.object());
    scene.flushDestroyed();
    EXPECT_FALSE(audio->isPlaying(bVoice));
    EXPECT_EQ(backend().playingVoiceCount(), 0u);
}

TEST_F(NullAudioTest, APlayerSetToPlayOnEnableStartsWithTheScene) {
    AudioPlayer& player = makePlayer("Music", music, 0.15f, true);
    player.setPlayOnEnable(true);
    EXPECT_TRUE(plays().empty());
    scene.begin();
    ASSERT_EQ(plays().size(), 1u);
    EXPECT_TRUE(player.isPlaying());
    // Disabling ends the running music and enabling starts it anew, so the record grows to two
    // plays while only one voice sounds.
    player.setEnabled(false);
    player.setEnabled(true);
    EXPECT_EQ(plays().size(), 2u);
    EXPECT_EQ(backend().playingVoiceCount(), 1u);
}

TEST_F(NullAudioTest, ACopiedPlayerHasTheSettingsButNotTheSound) {
    // A player in the scene (a template is in no engine's scene and plays nothing) that plays.
    SceneObject& speaker = scene.create("Speaker");
    AudioPlayer& original = speaker.add<AudioPlayer>(music, 0.4f, true);
    // Keeps the copy from starting by itself when it is instantiated, so a silent copy shows that
    // the running voice was not carried over.
    original.setPlayOnEnable(false);
    original.play();
    ASSERT_TRUE(original.isPlaying());

    AudioPlayer* copy = scene.instantiate(speaker).get<AudioPlayer>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->clip(), music);
    EXPECT_FLOAT_EQ(copy->volume(), 0.4f);
    EXPECT_TRUE(copy->loop());
    EXPECT_FALSE(copy->isPlaying());
    EXPECT_EQ(copy->voice(), 0u);
    copy->stop();  // must not stop the original's voice
    EXPECT_TRUE(original.isPlaying());
    original.stop();
}

struct VolumeCase {
    float given;
    float kept;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VolumeCase. Failures then show the values, such as 1.7 -> 1.
void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.given << " -> " << c.kept;
}

class PlayerVolume : public NullAudioTest, public ::testing::WithParamInterface<VolumeCase> {};

TEST_P(PlayerVolume, IsClampedToZeroToOne) {
    AudioPlayer& player = makePlayer("P", hit);
    player.setVolume(GetParam().given);
    EXPECT_FLOAT_EQ(player.volume(), GetParam().kept);
    // A volume of 0 still counts as a play: the cases that end at 0 also expect one record.
    player.play();
    ASSERT_EQ(plays().size(), 1u);
    EXPECT_FLOAT_EQ(plays()[0].volume, GetParam().kept);
}

// Covers both sides of the range, its two ends and a value inside. NaN needs its own case because
// every ordered comparison with it is false, so a plain clamp would let it through; here it must
// become 0.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerVolume,
                         ::testing::Values(VolumeCase{-0.5f, 0.f}, VolumeCase{0.f, 0.f},
                                           VolumeCase{0.25f, 0.25f}, VolumeCase{1.f, 1.f},
                                           VolumeCase{1.7f, 1.f},
                                           VolumeCase{std::numeric_limits<float>::quiet_NaN(), 0.f}));

TEST(AudioPlayerWithoutAudio, DoesNothingAndDoesNotFail) {
    // Not in any engine's scene: no sound service to play through.
    const SoundClip clip = Synth::hit();
    // Holds a pointer to the clip, which is declared first and so outlives the player.
    AudioPlayer player(&clip, 0.5f, true);
    player.play();
    player.playOneShot(&clip);
    player.setVolume(0.2f);
    EXPECT_FALSE(player.isPlaying());
    player.stop();
    EXPECT_EQ(player.voice(), 0u);
}

TEST_F(NullAudioTest, ClipsAreFoundByNameAndBadOnesStaySilent) {
    EXPECT_EQ(audio->findClip("hit"), hit);
    EXPECT_EQ(audio->findClip("music"), music);
    EXPECT_EQ(audio->findClip("nothing"), nullptr);

    LogCapture log;
    // A clip without samples still gets a valid pointer back, which is dereferenced below; only
    // playing it is refused, with voice 0 and no record.
    const SoundClip* empty = audio->addClip(SoundClip("empty", 1, 44100, {}));
    const SoundClip* twin = audio->addClip(SoundClip("hit", 1, 44100, {0.f, 0.5f, 0.f}));
    EXPECT_TRUE(
        log.contains(LogLevel::Warning, "Audio: clip 'empty' has no playable samples; it stays silent"));
    EXPECT_TRUE(log.contains(LogLevel::Warning,
                             "Audio: a clip named 'hit' exists already; lookups by name find the first"));
    EXPECT_EQ(audio->findClip("hit"), hit);
    EXPECT_EQ(audio->play(*empty, 1.f, false), 0u);
    // The second clip named "hit" is hidden from lookup by name but still plays through its own
    // pointer. It accounts for the single record expected next.
    EXPECT_NE(audio->play(*twin, 1.f, false), 0u);
    EXPECT_EQ(plays().size(), 1u);
}

TEST_F(NullAudioTest, AClipNotAddedBeforeIsTakenOverOnFirstPlay) {
    // 800 mono samples at 8000 Hz last 0.1 s. The clip belongs to this test and is handed to the
    // player without addClip.
    const SoundClip local("local", 1, 8000, std::vector<float>(800, 0.1f));
    const std::size_t before = audio->clipCount();
    AudioPlayer& player = makePlayer("P", &local);
    player.play();
    player.play();
    // Two plays add one clip: the second play finds the one taken over by the first.
    EXPECT_EQ(audio->clipCount(), before + 1);
    ASSERT_EQ(plays().size(), 2u);
    EXPECT_EQ(plays()[1].clip, "local");
    player.stop();
}

TEST_F(NullAudioTest, PausingHoldsVoicesUntilResumed) {
    AudioPlayer& player = makePlayer("P", hit);
    player.play();
    audio->setPaused(true);
    EXPECT_TRUE(backend().paused());
    // The same one-second step ends the hit after resuming, so it survives here only because
    // paused voices do not advance.
    audio->update(1.f);
    EXPECT_TRUE(player.isPlaying());
    audio->setPaused(false);
    audio->update(1.f);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(NullAudioTest, AfterShutdownNothingPlays) {
    AudioPlayer& player = makePlayer("P", music, 1.f, true);
    player.play();
    audio->shutdown();
    EXPECT_TRUE(audio->muted());
    EXPECT_FALSE(player.isPlaying());
    // Neither call may add to the record, which keeps the one play from before the shutdown.
    player.play();
    player.playOneShot(hit);
    EXPECT_EQ(plays().size(), 1u);
    audio->shutdown();  // a second call is harmless
}

TEST_F(NullAudioTest, TheRecordKeepsTheLatestPlaysAndCountsThemAll) {
    const std::size_t total = NullAudioBackend::kMaxRecorded + 10;
    // No update runs between these plays, so none of the voices ends through time passing.
    for (std::size_t i = 0; i < total; ++i) audio->play(*hit, 1.f, false);
    EXPECT_EQ(backend().playCount(), total);
    EXPECT_LE(plays().size(), NullAudioBackend::kMaxRecorded);
    EXPECT_LE(backend().playingVoiceCount(), NullAudioBackend::kMaxVoices);
    // Voice ids count up, so the last record is the last play.
    EXPECT_EQ(plays().back().voice, plays().front().voice + plays().size() - 1);
    // When voices run short, the newest play must still be heard.
    EXPECT_TRUE(audio->isPlaying(plays().back().voice));
    // Resets the running count together with the list.
    backend().clearPlays();
    EXPECT_TRUE(plays().empty());
    EXPECT_EQ(backend().playCount(), 0u);
}

}  // namespace
