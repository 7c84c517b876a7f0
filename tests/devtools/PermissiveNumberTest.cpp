// Reading and writing the tuning panel's numbers: the permissive reader against a table of what a
// tester may type, other device formats, the range limits, and the round trip from the writer
// back through the reader.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "devtools/NumberFormat.h"
#include "devtools/PermissiveNumber.h"

namespace {

struct ParseCase {
    const char* text;
    std::optional<float> expected;  // none: the text does not parse
};

// Printed escaped: test listings are read line by line.
void PrintTo(const ParseCase& c, std::ostream* os) {
    static const char* kHex = "0123456789ABCDEF";
    *os << '"';
    for (const char* p = c.text; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b < 0x7F && b != '\\')
            *os << *p;
        else
            *os << "\\x" << kHex[b >> 4] << kHex[b & 15];
    }
    *os << '"';
}

// Test names: the index and a spelled-out form of the text.
std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
    std::string name = "c" + std::to_string(info.index) + "_";
    for (const char* p = info.param.text; *p; ++p) {
        const char c = *p;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            name += c;
        else if (c == '-')
            name += "minus";
        else if (c == '+')
            name += "plus";
        else if (c == '.')
            name += "dot";
        else if (c == ',')
            name += "comma";
        else if (c == '(' || c == ')')
            name += "paren";
        else if (c == '$')
            name += "dollar";
        else if (c == ' ' || c == '\t' || c == '\n')
            name += "sp";
        else if (static_cast<unsigned char>(c) >= 0xC0)
            name += "u";  // the lead byte of a multi-byte character
    }
    return name;
}

class InvariantParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(InvariantParse, ReadsOrRefuses) {
    const ParseCase& c = GetParam();
    float out = 123.f;  // must be overwritten either way
    const bool ok = parsePermissiveFloat(c.text, NumberFormat::invariant(), out);
    if (c.expected) {
        ASSERT_TRUE(ok);
        EXPECT_FLOAT_EQ(out, *c.expected);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, 0.f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InvariantParse,
    ::testing::Values(
        // plain numbers and white space
        ParseCase{"7", 7.f}, ParseCase{" -2.5 ", -2.5f}, ParseCase{"\t3.25\n", 3.25f},
        ParseCase{"\xC2\xA0"
                  "4\xE2\x80\xAF",
                  4.f},
        ParseCase{"0", 0.f}, ParseCase{"007", 7.f},
        // signs before and after, parentheses
        ParseCase{"+7", 7.f}, ParseCase{"2.5-", -2.5f}, ParseCase{"2.5+", 2.5f}, ParseCase{"- 2", -2.f},
        ParseCase{"(3)", -3.f}, ParseCase{"( 3 )", -3.f},
        // decimal separator with digits on one side only
        ParseCase{"5.", 5.f}, ParseCase{".5", 0.5f}, ParseCase{"-.5", -0.5f},
        // group separators between any two digits of the integer part
        ParseCase{"1,000.5", 1000.5f}, ParseCase{"1,2,3", 123.f}, ParseCase{"12,34", 1234.f},
        ParseCase{"-1,000,000", -1e6f},
        // exponents
        ParseCase{"1e1", 10.f}, ParseCase{"2.5E-3", 0.0025f}, ParseCase{"1e+2", 100.f},
        ParseCase{"-1.5e2", -150.f}, ParseCase{"1,000e-3", 1.f}, ParseCase{"1e0001", 10.f},
        // currency symbols before and after, with signs and parentheses
        ParseCase{"$4", 4.f}, ParseCase{"4$", 4.f}, ParseCase{"-$4", -4.f}, ParseCase{"$-4", -4.f},
        ParseCase{"($4.50)", -4.5f},
        ParseCase{"\xE2\x82\xAC"
                  "12",
                  12.f},
        ParseCase{"12 \xE2\x82\xAC", 12.f},
        ParseCase{"\xC2\xA3"
                  "1",
                  1.f},
        ParseCase{"\xC2\xA5"
                  "1,000",
                  1000.f},
        // refused
        ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt}, ParseCase{"abc", std::nullopt},
        ParseCase{"1e", std::nullopt}, ParseCase{"1e-", std::nullopt}, ParseCase{"e5", std::nullopt},
        ParseCase{"--1", std::nullopt}, ParseCase{"-1-", std::nullopt}, ParseCase{"+-1", std::nullopt},
        ParseCase{"(3", std::nullopt}, ParseCase{"3)", std::nullopt}, ParseCase{"(-3)", std::nullopt},
        ParseCase{"((3))", std::nullopt}, ParseCase{".", std::nullopt}, ParseCase{"-", std::nullopt},
        ParseCase{"$", std::nullopt}, ParseCase{"$4$", std::nullopt}, ParseCase{"1.2.3", std::nullopt},
        ParseCase{",5", std::nullopt}, ParseCase{"1,", std::nullopt}, ParseCase{"1,,2", std::nullopt},
        ParseCase{"1,.5", std::nullopt}, ParseCase{"1.5,0", std::nullopt}, ParseCase{"1 2", std::nullopt},
        ParseCase{"4x", std::nullopt}, ParseCase{"inf", std::nullopt}, ParseCase{"nan", std::nullopt},
        ParseCase{"0x10", std::nullopt}, ParseCase{"1e5.5", std::nullopt}),
    caseName);

