/*
 * Table-driven checks of the parsing and escaping helpers of the online code, run on literal input
 * without a server or an engine. One group turns server text into typed results: a status line
 * into an ApiStatus, a JSON body into a registration or level-data reply. The other group decides
 * whether bytes are UTF-8 and makes text fit for one log line. The tests share no state and can
 * run in any order, and most cases sit at an edge where an input is just accepted or just refused.
 */
#include <gtest/gtest.h>

#include "online/ApiReplies.h"

TEST(ApiReplies, StatusLinesFollowTheTableRowsInOrder) {
    struct Case {
        const char* line;
        ApiStatus expected;
    };
    const Case cases[] = {
        {"", ApiStatus::NoStatus},
        {"HTTP/1.1 200 OK", ApiStatus::Ok},
        {"HTTP/1.1 403 Forbidden", ApiStatus::Forbidden},
        {"HTTP/1.1 420 Enhance Your Calm", ApiStatus::RateLimited},
        {"HTTP/1.1 500 Internal Server Error", ApiStatus::Other},
        {"HTTP/1.1 404 Not Found", ApiStatus::Other},
        {"HTTP/2 403 because 200 came first", ApiStatus::Ok},  // substring tests, top row first
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyStatusLine(c.line), c.expected) << c.line;
}

// The id is read as a whole number that must fit an int, so 2147483648, one above the largest
// 32-bit value, is refused instead of wrapping. An object without a usable number gives
// BadPlayerId, while text that is no JSON object gives NotAnObject. Both leave playerId at -1.
TEST(ApiReplies, RegistrationRepliesGiveAnIdOnlyForANonNegativeNumber) {
    struct Case {
        const char* body;
        RegisterReply::Kind kind;
        int id;
    };
    const Case cases[] = {
        {R"({"e":"42"})", RegisterReply::Kind::PlayerId, 42},
        {R"({"e":" 12 "})", RegisterReply::Kind::PlayerId, 12},
        {R"({"e":"+7"})", RegisterReply::Kind::PlayerId, 7},
        {R"({"e":17})", RegisterReply::Kind::PlayerId, 17},
        {R"({"e":"-5"})", RegisterReply::Kind::BadPlayerId, -1},
        {R"({"e":"abc"})", RegisterReply::Kind::BadPlayerId, -1},
        {R"({"e":"2147483648"})", RegisterReply::Kind::BadPlayerId, -1},
        {R"({"x":"1"})", RegisterReply::Kind::BadPlayerId, -1},
        {R"([1,2])", RegisterReply::Kind::NotAnObject, -1},
        {"", RegisterReply::Kind::NotAnObject, -1},
        {"not json", RegisterReply::Kind::NotAnObject, -1},
    };
    for (const Case& c : cases) {
        const RegisterReply r = ReadRegisterReply(c.body);
        EXPECT_EQ(r.kind, c.kind) << c.body;
        EXPECT_EQ(r.playerId, c.id) << c.body;
    }
}

TEST(ApiReplies, LevelDataRepliesMapMemberByMemberAndRefuseNonObjects) {
    const auto r = ReadLevelDownloadReply(R"({"ex":"x","d":7,"e":"https://host/levels","other":1})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ex, "x");
    EXPECT_EQ(r->d, 7);
    EXPECT_EQ(r->e, "https://host/levels");
    // A member of the wrong JSON type doesn't refuse the reply. Its field stays at 0 or empty, so
    // the string "7" isn't converted.
    const auto wrongTypes = ReadLevelDownloadReply(R"({"d":"7","e":3})");
    ASSERT_TRUE(wrongTypes.has_value());
    EXPECT_EQ(wrongTypes->d, 0);
    EXPECT_EQ(wrongTypes->e, "");
    EXPECT_FALSE(ReadLevelDownloadReply("[]").has_value());
    EXPECT_FALSE(ReadLevelDownloadReply("{").has_value());
}

TEST(ApiReplies, Utf8Validity) {
    EXPECT_TRUE(IsValidUtf8("OK"));
    EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(IsValidUtf8("\xC3"));
    EXPECT_FALSE(IsValidUtf8("\xFF\xFE"));
}

TEST(ApiReplies, TextForTheLogIsOneLineWithControlsEscapedAndCutAtACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // The text with the NUL passes its length, 21, because a plain literal would end at that byte.
    // It is split after \x07 since the "e" of "esc" would otherwise be read as another hex digit.
    const Case cases[] = {
        {"{\"e\":\"42\"}", 300, "{\"e\":\"42\"}"},
        {"a\nb\rc\td", 300, "a\\nb\\rc\\td"},
        {std::string("nul\0bell\x07"
                     "esc\x1b[2J del\x7f",
                     21),
         300, "nul\\x00bell\\x07esc\\x1b[2J del\\x7f"},
        {"caf\xC3\xA9 ok", 300, "caf\xC3\xA9 ok"},                                // UTF-8 letters stay
        {"next\xC2\x85line sep\xE2\x80\xA8", 300, "next\\u0085line sep\\u2028"},  // C1 and U+2028
        {"abcdef", 4, "abcd... (6 bytes)"},
        {"ab\xC3\xA9xyz", 3, "ab... (7 bytes)"},  // not inside the two bytes of the e-acute
        {"", 300, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LogSafe(c.text, c.max), c.expected) << c.text;
    // Appended to a kept buffer, what the buffer held stays in front.
    std::string out = "reply: ";
    // The limit counts bytes of the appended text before escaping: a, newline, b and c are four,
    // though they take five characters in the log.
    AppendLogSafe(out, "a\nbcdef", 4);
    EXPECT_EQ(out, "reply: a\\nbc... (7 bytes)");
}
