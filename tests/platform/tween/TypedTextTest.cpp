/*
 * Checks how a partly typed text is put together: the first count visible characters of the new
 * text are laid over the old one, whose remaining characters stay as a tail. Tags count for
 * nothing in rich text but must come out whole and closed. A small tag checker, independent of the
 * code under test, judges the steps of several text pairs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tween/TypedText.h"

using namespace bd;

namespace {

std::string typed(std::string_view from, std::string_view to, std::size_t count, bool rich = true) {
    std::string out;
    composeTypedText(from, to, count, rich, out);
    return out;
}

// True when every tag of the text is closed in the right order (a deliberately separate reading of
// the markup: "<name...>" opens, "</name>" closes).
bool wellFormed(const std::string& text) {
    std::vector<std::string> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '<') continue;
        const std::size_t end = text.find('>', i);
        // A '<' with no '>' after it is plain text, and no tag can follow, so the scan stops.
        if (end == std::string::npos) break;
        std::string tag = text.substr(i + 1, end - i - 1);
        i = end;
        if (!tag.empty() && tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1)) return false;
            open.pop_back();
        } else {
            // The name ends at '=' or a space, so color=red is stored as color and matches its
            // closing tag.
            const std::size_t stop = tag.find_first_of("= ");
            open.push_back(tag.substr(0, stop));
        }
    }
    return open.empty();
}

// 28 visible characters: 17 before the coloured 3, the 3 itself, and 10 after it.
const char* kCleared = "You have cleared <color=red>3</color> floor(s).";

}  // namespace

TEST(TypedText, VisibleLengthSkipsTagsOnlyInRichText) {
    EXPECT_EQ(visibleLength("57%", true), 3u);
    EXPECT_EQ(visibleLength(kCleared, true), 28u);
    EXPECT_EQ(visibleLength(kCleared, false), std::string(kCleared).size());
    EXPECT_EQ(visibleLength("<b>bold</b> and <size=40>big</size>", true), 12u);
    // A '<' that starts no tag is a character.
    EXPECT_EQ(visibleLength("a < b", true), 5u);
    EXPECT_EQ(visibleLength("1<2>", true), 4u);
    // UTF-8 code points count once.
    EXPECT_EQ(visibleLength("h\xC3\xA9llo \xE2\x82\xAC", true), 7u);
    EXPECT_EQ(visibleLength("", true), 0u);
}

TEST(TypedText, PercentTypedOverTheOldPercent) {
    // At count 1 the 5 covers the 0 and the old percent sign stays; at 2 both old characters are
    // covered. A count beyond the end shows the whole text.
    const struct {
        std::size_t count;
        const char* shown;
    } steps[] = {{0, "0%"}, {1, "5%"}, {2, "57"}, {3, "57%"}, {9, "57%"}};
    for (const auto& s : steps) EXPECT_EQ(typed("0%", "57%", s.count), s.shown) << "count " << s.count;
}

TEST(TypedText, LongerOldTextKeepsItsTailUntilOverwritten) {
    EXPECT_EQ(typed("Second Chance", "Failed Level", 0), "Second Chance");
    EXPECT_EQ(typed("Second Chance", "Failed Level", 4), "Failnd Chance");
    EXPECT_EQ(typed("Second Chance", "Failed Level", 12), "Failed Levele");
    EXPECT_EQ(typed("", "New HighScore!", 3), "New");
}

TEST(TypedText, RichTagsStayWholeAndAreClosedAtTheCut) {
    // At 17 the colour tag is not yet opened; it appears with the first character inside it, at
    // 18, and is closed straight away.
    const struct {
        std::size_t count;
        const char* shown;
    } steps[] = {
        {0, ""},
        {3, "You"},
        {17, "You have cleared "},
        {18, "You have cleared <color=red>3</color>"},
        {20, "You have cleared <color=red>3</color> f"},
        {28, "You have cleared <color=red>3</color> floor(s)."},
    };
    for (const auto& s : steps) EXPECT_EQ(typed("", kCleared, s.count), s.shown) << "count " << s.count;
}

TEST(TypedText, TagsOfTheOldTextAreReopenedForItsTail) {
    // Fai covers Sec, and the tail ond was bold, so the bold tag is opened again after the cut.
    // With six characters the bold part is gone and so are its tags.
    EXPECT_EQ(typed("<b>Second</b> Chance", "Failed Level", 3), "Fai<b>ond</b> Chance");
    EXPECT_EQ(typed("<b>Second</b> Chance", "Failed Level", 6), "Failed Chance");
    // Nested tags closed innermost first at the cut.
    EXPECT_EQ(typed("", "<b>a<color=red>bc</color></b>", 2), "<b>a<color=red>b</color></b>");
}

TEST(TypedText, EveryStepOfRichTypingIsWellFormed) {
    const char* pairs[][2] = {
        {"", kCleared},
        {kCleared, "Level Failed"},
        {"<b>Second</b> <size=30>Chance</size>", kCleared},
        {kCleared, "<color=#ff0000><b>New</b> HighScore!</color>"},
    };
    for (const auto& p : pairs) {
        const std::size_t n = visibleLength(p[1], true);
        for (std::size_t count = 0; count <= n; ++count) {
            const std::string shown = typed(p[0], p[1], count);
            EXPECT_TRUE(wellFormed(shown))
                << '"' << shown << "\" from \"" << p[0] << "\" to \"" << p[1] << '"';
        }
    }
}

TEST(TypedText, PlainTextTreatsTagsAsCharacters) {
    EXPECT_EQ(typed("xxxxxxxx", "<b>x</b>", 2, false), "<bxxxxxx");
    EXPECT_EQ(typed("", kCleared, 18, false), "You have cleared <");
}

TEST(TypedText, MultiByteCharactersAreNeverCut) {
    // One new character replaces one old one whatever their byte lengths: two bytes take the place
    // of the single byte a.
    EXPECT_EQ(typed("abc", "\xC3\xA9\xC3\xA9\xC3\xA9", 1),
              "\xC3\xA9"
              "bc");
    EXPECT_EQ(typed("\xE2\x82\xAC\xE2\x82\xAC", "ab", 1), "a\xE2\x82\xAC");
}

TEST(TypedText, OutputReusesTheCallersBuffer) {
    std::string out;
    // The reserve exceeds the result's length, so an unchanged data pointer shows the text was
    // written in place.
    out.reserve(128);
    const char* before = out.data();
    composeTypedText("", kCleared, 20, true, out);
    EXPECT_EQ(out.data(), before);
}
