// The portable float conversions (the web build's) must give the standard library's text and
// values exactly, or saved floats and rich-text sizes would read differently in the browser.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/core/FloatChars.h"

namespace {

// The text is taken as the range from buf to r.ptr, so the conversion need not write a terminating
// zero. The check is an EXPECT because ASSERT macros return without a value and cannot be used in
// a function that returns a string.
std::string portableText(float v) {
    char buf[64];
    const auto r = bd::portableFloatToChars(buf, buf + sizeof buf, v);
    EXPECT_EQ(r.ec, std::errc());
    return std::string(buf, r.ptr);
}

std::string toText(float v) {
    char buf[64];
    const auto r = bd::floatToChars(buf, buf + sizeof buf, v);
    EXPECT_EQ(r.ec, std::errc());
    return std::string(buf, r.ptr);
}

TEST(FloatChars, KnownTexts) {
    // The shorter of plain and exponent notation wins: 1e5 is "1e+05" (5 characters against 6 for
    // "100000"). A tie goes to plain notation, as in 0.001, where "0.001" and "1e-03" both take 5.
    // The largest finite float and the smallest positive one stand for the ends of the range.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.f, "0"},           {-0.f, "-0"},
        {1.f, "1"},           {0.1f, "0.1"},
        {1.5f, "1.5"},        {-2.25f, "-2.25"},
        {100.f, "100"},       {1e5f, "1e+05"},
        {123456.f, "123456"}, {1e-5f, "1e-05"},
        {0.001f, "0.001"},    {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},    {16777216.f, "16777216"},
        {0.3f, "0.3"},        {7.5e-4f, "0.00075"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portableText(c.value), c.text) << c.text;
        EXPECT_EQ(toText(c.value), c.text) << c.text;
    }
}

// The standard's own conversions exist only natively: the two checks against them run there.
#if defined(__EMSCRIPTEN__)
#define BD_NO_STD_FLOAT_CHARS 1
#endif

TEST(FloatChars, PortableTextMatchesTheStandardOnRandomFloats) {
#ifdef BD_NO_STD_FLOAT_CHARS
    GTEST_SKIP() << "no floating-point std::to_chars in this build";
#else
    // The fixed seed gives the same floats on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::uint32_t> bits;
    int checked = 0;
    while (checked < 200000) {
        // Random bit patterns, unlike random values from a range, reach every exponent, both signs
        // and the denormals alike. memcpy is the defined way to read the bits as a float.
        const std::uint32_t b = bits(rng);
        float v;
        std::memcpy(&v, &b, sizeof v);
        // Patterns with all exponent bits set are infinities or NaNs. They are skipped before the
        // count goes up, so 200000 finite values are really compared.
        if (!std::isfinite(v)) continue;
        ++checked;
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        ASSERT_EQ(portableText(v), std::string(buf, r.ptr));
    }
#endif
}

TEST(FloatChars, PortableReadMatchesTheStandard) {
#ifdef BD_NO_STD_FLOAT_CHARS
    GTEST_SKIP() << "no floating-point std::from_chars in this build";
#else
    // The expected results come from std::from_chars, not from the table. Many texts are there for
    // where reading stops: "1e" gives 1 and leaves the "e", "0x10" gives 0 and leaves "x10", while
    // "+1" and " 1" are refused outright.
    const char* texts[] = {"0",     "-0",    "1",     "1.5",          "-2.25e3",    ".5",        "5.",
                           "1e",    "1e+",   "1e+5x", "+1",           " 1",         "",          "-",
                           ".",     "abc",   "inf",   "-Infinity",    "nan",        "nan(123)x", "1e39",
                           "-1e39", "1e-50", "1e-45", "3.4028235e38", "0.30000001", "12abc",     "1.2.3",
                           "0x10",  "1E5"};
    for (const char* t : texts) {
        const char* end = t + std::strlen(t);
        float a = 42.f, b = 42.f;
        const auto ra = std::from_chars(t, end, a);
        const auto rb = bd::portableFloatFromChars(t, end, b);
        EXPECT_EQ(ra.ec, rb.ec) << '"' << t << '"';
        // Offsets show how much was consumed: for "1.2.3" both readers must stop after 3
        // characters.
        EXPECT_EQ(ra.ptr - t, rb.ptr - t) << '"' << t << '"';
        if (ra.ec == std::errc()) {
            // NaNs never compare equal and may differ in their bits, so only being NaN is
            // required. For other values the bytes are compared, since == would take -0 for 0.
            if (std::isnan(a))
                EXPECT_TRUE(std::isnan(b)) << t;
            else
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << '"' << t << '"';
        }
    }
#endif
}

TEST(FloatChars, ReadBackOfWrittenTextIsExact) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1e6f, 1e6f);
    for (int i = 0; i < 20000; ++i) {
        // The written text has to hold enough digits to pick out this one float among its
        // neighbours, so the comparison below has no tolerance.
        const float v = d(rng);
        const std::string t = toText(v);
        float back = 0.f;
        const auto r = bd::floatFromChars(t.data(), t.data() + t.size(), back);
        ASSERT_EQ(r.ec, std::errc());
        ASSERT_EQ(back, v) << t;
    }
}

}  // namespace
