// The ghost of the level's best run: its track file and what ranks one run above another; in the
// game, the best run is kept at the run's end and the next run of the level shows it falling as
// the ball fell, a little behind the ball, as the player's setting says; and play with the ghost
// is play without it, state for state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/RunHash.h"
#include "platform/render/MeshRenderer.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Label.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"
#include "ui/GhostBall.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

GhostTrack track(bool passed, int score, std::size_t samples) {
    GhostTrack t;
    t.level = 3;
    t.bars = 12;
    t.passed = passed;
    t.score = score;
    for (std::size_t k = 0; k < samples; ++k) t.heights.push_back(2.5f - 0.37f * static_cast<float>(k));
    return t;
}

std::string fileOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bdtest::GameOptions ghostGame(bool ghost, const std::vector<std::string>& rows = bdtest::kStraightDown) {
    bdtest::GameOptions o;
    o.scene.ghost = ghost;
    o.levelText = bdtest::oneLevelText(rows);
    return o;
}

// Plays the level to its pass and waits until the next run may start.
void passLevel(bdtest::Game& game) {
    ASSERT_TRUE(game.until([&] { return game.currentMenu() == "LevelPassed"; }, 600));
    ASSERT_TRUE(game.until([&] { return game.scene().menus->IsLevelEndPassAccepted(); }, 400));
}

}  // namespace

TEST(GhostTrack, TheFileReadsBackAndADamagedOneDoesNot) {
    const GhostTrack t = track(true, 140, 95);
    std::string bytes;
    t.encode(bytes);
    GhostTrack back;
    ASSERT_TRUE(GhostTrack::decode(bytes, back));
    EXPECT_EQ(back.level, 3);
    EXPECT_EQ(back.bars, 12);
    EXPECT_TRUE(back.passed);
    EXPECT_EQ(back.score, 140);
    EXPECT_EQ(back.heights, t.heights);

    std::string flipped = bytes;
    flipped[40] = static_cast<char>(flipped[40] ^ 1);
    std::string longer = bytes;
    longer[28] = static_cast<char>(longer[28] + 1);  // the count's low byte: one height more than held
    const std::string cases[] = {flipped, bytes.substr(0, bytes.size() - 1), longer, "BDGHOST1",
                                 "",      "BDREPLAY" + bytes.substr(8)};
    for (const std::string& c : cases) {
        GhostTrack out = back;
        EXPECT_FALSE(GhostTrack::decode(c, out)) << c.size() << " bytes";
        EXPECT_EQ(out.heights, t.heights) << "a refused file leaves the track as it was";
    }
}

TEST(GhostTrack, APassBeatsADeathThenTheScoreThenTheQuickerRun) {
    struct Case {
        GhostTrack a, b;
        bool aBetter;
    };
    const Case cases[] = {
        {track(true, 10, 100), track(false, 500, 50), true},
        {track(false, 500, 50), track(true, 10, 100), false},
        {track(true, 120, 100), track(true, 110, 50), true},
        {track(true, 120, 90), track(true, 120, 100), true},
        {track(true, 120, 100), track(true, 120, 100), false},  // a tie keeps the one there is
    };
    for (const Case& c : cases) EXPECT_EQ(c.a.betterThan(c.b), c.aBetter);
}

TEST(GhostTrack, TheHeightBetweenSamplesLiesOnTheLineAndNoneAfterTheEnd) {
    const GhostTrack t = track(true, 0, 4);  // 2.5, 2.13, 1.76, 1.39 at 0, 1/30, 2/30, 3/30 s
    float h = 0.f;
    ASSERT_TRUE(t.heightAt(0.f, h));
    EXPECT_FLOAT_EQ(h, 2.5f);
    ASSERT_TRUE(t.heightAt(1.5f / 30.f, h));
    EXPECT_NEAR(h, 1.945f, 1e-5f);
    ASSERT_TRUE(t.heightAt(3.f / 30.f, h));
    EXPECT_NEAR(h, 1.39f, 1e-5f);
    EXPECT_FALSE(t.heightAt(4.f / 30.f, h)) << "past the last sample";
    EXPECT_FALSE(t.heightAt(-0.01f, h));
    EXPECT_FALSE(GhostTrack{}.heightAt(0.f, h));
}

