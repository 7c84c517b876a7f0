// The audio settings on the real play scene: the volumes loaded (or their defaults) and applied,
// the mirrored slider pairs that change only the held volumes until the settings screen closes,
// the saves at close, pause, resume and quit in their stored form, and the hit and pass sounds
// as the null audio backend records them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioPlayer.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"
#include "support/GameFixture.h"
#include "ui/VQ_AudioManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

using bdtest::Game;
using bdtest::GameOptions;
using bdtest::TempDir;

// The stream closes on return, so the text is on disk before a Game is built on that directory.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Named fields let a test pick a slider and its twin through member pointers.
struct Sliders {
    bd::Slider* sfx;
    bd::Slider* music;
    bd::Slider* sfx2;
    bd::Slider* music2;
};
Sliders slidersOf(const VQ_AudioManager& am) {
    // The order must follow the fields of Sliders: both sliders of the first pair, then both of
    // the second.
    return {am.sld_SFXSlider, am.sld_MusicSlider, am.sld_SFXSlider2, am.sld_MusicSlider2};
}

void expectSliders(const VQ_AudioManager& am, float sfx, float music) {
    const Sliders s = slidersOf(am);
    EXPECT_FLOAT_EQ(s.sfx->value(), sfx);
    EXPECT_FLOAT_EQ(s.sfx2->value(), sfx);
    EXPECT_FLOAT_EQ(s.music->value(), music);
    EXPECT_FLOAT_EQ(s.music2->value(), music);
}

// The volume the music is heard at now.
float heardMusic(Game& g) {
    const bd::AudioPlayer& music = *g.scene().audio->as_MusicSource;
    const auto v = g.engine().audio().nullBackend()->voiceVolume(music.voice());
    // No expected volume is negative, so a music player without a voice fails the comparison
    // instead of passing by chance.
    return v ? *v : -1.f;
}

// The volume of the latest one-shot the effects player started.
float latestEffectVolume(Game& g) {
    const auto& plays = g.engine().audio().nullBackend()->plays();
    // Walks backwards to find the newest play, skipping those of other players such as the music.
    for (auto it = plays.rbegin(); it != plays.rend(); ++it)
        if (it->player == g.scene().audio->as_SFXSource) return it->volume;
    return -1.f;
}

TEST(AudioSettings, NothingStoredGivesTheDefaultsEverywhere) {
    Game g;
    const VQ_AudioManager& am = *g.scene().audio;
    EXPECT_EQ(VQ_AudioManager::instance, &am);
    EXPECT_FLOAT_EQ(am.GetSFXVolume(), 0.1f);
    EXPECT_FLOAT_EQ(am.GetMusicVolume(), 0.15f);
    expectSliders(am, 0.1f, 0.15f);
    EXPECT_FLOAT_EQ(am.as_SFXSource->volume(), 0.1f);
    EXPECT_FLOAT_EQ(am.as_MusicSource->volume(), 0.15f);
    // The players' own volumes are right straight after construction; the voice in the backend is
    // checked only after two frames have run.
    g.frames(2);
    EXPECT_TRUE(am.as_MusicSource->isPlaying());
    EXPECT_FLOAT_EQ(heardMusic(g), 0.15f);
    EXPECT_FALSE(g.engine().saves().hasKey("qomtr_sfx")) << "loading stores nothing";
}

TEST(AudioSettings, StoredVolumesAreLoadedAndApplied) {
    // Declared before the game, so the directory is removed only after the game has been
    // destroyed.
    TempDir dir;
    // Each key is a file of that name holding the number as plain text. Both must exist before the
    // Game is constructed, since the volumes are checked without running a frame.
    writeFile(dir.path() / "qomtr_sfx", "0.3");
    writeFile(dir.path() / "qomtr_msc", "0.7");
    GameOptions o;
    o.dataDir = dir.path();
    Game g(o);
    const VQ_AudioManager& am = *g.scene().audio;
    EXPECT_FLOAT_EQ(am.GetSFXVolume(), 0.3f);
    EXPECT_FLOAT_EQ(am.GetMusicVolume(), 0.7f);
    expectSliders(am, 0.3f, 0.7f);
    EXPECT_FLOAT_EQ(am.as_SFXSource->volume(), 0.3f);
    EXPECT_FLOAT_EQ(am.as_MusicSource->volume(), 0.7f);
}

