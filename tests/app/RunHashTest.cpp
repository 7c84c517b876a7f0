// The run's state digest: it sees a one-bit change of what play depends on (the ball's motion, a
// block's place, the score, the random generator), ignores what is only drawn, leaves the run it
// digests as it is, and its file holds the running value of every frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/RunHash.h"
#include "levels/VQ_BarController.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/physics/RigidBody.h"
#include "platform/ui/Label.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"

namespace {

using bdtest::Game;
using bdtest::GameOptions;

GameOptions autoplayed(std::uint64_t seed = 1) {
    GameOptions o;
    o.scene.autoplay = true;
    o.seed = seed;
    o.apiUri = "offline:";
    return o;
}

float nextUp(float v) {
    return std::nextafter(v, INFINITY);
}

}  // namespace

TEST(RunHash, OneBitOfWhatPlayDependsOnChangesTheDigestAndWhatIsOnlyDrawnDoesNot) {
    Game g(autoplayed());
    ASSERT_TRUE(
        g.until([&] { return g.scene().gameplay->b_GameplayActive && g.scene().gameplay->i_PassedBars >= 1; },
                60 * 60));
    bd::Engine& e = g.engine();
    const std::uint64_t base = RunHash::FrameState(e, g.scene());
    EXPECT_EQ(RunHash::FrameState(e, g.scene()), base) << "the same state, the same digest";

    // The ball's velocity, one unit in the last place up, and back.
    bd::RigidBody* body = g.scene().ball->object().get<bd::RigidBody>();
    ASSERT_NE(body, nullptr);
    const bd::Vec3 v = body->velocity();
    body->setVelocity(bd::Vec3(v.x, nextUp(v.y), v.z));
    EXPECT_NE(RunHash::FrameState(e, g.scene()), base) << "the ball's velocity";
    body->setVelocity(v);
    EXPECT_EQ(RunHash::FrameState(e, g.scene()), base);

    // A block of the next bar, one unit to the side.
    VQ_BarController* bar = g.scene().levels->_CurrentBars.at(0);
    bd::SceneObject* block = bar->_Blocks.at(0);
    const bd::Vec3 p = block->localPosition();
    block->setLocalPosition(bd::Vec3(nextUp(p.x), p.y, p.z));
    EXPECT_NE(RunHash::FrameState(e, g.scene()), base) << "a block's place";
    block->setLocalPosition(p);
    EXPECT_EQ(RunHash::FrameState(e, g.scene()), base);

    g.scene().gameplay->i_CurrentScore += 1;
    EXPECT_NE(RunHash::FrameState(e, g.scene()), base) << "the score";
    g.scene().gameplay->i_CurrentScore -= 1;

    // What is only drawn: the score label's text.
    ASSERT_NE(g.scene().gameplay->txt_ScoreText, nullptr);
    g.scene().gameplay->txt_ScoreText->text = "drawn only";
    EXPECT_EQ(RunHash::FrameState(e, g.scene()), base) << "a label's text is only drawn";

    // A number drawn from the generator changes its state, and so the digest.
    e.random().nextU64();
    EXPECT_NE(RunHash::FrameState(e, g.scene()), base) << "the random generator";
}

// Plays kFrames frames of an autoplayed game and returns the digest of its last state; with
// `file`, digests every frame into it and keeps the running values. (One game at a time: the
// game's controllers are reached through statics, which the first live game holds.)
constexpr int kFrames = 1200;
static std::uint64_t play(std::uint64_t seed, const std::string* file, std::vector<std::uint64_t>* values) {
    Game g(autoplayed(seed));
    RunHashFile hashes;
    if (file) {
        EXPECT_TRUE(hashes.open(*file));
    }
    for (int f = 0; f < kFrames; ++f) {
        g.frames(1);
        if (file) {
            hashes.observe(g.engine(), g.scene());
            values->push_back(hashes.hash().value());
        }
    }
    EXPECT_TRUE(hashes.close());
    EXPECT_GT(g.scene().gameplay->i_PassedBars + g.scene().levels->i_LastPreparedLevel, 0)
        << "the autopilot played";
    return RunHash::FrameState(g.engine(), g.scene());
}

TEST(RunHash, DigestingEveryFrameLeavesTheRunAsItIsAndTheFileHoldsTheRunningValues) {
    bdtest::TempDir temp;
    const std::string file = (temp.path() / "run.hashes").string();
    std::vector<std::uint64_t> values;
    const std::uint64_t digested = play(3, &file, &values);
    EXPECT_EQ(play(3, nullptr, nullptr), digested)
        << "the run digested every frame is where the plain one is";
    EXPECT_NE(play(4, nullptr, nullptr), digested) << "another seed, another state";

    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8u * kFrames);
    for (int f = 0; f < kFrames; ++f) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[8 * f + i];
        ASSERT_EQ(v, values[f]) << "frame " << f + 1;
    }
    EXPECT_NE(values.front(), values.back());
    EXPECT_EQ(RunHash::Hex(0x0123456789abcdefULL), "0123456789abcdef");
}
