// The simulation's own transcendental functions: correctly rounded float results (so the same
// bits on every build, whatever the C library), close to the C library's over wide ranges, and
// the C standard's special values. The table's inputs are ones where this machine's C library is
// one unit in the last place off the correctly rounded value (worked out with 200-bit arithmetic):
// a function that fell back to the C library's would fail them on the desktop.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/core/PortableMath.h"

namespace pm = bd::pm;

namespace {

std::uint32_t bitsOf(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// Distance in units in the last place between two finite floats of the same sign.
std::int64_t ulps(float a, float b) {
    return std::abs(static_cast<std::int64_t>(bitsOf(a)) - static_cast<std::int64_t>(bitsOf(b)));
}

struct Case {
    const char* function;
    float x, y;  // y only for atan2(x, y) and pow(x, y)
    std::uint32_t expected;
};

float call(const std::string& f, float x, float y) {
    if (f == "sin") return pm::sin(x);
    if (f == "cos") return pm::cos(x);
    if (f == "tan") return pm::tan(x);
    if (f == "asin") return pm::asin(x);
    if (f == "acos") return pm::acos(x);
    if (f == "atan") return pm::atan(x);
    if (f == "atan2") return pm::atan2(x, y);
    if (f == "exp") return pm::exp(x);
    if (f == "exp2") return pm::exp2(x);
    if (f == "log") return pm::log(x);
    if (f == "log2") return pm::log2(x);
    if (f == "pow") return pm::pow(x, y);
    ADD_FAILURE() << "no function " << f;
    return 0.f;
}

float reference(const std::string& f, float x, float y) {
    if (f == "sin") return std::sin(x);
    if (f == "cos") return std::cos(x);
    if (f == "tan") return std::tan(x);
    if (f == "asin") return std::asin(x);
    if (f == "acos") return std::acos(x);
    if (f == "atan") return std::atan(x);
    if (f == "atan2") return std::atan2(x, y);
    if (f == "exp") return std::exp(x);
    if (f == "exp2") return std::exp2(x);
    if (f == "log") return std::log(x);
    if (f == "log2") return std::log2(x);
    return std::pow(x, y);
}

}  // namespace

TEST(PortableMath, FloatResultsAreTheCorrectlyRoundedOnes) {
    const Case cases[] = {
        {"tan", 0x1.0c1524p-1f, 0.f, 0x3f13cd3a},  // tan(30 degrees): the camera fit's
        {"sin", -0x1.446304p+3f, 0.f, 0x3f275137},
        {"sin", 0x1.737edcp-1f, 0.f, 0x3f29df8d},
        {"sin", -0x1.2e5268p+4f, 0.f, 0xbd3a8f85},
        {"cos", -0x1.190b92p+4f, 0.f, 0x3e90b8b3},
        {"cos", -0x1.04e7bap+1f, 0.f, 0xbee6bf5a},
        {"cos", -0x1.3c5356p+2f, 0.f, 0x3e69a555},
        {"tan", -0x1.07b21ep+1f, 0.f, 0x3ff05d66},
        {"tan", 0x1.45b1e2p+1f, 0.f, 0xbf2e0d49},
        {"tan", -0x1.41a66ap+0f, 0.f, 0xc044d7ed},
        {"asin", -0x1.0dc42ep-1f, 0.f, 0xbf0e102b},
        {"asin", -0x1.c69856p-1f, 0.f, 0xbf8bde35},
        {"acos", -0x1.2ba8d0p-1f, 0.f, 0x400c8b77},
        {"acos", 0x1.c7fb48p-3f, 0.f, 0x3fac527d},
        {"atan", 0x1.e3ee08p-1f, 0.f, 0x3f41d937},
        {"atan", -0x1.9bb67ap+1f, 0.f, 0xbfa27ad1},
        {"atan2", 0x1.cb9f3ap+0f, -0x1.0f5a0ap+1f, 0x401c16d7},
        {"atan2", -0x1.3384a0p+2f, -0x1.5a5514p-1f, 0xbfdaf6ba},
        {"atan2", 0x1.bcb340p-2f, 0x1.21128cp+2f, 0x3dc44ecf},
        {"exp", 0x1.3034fap+4f, 0.f, 0x4d2c6e06},
        {"exp", -0x1.9013c2p+1f, 0.f, 0x3d33db71},
        {"exp2", 0x1.9d4820p+0f, 0.f, 0x4043f497},
        {"exp2", -0x1.5189f0p+5f, 0.f, 0x2a600ba3},
        {"log", 0x1.435110p+19f, 0.f, 0x415673b7},
        {"log", 0x1.c7b1fcp+15f, 0.f, 0x412f94e9},
        {"log2", 0x1.73ef62p+16f, 0.f, 0x41844fae},
        {"log2", 0x1.4191c2p+19f, 0.f, 0x419aa1c3},
        {"pow", 0x1.85bd20p+3f, -0x1.2122c6p+2f, 0x37510008},
        {"pow", 0x1.6cde72p+2f, 0x1.1620eap+2f, 0x44f10e20},
        {"pow", 0x1.5f3688p-2f, -0x1.d303c2p+2f, 0x4519d614},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bitsOf(call(c.function, c.x, c.y)), c.expected)
            << c.function << "(" << c.x << ", " << c.y << ")";
}

// Against the C library over the ranges play uses and beyond: never more than one unit apart
// (the C library is within about half a unit of the exact value, and so is each of these).
TEST(PortableMath, FloatResultsStayWithinOneUnitOfTheCLibrary) {
    struct Range {
        const char* function;
        float lo, hi, ylo, yhi;
    };
    const Range ranges[] = {
        {"sin", -1000.f, 1000.f, 0.f, 0.f},  {"cos", -1000.f, 1000.f, 0.f, 0.f},
        {"tan", -1.5f, 1.5f, 0.f, 0.f},      {"sin", -1e-3f, 1e-3f, 0.f, 0.f},
        {"cos", 1e5f, 1e6f, 0.f, 0.f},       {"asin", -1.f, 1.f, 0.f, 0.f},
        {"acos", -1.f, 1.f, 0.f, 0.f},       {"atan", -100.f, 100.f, 0.f, 0.f},
        {"exp", -80.f, 80.f, 0.f, 0.f},      {"exp2", -120.f, 120.f, 0.f, 0.f},
        {"log", 1e-30f, 1e30f, 0.f, 0.f},    {"log2", 0.5f, 2.f, 0.f, 0.f},
        {"atan2", -10.f, 10.f, -10.f, 10.f}, {"pow", 0.f, 10.f, -10.f, 10.f},
    };
    for (const Range& r : ranges) {
        int worst = 0;
        for (int i = 0; i <= 20000; ++i) {
            // A fixed sweep with an irrational stride through y, so the pairs cover the square.
            const float t = static_cast<float>(i) / 20000.f;
            const float x = r.lo + (r.hi - r.lo) * t;
            const float u = static_cast<float>(i) * 0.6180339887f;
            const float y = r.ylo + (r.yhi - r.ylo) * (u - std::floor(u));
            const float ours = call(r.function, x, y), theirs = reference(r.function, x, y);
            if (std::isnan(theirs)) {
                EXPECT_TRUE(std::isnan(ours)) << r.function << "(" << x << ", " << y << ")";
                continue;
            }
            if (ours == theirs) continue;
            ASSERT_EQ(std::signbit(ours), std::signbit(theirs)) << r.function << "(" << x << ", " << y << ")";
            const auto d = ulps(ours, theirs);
            ASSERT_LE(d, 1) << r.function << "(" << x << ", " << y << "): " << ours << " against " << theirs;
            worst = std::max(worst, static_cast<int>(d));
        }
        EXPECT_LE(worst, 1) << r.function;
    }
}

TEST(PortableMath, DoubleResultsAreCloseToTheCLibrary) {
    for (int i = -2000; i <= 2000; ++i) {
        const double x = i * 0.7853981633974483 * 0.37;
        EXPECT_NEAR(pm::sin(x), std::sin(x), 4e-16 * std::max(1.0, std::fabs(std::sin(x)))) << x;
        EXPECT_NEAR(pm::cos(x), std::cos(x), 4e-16 * std::max(1.0, std::fabs(std::cos(x)))) << x;
        const double a = i / 2000.0;
        EXPECT_NEAR(pm::asin(a), std::asin(a), 4e-16) << a;
        EXPECT_NEAR(pm::acos(a), std::acos(a), 8e-16) << a;
        EXPECT_NEAR(pm::atan2(a, 0.3), std::atan2(a, 0.3), 4e-16) << a;
        const double e = i / 40.0;
        EXPECT_NEAR(pm::exp(e) / std::exp(e), 1.0, 4e-16) << e;
        EXPECT_NEAR(pm::exp2(e) / std::exp2(e), 1.0, 4e-16) << e;
        if (e > 0) {
            EXPECT_NEAR(pm::log(e), std::log(e), 4e-16 * std::max(1.0, std::fabs(std::log(e)))) << e;
            EXPECT_NEAR(pm::log2(e), std::log2(e), 4e-16 * std::max(1.0, std::fabs(std::log2(e)))) << e;
        }
    }
}

// The C standard's special values: the C library's answers, bit for bit where they are zeros and
// infinities (with their signs), NaN for NaN, and within a unit elsewhere (atan(inf) is pi/2).
TEST(PortableMath, SpecialValuesAreTheStandardOnes) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.f,  -0.f, inf,   -inf, nan,  1.f,    -1.f, 2.f,
                            -2.f, 0.5f, -0.5f, 3.f,  -3.f, 1e-40f, 1e5f, 1e38f};
    const char* unary[] = {"sin", "cos", "tan", "asin", "acos", "atan", "exp", "exp2", "log", "log2"};
    for (const char* f : unary)
        for (float x : values) {
            // Sines of angles past about 1.6e6 are deterministic but not accurate (see the header).
            const bool periodic = f[0] == 's' || f[0] == 'c' || f[0] == 't';
            if (periodic && std::fabs(x) > 1e6f && std::isfinite(x)) continue;
            const float ours = call(f, x, 0.f), theirs = reference(f, x, 0.f);
            if (std::isnan(theirs)) {
                EXPECT_TRUE(std::isnan(ours)) << f << "(" << x << ")";
            } else if (std::isinf(theirs) || theirs == 0.f) {
                EXPECT_EQ(bitsOf(ours), bitsOf(theirs)) << f << "(" << x << ")";
            } else {
                EXPECT_LE(ulps(ours, theirs), 1) << f << "(" << x << ") = " << ours << ", not " << theirs;
            }
        }
    for (const char* f : {"atan2", "pow"})
        for (float x : values)
            for (float y : values) {
                const float ours = call(f, x, y), theirs = reference(f, x, y);
                if (std::isnan(theirs)) {
                    EXPECT_TRUE(std::isnan(ours)) << f << "(" << x << ", " << y << ")";
                } else {
                    EXPECT_LE(ulps(ours, theirs), 1)
                        << f << "(" << x << ", " << y << ") = " << ours << ", not " << theirs;
                }
            }
}