TEST(GhostBall, ThePassedRunIsKeptAndTheNextRunShowsItFallingWhereTheBallFellBehindTheBall) {
    bdtest::Game game(ghostGame(true));
    GhostBall* ghost = game.scene().ghost;
    ASSERT_NE(ghost, nullptr);
    const bd::SceneObject& ball = *game.engine().scene().findByName("Ball");
    VQ_GameplayManager& gm = *game.scene().gameplay;
    ASSERT_TRUE(game.startRun());
    // Where the ball was, by frames of play since the run's start.
    std::map<long, float> fell;
    for (int f = 0; f < 600 && gm.b_GameplayActive; ++f) {
        EXPECT_FALSE(ghost->Drawn()) << "no best run of this level yet";
        fell[std::lround(ghost->RunSeconds() * 60.f)] = ball.position().y;
        game.frames(1);
    }
    passLevel(game);
    if (HasFatalFailure()) return;

    const GhostTrack& best = ghost->Best();
    EXPECT_EQ(best.level, 0);
    EXPECT_TRUE(best.passed);
    EXPECT_EQ(best.score, gm.i_CurrentScore);
    ASSERT_GT(best.heights.size(), 20u);
    EXPECT_NEAR(best.heights.front(), game.scene().sceneManager->v3_BallStartPos.y, 0.01f);
    EXPECT_LT(best.heights.back(), best.heights.front() - 3.f) << "down to the floor";
    GhostTrack stored;
    ASSERT_TRUE(GhostTrack::decode(fileOf(game.dataDir() / "ghosts" / "level-0.bdghost"), stored));
    EXPECT_EQ(stored.heights, best.heights);

    // The same level again (the one-level text comes round): the ghost is where the ball was at
    // the same time of the first run, a little farther from the camera.
    ASSERT_TRUE(game.tap("LevelPassed", "Continue Button"));
    ASSERT_TRUE(gm.b_GameplayActive);
    ASSERT_EQ(game.scene().sceneManager->i_LastLevel, 0);
    const bd::SceneObject& look = ghost->mr_Ghost->object();
    int compared = 0;
    for (int f = 0; f < 60 && gm.b_GameplayActive; ++f) {
        game.frames(1);
        if (!gm.b_GameplayActive || ghost->RunSeconds() >= best.seconds()) break;  // a run has ended
        ASSERT_TRUE(ghost->Drawn()) << "frame " << f;
        const long at = std::lround(ghost->RunSeconds() * 60.f);
        const auto then = fell.find(at), before = fell.find(at - 1), after = fell.find(at + 1);
        if (then == fell.end() || before == fell.end() || after == fell.end()) continue;
        ++compared;
        // Heights are kept 30 times a second, the last where the run stopped: between two, the
        // ghost is on the line between them, so within a frame's movement of the ball then.
        const float frameMove =
            std::max(std::abs(then->second - before->second), std::abs(after->second - then->second));
        EXPECT_NEAR(look.position().y, then->second, frameMove + 0.02f) << "frame " << f;
        // On a kept height's own time, the ghost is where the ball was.
        if (at % 2 == 0 && static_cast<std::size_t>(at / 2) + 1 < best.heights.size()) {
            EXPECT_NEAR(look.position().y, then->second, 1e-4f) << "frame " << f;
        }
        EXPECT_FLOAT_EQ(look.position().x, ball.position().x);
        EXPECT_FLOAT_EQ(look.position().z, ball.position().z + ghost->f_Behind);
    }
    EXPECT_GE(compared, 45);
    EXPECT_GT(ghost->f_Behind, 0.f);
    EXPECT_LT(game.scene().sceneManager->v3_CamPosition.z, ball.position().z) << "the camera looks along +z";
}

