/*
 * Pins down the output of three percent-escaping functions byte by byte: one for whole URIs, one
 * for query values and one for form components. A table gives readable cases for the first two,
 * then a sweep over all 256 byte values checks them against a rule computed in the test. The
 * remaining tests cover embedded NUL bytes, building a query from escaped pieces, and the form
 * variant's different treatment of spaces.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/net/UriEscape.h"

using namespace bd;

namespace {

// One input with the expected result of each function, so a row shows directly where the two
// differ: "&" stays as it is in a URI but becomes %26 in a value.
struct EscapeCase {
    std::string_view input;
    std::string_view uri;    // escapeUri
    std::string_view value;  // escapeQueryValue
};

// Covers the characters the two functions treat differently and a few they agree on.
const EscapeCase kCases[] = {
    {"", "", ""},
    {" ", "%20", "%20"},
    {"%", "%25", "%25"},
    {"&", "&", "%26"},
    {"=", "=", "%3D"},
    {"?", "?", "%3F"},
    {"#", "#", "%23"},
    {"+", "+", "%2B"},
    {"\xC3\xA9", "%C3%A9", "%C3%A9"},            // é
    {"\xE2\x82\xAC", "%E2%82%AC", "%E2%82%AC"},  // €
    {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
    {"LevelSuccess: 12", "LevelSuccess:%2012", "LevelSuccess:%2012"},
    {"a=3&b=17", "a=3&b=17", "a%3D3%26b%3D17"},
    {"x&b=forged", "x&b=forged", "x%26b%3Dforged"},
    {"50%+1", "50%25+1", "50%25%2B1"},
    {"100%25", "100%2525", "100%2525"},  // already escaped text is escaped again
    {"Pixel 7 Android 14 (API 34)", "Pixel%207%20Android%2014%20(API%2034)",
     "Pixel%207%20Android%2014%20(API%2034)"},
};

}  // namespace

TEST(UriEscape, TableOfCharacters) {
    for (const auto& c : kCases) {
        EXPECT_EQ(escapeUri(c.input), c.uri) << "input: " << c.input;
        EXPECT_EQ(escapeQueryValue(c.input), c.value) << "input: " << c.input;
    }
}

TEST(UriEscape, EveryKeptCharacterPassesUnchanged) {
    const std::string kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&'()*+,-./:;!#$=?@_~";
    EXPECT_EQ(escapeUri(kept), kept);
    // The value form keeps the same set except the parameter delimiters.
    EXPECT_EQ(escapeQueryValue(kept),
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%26'()*%2B,-./:;!%23$%3D%3F@_~");
}

TEST(UriEscape, EveryOtherByteBecomesUpperCaseHex) {
    const std::string kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&'()*+,-./:;!#$=?@_~";
    const std::string delimiters = "&=?#+";
    const char* hex = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        // The table index comes from b, not ch, because char may be signed and bytes from 128 up
        // would turn negative.
        const char ch = static_cast<char>(b);
        const std::string in(1, ch);
        // High four bits first, then the low four: b = 233 gives 14 and 9, so the text is %E9.
        const std::string escaped = {'%', hex[b >> 4], hex[b & 15]};
        const bool keptByUri = kept.find(ch) != std::string::npos;
        // A value keeps what a URI keeps, minus the five delimiters.
        const bool keptByValue = keptByUri && delimiters.find(ch) == std::string::npos;
        EXPECT_EQ(escapeUri(in), keptByUri ? in : escaped) << "byte " << b;
        EXPECT_EQ(escapeQueryValue(in), keptByValue ? in : escaped) << "byte " << b;
    }
}

TEST(UriEscape, ControlBytesIncludingNulAreEscaped) {
    // The explicit length is needed: built from the literal alone, the view would end at the NUL
    // after "a".
    const std::string_view in("a\0b\r\n\t\x7F", 7);
    EXPECT_EQ(escapeUri(in), "a%00b%0D%0A%09%7F");
    EXPECT_EQ(escapeQueryValue(in), "a%00b%0D%0A%09%7F");
}

TEST(UriEscape, EscapedValuesJoinIntoAQueryThatKeepsItsParameters) {
    // The caller's pattern: escape each value, join the pieces, do not escape the whole again.
    const std::string query = "a=" + escapeQueryValue("3") + "&d=" + escapeQueryValue("x&e=1 #2") +
                              "&c=" + escapeQueryValue("caf\xC3\xA9");
    // The & and = inside the second value come out as %26 and %3D, so only the joining ones still
    // separate parameters. Escaping the joined text again would turn %26 into %2526.
    EXPECT_EQ(query, "a=3&d=x%26e%3D1%20%232&c=caf%C3%A9");
}

// Since a space becomes +, a literal + has to become %2B to stay distinct. The tilde is escaped
// here, though the other two functions keep it.
TEST(UriEscape, FormComponentsUsePlusForSpaceAndEscapeDelimiters) {
    const struct {
        std::string_view input, expected;
    } cases[] = {
        {"", ""},
        {"abcXYZ019-._*", "abcXYZ019-._*"},
        {"a b", "a+b"},
        {"+&=%?#/~", "%2B%26%3D%25%3F%23%2F%7E"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string_view("\0\n", 2), "%00%0A"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeFormComponent(c.input), c.expected) << c.input;
}
