/*
 * Exercises tweens over floats, vectors, colours, rotations and typed text, along with the ways a
 * tween can end: running out, being killed through its ref or its id, or losing its target. Getter
 * and setter lambdas tie a tween to a local variable, frames move the fixture's clock, and the
 * tests read that variable and the completion flags. Locals captured by reference must outlive the
 * frames that use them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TweenFixture.h"
#include "platform/core/Lifetime.h"
#include "platform/core/Log.h"

using namespace bd;

namespace {

class ValueTween : public TweenFixture {};

// A stand-in for a UI label: its text and colour.
struct Label {
    explicit Label(std::string t = {}) : text(std::move(t)) {}
    std::string text;
    Color color = Color::black();
    std::vector<std::string> shown;  // every text the tween set
};

}  // namespace

TEST_F(ValueTween, EachValueTypeEndsExactlyOnItsEndValue) {
    float f = 1.f;
    Vec2 v2(0.f);
    Vec3 v3(1.f, 2.f, 3.f);
    Color c = Color::white();
    Quat q(1.f, 0.f, 0.f, 0.f);
    // OutBack and InOutElastic swing beyond the end value on the way, so exact equality afterwards
    // shows that the last step leaves the end value itself and not an eased approximation.
    tweens.to([&] { return f; }, [&](float v) { f = v; }, 0.3f, 0.7f).ease(Ease::OutBack);
    tweens.to([&] { return v2; }, [&](const Vec2& v) { v2 = v; }, Vec2(-3.f, 7.f), 0.5f)
        .ease(Ease::InOutElastic);
    tweens.to([&] { return v3; }, [&](Vec3 v) { v3 = v; }, Vec3(0.1f, 0.2f, 0.3f), 0.3f);
    tweens.to([&] { return c; }, [&](const Color& v) { c = v; }, Color(0.2f, 0.4f, 0.6f, 0.f), 0.9f);
    tweens.to([&] { return q; }, [&](const Quat& v) { q = v; }, eulerToQuat({0.f, 90.f, 0.f}), 0.4f);
    frames(3, 0.1f);
    EXPECT_NE(f, 0.3f);  // still running
    frames(10, 0.1f);
    EXPECT_EQ(f, 0.3f);
    EXPECT_EQ(v2, Vec2(-3.f, 7.f));
    EXPECT_EQ(v3, Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(c, Color(0.2f, 0.4f, 0.6f, 0.f));
    // A quaternion and its negative describe the same rotation, so the comparison is by rotation,
    // not component by component.
    EXPECT_TRUE(sameRotation(q, eulerToQuat({0.f, 90.f, 0.f})));
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(ValueTween, ColourChannelsBlendTogether) {
    Color c = Color::black();
    tweens.to([&] { return c; }, [&](const Color& v) { c = v; }, Color(1.f, 0.5f, 0.f, 0.f), 1.f)
        .ease(Ease::Linear);
    frame(0.25f);
    EXPECT_NEAR(c.r, 0.25f, 1e-5f);
    EXPECT_NEAR(c.g, 0.125f, 1e-5f);
    EXPECT_NEAR(c.b, 0.f, 1e-5f);
    EXPECT_NEAR(c.a, 0.75f, 1e-5f);
}

TEST_F(ValueTween, SnappingRoundsToWholeUnits) {
    Vec2 p(0.f);
    std::vector<Vec2> seen;
    tweens
        .to([&] { return p; },
            [&](const Vec2& v) {
                p = v;
                seen.push_back(v);
            },
            Vec2(10.f, -7.f), 1.f)
        .ease(Ease::Linear)
        .snapping(true);
    frames(11, 0.1f);
    ASSERT_FALSE(seen.empty());
    for (const Vec2& v : seen) {
        // At 0.3 s the raw point is (3, -2.1), and the setter should receive (3, -2).
        EXPECT_EQ(v.x, std::round(v.x));
        EXPECT_EQ(v.y, std::round(v.y));
    }
    EXPECT_EQ(p, Vec2(10.f, -7.f));
}

TEST_F(ValueTween, KilledTweensNeverComplete) {
    float a = 0.f, b = 0.f, c = 0.f;
    int completed = 0;
    TweenRef ra =
        tweens.to([&] { return a; }, [&](float v) { a = v; }, 1.f, 1.f).onComplete([&] { ++completed; });
    tweens.to([&] { return b; }, [&](float v) { b = v; }, 1.f, 1.f).id("zel_Col").onComplete([&] {
        ++completed;
    });
    tweens.to([&] { return c; }, [&](float v) { c = v; }, 1.f, 1.f).id("zel_Col").onComplete([&] {
        ++completed;
    });
    frames(2, 0.25f);
    const float reached = b;
    ra.kill();
    // The count covers the two tweens sharing the id; the one killed through its ref had none. A
    // second call finds nothing left.
    EXPECT_EQ(tweens.killById("zel_Col"), 2);
    EXPECT_EQ(tweens.killById("zel_Col"), 0);
    frames(10, 0.25f);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(b, reached);  // stays where it was killed
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(ValueTween, KillByIdFromInsideAnotherCompletionStopsThatTween) {
    float a = 0.f, b = 0.f;
    bool bCompleted = false;
    tweens.to([&] { return b; }, [&](float v) { b = v; }, 1.f, 0.5f).id("scc_bl").onComplete([&] {
        bCompleted = true;
    });
    tweens.to([&] { return a; }, [&](float v) { a = v; }, 1.f, 0.25f).onComplete([&] {
        EXPECT_EQ(tweens.killById("scc_bl"), 1);
    });
    frames(10, 0.125f);
    EXPECT_FALSE(bCompleted);
    EXPECT_LT(b, 1.f);
}

TEST_F(ValueTween, KillingFromInsideItsOwnSetterIsSafe) {
    float v = 0.f;
    int calls = 0;
    bool completed = false;
    tweens
        .to([&] { return v; },
            [&](float x) {
                v = x;
                ++calls;
                // The threshold lies between the steps at 0.4 and 0.5, so small rounding errors in
                // the clock cannot shift the kill to another call.
                if (x > 0.45f) tweens.killById("self");
            },
            1.f, 1.f)
        .ease(Ease::Linear)
        .id("self")
        .onComplete([&] { completed = true; });
    frames(20, 0.1f);
    EXPECT_EQ(calls, 5);  // 0.1 .. 0.5, then it is gone
    EXPECT_FALSE(completed);
}

TEST_F(ValueTween, KillWithCompleteJumpsToTheEndAndCompletesOnce) {
    float v = 0.f;
    int completed = 0;
    TweenRef ref = tweens.to([&] { return v; }, [&](float x) { v = x; }, 8.f, 1.f).delay(2.f).onComplete([&] {
        ++completed;
    });
    frame(0.1f);
    // The tween is still waiting out its 2 s delay. The end value and the completion must come
    // from this call itself, with no frame in between; 3 s of frames afterwards must not bring a
    // second completion.
    ref.kill(true);
    EXPECT_EQ(v, 8.f);
    EXPECT_EQ(completed, 1);
    ref.kill(true);
    frames(30, 0.1f);
    EXPECT_EQ(completed, 1);
}

TEST_F(ValueTween, StaleRefsAreHarmlessEvenWhenTheirSlotIsReused) {
    float a = 0.f, b = 0.f;
    TweenRef old = tweens.to([&] { return a; }, [&](float v) { a = v; }, 1.f, 0.1f);
    frame(0.125f);
    EXPECT_FALSE(old.isActive());
    TweenRef fresh = tweens.to([&] { return b; }, [&](float v) { b = v; }, 1.f, 1.f);
    old.kill();
    // If these settings reached the fresh tween, its 5 s delay or endless loops would keep b from
    // ending at 1 within the 1.25 s that follow.
    old.delay(5.f).loops(-1).id("x").onComplete([] { FAIL() << "a stale ref set a completion"; });
    EXPECT_TRUE(fresh.isActive());
    frames(10, 0.125f);
    EXPECT_EQ(b, 1.f);
    EXPECT_FALSE(TweenRef().isActive());
    TweenRef().kill();  // a default ref does nothing
}

TEST_F(ValueTween, TargetGoneDropsTheTweenSilently) {
    auto owner = std::make_unique<Lifetime>();
    float v = 0.f;
    int sets = 0;
    bool completed = false;
    TweenRef ref = tweens
                       .to([&] { return v; },
                           [&](float x) {
                               v = x;
                               ++sets;
                           },
                           1.f, 1.f)
                       .target(owner->watch())
                       .onComplete([&] { completed = true; });
    frames(2, 0.1f);
    EXPECT_EQ(sets, 2);
    // Ending the Lifetime is all it takes: from here the setter is not called again, no completion
    // runs, and the ref reads as inactive after the frames.
    owner.reset();
    frames(20, 0.1f);
    EXPECT_EQ(sets, 2);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(ref.isActive());
}

// The score flash: to the flash colour, and from its completion back to black. A pass during the
// flash kills it; the next flash starts from the colour reached.
TEST_F(ValueTween, CompletionChainAndAKilledFlashLeaveTheReachedColourAsNextStart) {
    Label label;
    auto flash = [&](Color to) {
        // Both halves of the flash carry this id, so a new flash stops whichever is running; a
        // return to black left alive would write to the same colour.
        tweens.killById("zel_Col");
        // The callbacks run after this call has returned, so they may refer to label but not to
        // the parameter 'to', which is gone by then.
        tweens.to([&] { return label.color; }, [&](const Color& c) { label.color = c; }, to, 0.25f)
            .ease(Ease::Linear)
            .id("zel_Col")
            .onComplete([&] {
                tweens
                    .to([&] { return label.color; }, [&](const Color& c) { label.color = c; }, Color::black(),
                        0.25f)
                    .ease(Ease::Linear)
                    .id("zel_Col");
            });
    };
    flash(Color::green());
    frames(2, 0.125f);
    EXPECT_EQ(label.color, Color::green());
    frame(0.125f);  // the return to black has started from green
    // The return started at the second frame's time, so this frame is 0.125 s into its 0.25 s:
    // green falls from 1 to 0.5.
    EXPECT_EQ(label.color, Color(0.f, 0.5f, 0.f, 1.f));
    frame(0.125f);
    EXPECT_EQ(label.color, Color::black());
    EXPECT_EQ(tweens.activeCount(), 0u);

    flash(Color::green());
    frame(0.125f);
    EXPECT_EQ(label.color, Color(0.f, 0.5f, 0.f, 1.f));
    flash(Color::white());  // a new pass mid-flash
    frame(0.125f);
    // Halfway from the reached (0, 0.5, 0) to white (1, 1, 1) is (0.5, 0.75, 0.5).
    EXPECT_EQ(label.color, Color(0.5f, 0.75f, 0.5f, 1.f));
    frames(5, 0.125f);
    EXPECT_EQ(label.color, Color::black());  // only the second flash returned to black
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST_F(ValueTween, TypeTextRevealsThePercentStepByStep) {
    Label label("0%");
    tweens
        .typeText([&]() -> const std::string& { return label.text; },
                  [&](const std::string& s) {
                      label.text = s;
                      label.shown.push_back(s);
                  },
                  "57%", 0.25f)
        .ease(Ease::Linear);
    frames(5, 0.0625f);
    // Three characters at progress 0.25, 0.5, 0.75 and 1 give 0.75, 1.5, 2.25 and 3, rounded to
    // counts 1, 2, 2 and 3. The setter runs for an unchanged text too, but not on the fifth frame,
    // after the end.
    EXPECT_EQ(label.shown, (std::vector<std::string>{"5%", "57", "57", "57%"}));
}

TEST_F(ValueTween, TypeTextKeepsRichTagsWholeAtEveryStep) {
    Label label("Second Chance");
    const char* end = "You have cleared <color=red>3</color> floor(s).";
    // 2.8 s for 28 visible characters makes 0.1 s a character. After five, "You h" has replaced
    // "Secon" and the rest of the old text stays.
    tweens
        .typeText([&] { return std::string_view(label.text); }, [&](const std::string& s) { label.text = s; },
                  end, 2.8f)
        .ease(Ease::Linear);
    frame(0.5f);  // 5 of 28
    EXPECT_EQ(label.text, "You hd Chance");
    frame(1.3f);  // 18 of 28
    EXPECT_EQ(label.text, "You have cleared <color=red>3</color>");
    frame(0.2f);  // 20 of 28
    EXPECT_EQ(label.text, "You have cleared <color=red>3</color> f");
    frame(1.f);
    EXPECT_EQ(label.text, end);
}

TEST_F(ValueTween, TypeTextWithoutRichTextCountsTagCharacters) {
    std::string text;
    // With rich text off all nine characters count, 0.1 s each, so the first 0.3 s show just the
    // opening tag.
    tweens.typeText([&] { return text; }, [&](const std::string& s) { text = s; }, "<b>ok</b>", 0.9f, false)
        .ease(Ease::Linear);
    frame(0.3f);
    EXPECT_EQ(text, "<b>");
    frame(0.6f);
    EXPECT_EQ(text, "<b>ok</b>");
}

TEST_F(ValueTween, StoreGrowsPastItsReserveWhenNeeded) {
    TweenManager small(clock, 16);
    std::vector<float> values(600, 0.f);
    int completed = 0;
    // i is captured by value because it is gone by the time the tweens run. Distinct end values
    // would reveal a mix-up between tweens when the store grows.
    for (std::size_t i = 0; i < values.size(); ++i)
        small.to([&values, i] { return values[i]; }, [&values, i](float v) { values[i] = v; }, float(i), 0.5f)
            .onComplete([&] { ++completed; });
    EXPECT_EQ(small.activeCount(), 600u);
    EXPECT_GE(small.capacity(), 600u);
    for (int i = 0; i < 5; ++i) {
        // This manager is stepped by hand, with the clock moved first so that step sees the new
        // time.
        clock.beginFrame(0.125f);
        small.step();
    }
    EXPECT_EQ(completed, 600);
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], float(i));
}

TEST_F(ValueTween, KillAllAndLongIdsAreHandled) {
    LogCapture log;
    float v = 0.f;
    bool completed = false;
    tweens.to([&] { return v; }, [&](float x) { v = x; }, 1.f, 1.f)
        .id("a_very_long_tween_name")
        .onComplete([&] { completed = true; });
    EXPECT_EQ(log.entries().size(), 1u);
    // The id was cut when it was stored, but the name searched for is not, so the full 22
    // characters match nothing.
    EXPECT_EQ(tweens.killById("a_very_long_tween_name"), 0);
    EXPECT_EQ(tweens.killById("a_very_long_twe"), 1);  // the first 15 characters are kept

    tweens.to([&] { return v; }, [&](float x) { v = x; }, 1.f, 1.f).onComplete([&] { completed = true; });
    tweens.delayedCall(0.5f, [&] { completed = true; });
    EXPECT_EQ(tweens.killById(""), 0);
    tweens.killAll();
    EXPECT_EQ(tweens.activeCount(), 0u);
    frames(20, 0.1f);
    EXPECT_FALSE(completed);
}
