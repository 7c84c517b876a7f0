// The CPU side of particles: what each play state spawns, the fixed pool, and effects that are
// met late or go away.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Log.h"
#include "platform/render/AnimationController.h"
#include "platform/render/ParticleEffect.h"
#include "platform/render/gl/AnimationReactions.h"
#include "platform/render/gl/ParticleSimulator.h"
#include "platform/scene/Scene.h"

using namespace bd;

namespace {

constexpr float kDt = 1.f / 60.f;

TEST(ParticleSimulatorTest, EachNewBurstSpawnsItsParticlesOnce) {
    ParticleSimulator sim;
    ParticleEffect fx("breakBurst", 0.5f, false);
    fx.look().particlesPerBurst = 24;
    // Living particles move in step() and new ones appear in observe(). With that order a fresh
    // burst has not moved yet, so its position can be compared exactly.
    sim.step(kDt);
    // Meets the effect before it plays, so the later play() is seen as a new burst.
    sim.observe(fx, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), 0u);
    fx.play();
    sim.step(kDt);
    sim.observe(fx, Vec3(1.f, 2.f, 0.f), kDt);
    EXPECT_EQ(sim.count(), 24u);
    for (const auto& p : sim.particles()) {
        EXPECT_EQ(p.position, Vec3(1.f, 2.f, 0.f));
        EXPECT_EQ(p.shape, ParticleSimulator::Shape::Chunk);
    }
    // Seen again with no new burst: nothing more.
    sim.step(kDt);
    sim.observe(fx, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), 24u);
    // Falling chunks: gravity pulls them down over time.
    float y = 0.f;
    // Single chunks may still be rising, so the mean vertical speed is tested. Some must also
    // outlive these steps, since an empty pool sums to 0 and fails.
    for (int i = 0; i < 10; ++i) sim.step(kDt);
    for (const auto& p : sim.particles()) y += p.velocity.y;
    EXPECT_LT(y / 24.f, 0.f);
}

TEST(ParticleSimulatorTest, PlayAndStopWithinOneFrameStillShowsTheBurst) {
    ParticleSimulator sim;
    ParticleEffect fx("hitBurst", 0.f, false);
    // Without this earlier meeting the play would already be over when the effect is first seen.
    sim.observe(fx, Vec3(0.f), kDt);
    fx.play();
    fx.advance(kDt);  // a zero-length effect is over before the frame is drawn
    ASSERT_FALSE(fx.isPlaying());
    sim.step(kDt);
    sim.observe(fx, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), static_cast<std::size_t>(fx.look().particlesPerBurst));
}

TEST(ParticleSimulatorTest, AnEffectMetLateShowsOnlyAPlayStillUnderWay) {
    ParticleSimulator sim;
    ParticleEffect old("hitBurst", 5.f, false);
    old.play();
    // Both effects are first observed while playing for 5 seconds. They differ only in these 2
    // seconds of progress, which must suppress the burst.
    old.advance(2.f);  // still playing, but its burst would be long gone
    sim.observe(old, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), 0u);
    ParticleEffect fresh("hitBurst", 5.f, false);
    fresh.play();
    sim.observe(fresh, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), static_cast<std::size_t>(fresh.look().particlesPerBurst));
}

TEST(ParticleSimulatorTest, LoopingEffectBurstsEveryCycleAndLongFramesAreCapped) {
    ParticleSimulator sim;
    ParticleEffect fx("sparkle", 0.1f, true);
    fx.look().particlesPerBurst = 5;
    // The long lifetime keeps earlier particles in the pool, so the count divided by 5 is the
    // number of bursts.
    fx.look().lifetime = 10.f;
    sim.observe(fx, Vec3(0.f), kDt);
    fx.play();
    sim.observe(fx, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), 5u);
    // 0.35 s passes the cycle ends at 0.1, 0.2 and 0.3, so 3 × 5 particles join the first 5.
    fx.advance(0.35f);  // three more cycles
    sim.observe(fx, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), 20u);
    fx.advance(10.f);  // a hundred cycles in one long frame: no more than a few bursts
    sim.observe(fx, Vec3(0.f), kDt);
    // From 20 particles, at most 20 more may come, which is four bursts instead of a hundred.
    EXPECT_LE(sim.count(), 40u);
}

TEST(ParticleSimulatorTest, ThePoolNeverGrowsPastItsCapacity) {
    ParticleSimulator sim(100);
    ParticleEffect fx("hitBurst", 0.1f, true);
    fx.look().particlesPerBurst = 30;
    fx.look().lifetime = 100.f;
    sim.observe(fx, Vec3(0.f), kDt);
    fx.play();
    for (int i = 0; i < 20; ++i) {
        fx.advance(0.1f);
        sim.step(kDt);
        sim.observe(fx, Vec3(0.f), kDt);
    }
    // 100 is not a multiple of 30, so a burst that reaches the limit must be used in part and not
    // refused whole.
    EXPECT_EQ(sim.count(), 100u);
    // An unchanged capacity shows that the storage was reserved up front and never reallocated.
    EXPECT_EQ(sim.particles().capacity(), 100u);
}

