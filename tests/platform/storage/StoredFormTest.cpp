// The text of stored values and its reading back, without files.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/storage/StoredForm.h"

using bd::StoredForm;

namespace {

// A refused value records a failure without stopping the test, and the caller goes on with an
// empty text. EXPECT is needed because gtest's ASSERT macros work only in functions returning
// void.
std::string encoded(float value) {
    const auto text = StoredForm::encodeFloat(value);
    EXPECT_TRUE(text.value) << value;
    return text.value.value_or("");
}

}  // namespace

TEST(StoredForm, FloatsAreWrittenInTheirShortestForm) {
    // The shortest text has the fewest digits that still pick out this float. denorm_min is about
    // 1.4e-45, yet 1e-45 is enough, because its neighbours are 0 and about 2.8e-45.
    const std::pair<float, const char*> cases[] = {
        {0.1f, "0.1"},
        {0.15f, "0.15"},
        {1.f, "1"},
        {0.f, "0"},
        {-2.5f, "-2.5"},
        {1e20f, "1e+20"},
        {123456.7f, "123456.7"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(encoded(value), text);
}

TEST(StoredForm, EveryFiniteFloatReadsBackBitForBit) {
    std::mt19937 rng(12345);
    // Picked edges: the sign of zero, the smallest normal float, the first step above 1, and 2^24
    // + 1, which float cannot hold, so the literal becomes 16777216.
    std::vector<float> values = {-0.f, std::numeric_limits<float>::min(), std::nextafter(1.f, 2.f),
                                 16777217.f, 1.f / 3.f};
    for (int i = 0; i < 200000; ++i) {
        // Random bits rather than random numbers spread over the whole exponent range, subnormals
        // included. The cast is needed because mt19937's result type may be wider than 32 bits,
        // while bit_cast wants equal sizes.
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (std::isfinite(f)) values.push_back(f);
    }
    for (const float f : values) {
        const std::string text = encoded(f);
        const auto back = StoredForm::decodeFloat(text);
        ASSERT_TRUE(back.value) << text << ": " << back.problem;
        // Bits are compared because -0.f == 0.f, so a lost sign would pass a plain comparison.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*back.value), std::bit_cast<std::uint32_t>(f)) << text;
        // It is a JSON number, so anything that reads JSON reads it.
        ASSERT_TRUE(nlohmann::json::parse(text, nullptr, false).is_number()) << text;
    }
}

TEST(StoredForm, ValuesWithoutAStoredFormAreRefused) {
    EXPECT_FALSE(StoredForm::encodeFloat(std::nanf("")).value);
    EXPECT_FALSE(StoredForm::encodeFloat(std::numeric_limits<float>::infinity()).value);
    EXPECT_FALSE(StoredForm::encodeFloat(-std::numeric_limits<float>::infinity()).value);
    EXPECT_FALSE(StoredForm::encodeString("bad \xff utf-8").value);
    EXPECT_FALSE(StoredForm::encodeRecords(nlohmann::ordered_json::object()).value);
    EXPECT_FALSE(StoredForm::encodeRecords(nlohmann::ordered_json{{{"a", 1}}, 2}).value);
    // 0xc3 opens a two-byte UTF-8 sequence that never gets its second byte, so the check must
    // reach strings inside records.
    EXPECT_FALSE(StoredForm::encodeRecords(nlohmann::ordered_json{{{"a", "\xc3"}}}).value);
    // This builds a JSON string holding two brackets; the constructor does not parse it into a
    // list.
    EXPECT_FALSE(StoredForm::encodeRecords(nlohmann::ordered_json("[]")).value);
    const auto refused = StoredForm::encodeFloat(std::nanf(""));
    EXPECT_FALSE(refused.problem.empty());
}

TEST(StoredForm, StringsKeepUtf8AndEscapeWhatJsonMust) {
    EXPECT_EQ(StoredForm::encodeString("0").value, "\"0\"");
    EXPECT_EQ(StoredForm::encodeString("Zoë \"q\" \\ \n\t\x01").value,
              "\"Zoë \\\"q\\\" \\\\ \\n\\t\\u0001\"");
    // The length is given because a constructor from a C string would stop at the zero byte.
    const std::string nul("a\0b", 3);
    const auto text = StoredForm::encodeString(nul);
    ASSERT_TRUE(text.value);
    EXPECT_EQ(StoredForm::decodeString(*text.value).value, nul);
}

// What a reader accepts beyond what the writer writes: other JSON spellings of the same value.
TEST(StoredForm, OtherSpellingsOfAValueAreAccepted) {
    EXPECT_EQ(StoredForm::decodeInt("3.0").value, 3);
    EXPECT_EQ(StoredForm::decodeInt("1e2").value, 100);
    EXPECT_EQ(StoredForm::decodeInt("-0").value, 0);
    EXPECT_EQ(StoredForm::decodeInt(" \t7\r\n").value, 7);
    EXPECT_EQ(StoredForm::decodeInt("2147483647").value, 2147483647);
    EXPECT_EQ(StoredForm::decodeInt("-2147483648").value, std::numeric_limits<int>::min());
    EXPECT_EQ(StoredForm::decodeInt("-2147483648.0").value, std::numeric_limits<int>::min());
    EXPECT_EQ(StoredForm::decodeFloat("1").value, 1.f);
    EXPECT_EQ(StoredForm::decodeFloat(" 0.1\n").value, 0.1f);
    EXPECT_EQ(StoredForm::decodeFloat("1E-1").value, 0.1f);
    EXPECT_EQ(StoredForm::decodeFloat("1e-50").value, 0.f);  // below float range: nearest is zero
    // The first three bytes are the UTF-8 byte order mark. The literal is split because a hex
    // escape takes all the hex digits that follow: \xBF0 would be one escape.
    EXPECT_EQ(StoredForm::decodeFloat("\xEF\xBB\xBF"
                                      "0.15")
                  .value,
              0.15f);
    EXPECT_EQ(StoredForm::decodeFloat("18446744073709551615").value, 18446744073709551615.f);
    // The fallback 1.f has no sign bit, so a refused text fails here as well.
    EXPECT_TRUE(std::signbit(StoredForm::decodeFloat("-0").value.value_or(1.f)));
    EXPECT_EQ(StoredForm::decodeBool(" false ").value, false);
    const auto records = StoredForm::decodeRecords("[ {\"z\" : 1, \"a\" : true} ]");
    ASSERT_TRUE(records.value);
    // z stays ahead of a: keys keep the order of the text instead of being sorted.
    EXPECT_EQ(records.value->dump(), "[{\"z\":1,\"a\":true}]");
}

// A text not of the type asked for gives no value, and a reason for the log line.
TEST(StoredForm, TextsOfTheWrongTypeGiveNoValue) {
    // Both range limits are probed one step outside. 1e40 fits a double but not an int, 1e400 fits
    // neither, and 3 4 has something left after a valid number.
    const char* notInts[] = {"",     "3.5",  "2147483648", "-2147483649", "1e40", "1e400", "\"3\"", "[]",
                             "true", "null", "3 4",        "03",          "0x10", "+1",    "NaN"};
    for (const char* text : notInts) {
        const auto r = StoredForm::decodeInt(text);
        EXPECT_FALSE(r.value) << text;
        EXPECT_FALSE(r.problem.empty()) << text;
    }
    // 3.4028236e38 lies more than half a step above the largest float, so it would round to
    // infinity. Too large is refused, while too small, such as 1e-50, becomes zero.
    const char* notFloats[] = {"",     "1e40",  "-1e39", "3.4028236e38", "1e400",   "\"0.1\"",
                               "true", "[0.1]", ".5",    "inf",          "Infinity"};
    for (const char* text : notFloats) EXPECT_FALSE(StoredForm::decodeFloat(text).value) << text;
    const char* notBools[] = {"", "1", "0", "\"true\"", "True", "null"};
    for (const char* text : notBools) EXPECT_FALSE(StoredForm::decodeBool(text).value) << text;
    const char* notStrings[] = {"", "0", "'0'", "\"abc", "\"\xff\"", "[\"a\"]"};
    for (const char* text : notStrings) EXPECT_FALSE(StoredForm::decodeString(text).value) << text;
    const char* notRecords[] = {"", "{}", "[1]", "[{},3]", "[[]]", "null", "\"[]\"", "[{\"a\":"};
    for (const char* text : notRecords) EXPECT_FALSE(StoredForm::decodeRecords(text).value) << text;
}

// Records are flat; a list nested deeper than a caller could safely walk is refused.
TEST(StoredForm, RecordListsNestedTooDeeplyAreRefused) {
    // The list and the record add two levels to the inner brackets, so inner = 30 gives a depth of
    // 32.
    const auto nested = [](int inner) {
        return "[{\"a\":" + std::string(inner, '[') + std::string(inner, ']') + "}]";
    };
    EXPECT_TRUE(StoredForm::decodeRecords(nested(30)).value);   // 32 levels
    EXPECT_FALSE(StoredForm::decodeRecords(nested(31)).value);  // 33 levels
    EXPECT_FALSE(StoredForm::decodeRecords(nested(200000)).value);
    // Brackets inside strings, escaped quotes included, are text, not nesting.
    const std::string inString = "[{\"a\":\"\\\"" + std::string(100, '[') + "\"}]";
    // The string's text is an escaped quote and then 100 brackets. A scan that took that quote for
    // the string's end would count the brackets and refuse the list.
    const auto r = StoredForm::decodeRecords(inString);
    ASSERT_TRUE(r.value) << r.problem;
    EXPECT_EQ((*r.value)[0]["a"], "\"" + std::string(100, '['));
}
