// Reading the game's requests: first sends and "?ed=" retries give the same records, escapes are
// decoded, and every malformed field is refused with a reason instead of being stored.
#include <gtest/gtest.h>

#include "server/WireRequest.h"

using namespace server;

namespace {

// The same query is parsed bare and behind "ed=", and the whole value maps are compared. The
// prefix therefore has to come off before the query is split, or the first parameter would not be
// found under its own name "a".
TEST(WireQuery, RetryFormReadsLikeTheFirstSend) {
    const std::string first = "a=3&b=7&c=20240305&d=LevelFail:%2012&e=2";
    const WireParams a = ParseWireQuery(first), b = ParseWireQuery("ed=" + first);
    ASSERT_TRUE(a.error.empty());
    ASSERT_TRUE(b.error.empty());
    EXPECT_EQ(a.values, b.values);
    // In "LevelFail:%2012" the escape is "%20" and ends there, so it gives a space and the digits
    // "12" stay as they are.
    EXPECT_EQ(a.values.at("d"), "LevelFail: 12");
    const auto l = ReadLevelResult(b);
    // A reader returns either the record or a string with the reason. The streamed
    // get<std::string> is evaluated only when the assertion fails, which is when the variant holds
    // the string; evaluated on success it would throw.
    ASSERT_TRUE(std::holds_alternative<LevelResultReport>(l)) << std::get<std::string>(l);
    const auto& r = std::get<LevelResultReport>(l);
    EXPECT_EQ(r.playerId, 7);
    EXPECT_EQ(r.day, 20240305);
    // One text field fills two members: the word before the colon decides passed, and the number
    // after the space becomes levelId.
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.levelId, 12);
    EXPECT_EQ(r.attempts, 2);
}

TEST(WireQuery, ARetryOfAnEmptyQueryIsEmpty) {
    EXPECT_TRUE(ParseWireQuery("ed=").values.empty());
    EXPECT_TRUE(ParseWireQuery("").values.empty());
}

TEST(WireQuery, AnAmpersandInsideAValueLeavesTheOtherParametersIntact) {
    // The game does not escape values: a model "A&B" arrives as c=A plus a stray "B Linux".
    const WireParams p = ParseWireQuery("a=3&b=dev&c=A&B%20Linux&d=1");
    // "B%20Linux" has no "=", and that alone must not set the error, or a device with such a model
    // could never register.
    ASSERT_TRUE(p.error.empty());
    EXPECT_EQ(p.values.at("c"), "A");
    EXPECT_EQ(p.values.at("d"), "1");
    EXPECT_TRUE(std::holds_alternative<Registration>(ReadRegistration(p)));
}

TEST(WireQuery, BrokenEscapesAndRepeatedNamesAreRefused) {
    // The first three have an escape without two hex digits after "%". The last one repeats a name
    // with an equal value behind the retry prefix: left unstripped, it would read as "ed" and "a"
    // and the repeat would go unseen.
    for (const char* q : {"a=3&b=%zz", "a=3&b=%4", "a=3&b=%", "a=3&a=4", "ed=a=3&a=3"})
        EXPECT_FALSE(ParseWireQuery(q).error.empty()) << q;
}

struct Case {
    const char* query;
    bool ok;
};

// T is the record a good query must produce and has to be named by the caller, while F is deduced
// from the reader. The query's own error is not looked at here, so a refusal may come from the
// parser or from the reader.
template <class T, class F>
void expectCases(F read, const std::vector<Case>& cases) {
    // The checks are EXPECT, so one wrong row does not hide the rows after it, and each failure
    // prints its query.
    for (const Case& c : cases) {
        const auto r = read(ParseWireQuery(c.query));
        if (c.ok)
            EXPECT_TRUE(std::holds_alternative<T>(r)) << c.query << ": " << std::get<std::string>(r);
        else
            EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.query << " was accepted";
    }
}

TEST(WireQuery, SessionReportFields) {
    // Each refused row spoils one field of an otherwise good query, so that field must be the
    // reason. The last accepted values are d=10000 and e=172800, which is 2 * 86400 seconds; one
    // more of either is refused. 99999999999 does not fit a 32-bit int and must be refused, not
    // wrapped into range.
    expectCases<SessionReport>(ReadSessionReport,
                               {
                                   {"a=3&b=42&c=20240305&d=1&e=0", true},
                                   {"a=3&b=42&c=20240229&d=0&e=60", true},   // leap day
                                   {"a=3&b=42&c=20230229&d=0&e=60", false},  // not a leap year
                                   {"a=3&b=42&c=2024035&d=1&e=0", false},    // seven digits
                                   {"a=3&b=42&c=20241301&d=1&e=0", false},   // month 13
                                   {"a=3&b=-1&c=20240305&d=1&e=0", false},   // no player
                                   {"a=3&b=42&c=20240305&d=1", false},       // missing e
                                   {"a=3&b=42&c=20240305&d=1&e=-5", false},
                                   // A report carries about a day: generous, but finite.
                                   {"a=3&b=42&c=20240305&d=10000&e=172800", true},
                                   {"a=3&b=42&c=20240305&d=10001&e=0", false},
                                   {"a=3&b=42&c=20240305&d=1&e=172801", false},
                                   {"a=3&b=42&c=20240305&d=1&e=31622400", false},  // 366 days
                                   {"a=3&b=42&c=20240305&d=1&e=99999999999", false},
                                   {"a=3&b=4x&c=20240305&d=1&e=0", false},
                                   {"a=3&b=%2042&c=20240305&d=1&e=0", false},  // " 42"
                                   {"a=&b=42&c=20240305&d=1&e=0", false},
                                   {"a=3;drop&b=42&c=20240305&d=1&e=0", false},
                                   {"b=42&c=20240305&d=1&e=0", false},
                               });
}

