// Text layout and glyph atlases without GL: line breaking, wrapping, alignment, the caret, and
// the font lookup with its failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/render/gl/FontLibrary.h"
#include "platform/render/gl/GlyphAtlas.h"
#include "platform/render/gl/TextLayout.h"

using namespace bd;

namespace {

// GoogleTest builds a new fixture object for every test, so each one starts with its own font
// library, layout and run list.
class TextLayoutTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests below may take a
    // usable font for granted.
    void SetUp() override { ASSERT_TRUE(fonts.available()) << "DejaVu Sans is needed for these tests"; }

    // Parses the markup into runs and lays them out at scale 1. The reference returned is the
    // fixture's own layout, which the next call fills again, so a value needed later has to be
    // copied out first, as the tests do with extent().x.
    const TextLayout& lay(std::string_view text, Rect box, TextAlign align = TextAlign::UpperLeft,
                          bool wrap = true, float size = 40.f) {
        runs.clear();
        parseRichText(text, Color::white(), size, runs);
        layout.layout(runs, fonts, 1.f, box, align, wrap, size);
        return layout;
    }

    FontLibrary fonts;
    TextLayout layout;
    std::vector<TextRun> runs;
};

const Rect kWide{{0.f, 0.f}, {2000.f, 200.f}};

TEST_F(TextLayoutTest, OneLineGrowsWithTheFontSize) {
    const float small = lay("Hello", kWide, TextAlign::UpperLeft, true, 20.f).extent().x;
    const float large = lay("Hello", kWide, TextAlign::UpperLeft, true, 40.f).extent().x;
    EXPECT_GT(small, 0.f);
    // The tolerance is a tenth of the small width: if that is 50, anything from 95 to 105 passes.
    EXPECT_NEAR(large, 2.f * small, 0.1f * small);
    EXPECT_EQ(layout.lineCount(), 1u);
    EXPECT_EQ(layout.glyphs().size(), 5u);
}

TEST_F(TextLayoutTest, NewlinesStartLinesAndEmptyLinesKeepTheirHeight) {
    const float one = lay("A", kWide).extent().y;
    EXPECT_EQ(lay("A\nB", kWide).lineCount(), 2u);
    // layout still holds the two-line text of the call above, so the order of these checks
    // matters.
    EXPECT_NEAR(layout.extent().y, 2.f * one, 0.01f * one);
    EXPECT_EQ(lay("A\n\nB", kWide).lineCount(), 3u);
    EXPECT_NEAR(layout.extent().y, 3.f * one, 0.01f * one);
    // CR LF reads as one break.
    EXPECT_EQ(lay("A\r\nB", kWide).lineCount(), 2u);
    const auto& g = layout.glyphs();
    ASSERT_EQ(g.size(), 2u);
    // Pen y grows upwards, so the glyph on the second line has the smaller value.
    EXPECT_LT(g[1].pen.y, g[0].pen.y);
}

TEST_F(TextLayoutTest, WrappingBreaksAtSpacesAndKeepsLongWordsWhole) {
    const float word = lay("wwww", kWide).extent().x;
    // The box is one and a half words wide. One word fits, two words and a space need more than
    // two widths, so three words take three lines.
    const Rect narrow{{0.f, 0.f}, {word * 1.5f, 400.f}};
    EXPECT_EQ(lay("wwww wwww wwww", narrow).lineCount(), 3u);
    EXPECT_LE(layout.extent().x, narrow.width());
    // Every line starts at the left edge (the space that broke it is not carried over).
    float minX = 1e9f;
    for (const auto& g : layout.glyphs()) minX = std::min(minX, g.pen.x);
    EXPECT_NEAR(minX, 0.f, 1e-3f);
    // Twelve letters are about three words wide, twice the box, yet stay on one line because there
    // is no space to break at.
    EXPECT_EQ(lay("wwwwwwwwwwww", narrow).lineCount(), 1u);
    EXPECT_EQ(lay("wwww wwww wwww", narrow, TextAlign::UpperLeft, false).lineCount(), 1u);
}

TEST_F(TextLayoutTest, AlignmentPlacesLinesInTheBox) {
    const Rect box{{100.f, 100.f}, {900.f, 500.f}};
    lay("Hi", box, TextAlign::UpperLeft);
    EXPECT_NEAR(layout.glyphs().front().pen.x, 100.f, 1e-3f);
    const float width = layout.extent().x;
    const float height = layout.extent().y;
    EXPECT_LT(layout.glyphs().front().pen.y, 500.f);
    EXPECT_GT(layout.glyphs().front().pen.y, 500.f - height);

    lay("Hi", box, TextAlign::LowerRight);
    EXPECT_NEAR(layout.caret().x, 900.f, 1e-3f);
    EXPECT_GT(layout.glyphs().front().pen.y, 100.f);
    EXPECT_LT(layout.glyphs().front().pen.y, 100.f + height);

    lay("Hi", box, TextAlign::MiddleCenter);
    // The centre of the box is (100 + 900) / 2 = 500 and the line begins half its width to the
    // left. The width was taken from the UpperLeft layout, as alignment moves a line without
    // resizing it.
    EXPECT_NEAR(layout.glyphs().front().pen.x, 500.f - 0.5f * width, 1e-3f);
}