TEST(PermissiveNumber, ReadsInTheGivenFormat) {
    NumberFormat comma;
    comma.decimalSeparator = ",";
    comma.groupSeparator = ".";
    comma.currencySymbol = "kr";
    float out = 0.f;
    ASSERT_TRUE(parsePermissiveFloat("1.234,5 kr", comma, out));
    EXPECT_FLOAT_EQ(out, 1234.5f);
    ASSERT_TRUE(parsePermissiveFloat("kr-0,25", comma, out));
    EXPECT_FLOAT_EQ(out, -0.25f);
    // The dot is a group separator here, as in the writing of that format.
    ASSERT_TRUE(parsePermissiveFloat("1.5", comma, out));
    EXPECT_FLOAT_EQ(out, 15.f);
    EXPECT_FALSE(parsePermissiveFloat("1,5,0", comma, out));
    // The common symbols stay accepted beside the format's own.
    ASSERT_TRUE(parsePermissiveFloat("2,5\xE2\x82\xAC", comma, out));
    EXPECT_FLOAT_EQ(out, 2.5f);

    // A multi-byte group separator (narrow no-break space) between digits, and none at all.
    NumberFormat narrow;
    narrow.decimalSeparator = ",";
    narrow.groupSeparator = "\xE2\x80\xAF";
    ASSERT_TRUE(
        parsePermissiveFloat("1\xE2\x80\xAF"
                             "000,5",
                             narrow, out));
    EXPECT_FLOAT_EQ(out, 1000.5f);
    NumberFormat noGroups;
    noGroups.groupSeparator.clear();
    EXPECT_FALSE(parsePermissiveFloat("1,000", noGroups, out));
    EXPECT_EQ(out, 0.f);

    // An own currency symbol that starts with "E" does not turn into an exponent.
    NumberFormat escudo;
    escudo.currencySymbol = "Esc";
    ASSERT_TRUE(parsePermissiveFloat("3Esc", escudo, out));
    EXPECT_FLOAT_EQ(out, 3.f);
}

TEST(PermissiveNumber, RangeLimits) {
    const NumberFormat f = NumberFormat::invariant();
    float out = 1.f;
    ASSERT_TRUE(parsePermissiveFloat("3.4028234e38", f, out));
    EXPECT_EQ(out, std::numeric_limits<float>::max());
    // Beyond a float: not a number for the panel.
    EXPECT_FALSE(parsePermissiveFloat("3.5e38", f, out));
    EXPECT_EQ(out, 0.f);
    EXPECT_FALSE(parsePermissiveFloat("-1e999999999999", f, out));
    EXPECT_FALSE(parsePermissiveFloat("100000000000000000000000000000000000000000", f, out));
    // Too small: zero of its sign.
    ASSERT_TRUE(parsePermissiveFloat("-1e-60", f, out));
    EXPECT_EQ(out, 0.f);
    EXPECT_TRUE(std::signbit(out));
    ASSERT_TRUE(parsePermissiveFloat("0.000000000000000000000000000000000000000000000000001", f, out));
    EXPECT_EQ(out, 0.f);
    // Subnormals still read.
    ASSERT_TRUE(parsePermissiveFloat("1.4e-45", f, out));
    EXPECT_EQ(out, std::numeric_limits<float>::denorm_min());
    // Zero with a huge exponent is zero, not an overflow.
    ASSERT_TRUE(parsePermissiveFloat("0e999", f, out));
    EXPECT_EQ(out, 0.f);
    // A long mantissa still rounds correctly.
    ASSERT_TRUE(parsePermissiveFloat("0.100000000000000000000000000000000000000001", f, out));
    EXPECT_EQ(out, 0.1f);
}

TEST(PermissiveNumber, WritesShortestText) {
    NumberFormat comma;
    comma.decimalSeparator = ",";
    comma.groupSeparator = ".";
    struct {
        float value;
        const char* invariant;
        const char* comma;
    } cases[] = {
        {0.f, "0", "0"},           {-2.5f, "-2.5", "-2,5"},
        {0.1f, "0.1", "0,1"},      {1000.5f, "1000.5", "1000,5"},
        {1e10f, "1e+10", "1e+10"}, {1.25e-7f, "1.25e-07", "1,25e-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatShortestFloat(c.value, NumberFormat::invariant()), c.invariant);
        EXPECT_EQ(formatShortestFloat(c.value, comma), c.comma);
    }
}

// Every written value reads back to the very same float, in several formats.
TEST(PermissiveNumber, WrittenTextReadsBackExactly) {
    NumberFormat comma;
    comma.decimalSeparator = ",";
    comma.groupSeparator = ".";
    NumberFormat wide;
    wide.decimalSeparator = "\xD9\xAB";  // Arabic decimal separator, two bytes
    wide.groupSeparator = "\xD9\xAC";
    const NumberFormat formats[] = {NumberFormat::invariant(), comma, wide};

    int checked = 0;
    // A sweep over the bit patterns of finite floats of both signs, all magnitudes.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 0x10001ull * 13) {
        const auto b = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &b, sizeof value);
        if (!std::isfinite(value)) continue;
        for (const NumberFormat& f : formats) {
            const std::string text = formatShortestFloat(value, f);
            float back = 0.f;
            ASSERT_TRUE(parsePermissiveFloat(text, f, back)) << text;
            std::uint32_t backBits;
            std::memcpy(&backBits, &back, sizeof backBits);
            ASSERT_EQ(backBits, b) << text;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(NumberFormat, CLocaleGivesPointAndComma) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const NumberFormat f = NumberFormat::fromLocale();
    EXPECT_EQ(f.decimalSeparator, ".");
    EXPECT_EQ(f.groupSeparator, ",");
    EXPECT_EQ(f.currencySymbol, "");
    float out = 0.f;
    ASSERT_TRUE(parsePermissiveFloat("1,000.5", f, out));
    EXPECT_FLOAT_EQ(out, 1000.5f);
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