// Follows one moved slider through three stages: the held volume and the twin change at once, the
// players and the store stay as they were, and closing the settings screen brings them into line.
TEST(AudioSettings, MovingOneSliderMovesItsTwinAndTheHeldVolumeButNotWhatIsHeard) {
    struct Case {
        const char* name;
        bd::Slider* Sliders::*moved;
        bd::Slider* Sliders::*twin;
        bool effects;
    };
    const Case cases[] = {
        {"effects, first pair", &Sliders::sfx, &Sliders::sfx2, true},
        {"effects, second pair", &Sliders::sfx2, &Sliders::sfx, true},
        {"music, first pair", &Sliders::music, &Sliders::music2, false},
        {"music, second pair", &Sliders::music2, &Sliders::music, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh game for each case puts all volumes back to 0.1 and 0.15 with nothing stored,
        // which the checks below rely on.
        Game g;
        ASSERT_TRUE(g.waitUntilReady());
        VQ_AudioManager& am = *g.scene().audio;
        const Sliders s = slidersOf(am);

        (s.*c.moved)->setValue(0.65f);
        EXPECT_FLOAT_EQ((s.*c.twin)->value(), 0.65f);
        EXPECT_FLOAT_EQ(c.effects ? am.GetSFXVolume() : am.GetMusicVolume(), 0.65f);
        EXPECT_FLOAT_EQ(c.effects ? am.GetMusicVolume() : am.GetSFXVolume(), c.effects ? 0.15f : 0.1f)
            << "the other volume is left alone";
        EXPECT_FLOAT_EQ(am.as_SFXSource->volume(), 0.1f);
        EXPECT_FLOAT_EQ(am.as_MusicSource->volume(), 0.15f);
        EXPECT_FLOAT_EQ(heardMusic(g), 0.15f);
        // The player's volume field alone would not prove what is heard, so a real sound is
        // started and its recorded volume read.
        am.PlayHitSound();
        EXPECT_FLOAT_EQ(latestEffectVolume(g), 0.1f) << "effects are heard at the old volume";
        EXPECT_FALSE(g.engine().saves().hasKey(c.effects ? "qomtr_sfx" : "qomtr_msc"));

        // Closing the settings screen through its OK control stores and applies them.
        ASSERT_TRUE(g.tap("Main", "Settings Button"));
        // Lets the settings screen finish moving in before its button is tapped.
        g.frames(40);
        ASSERT_TRUE(g.tap("Settings", "OK Button"));
        EXPECT_EQ(g.currentMenu(), "Main");
        EXPECT_FLOAT_EQ(c.effects ? am.as_SFXSource->volume() : am.as_MusicSource->volume(), 0.65f);
        EXPECT_FLOAT_EQ(c.effects ? am.as_MusicSource->volume() : am.as_SFXSource->volume(),
                        c.effects ? 0.15f : 0.1f);
        EXPECT_EQ(g.savedFile(c.effects ? "qomtr_sfx" : "qomtr_msc"), "0.65");
        // Closing stores both volumes, so the one that was not moved is written as well, at its
        // default.
        EXPECT_EQ(g.savedFile(c.effects ? "qomtr_msc" : "qomtr_sfx"), c.effects ? "0.15" : "0.1");
        if (!c.effects) {
            EXPECT_FLOAT_EQ(heardMusic(g), 0.65f);
        }
        am.PlayHitSound();
        if (c.effects) {
            EXPECT_FLOAT_EQ(latestEffectVolume(g), 0.65f);
        }
        // Storing and applying must not disturb the sliders: the effects cases end at 0.65 and
        // 0.15, the music cases at 0.1 and 0.65.
        expectSliders(am, c.effects ? 0.65f : 0.1f, c.effects ? 0.15f : 0.65f);
    }
}

TEST(AudioSettings, DraggingASliderOnTheOpenSettingsScreenMovesItsTwin) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    g.frames(30);
    ASSERT_TRUE(g.tap("Main", "Settings Button"));
    g.frames(40);
    VQ_AudioManager& am = *g.scene().audio;
    // The rectangle is read only after the frames above, when the screen has come to rest; taken
    // earlier, it could place the drag off the slider.
    const bd::Rect r = am.sld_MusicSlider->object().get<bd::UiRect>()->screenRect();
    const float y = (r.min.y + r.max.y) * 0.5f;
    // Drags along the slider's middle line from 20% to 80% of its width in ten steps, then lets
    // go.
    g.pointer()
        .drag(bd::Vec2(r.min.x + 0.2f * r.size().x, y), bd::Vec2(r.min.x + 0.8f * r.size().x, y), 10)
        .release(1);
    // Leaves room for the ten steps and the release before the values are read.
    g.frames(12);
    EXPECT_NEAR(am.sld_MusicSlider->value(), 0.8f, 0.03f);
    // The pointer only lands near 0.8, so the twin and the held volume are compared with the value
    // the slider really took.
    EXPECT_FLOAT_EQ(am.sld_MusicSlider2->value(), am.sld_MusicSlider->value());
    EXPECT_FLOAT_EQ(am.GetMusicVolume(), am.sld_MusicSlider->value());
    EXPECT_FLOAT_EQ(am.as_MusicSource->volume(), 0.15f);
    EXPECT_FLOAT_EQ(am.sld_SFXSlider->value(), 0.1f);
}