TEST(GhostBall, TheSettingsSwitchHidesItAndTheSaveFolderKeepsTheChoice) {
    bdtest::TempDir data;
    {
        GhostTrack t = track(false, 0, 600);  // a best of level 0 hanging at the start for 20 s
        t.level = 0;
        t.bars = 2;
        for (float& h : t.heights) h = 2.5f;
        std::filesystem::create_directories(data.path() / "ghosts");
        std::string bytes;
        t.encode(bytes);
        std::ofstream(data.path() / "ghosts" / "level-0.bdghost", std::ios::binary) << bytes;
    }
    bdtest::GameOptions o = ghostGame(true);
    o.dataDir = data.path();
    {
        bdtest::Game game(o);
        GhostBall& ghost = *game.scene().ghost;
        EXPECT_TRUE(ghost.Shown()) << "on unless switched off";
        ASSERT_TRUE(game.startRun());
        game.frames(2);
        EXPECT_TRUE(ghost.Drawn()) << "the kept best of this level";
        EXPECT_FLOAT_EQ(ghost.mr_Ghost->object().position().y, 2.5f);
    }
    {
        bdtest::Game game(o);
        GhostBall& ghost = *game.scene().ghost;
        ASSERT_TRUE(game.waitUntilReady());
        game.frames(30);
        ASSERT_TRUE(game.tap("Main", "Settings Button"));
        ASSERT_TRUE(game.until([&] { return game.currentMenu() == "Settings"; }, 120));
        game.frames(40);  // faded in
        const bd::Label* caption = game.ui("Settings", "Ghost Button")->child(0)->get<bd::Label>();
        EXPECT_EQ(caption->text, "Ghost ball: on");
        ASSERT_TRUE(game.tap("Settings", "Ghost Button"));
        EXPECT_EQ(caption->text, "Ghost ball: off");
        EXPECT_FALSE(ghost.Shown());
        EXPECT_EQ(game.savedFile(GhostBall::s_ShowID), "false");
        ASSERT_TRUE(game.tap("Settings", "OK Button"));
        ASSERT_TRUE(game.until([&] { return game.currentMenu() == "Main"; }, 120));
        ASSERT_TRUE(game.startRun());
        for (int f = 0; f < 30; ++f) {
            game.frames(1);
            EXPECT_FALSE(ghost.Drawn()) << "frame " << f;
        }
    }
    bdtest::Game again(o);
    EXPECT_FALSE(again.scene().ghost->Shown()) << "the choice outlives the game";
    EXPECT_EQ(again.ui("Settings", "Ghost Button")->child(0)->get<bd::Label>()->text, "Ghost ball: off");
}

TEST(GhostBall, OffByDefaultAndPlayIsTheSameStateForStateWithTheGhostShowing) {
    // The autopilot on a one-level text: every run after the first replays the level with its
    // best run's ghost showing. The state digest of every frame is the one of the same game
    // without a ghost.
    bdtest::GameOptions with = ghostGame(true, bdtest::kDeathPastHalf),
                        without = ghostGame(false, bdtest::kDeathPastHalf);
    with.scene.autoplay = without.scene.autoplay = true;
    constexpr int kFrames = 2400;
    // One game at a time: the game's behaviours find each other through one instance each.
    std::vector<std::uint64_t> digests;
    int drawn = 0;
    {
        bdtest::Game a(with);
        RunHash h;
        for (int f = 0; f < kFrames; ++f) {
            a.frames(1);
            digests.push_back(h.observe(a.engine(), a.scene()));
            drawn += a.scene().ghost->Drawn() ? 1 : 0;
        }
    }
    EXPECT_GT(drawn, 100) << "the ghost showed in the runs after the first";
    bdtest::Game b(without);
    EXPECT_EQ(b.scene().ghost, nullptr) << "off unless asked for";
    RunHash h;
    for (int f = 0; f < kFrames; ++f) {
        b.frames(1);
        ASSERT_EQ(h.observe(b.engine(), b.scene()), digests[static_cast<std::size_t>(f)]) << "frame " << f;
    }
    EXPECT_FALSE(std::filesystem::exists(b.dataDir() / "ghosts"));
}