TEST(WireQuery, LevelResultFields) {
    // Level 0 is a valid level, while a missing or negative number is not. The single space after
    // the colon belongs to the format. Attempts run from 1 to 20000, both included.
    expectCases<LevelResultReport>(
        ReadLevelResult, {
                             {"a=3&b=1&c=20240305&d=LevelSuccess:%200&e=1", true},
                             {"a=3&b=1&c=20240305&d=LevelFail:%2029&e=7", true},
                             {"a=3&b=1&c=20240305&d=LevelFail:29&e=7", false},  // no space
                             {"a=3&b=1&c=20240305&d=LevelWon:%203&e=1", false},
                             {"a=3&b=1&c=20240305&d=LevelFail:%20&e=1", false},
                             {"a=3&b=1&c=20240305&d=LevelFail:%20-3&e=1", false},
                             {"a=3&b=1&c=20240305&d=LevelFail:%203&e=0", false},  // attempts start at 1
                             {"a=3&b=1&c=20240305&d=LevelFail:%203&e=20000", true},
                             {"a=3&b=1&c=20240305&d=LevelFail:%203&e=20001", false},
                             {"a=3&b=1&c=20240305&d=LevelFail:%203&e=1000000", false},
                             {"a=3&b=1&c=20240305&e=1", false},
                         });
}

TEST(WireQuery, RegistrationFields) {
    // The device id must have text, but the model may be empty. The UTF-8 rows cover each way a
    // sequence can break: %C0%AF spends two bytes on a character that fits in one, %ED%A0%80 is
    // U+D800, %E2%84 lacks its third byte, and %F4%90%80%80 is U+110000, one past the last code
    // point.
    expectCases<Registration>(ReadRegistration,
                              {
                                  {"a=3&b=abc-123&c=PC%20Linux%206.1&d=1", true},
                                  {"a=3&b=abc-123&c=&d=1", true},  // a device may name no model
                                  {"a=3&b=&c=PC&d=1", false},
                                  {"a=3&b=abc%0A123&c=PC&d=1", false},  // control character
                                  {"a=3&b=abc&c=Pixel%E2%84%A2%20%F0%9F%98%80&d=1", true},  // UTF-8
                                  {"a=3&b=abc&c=%FF%FE&d=1", false},                        // not UTF-8
                                  {"a=3&b=abc&c=%C0%AF&d=1", false},                        // overlong "/"
                                  {"a=3&b=abc&c=%ED%A0%80&d=1", false},                     // a surrogate
                                  {"a=3&b=abc&c=%E2%84&d=1", false},                        // cut short
                                  {"a=3&b=%F4%90%80%80&c=PC&d=1", false},                   // past U+10FFFF
                                  {"a=3&b=dev&c=PC&d=%80", false},
                                  {"a=3&c=PC&d=1", false},
                                  {"a=3&b=abc&c=PC", false},
                              });
    // The other fields are valid, so the length alone must cause the refusal: the longest accepted
    // id is at most 128 characters.
    const std::string longId(129, 'x');
    EXPECT_TRUE(std::holds_alternative<std::string>(
        ReadRegistration(ParseWireQuery("a=3&b=" + longId + "&c=PC&d=1"))));
}

TEST(WireQuery, RetriedRegistrationNamesTheSameDevice) {
    const auto a = ReadRegistration(ParseWireQuery("a=3&b=dev%201&c=PC%20Linux&d=1"));
    const auto b = ReadRegistration(ParseWireQuery("ed=a=3&b=dev%201&c=PC%20Linux&d=1"));
    ASSERT_TRUE(std::holds_alternative<Registration>(a));
    ASSERT_TRUE(std::holds_alternative<Registration>(b));
    EXPECT_EQ(std::get<Registration>(a).deviceId, "dev 1");
    EXPECT_EQ(std::get<Registration>(b).deviceId, "dev 1");
    // The game id is kept as text, unlike the player id, which the reports hold as a number.
    EXPECT_EQ(std::get<Registration>(b).gameId, "3");
}

}  // namespace
