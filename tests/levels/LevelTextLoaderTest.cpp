#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "levels/BlockCodes.h"
#include "levels/LevelTextLoader.h"
#include "levels/VQ_LevelData.h"
#include "platform/core/Log.h"

using bd::LogCapture;
using bd::LogEntry;
using bd::LogLevel;
using Codes = std::vector<std::int32_t>;

namespace {

struct Loaded {
    LevelTextLoadResult result;
    std::vector<Level> levels;
    std::vector<std::string> lines;
    std::vector<LogEntry> log;
};

Loaded load(std::string_view text) {
    Loaded out;
    LogCapture capture;
    out.result = LevelTextLoader::Load(text, out.levels, out.lines);
    out.log = capture.entries();
    return out;
}

Bar makeBar(Codes easy, Codes med, Codes hard, std::int32_t index = 0) {
    Bar bar(index);
    bar._BarOrder = std::move(easy);
    bar._BarOrderAlt1 = std::move(med);
    bar._BarOrderAlt2 = std::move(hard);
    return bar;
}

Level makeLevel(std::int32_t index, std::vector<Bar> bars) {
    Level level(index);
    level._AllBars = std::move(bars);
    return level;
}

LogEntry sizeError(int level, int bar) {
    return {LogLevel::Error, "ALTERNATIVES HAVE DIFFERENT SIZES! LevelIndex: " + std::to_string(level) +
                                 " Bar Index: " + std::to_string(bar)};
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

const char* const kWorkedExample =
    "LEVEL 1\n"
    "A\n"
    "0,1,1,2\n"
    "1,1,0,1\n"
    "B\n"
    "0,1,1,1\n"
    "1,1,0,1\n"
    "C\n"
    "0,2,1,2\n"
    "1,1,0,2\n"
    "LEVEL 2\n"
    "A\n"
    "1,0,1\n"
    "B\n"
    "1,0,1\n"
    "C\n"
    "2,0,2\n"
    "end\n";

std::vector<Level> workedExampleLevels() {
    return {makeLevel(0, {makeBar({1, 0, 1, 1, 2, 1}, {1, 0, 1, 1, 1, 1}, {1, 0, 2, 1, 2, 1}),
                          makeBar({1, 1, 1, 0, 1, 1}, {1, 1, 1, 0, 1, 1}, {1, 1, 1, 0, 2, 1})}),
            makeLevel(1, {makeBar({1, 1, 0, 1, 1}, {1, 1, 0, 1, 1}, {1, 2, 0, 2, 1})})};
}

}  // namespace

TEST(LevelTextLoader, LevelsAreNumberedAndNamedByTheirPlaceNotByTheirHeader) {
    // The numbers after LEVEL are out of order and repeat; the third level's C section has one
    // row more than its A section made bars.
    const Loaded r = load(
        "LEVEL 9\nA\n1,0,1\nB\n1,0,1\nC\n1,0,1\n"
        "LEVEL 3\nA\n0,1\n1,0\nB\n0,1\n1,0\nC\n0,1\n1,0\n"
        "LEVEL 3\nA\n1,0\nB\n1,0\nC\n1,0\n0,1\n");
    ASSERT_EQ(r.levels.size(), 3u);
    for (std::size_t i = 0; i < r.levels.size(); ++i) {
        SCOPED_TRACE(i);
        const Level& level = r.levels[i];
        EXPECT_EQ(level.i_Index, static_cast<std::int32_t>(i));
        EXPECT_EQ(level.s_Name, "Level: " + std::to_string(i));
        EXPECT_EQ(level.f_FirstBarY, 0.f) << "placing the bars is the level builder's work";
        // Bars are made while section A's rows are read, before any row counting.
        for (const Bar& bar : level._AllBars) EXPECT_EQ(bar.i_BarIndex, 0);
    }
    EXPECT_EQ(r.levels[1]._AllBars.size(), 2u);
    // A failure names the level by that same number.
    ASSERT_FALSE(r.result.ok);
    EXPECT_NE(r.result.error.find("but level 2 has only 1 bar(s)"), std::string::npos) << r.result.error;
}

TEST(LevelTextLoader, WorkedExampleGivesTheListedRecords) {
    const Loaded r = load(kWorkedExample);
    ASSERT_TRUE(r.result.ok) << r.result.error;
    EXPECT_EQ(r.result.error, "");
    EXPECT_EQ(r.result.failedLine, 0);
    EXPECT_EQ(r.levels, workedExampleLevels());
    EXPECT_EQ(r.levels[0].s_Name, "Level: 0");
    EXPECT_EQ(r.levels[1].s_Name, "Level: 1");
    EXPECT_TRUE(r.log.empty());
    // 19 lines: the 18 of the text and the empty one after its final line feed.
    ASSERT_EQ(r.lines.size(), 19u);
    EXPECT_EQ(r.lines.front(), "LEVEL 1");
    EXPECT_EQ(r.lines[17], "end");
    EXPECT_EQ(r.lines[18], "");
}

TEST(LevelTextLoader, CrLfLinesLoadLikeLfLinesAndKeepTheirCr) {
    const std::string crlf = replaceAll(kWorkedExample, "\n", "\r\n");
    const Loaded r = load(crlf);
    ASSERT_TRUE(r.result.ok) << r.result.error;
    EXPECT_EQ(r.levels, workedExampleLevels());
    EXPECT_TRUE(r.log.empty());
    ASSERT_EQ(r.lines.size(), 19u);
    EXPECT_EQ(r.lines[0], "LEVEL 1\r");
    EXPECT_EQ(r.lines[2], "0,1,1,2\r");
    EXPECT_EQ(r.lines[18], "");

    // A lone CR is not a line end: "1\r2" is one token that is not a number.
    const Loaded cr = load("LEVEL\nA\n1\r2,1\nB\n0,1\nC\n0,1\nend");
    ASSERT_TRUE(cr.result.ok);
    EXPECT_EQ(cr.levels[0]._AllBars[0]._BarOrder, (Codes{1, 0, 1, 1}));
}

struct RuleCase {
    const char* name;
    const char* text;
    std::vector<Level> levels;
    std::vector<LogEntry> log;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelTextRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LevelTextRules, GiveTheseRecordsAndLogLines) {
    const RuleCase& c = GetParam();
    const Loaded r = load(c.text);
    ASSERT_TRUE(r.result.ok) << r.result.error;
    EXPECT_EQ(r.levels, c.levels);
    EXPECT_EQ(r.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, LevelTextRules,
    ::testing::Values(
        // "LEVEL" is tested first: the line starts a level and opens no section, so the row
        // after it (no section open yet) is ignored.
        RuleCase{"LevelAStartsALevelNotSectionA", "LEVEL A\n1,1\nend", {makeLevel(0, {})}, {}},
        // A capital C anywhere makes the line a marker: the row "5" goes to the Hard row.
        RuleCase{"CapitalLetterInsideARowIsAMarker",
                 "LEVEL\nA\n0\nB\n0\n1,0,1 C\n5\nend",
                 {makeLevel(0, {makeBar({1, 0, 1}, {1, 0, 1}, {1, 5, 1})})},
                 {}},
        RuleCase{"LowerCaseLettersAreNotMarkers",
                 "LEVEL\nA\na,1\nB\nb,1\nC\nc,1\nend",
                 {makeLevel(0, {makeBar({1, 0, 1, 1}, {1, 0, 1, 1}, {1, 0, 1, 1})})},
                 {}},
        // "END" is a row with one code 0; "legend" holds "end" and stops reading, so the "7"
        // after it (which would address a missing bar) is never read.
        RuleCase{"UpperCaseEndIsARowAndLegendStops",
                 "LEVEL\nA\nEND\nB\n0\nC\n0\nlegend\n7\nLEVEL\n",
                 {makeLevel(0, {makeBar({1, 0, 1}, {1, 0, 1}, {1, 0, 1})})},
                 {}},
        RuleCase{"RowsBeforeTheFirstMarkerAreIgnored",
                 "1,2\n3\n\nLEVEL\nA\n4\nB\n4\nC\n4\nend\n",
                 {makeLevel(0, {makeBar({1, 4, 1}, {1, 4, 1}, {1, 4, 1})})},
                 {}},
        RuleCase{"EmptyLineInSectionAIsABarWithOneHole",
                 "LEVEL\nA\n\n2\nB\n0\n2\nC\n0\n2\nend",
                 {makeLevel(0, {makeBar({1, 0, 1}, {1, 0, 1}, {1, 0, 1}),
                                makeBar({1, 2, 1}, {1, 2, 1}, {1, 2, 1})})},
                 {}},
        RuleCase{"TrailingCommaAddsACodeZero",
                 "LEVEL\nA\n1,2,\nB\n,,\nC\n3,,4\nend",
                 {makeLevel(0, {makeBar({1, 1, 2, 0, 1}, {1, 0, 0, 0, 1}, {1, 3, 0, 4, 1})})},
                 {}},
        // Without "end", the empty line after the final line feed is a row with one code 0.
        RuleCase{"MissingEndReadsTheEmptyLastLineAsARow",
                 "LEVEL\nA\n3\n",
                 {makeLevel(0, {makeBar({1, 3, 1}, {1, 1}, {1, 1}), makeBar({1, 0, 1}, {1, 1}, {1, 1})})},
                 {sizeError(0, 0), sizeError(0, 1)}},
        RuleCase{"BarWithoutBRowKeepsAnEmptyMedRow",
                 "LEVEL\nA\n1,2\n0\nB\n1,2\nC\n1,2\n0\nend",
                 {makeLevel(0, {makeBar({1, 1, 2, 1}, {1, 1, 2, 1}, {1, 1, 2, 1}),
                                makeBar({1, 0, 1}, {1, 1}, {1, 0, 1})})},
                 {sizeError(0, 1)}},
        // Opening B again restarts at bar 0 and appends to the Med row it already has.
        RuleCase{"ReopenedSectionAppendsToTheSameBar",
                 "LEVEL\nA\n1\nB\n2\nB\n3\nC\n4\nend",
                 {makeLevel(0, {makeBar({1, 1, 1}, {1, 2, 3, 1}, {1, 4, 1})})},
                 {sizeError(0, 0)}},
        // "LEVEL" keeps section A open: rows before the new level's own "A" are its bars; a
        // second "A" adds bars after them. Every bar made in A has index 0.
        RuleCase{"RowsOfANewLevelBeforeItsAGoToSectionAStillOpen",
                 "LEVEL\nA\n1\nB\n1\nC\n1\nLEVEL\nA\n2\nLEVEL\n3\nA\n4\nB\n3\n4\nC\n3\n4\nend",
                 {makeLevel(0, {makeBar({1, 1, 1}, {1, 1, 1}, {1, 1, 1})}),
                  makeLevel(1, {makeBar({1, 2, 1}, {1, 1}, {1, 1})}),
                  makeLevel(2, {makeBar({1, 3, 1}, {1, 3, 1}, {1, 3, 1}),
                                makeBar({1, 4, 1}, {1, 4, 1}, {1, 4, 1})})},
                 {sizeError(1, 0)}},
        // One error line per mismatched bar, levels then bars in order; the rows stay as read.
        RuleCase{"SizeCheckNamesEachMismatchedBarInOrder",
                 "LEVEL\nA\n1\n1\n1\nB\n1\n1,1\n1\nC\n1\n1\n\nLEVEL\nA\n2,2\nB\n2\nC\n2,2\nend",
                 {makeLevel(0, {makeBar({1, 1, 1}, {1, 1, 1}, {1, 1, 1}),
                                makeBar({1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1}),
                                makeBar({1, 1, 1}, {1, 1, 1}, {1, 0, 1})}),
                  makeLevel(1, {makeBar({1, 2, 2, 1}, {1, 2, 1}, {1, 2, 2, 1})})},
                 {sizeError(0, 1), sizeError(1, 0)}},
        RuleCase{"EmptyTextGivesNoLevels", "", {}, {}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    const char* text;
    int line;
    std::vector<Level> levels;  // what the lines before the failing one produced, unframed
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.name;
}

class LevelTextFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(LevelTextFailures, StopAtTheLineAndKeepWhatWasReadUnframed) {
    const FailCase& c = GetParam();
    const Loaded r = load(c.text);
    EXPECT_FALSE(r.result.ok);
    EXPECT_EQ(r.result.failedLine, c.line);
    EXPECT_EQ(r.result.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.result.error;
    EXPECT_EQ(r.levels, c.levels);
    // Neither the size check nor the framing ran.
    EXPECT_TRUE(r.log.empty());
    // The lines are all kept, also those after the failing one.
    const std::string text = c.text;
    EXPECT_EQ(r.lines.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LevelTextFailures,
    ::testing::Values(
        // The mismatch in bar 0 is never logged; the LEVEL after the failing row is never read.
        FailCase{"MoreBRowsThanARows",
                 "LEVEL\nA\n1,1\nB\n1\n1\nC\n1\nLEVEL\nend",
                 6,
                 {makeLevel(0, {makeBar({1, 1}, {1}, {})})}},
        FailCase{"MoreCRowsThanARows",
                 "LEVEL\nA\n1\nB\n1\nC\n1\n2\nend",
                 8,
                 {makeLevel(0, {makeBar({1}, {1}, {1})})}},
        FailCase{"RowInSectionABeforeTheFirstLevel", "A\n1\nLEVEL\nA\n1\nend", 2, {}},
        FailCase{"RowInSectionBBeforeTheFirstLevel", "x\nB\n\nLEVEL\nend", 3, {}},
        // The new level has no bars yet and section C is still open at row counter 1.
        FailCase{"RowsOfANewLevelBeforeItsAInSectionC",
                 "LEVEL\nA\n1\nB\n1\nC\n1\nLEVEL\n1\nA\n1\nend",
                 9,
                 {makeLevel(0, {makeBar({1}, {1}, {1})}), makeLevel(1, {})}},
        // No "end": the empty line after the last line feed is one row too many for section C.
        FailCase{"EmptyLastLineInSectionC",
                 "LEVEL\nA\n1\nB\n1\nC\n1\n",
                 8,
                 {makeLevel(0, {makeBar({1}, {1}, {1})})}}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

struct TokenCase {
    const char* token;
    std::int32_t code;
};

const TokenCase kTokens[] = {
    {" 7 ", 7},
    {"+3", 3},
    {"-0", 0},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"2147483648", 0},
    {"-2147483649", 0},
    {"1.5", 0},
    {"0x10", 0},
    {"", 0},
    {"abc", 0},
    {"\t4\r", 4},
    {"\v\f -12\t ", -12},
    {"007", 7},
    {"000000000000000000002147483647", INT32_MAX},
    {"99999999999999999999", 0},
    {"+-3", 0},
    {"- 3", 0},
    {"3 4", 0},
    {"+", 0},
    {"-", 0},
    {" ", 0},
    {"1e3", 0},
    {"٣", 0},
};

TEST(LevelTextLoader, TokensReadAsDecimalInt32OrZero) {
    for (const TokenCase& c : kTokens)
        EXPECT_EQ(LevelTextLoader::ParseCode(c.token), c.code) << "token \"" << c.token << "\"";
    EXPECT_EQ(LevelTextLoader::ParseCode(std::string_view("4\0", 2)), 0);
}

TEST(LevelTextLoader, RowOfTokensReadsTheSameAsEachToken) {
    std::string row;
    Codes expected{1};
    for (const TokenCase& c : kTokens) {
        if (expected.size() > 1) row += ',';
        row += c.token;
        expected.push_back(c.code);
    }
    expected.push_back(1);
    const Loaded r = load("LEVEL\nA\n" + row + "\nend");
    ASSERT_TRUE(r.result.ok);
    ASSERT_EQ(r.levels.size(), 1u);
    ASSERT_EQ(r.levels[0]._AllBars.size(), 1u);
    EXPECT_EQ(r.levels[0]._AllBars[0]._BarOrder, expected);
}

TEST(LevelTextLoader, LoadingAgainReplacesAllEarlierRecords) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    LogCapture capture;
    ASSERT_TRUE(LevelTextLoader::Load(kWorkedExample, levels, lines).ok);
    ASSERT_TRUE(LevelTextLoader::Load(kWorkedExample, levels, lines).ok);
    EXPECT_EQ(levels, workedExampleLevels());
    EXPECT_EQ(lines.size(), 19u);

    ASSERT_TRUE(LevelTextLoader::Load("LEVEL\nA\n2\nB\n2\nC\n2\nend", levels, lines).ok);
    EXPECT_EQ(levels, (std::vector<Level>{makeLevel(0, {makeBar({1, 2, 1}, {1, 2, 1}, {1, 2, 1})})}));
    EXPECT_EQ(lines, (std::vector<std::string>{"LEVEL", "A", "2", "B", "2", "C", "2", "end"}));

    // A failing load also starts from empty records.
    ASSERT_FALSE(LevelTextLoader::Load("A\n1", levels, lines).ok);
    EXPECT_TRUE(levels.empty());
    EXPECT_TRUE(capture.entries().empty());
}

TEST(LevelTextLoader, TenMegabyteSingleRowIsOneLongBar) {
    constexpr std::size_t kCodes = 5'000'000;
    std::string text = "LEVEL\nA\n";
    text.reserve(text.size() + 2 * kCodes + 8);
    for (std::size_t i = 0; i < kCodes; ++i) text += (i % 3 == 0) ? "0," : "2,";
    text += "4\nB\n4\nC\n4\nend";
    const Loaded r = load(text);
    ASSERT_TRUE(r.result.ok);
    const Codes& easy = r.levels.at(0)._AllBars.at(0)._BarOrder;
    ASSERT_EQ(easy.size(), kCodes + 3);
    EXPECT_EQ(easy[0], 1);
    EXPECT_EQ(easy[1], 0);
    EXPECT_EQ(easy[2], 2);
    EXPECT_EQ(easy[kCodes + 1], 4);
    EXPECT_EQ(easy[kCodes + 2], 1);
    EXPECT_EQ(r.log, (std::vector<LogEntry>{sizeError(0, 0)}));

    // One 10 MB line of digits, or of near-markers, is a single token / a single line.
    const Loaded digits = load("LEVEL\nA\n" + std::string(10'000'000, '7'));
    ASSERT_TRUE(digits.result.ok);
    EXPECT_EQ(digits.levels.at(0)._AllBars.at(0)._BarOrder, (Codes{1, 0, 1}));
    const Loaded nearMarkers = load("LEVEL\nA\n" + std::string(10'000'000, 'e') + "LEVE");
    ASSERT_TRUE(nearMarkers.result.ok);
    EXPECT_EQ(nearMarkers.levels.at(0)._AllBars.at(0)._BarOrder, (Codes{1, 0, 1}));
}

// Random bytes and random mixes of the format's own characters: the load never crashes, keeps
// every line, and either frames every row or names a line that exists.
TEST(LevelTextLoader, GarbageLoadsWithoutBreakingTheInvariants) {
    const std::string alphabet = "LEVLEVELABCend,,,0123456789-+ \t\r\n\n\n";
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string text(1 + rng() % 20000, '\0');
        const bool binary = round % 2 == 0;
        for (char& ch : text)
            ch = binary ? static_cast<char>(rng() & 0xff) : alphabet[rng() % alphabet.size()];
        const Loaded r = load(text);

        std::string joined;
        for (std::size_t i = 0; i < r.lines.size(); ++i) joined += (i ? "\n" : "") + r.lines[i];
        ASSERT_EQ(joined, text);
        if (r.result.ok) {
            for (const Level& level : r.levels)
                for (const Bar& bar : level._AllBars)
                    for (const Codes* row : {&bar._BarOrder, &bar._BarOrderAlt1, &bar._BarOrderAlt2}) {
                        ASSERT_GE(row->size(), 2u);
                        ASSERT_EQ(row->front(), 1);
                        ASSERT_EQ(row->back(), 1);
                    }
        } else {
            ASSERT_GE(r.result.failedLine, 1);
            ASSERT_LE(static_cast<std::size_t>(r.result.failedLine), r.lines.size());
            ASSERT_TRUE(r.log.empty());
        }
        for (std::size_t i = 0; i < r.levels.size(); ++i) ASSERT_EQ(r.levels[i].i_Index, static_cast<int>(i));
    }
}

// The codes are the level texts' format: every shipped and published text relies on what each one
// is, so the table may grow but never change a code's block.
TEST(BlockCodes, EachCodeOfTheLevelTextsKeepsItsBlock) {
    struct Case {
        int code;
        bool known;
        BlockKind kind;
        bool hole, red, moving;
    };
    const Case cases[] = {
        {0, true, BlockKind::Hole, true, false, false},
        {1, true, BlockKind::Flat, false, false, false},
        {2, true, BlockKind::Red, false, true, false},
        {3, true, BlockKind::RedMoving, false, true, true},
        {4, true, BlockKind::RedMoving, false, true, true},
        {-1, false, BlockKind::Flat, false, false, false},
        {kBlockCodeEnd, false, BlockKind::Flat, false, false, false},
    };
    EXPECT_EQ(kBlockCodeEnd, 5);
    for (const Case& c : cases) {
        const BlockCodeInfo* b = FindBlockCode(c.code);
        ASSERT_EQ(b != nullptr, c.known) << "code " << c.code;
        if (!b) continue;
        EXPECT_EQ(b->kind, c.kind) << "code " << c.code;
        EXPECT_EQ(b->info().hole, c.hole) << "code " << c.code;
        EXPECT_EQ(b->info().red, c.red) << "code " << c.code;
        EXPECT_EQ(b->info().moving, c.moving) << "code " << c.code;
    }
}
