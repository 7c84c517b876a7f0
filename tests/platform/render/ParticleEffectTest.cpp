/*
 * Steps ParticleEffect components through the frames of a headless engine and checks when they
 * play, when they stop and how often they burst. Each fixture test adds an effect to the running
 * scene, plays it, then advances time with chosen frame lengths, so the results follow from simple
 * sums. The settings test needs no scene and calls advance directly.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/render/ParticleEffect.h"
#include "platform/scene/Scene.h"
#include "support/HeadlessEngine.h"

using namespace bd;

namespace {

// The running scene of a headless engine, stepped one frame at a time.
class ParticleTest : public ::testing::Test {
  protected:
    void SetUp() override { engine->begin(); }
    void frame(float dt = 0.1f) { engine->frame(dt); }
    ParticleEffect& addEffect(const char* name, const char* kind, float duration, bool looping) {
        ParticleEffect& e = scene.create(name).add<ParticleEffect>(kind, duration, looping);
        frame(0.f);  // let it start
        return e;
    }

    // Must stay declared before the two references below, which are initialised from it in
    // declaration order.
    bdtest::HeadlessEngine engine;
    GameClock& clock = engine->clock();
    Scene& scene = engine->scene();
};

TEST_F(ParticleTest, OneShotStopsByItselfAfterItsDuration) {
    ParticleEffect& hit = addEffect("HitGround", "hitBurst", 0.5f, false);
    EXPECT_FALSE(hit.isPlaying());
    hit.play();
    EXPECT_TRUE(hit.isPlaying());
    EXPECT_EQ(hit.burstCount(), 1u);
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_TRUE(hit.isPlaying());
    EXPECT_NEAR(hit.elapsed(), 0.4f, 1e-5f);
    // 0.4 + 0.11 = 0.51 s, just past the 0.5 s duration, so float rounding of the summed steps
    // cannot decide the result.
    frame(0.11f);
    EXPECT_FALSE(hit.isPlaying());
    EXPECT_EQ(hit.burstCount(), 1u);
    EXPECT_EQ(hit.playCount(), 1u);
}

TEST_F(ParticleTest, LoopingPlaysUntilStoppedWithABurstPerCycle) {
    ParticleEffect& trail = addEffect("Trail", "trail", 0.25f, true);
    trail.play();
    for (int i = 0; i < 100; ++i) frame(0.1f);
    EXPECT_TRUE(trail.isPlaying());
    EXPECT_EQ(trail.burstCount(), 1u + 40u);  // the first burst, then one per 0.25 s cycle
    trail.play();                             // already playing: carries on
    EXPECT_EQ(trail.burstCount(), 41u);
    // Counts calls to play, even one that finds the effect running and adds no burst.
    EXPECT_EQ(trail.playCount(), 2u);
    trail.stop();
    EXPECT_FALSE(trail.isPlaying());
    // Four whole cycles of 0.25 s, which would add four bursts if the loop were still running.
    frame(1.f);
    EXPECT_EQ(trail.burstCount(), 41u);
}

TEST_F(ParticleTest, ReplayingAOneShotStartsItOver) {
    ParticleEffect& hit = addEffect("HitGround", "hitBurst", 0.5f, false);
    hit.play();
    frame(0.4f);
    hit.play();
    EXPECT_EQ(hit.burstCount(), 2u);
    frame(0.4f);  // 0.8 s since the first play, 0.4 s since the second
    EXPECT_TRUE(hit.isPlaying());
    frame(0.2f);
    EXPECT_FALSE(hit.isPlaying());
}

TEST_F(ParticleTest, FrozenGameTimeHoldsTheEffect) {
    ParticleEffect& hit = addEffect("HitGround", "hitBurst", 0.3f, false);
    hit.play();
    clock.setTimeScale(0.f);
    // 5 s of frames against a 0.3 s duration: only scaled game time may age the effect.
    for (int i = 0; i < 50; ++i) frame(0.1f);
    EXPECT_TRUE(hit.isPlaying());
    clock.setTimeScale(1.f);
    frame(0.3f);
    EXPECT_FALSE(hit.isPlaying());
}

TEST_F(ParticleTest, SwitchingOffStopsIt) {
    ParticleEffect& trail = addEffect("Trail", "trail", 1.f, true);
    trail.play();
    trail.object().setActive(false);
    EXPECT_FALSE(trail.isPlaying());
    trail.object().setActive(true);
    // Reactivated and played again, so that the second way of switching off also starts from a
    // playing effect.
    trail.play();
    trail.setEnabled(false);
    EXPECT_FALSE(trail.isPlaying());
}

TEST_F(ParticleTest, DisplayNameAndTemplateCopies) {
    auto prototype = Scene::makeTemplate("Block Sparkle");
    ParticleEffect& original = prototype->add<ParticleEffect>("sparkle", 0.4f, false);
    original.look().color = Color::green();
    // Played before copying, to show that the copy takes the settings but neither the playing
    // state nor the play count.
    original.play();
    EXPECT_EQ(original.displayName(), "Block Sparkle");

    SceneObject& copy = scene.instantiate(*prototype);
    copy.setName("Block 7 Sparkle");
    ParticleEffect* e = copy.get<ParticleEffect>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->displayName(), "Block 7 Sparkle");
    EXPECT_EQ(e->kind(), "sparkle");
    EXPECT_FLOAT_EQ(e->duration(), 0.4f);
    EXPECT_EQ(e->look().color, Color::green());
    EXPECT_FALSE(e->isPlaying());
    EXPECT_EQ(e->playCount(), 0u);

    // Without an owning object the display name falls back to the kind.
    ParticleEffect detached("breakBurst");
    EXPECT_EQ(detached.displayName(), "breakBurst");
}

TEST(ParticleSettings, NegativeDurationBecomesZeroAndStopsAtOnce) {
    // Has to exist before the effect, because the negative duration is reported during
    // construction.
    LogCapture log;
    ParticleEffect e("hitBurst", -1.f, false);
    EXPECT_FLOAT_EQ(e.duration(), 0.f);
    EXPECT_EQ(log.entries().size(), 1u);
    e.play();
    e.advance(0.f);
    EXPECT_TRUE(e.isPlaying());  // no time has passed
    e.advance(0.016f);
    EXPECT_FALSE(e.isPlaying());

    // A looping effect of no duration counts no cycles but keeps playing.
    ParticleEffect loop("trail", 0.f, true);
    loop.play();
    loop.advance(5.f);
    EXPECT_TRUE(loop.isPlaying());
    EXPECT_EQ(loop.burstCount(), 1u);
}

}  // namespace