TEST_F(TextLayoutTest, CaretStandsAfterTheLastCharacter) {
    const Rect box{{0.f, 0.f}, {1000.f, 100.f}};
    const float one = lay("a", box, TextAlign::MiddleLeft).caret().x;
    const float two = lay("ab", box, TextAlign::MiddleLeft).caret().x;
    EXPECT_GT(one, 0.f);
    EXPECT_GT(two, one);
    lay("", box, TextAlign::MiddleLeft);
    EXPECT_NEAR(layout.caret().x, 0.f, 1e-3f);
    EXPECT_GT(layout.caretHeight(), 30.f);  // an empty text still has a line of the given size
}

TEST_F(TextLayoutTest, RunsKeepColourBoldAndSize) {
    lay("a<b>b</b><color=red>c</color><size=80>d</size>", kWide);
    const auto& g = layout.glyphs();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_NE(g[0].atlas, g[1].atlas);  // bold face
    EXPECT_EQ(g[2].color, Color::red());
    EXPECT_NEAR(g[3].atlas->pixelSize(), 80, 0);
    // Colour is kept with the glyph and does not choose the atlas: once the bold run has ended, c
    // is back on the atlas that a uses.
    EXPECT_EQ(g[0].atlas, g[2].atlas);
}

TEST_F(TextLayoutTest, UnknownCharactersShowTheReplacementGlyph) {
    lay("\xE4\xB8\x80", kWide);  // U+4E00, a CJK character DejaVu Sans does not have
    ASSERT_EQ(layout.glyphs().size(), 1u);
    EXPECT_TRUE(layout.glyphs()[0].glyph->visible);
    lay("\xFF", kWide);  // a malformed byte
    ASSERT_EQ(layout.glyphs().size(), 1u);
    EXPECT_TRUE(layout.glyphs()[0].glyph->visible);
}

TEST_F(TextLayoutTest, GlyphsAreRasterisedOnceAndMarkTheirRows) {
    GlyphAtlas* atlas = fonts.atlas(FontStyle::Regular, 32);
    ASSERT_NE(atlas, nullptr);
    // Empties the dirty range first, so that the rows found dirty below come from rasterising Q.
    atlas->markUploaded();
    const Glyph* a = atlas->glyph(U'Q');
    ASSERT_NE(a, nullptr);
    EXPECT_LT(atlas->dirtyBegin(), atlas->dirtyEnd());
    atlas->markUploaded();
    EXPECT_EQ(atlas->glyph(U'Q'), a);
    EXPECT_EQ(atlas->dirtyBegin(), atlas->dirtyEnd());
    // The pixels under the glyph's box hold coverage.
    int ink = 0;
    // u and v are fractions of the atlas side, so multiplying by the side gives the pixel box:
    // with a side of 512, a u0 of 0.25 is column 128.
    const int x0 = static_cast<int>(a->u0 * atlas->side()), x1 = static_cast<int>(a->u1 * atlas->side());
    const int y0 = static_cast<int>(a->v0 * atlas->side()), y1 = static_cast<int>(a->v1 * atlas->side());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ink += atlas->pixels()[static_cast<std::size_t>(y) * atlas->side() + x] > 128;
    EXPECT_GT(ink, 20);
    // The same face and size give the same atlas; sizes are clamped.
    EXPECT_EQ(fonts.atlas(FontStyle::Regular, 32), atlas);
    EXPECT_EQ(fonts.atlas(FontStyle::Regular, 100000)->pixelSize(), FontLibrary::kMaxPixelSize);
}

