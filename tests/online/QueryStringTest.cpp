// The parameter string of an API request: what the log shows and what goes on the wire.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "online/QueryString.h"

namespace {

struct ValueCase {
    const char* value;
    const char* wire;
};
void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << '"' << c.value << '"';
}

class QueryValueEscaping : public ::testing::TestWithParam<ValueCase> {};

TEST_P(QueryValueEscaping, OneValueGoesOutAsExpected) {
    const ValueCase& c = GetParam();
    QueryString q;
    q.add("c", c.value);
    EXPECT_EQ(q.wire(), std::string("c=") + c.wire);
    EXPECT_EQ(q.text(), std::string("c=") + c.value);  // the log shows the value as written
}

INSTANTIATE_TEST_SUITE_P(
    Values, QueryValueEscaping,
    ::testing::Values(
        // Values without delimiters go out byte for byte as a whole-URL escape would send them.
        ValueCase{"17", "17"}, ValueCase{"1.0", "1.0"}, ValueCase{"-1", "-1"},
        ValueCase{"'()*,-./:;!$@_~", "'()*,-./:;!$@_~"}, ValueCase{"AZaz09", "AZaz09"},
        // A space as %20, the label of a failed level 12 included.
        ValueCase{"LevelFail: 12", "LevelFail:%2012"}, ValueCase{"LevelSuccess: 0", "LevelSuccess:%200"},
        // The characters that would split or forge parameters, and "%" itself.
        ValueCase{"Pixel&Co", "Pixel%26Co"}, ValueCase{"a=b", "a%3Db"}, ValueCase{"x?y", "x%3Fy"},
        ValueCase{"x#y", "x%23y"}, ValueCase{"1+1", "1%2B1"}, ValueCase{"100%", "100%25"},
        ValueCase{"%26", "%2526"},
        // Other bytes: UTF-8 bytes and controls, upper-case hex.
        ValueCase{"caf\xC3\xA9", "caf%C3%A9"}, ValueCase{"a\"b<c>", "a%22b%3Cc%3E"},
        ValueCase{"tab\there", "tab%09here"}, ValueCase{"[x]{y}|\\^`", "%5Bx%5D%7By%7D%7C%5C%5E%60"}));

TEST(QueryString, JoinsParametersWithRawDelimiters) {
    QueryString q;
    q.add("a", "3").add("b", "17").add("c", "20240305").add("d", "1").add("e", "0");
    EXPECT_EQ(q.text(), "a=3&b=17&c=20240305&d=1&e=0");
    EXPECT_EQ(q.wire(), "a=3&b=17&c=20240305&d=1&e=0");
}

TEST(QueryString, AValueWithDelimitersStaysOneParameter) {
    QueryString q;
    q.add("a", "3").add("c", "Model&d=9 Linux").add("d", "1");
    EXPECT_EQ(q.text(), "a=3&c=Model&d=9 Linux&d=1");
    EXPECT_EQ(q.wire(), "a=3&c=Model%26d%3D9%20Linux&d=1");
}

TEST(QueryString, EmptyStringAndEmptyValues) {
    QueryString none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.wire(), "");
    QueryString q;
    q.add("a", "").add("b", "");
    EXPECT_FALSE(q.empty());
    EXPECT_EQ(q.wire(), "a=&b=");
}

}  // namespace
