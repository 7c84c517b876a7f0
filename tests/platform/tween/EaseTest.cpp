/*
 * Walks the easing curves by index to check rules shared by many of them: fixed ends, no going
 * back, mirror symmetry, overshoot and names. Two orderings carry this: the enum's values run from
 * 0 to kEaseCount - 1 without gaps, and after Linear they come in triples of In, Out and InOut. A
 * table of worked values then pins single curves, since a wrong curve could still keep the general
 * rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/tween/Ease.h"

using namespace bd;

namespace {

Ease easeAt(int i) {
    return static_cast<Ease>(i);
}

// The In, Out and InOut members of one family, in the enum's order after Linear.
struct Family {
    Ease in, out, inOut;
};

// Family 0 is values 1, 2 and 3, family 1 is 4, 5 and 6. Reordering the enum would pair the wrong
// curves without a compile error.
Family family(int f) {
    return {easeAt(1 + 3 * f), easeAt(2 + 3 * f), easeAt(3 + 3 * f)};
}

// The 1 taken off is Linear, which belongs to no triple.
constexpr int kFamilies = (kEaseCount - 1) / 3;

// Goes by the name, so a new family that swings back must be added here, or the monotonic test
// fails on it.
bool isMonotonicFamily(Ease e) {
    const std::string_view n = easeName(e);
    return n.find("Elastic") == std::string_view::npos && n.find("Back") == std::string_view::npos &&
           n.find("Bounce") == std::string_view::npos;
}

}  // namespace

TEST(Ease, EveryCurveStartsAtZeroEndsAtOneAndClampsItsInput) {
    for (int i = 0; i < kEaseCount; ++i) {
        SCOPED_TRACE(std::string(easeName(easeAt(i))));
        EXPECT_EQ(evaluate(easeAt(i), 0.f), 0.f);
        EXPECT_EQ(evaluate(easeAt(i), 1.f), 1.f);
        EXPECT_EQ(evaluate(easeAt(i), -0.5f), 0.f);
        EXPECT_EQ(evaluate(easeAt(i), 1.5f), 1.f);
        // NaN fails every ordered comparison, so a clamp built from < and > can let it through;
        // here it must count as 0.
        EXPECT_EQ(evaluate(easeAt(i), std::nanf("")), 0.f);
    }
}

TEST(Ease, CurvesWithoutOvershootNeverGoBack) {
    for (int i = 0; i < kEaseCount; ++i) {
        const Ease e = easeAt(i);
        if (!isMonotonicFamily(e)) continue;
        SCOPED_TRACE(std::string(easeName(e)));
        float previous = 0.f;
        for (int k = 1; k <= 1000; ++k) {
            const float v = evaluate(e, k / 1000.f);
            ASSERT_GE(v, previous - 1e-6f) << "at t=" << k / 1000.f;
            ASSERT_LE(v, 1.f + 1e-6f);
            previous = v;
        }
    }
}

TEST(Ease, KnownValues) {
    struct Case {
        Ease ease;
        float t;
        float expected;
    };
    // By hand: InOutQuad at 0.25 is 2 * 0.25^2 = 0.125, OutQuint at 0.5 is 1 - 0.5^5, and InExpo
    // at 0.5 is 2^(10 * (0.5 - 1)) = 1/32.
    const Case cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InQuart, 0.5f, 0.0625f},
        {Ease::OutQuint, 0.5f, 1.f - 0.03125f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::OutSine, 0.5f, std::sqrt(0.5f)},
        {Ease::InOutSine, 0.5f, 0.5f},
        {Ease::InExpo, 0.5f, 1.f / 32.f},
        {Ease::InOutExpo, 0.5f, 0.5f},
        {Ease::OutCirc, 0.5f, std::sqrt(0.75f)},
        {Ease::OutBounce, 1.f / 2.75f, 1.f},
        {Ease::OutBounce, 1.5f / 2.75f, 0.75f},  // bottom of the second arc
        {Ease::InOutBounce, 0.5f, 0.5f},
        {Ease::OutElastic, 0.075f, 1.f},  // the first crossing of 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(easeName(c.ease)) + " at " + std::to_string(c.t));
        EXPECT_NEAR(evaluate(c.ease, c.t), c.expected, 1e-5f);
    }
}

// Out is In played backwards, and InOut is point-symmetric about (0.5, 0.5), for every family.
TEST(Ease, OutMirrorsInAndInOutIsSymmetric) {
    for (int f = 0; f < kFamilies; ++f) {
        const Family fam = family(f);
        SCOPED_TRACE(std::string(easeName(fam.in)));
        for (int k = 0; k <= 100; ++k) {
            const float t = k / 100.f;
            // For quad at t = 0.25, Out gives 0.4375, and 1 - In(0.75) = 1 - 0.5625 is the same.
            EXPECT_NEAR(evaluate(fam.out, t), 1.f - evaluate(fam.in, 1.f - t), 1e-4f) << "t=" << t;
            EXPECT_NEAR(evaluate(fam.inOut, 1.f - t), 1.f - evaluate(fam.inOut, t), 1e-4f) << "t=" << t;
        }
    }
}

TEST(Ease, BackAndElasticOvershootBounceStaysInRange) {
    auto range = [](Ease e) {
        // Starting from the end values 0 and 1, the pair moves only when a curve leaves that
        // range.
        float lo = 0.f, hi = 1.f;
        for (int k = 0; k <= 1000; ++k) {
            const float v = evaluate(e, k / 1000.f);
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
        return std::pair(lo, hi);
    };
    EXPECT_LT(range(Ease::InBack).first, -0.05f);
    EXPECT_GT(range(Ease::OutBack).second, 1.05f);
    EXPECT_LT(range(Ease::InOutBack).first, -0.05f);
    EXPECT_GT(range(Ease::InOutBack).second, 1.05f);
    EXPECT_LT(range(Ease::InElastic).first, -0.05f);
    EXPECT_GT(range(Ease::OutElastic).second, 1.05f);
    EXPECT_GT(range(Ease::InOutElastic).second, 1.05f);
    for (Ease e : {Ease::InBounce, Ease::OutBounce, Ease::InOutBounce}) {
        const auto [lo, hi] = range(e);
        EXPECT_GE(lo, -1e-5f);
        EXPECT_LE(hi, 1.f + 1e-5f);
    }
    // Bounce goes back down between its arcs.
    EXPECT_LT(evaluate(Ease::OutBounce, 0.5f), evaluate(Ease::OutBounce, 1.f / 2.75f));
}

TEST(Ease, NamesRoundTripAndUnknownNamesGiveNothing) {
    for (int i = 0; i < kEaseCount; ++i) {
        const auto parsed = easeFromName(easeName(easeAt(i)));
        ASSERT_TRUE(parsed.has_value()) << easeName(easeAt(i));
        EXPECT_EQ(*parsed, easeAt(i));
    }
    EXPECT_EQ(easeFromName("outquad"), Ease::OutQuad);
    EXPECT_EQ(easeFromName("INOUTBOUNCE"), Ease::InOutBounce);
    // A known name with more letters behind it must not match: the whole name counts, though its
    // case does not.
    EXPECT_FALSE(easeFromName("OutQuadratic").has_value());
    EXPECT_FALSE(easeFromName("").has_value());
}
