/*
 * Pins down when tweens start, advance and finish on the fixture's clock. The tests animate one
 * shared float through a helper that also counts completions, move time on with frame or frames,
 * and compare the result with values worked out by hand. Effects are checked after a frame has
 * run, so creating, stepping and checking must stay in that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TweenFixture.h"
#include "platform/core/Log.h"

using namespace bd;

namespace {

class TweenTiming : public TweenFixture {
  protected:
    float value = 0.f;
    int completions = 0;
    TweenRef tweenValue(float end, float duration) {
        return tweens.to([this] { return value; }, [this](float v) { value = v; }, end, duration)
            .onComplete([this] { ++completions; });
    }
};

}  // namespace

// A tween created at T with delay D and duration L shows f((now - T - D) / L) and completes at the
// first step where now >= T + D + L. Step sizes are exact binary fractions, so "equal" is exact.
TEST_F(TweenTiming, ShowsProgressOfGameTimeAndCompletesAtTheFirstStepPastItsEnd) {
    struct Case {
        float delay, duration, dt;
        int framesBefore;  // frames run before the tween is created (T > 0)
    };
    // In the fourth row the end lies 0.7 s after creation, no multiple of 0.125, so completion
    // falls on the sixth frame, at 0.75 s.
    const Case cases[] = {
        {0.f, 0.5f, 0.125f, 0},  {0.25f, 0.5f, 0.125f, 2}, {0.f, 0.5f, 0.1875f, 1},
        {0.3f, 0.4f, 0.125f, 3}, {0.f, 0.f, 0.125f, 1},    {0.3f, 0.f, 0.125f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + " duration " + std::to_string(c.duration) + " dt " +
                     std::to_string(c.dt));
        frames(c.framesBefore, c.dt);
        value = 0.f;
        completions = 0;
        // The clock runs on from one case to the next, so the creation time is read from it and
        // not assumed to be zero.
        const double created = clock.time();
        const double end = created + c.delay + c.duration;
        tweenValue(100.f, c.duration).delay(c.delay).ease(Ease::Linear);
        for (int i = 0; i < 100 && completions == 0; ++i) {
            frame(c.dt);
            const double now = clock.time();
            if (now >= end) {
                EXPECT_EQ(completions, 1) << "now " << now;
                EXPECT_EQ(value, 100.f);
                // With neither delay nor duration the end equals the creation time, so the first
                // frame is already a whole step past it and the lateness check would fail there.
                if (i > 0) {
                    EXPECT_LT(now - c.dt, end) << "completed late";
                }
            } else {
                EXPECT_EQ(completions, 0) << "completed early at " << now;
                // During the delay the quotient is negative and is clamped to 0. With a duration
                // of 0 it becomes minus infinity, which the clamp also turns into 0.
                const double progress = std::max(0.0, (now - created - c.delay) / c.duration);
                EXPECT_NEAR(value, 100.0 * progress, 1e-3) << "now " << now;
            }
        }
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(tweens.activeCount(), 0u);
    }
}

TEST_F(TweenTiming, DefaultEaseIsOutQuadAndCanBeChangedForNewTweens) {
    tweenValue(100.f, 1.f);
    frames(2, 0.25f);
    // OutQuad at half time gives 1 - (1 - 0.5)² = 0.75, hence 75.
    EXPECT_NEAR(value, 75.f, 1e-3f);

    tweens.killAll();
    tweens.setDefaultEase(Ease::Linear);
    value = 0.f;
    tweenValue(100.f, 1.f);
    frames(2, 0.25f);
    EXPECT_NEAR(value, 50.f, 1e-3f);
}

TEST_F(TweenTiming, TimeScaleZeroFreezesTweensAndDelays) {
    tweenValue(100.f, 1.f).ease(Ease::Linear);
    bool called = false;
    tweens.delayedCall(0.5f, [&] { called = true; });
    frames(2, 0.125f);
    const float reached = value;
    EXPECT_NEAR(reached, 25.f, 1e-3f);

    clock.setTimeScale(0.f);
    frames(100, 0.125f);
    EXPECT_EQ(value, reached);
    EXPECT_FALSE(called);
    EXPECT_EQ(completions, 0);

    clock.setTimeScale(1.f);
    // With the 0.25 s before the freeze this makes 0.5 s of game time: the call is due and the
    // tween halfway.
    frames(2, 0.125f);
    EXPECT_TRUE(called);
    EXPECT_NEAR(value, 50.f, 1e-3f);
    frames(4, 0.125f);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTiming, StartValueIsTakenWhenTheDelayEnds) {
    tweenValue(10.f, 1.f).delay(0.5f).ease(Ease::Linear);
    frame(0.25f);
    EXPECT_EQ(value, 0.f);  // still waiting
    value = 4.f;            // something else moves the value meanwhile
    frame(0.25f);           // the delay ends: start value 4
    EXPECT_EQ(value, 4.f);
    frame(0.5f);
    // Halfway from 4 to 10 is 4 + 0.5 * 6 = 7; a start value read at creation would give 5.
    EXPECT_NEAR(value, 7.f, 1e-4f);
}

TEST_F(TweenTiming, LoopsRestartFromTheirStartValueAndCompleteOnceAtTheEnd) {
    value = 2.f;
    tweenValue(10.f, 0.5f).loops(3).ease(Ease::Linear);
    std::vector<float> seen;
    for (int i = 0; i < 14; ++i) {
        frame(0.125f);
        seen.push_back(value);
    }
    // From 2 to 10 in four steps adds 2 a step. The fourth step of the first two loops lands on
    // the boundary and shows the next loop's start, 2, so 10 first appears at step 12 and then
    // stays.
    const std::vector<float> expected = {4, 6, 8, 2, 4, 6, 8, 2, 4, 6, 8, 10, 10, 10};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-4f) << "step " << i;
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTiming, EndlessLoopsRunUntilKilledAndNeverComplete) {
    TweenRef ref = tweenValue(10.f, 0.5f).loops(-1);
    frames(200, 0.1f);
    EXPECT_TRUE(ref.isActive());
    ref.kill();
    EXPECT_FALSE(ref.isActive());
    frames(10, 0.1f);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(TweenTiming, TweensStartedByACompletionWaitForTheNextStep) {
    std::vector<std::string> order;
    tweens.delayedCall(0.1f, [&] {
        order.push_back("first");
        tweens.delayedCall(0.f, [&] { order.push_back("second"); });
    });
    // The first call is due at 0.1 s and runs here; the one it adds has no delay, yet must not run
    // within the same step.
    frame(0.125f);
    EXPECT_EQ(order, std::vector<std::string>{"first"});
    frame(0.125f);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(TweenTiming, DelayedCallRunsOnceAndCanBeKilledById) {
    int runs = 0, killed = 0;
    TweenRef call = tweens.delayedCall(0.5f, [&] { ++runs; });
    tweens.delayedCall(0.5f, [&] { ++killed; }).id("later");
    frames(3, 0.125f);
    EXPECT_EQ(tweens.killById("later"), 1);
    EXPECT_EQ(runs, 0);
    frame(0.125f);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(call.isActive());
    frames(10, 0.125f);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(killed, 0);
}

TEST_F(TweenTiming, BadDurationsAndLoopCountsFallBackWithALogLine) {
    LogCapture log;
    // A negative duration acts like none: the first frame sets the end value and completes.
    tweenValue(5.f, -1.f);
    frame(0.1f);
    EXPECT_EQ(value, 5.f);
    EXPECT_EQ(completions, 1);

    value = 0.f;
    tweenValue(5.f, 0.5f).loops(0).ease(Ease::Linear);
    frames(4, 0.125f);
    EXPECT_EQ(completions, 2);  // played once
    EXPECT_EQ(log.entries().size(), 2u);
}