TEST(ParticleSimulatorTest, ManyPooledEffectsComeAndGoWithoutFillingTheTable) {
    // Far more effects than the table holds are met over time, a few hundred at a time, as
    // pooled blocks are switched on and off; the latest ones are always drawn.
    LogCapture log;
    ParticleSimulator sim;
    std::vector<std::unique_ptr<ParticleEffect>> effects;
    // The effects stay alive through the whole test, so places in the table can come free only
    // because an effect is no longer observed, not because it was destroyed.
    for (int i = 0; i < 10000; ++i)
        effects.push_back(std::make_unique<ParticleEffect>("hitBurst", 1.f, false));
    for (int wave = 0; wave < 20; ++wave) {
        for (int i = 0; i < 500; ++i)
            sim.observe(*effects[static_cast<std::size_t>(wave * 500 + i)], Vec3(0.f), kDt);
        // Two steps pass without a sighting of this wave, as when its objects are switched off,
        // before the next 500 arrive.
        sim.step(kDt);
        sim.step(kDt);
    }
    ParticleEffect& last = *effects.back();
    last.play();
    sim.observe(last, Vec3(0.f), kDt);
    EXPECT_EQ(sim.count(), static_cast<std::size_t>(last.look().particlesPerBurst));
    // An empty log shows that no wave led to a complaint.
    EXPECT_TRUE(log.entries().empty());
}

TEST(ParticleSimulatorTest, TrailFadesAndShrinksOverItsLife) {
    ParticleSimulator::Particle p{};
    p.size = 1.f;
    p.lifetime = 1.f;
    p.color = Color::white();
    // With this flag set the size follows the remaining life as the alpha does: at age 0.75 of 1
    // both are 1 − 0.75 = 0.25.
    p.shrinks = true;
    p.age = 0.f;
    EXPECT_FLOAT_EQ(ParticleSimulator::drawSize(p), 1.f);
    EXPECT_FLOAT_EQ(ParticleSimulator::drawAlpha(p), 1.f);
    p.age = 0.75f;
    EXPECT_FLOAT_EQ(ParticleSimulator::drawSize(p), 0.25f);
    EXPECT_FLOAT_EQ(ParticleSimulator::drawAlpha(p), 0.25f);
}

TEST(AnimationReactionsTest, InitTriggerStartsAHitThatEndsAfterItsDuration) {
    AnimationReactions reactions;
    AnimationController anim;
    EXPECT_TRUE(reactions.observe(anim).plain());
    anim.setTrigger("init");
    // Observing consumes the trigger and starts the reaction, so one trigger gives one hit.
    AnimationReactions::Look look = reactions.observe(anim);
    EXPECT_FALSE(anim.isTriggerSet("init"));
    EXPECT_GT(look.tint.w, 0.f);
    reactions.step(AnimationReactions::kHitDuration / 2.f);
    look = reactions.observe(anim);
    EXPECT_LT(look.scale.y, 1.f);  // squashed
    EXPECT_GT(look.scale.x, 1.f);  // and bulging
    // One and a half durations have now passed, so the hit is over and its entry must be gone too.
    reactions.step(AnimationReactions::kHitDuration);
    EXPECT_TRUE(reactions.observe(anim).plain());
    EXPECT_EQ(reactions.running(), 0u);
}

TEST(AnimationReactionsTest, AGoneControllerEndsItsReaction) {
    AnimationReactions reactions;
    auto anim = std::make_unique<AnimationController>();
    anim->setTrigger("init");
    reactions.observe(*anim);
    EXPECT_EQ(reactions.running(), 1u);
    anim.reset();
    // The entry must be dropped by step() alone, with no further observe(), and without reading
    // the destroyed controller.
    reactions.step(0.01f);
    EXPECT_EQ(reactions.running(), 0u);
}

TEST(AnimationReactionsTest, DeadBoolFlattensAndDarkensOnlyWhileTrue) {
    AnimationReactions reactions;
    AnimationController anim;
    // A bool is a state, not an event: the look follows its current value at each observe(), with
    // no step() between.
    anim.setBool("dead", true);
    const AnimationReactions::Look dead = reactions.observe(anim);
    EXPECT_LT(dead.scale.y, 1.f);
    EXPECT_LT(dead.tint.x, 1.f);
    // The dead look darkens through the colour part of the tint and leaves w at zero, unlike the
    // hit, which raises w.
    EXPECT_EQ(dead.tint.w, 0.f);
    anim.setBool("dead", false);
    EXPECT_TRUE(reactions.observe(anim).plain());
}

}  // namespace