TEST(AudioSettings, PauseResumeAndQuitStoreTheMovedVolumesWithoutApplyingThem) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    VQ_AudioManager& am = *g.scene().audio;
    ASSERT_TRUE(g.tap("Main", "Settings Button"));
    // One slider from each pair is moved, so the saves are shown to follow either pair.
    am.sld_SFXSlider->setValue(0.4f);
    am.sld_MusicSlider2->setValue(0.9f);

    g.engine().pause(true);
    EXPECT_EQ(g.savedFile("qomtr_sfx"), "0.4");
    EXPECT_EQ(g.savedFile("qomtr_msc"), "0.9");
    // Both volumes are stored by now, yet the players keep the defaults, because applying them is
    // left to closing the settings screen.
    EXPECT_FLOAT_EQ(am.as_SFXSource->volume(), 0.1f);
    EXPECT_FLOAT_EQ(am.as_MusicSource->volume(), 0.15f);
    EXPECT_EQ(g.currentMenu(), "Settings");

    // A new value between pause and resume tells the two saves apart: "0.25" can only have been
    // written on resume, as the pause stored "0.4".
    am.sld_SFXSlider2->setValue(0.25f);
    g.engine().pause(false);
    EXPECT_EQ(g.savedFile("qomtr_sfx"), "0.25");
    EXPECT_FLOAT_EQ(am.as_SFXSource->volume(), 0.1f);

    // In the same way, "0.5" can only come from quitting, since the earlier saves held 0.9.
    am.sld_MusicSlider->setValue(0.5f);
    g.engine().quit();
    EXPECT_EQ(g.savedFile("qomtr_msc"), "0.5");
    EXPECT_FLOAT_EQ(am.as_MusicSource->volume(), 0.15f);
}

TEST(AudioSettings, TheDefaultsAreStoredInTheirShortestDecimalForm) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    // Called directly with no slider moved, so the defaults themselves are written. The nearest
    // float to 0.1 is about 0.10000000149, and the stored text must not show those extra digits.
    g.scene().audio->SettingsMenuClosed();
    EXPECT_EQ(g.savedFile("qomtr_sfx"), "0.1");
    EXPECT_EQ(g.savedFile("qomtr_msc"), "0.15");
}

TEST(AudioSettings, VolumesAreStoredUnderTheSecondKeysWhenTheVariantSwitchIsOn) {
    // The switch is static and would carry over into later tests in the same process. The
    // destructor resets it even when the test leaves early, and runs after the game is gone
    // because `restore` is declared first.
    struct Restore {
        ~Restore() { VQ_AudioManager::b_UseV2 = false; }
    } restore;
    // Set before the game is built, so loading and saving both run with the switch on.
    VQ_AudioManager::b_UseV2 = true;
    Game g;
    g.scene().audio->SettingsMenuClosed();
    EXPECT_EQ(g.savedFile("qomtr_sfx2"), "0.1");
    EXPECT_EQ(g.savedFile("qomtr_msc2"), "0.15");
    // The first keys must stay absent, which shows that the volumes are not written under both
    // names.
    EXPECT_FALSE(g.engine().saves().hasKey("qomtr_sfx"));
    EXPECT_FALSE(g.engine().saves().hasKey("qomtr_msc"));
}

TEST(AudioSounds, TwoHitSoundsInQuickSuccessionOverlap) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    VQ_AudioManager& am = *g.scene().audio;
    bd::NullAudioBackend& backend = *g.engine().audio().nullBackend();
    // Drops the plays recorded during start-up, so the counts and indexes below cover only the
    // sounds started here.
    backend.clearPlays();

    am.PlayHitSound();
    // A single frame separates the two hits, so the first is still sounding when the second
    // starts.
    g.frames(1);
    am.PlayHitSound();
    ASSERT_EQ(backend.plays().size(), 2u);
    for (const auto& play : backend.plays()) {
        EXPECT_EQ(play.clip, "hit");
        EXPECT_EQ(play.player, am.as_SFXSource);
        EXPECT_FALSE(play.loop);
        EXPECT_FLOAT_EQ(play.volume, 0.1f);
    }
    // Separate voices are what let the sounds overlap; a reused voice would cut the first one off.
    EXPECT_NE(backend.plays()[0].voice, backend.plays()[1].voice);
    EXPECT_TRUE(backend.isPlaying(backend.plays()[0].voice)) << "the second does not cut the first";
    EXPECT_TRUE(backend.isPlaying(backend.plays()[1].voice));
    EXPECT_TRUE(am.as_MusicSource->isPlaying()) << "nor the music";

    am.PlayPassSound();
    ASSERT_EQ(backend.plays().size(), 3u);
    EXPECT_EQ(backend.plays()[2].clip, "pass");
    EXPECT_EQ(backend.plays()[2].player, am.as_SFXSource);
    // A different clip on the same player must not cut off the hit either.
    EXPECT_TRUE(backend.isPlaying(backend.plays()[0].voice));
}

}  // namespace