// The bitmap keeps only the rows down to the last glyph, and every row a glyph's quad samples
// (its box and the padding around it) is kept and marked for upload: the texture's rows that were
// never uploaded are not zero on every driver.
TEST_F(TextLayoutTest, AnAtlasKeepsAndUploadsEveryRowItsGlyphsSampleAndNoMore) {
    GlyphAtlas* atlas = fonts.atlas(FontStyle::Bold, 100);  // a 2048-pixel side
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->rows(), 0);
    const int side = atlas->side();
    // Rows the texture got, as the UI pass uploads them: all the atlas holds when it makes the
    // texture (here after the first glyph), then the changed rows.
    int uploadedTo = -1;
    for (char32_t cp : std::u32string(U"Level passed! 0123456789 gjpqy_ WQ\u00c9\u00e7")) {
        const Glyph* g = atlas->glyph(cp);
        ASSERT_NE(g, nullptr);
        if (uploadedTo < 0) {
            uploadedTo = atlas->rows();
            atlas->markUploaded();
        } else if (atlas->dirtyEnd() > atlas->dirtyBegin()) {
            EXPECT_LE(atlas->dirtyBegin(), uploadedTo) << "a row between uploads was skipped";
            uploadedTo = std::max(uploadedTo, atlas->dirtyEnd());
            atlas->markUploaded();
        }
        if (!g->visible) continue;
        const int top = static_cast<int>(std::lround(g->v0 * static_cast<float>(side)));
        const int bottom = static_cast<int>(std::lround(g->v1 * static_cast<float>(side)));
        EXPECT_GE(top, 1);                     // the padding row above is kept too
        EXPECT_LE(bottom + 1, atlas->rows());  // the box and the padding row below are kept
        EXPECT_LE(bottom + 1, uploadedTo);     // and uploaded
    }
    EXPECT_EQ(atlas->pixels().size(),
              static_cast<std::size_t>(atlas->rows()) * static_cast<std::size_t>(side));
    EXPECT_LT(atlas->rows(), side / 4);  // a few shelves, not the whole square
}

TEST_F(TextLayoutTest, AFullAtlasRefusesNewGlyphsOnceWithAWarning) {
    LogCapture log;
    GlyphAtlas* atlas = fonts.atlas(FontStyle::Regular, FontLibrary::kMaxPixelSize);
    int refused = 0;
    // Each pass asks for one of 58 characters that repeat from A on, and for a new code point from
    // U+0400 up, which is what keeps filling the atlas. The loop ends at the first null, so
    // refused cannot pass 1.
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 2000 && refused == 0; ++cp)  // many distinct glyphs
        if (!atlas->glyph(U'A' + (cp - 0x4E00) % 58) || !atlas->glyph(0x0400 + (cp - 0x4E00))) ++refused;
    EXPECT_EQ(refused, 1);
    // The message names the pixel size, so this text has to change together with kMaxPixelSize.
    EXPECT_EQ(log.count("GlyphAtlas: atlas of 160 px is full; further characters are not drawn"), 1);
    EXPECT_NE(atlas->glyph(U'A'), nullptr);  // glyphs made before stay
}

TEST(FontLibraryTest, EnvironmentOverrideAndMissingFont) {
    LogCapture log;
    FontLibrary fonts;
    fonts.setFontPaths("missing-regular.ttf", "missing-bold.ttf");
    EXPECT_FALSE(fonts.available());
    EXPECT_EQ(fonts.atlas(FontStyle::Bold, 20), nullptr);
    EXPECT_TRUE(
        log.contains(LogLevel::Error,
                     "FontLibrary: no font for text (cannot open missing-regular.ttf); text is not drawn"));
    TextLayout layout;
    std::vector<TextRun> runs{{"text", Color::white(), 20.f, false, false}};
    // With no font to ask, layout has to end with no glyphs and not follow the null atlas.
    layout.layout(runs, fonts, 1.f, {{0.f, 0.f}, {100.f, 100.f}}, TextAlign::UpperLeft, true, 20.f);
    EXPECT_TRUE(layout.glyphs().empty());

    ::setenv("BELTDROP_FONT", "from-environment.ttf", 1);
    EXPECT_EQ(FontLibrary::defaultPath(FontStyle::Regular), std::filesystem::path("from-environment.ttf"));
    ::unsetenv("BELTDROP_FONT");
    EXPECT_EQ(FontLibrary::defaultPath(FontStyle::Regular).filename(), "DejaVuSans.ttf");
    EXPECT_EQ(FontLibrary::defaultPath(FontStyle::Bold).filename(), "DejaVuSans-Bold.ttf");

    // A file that is not a font.
    const std::filesystem::path notAFont = std::filesystem::temp_directory_path() /
                                           ("beltdrop-not-a-font-" + std::to_string(::getpid()) + ".ttf");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the library opens the file.
    std::ofstream(notAFont) << "this is plain text, not a TrueType font";
    // Setting paths again makes the library try the new file; the earlier failure is not kept as
    // the answer.
    fonts.setFontPaths(notAFont, {});
    log.clear();
    EXPECT_FALSE(fonts.available());
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_NE(log.entries()[0].message.find("is not a TrueType font"), std::string::npos);
    std::filesystem::remove(notAFont);
}

}  // namespace
