// The UI part of the GL renderer on real pixels: panel-group alpha, hierarchy order, sprites and
// fills, labels with rich text, sliders and input fields, draw-call batching, missing fonts.
#include <gtest/gtest.h>

#include <cmath>

#include "GlTestContext.h"
#include "platform/core/Log.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"

using namespace bd;
using namespace bd::gltest;

namespace {

// A canvas of the 1080 × 1920 reference on the 270 × 480 test picture: 4 canvas units a pixel.
class GlUiTest : public GlFixture {
  protected:
    // The base set-up runs first because it makes the GL context, the framebuffer and the renderer
    // that each drawing here needs.
    void SetUp() override {
        GlFixture::SetUp();
        SetUpCanvasOnly();
    }
    // Kept apart from SetUp so that a test can clear the scene and build a new canvas while the GL
    // objects and the renderer stay as they are. It also points root at the new canvas object,
    // which must happen after each scene.clear().
    void SetUpCanvasOnly() {
        root = &scene.create("Canvas");
        Canvas& c = root->add<Canvas>();
        // The canvas takes the size of the test picture, not that of the hidden window, so
        // positions in canvas units divide by 4 to give pixels.
        c.setScreenSize({static_cast<float>(kWidth), static_cast<float>(kHeight)});
        root->add<UiRect>().stretchToParent();
    }

    // An element centred at `centre` (canvas units from the canvas centre) of `size`.
    SceneObject& element(SceneObject& parent, Vec2 centre, Vec2 size) {
        SceneObject& o = scene.create("Element", &parent);
        UiRect& r = o.add<UiRect>();
        // For a nested element the offset counts from its parent: an image at Vec2(0) inside a
        // panel at x = 300 is expected 75 pixels right of the picture's centre. Positive y goes
        // up, while pixel rows count down.
        r.anchoredPosition = centre;
        r.sizeDelta = size;
        return o;
    }
    Image& image(SceneObject& parent, Vec2 centre, Vec2 size, Color color, const char* sprite = "") {
        Image& img = element(parent, centre, size).add<Image>();
        img.color = color;
        img.sprite = sprite;
        return img;
    }
    Label& label(SceneObject& parent, Vec2 centre, Vec2 size, std::string text, float fontSize = 160.f) {
        Label& l = element(parent, centre, size).add<Label>();
        l.text = std::move(text);
        l.fontSize = fontSize;
        l.color = Color::white();
        return l;
    }
    // Draws with no camera, which still gives the UI. The time argument matters to tests of things
    // that change by themselves, such as the caret.
    FramePixels ui(double time = 0.0) { return draw(nullptr, 1.f / 60.f, time); }
    int litIn(const FramePixels& px, int x0, int y0, int x1, int y1) {
        return count(px, x0, y0, x1, y1, lit);
    }

    SceneObject* root = nullptr;
    LogCapture quiet;  // "no camera" is expected here
};

// The expected green is 255 × outer × inner over the black clear colour: 0.5 and 0.5 give 63.75,
// so about 64.
struct AlphaCase {
    float outer, inner;
    int expectedGreen;
};
class PanelAlphaTest : public GlUiTest, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(PanelAlphaTest, PanelGroupAlphaMultipliesEverythingUnderIt) {
    SceneObject& outer = element(*root, Vec2(0.f), Vec2(1080.f, 1920.f));
    outer.add<PanelGroup>().alpha = GetParam().outer;
    SceneObject& inner = element(outer, Vec2(0.f), Vec2(800.f, 800.f));
    inner.add<PanelGroup>().alpha = GetParam().inner;
    // 400 units are 100 pixels, so the centre pixel read below lies far from any edge.
    image(inner, Vec2(0.f), Vec2(400.f, 400.f), Color::green());
    const FramePixels px = ui();
    const auto centre = px.at(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(centre.g, GetParam().expectedGreen, 3);
    EXPECT_EQ(centre.r, 0);
    // A product of zero, from either the outer or the inner group, must leave no quad at all. The
    // pixel alone could not tell a skipped image from one that was blended with zero strength.
    if (GetParam().expectedGreen == 0) {
        EXPECT_EQ(renderer.stats().uiQuads, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Alphas, PanelAlphaTest,
                         ::testing::Values(AlphaCase{0.f, 1.f, 0}, AlphaCase{1.f, 1.f, 255},
                                           AlphaCase{0.5f, 1.f, 128}, AlphaCase{0.5f, 0.5f, 64},
                                           AlphaCase{1.f, 0.f, 0}));

// The three images are 50 pixels wide and centred at -75, 0 and +75 pixels from the middle, so
// they do not overlap and each sampled pixel answers for one case.
TEST_F(GlUiTest, HiddenInactiveAndDisabledGroupsBehaveAsTheUiModelSays) {
    image(*root, Vec2(-300.f, 0.f), Vec2(200.f, 200.f), Color::red()).setVisible(false);
    image(*root, Vec2(0.f, 0.f), Vec2(200.f, 200.f), Color::red()).object().setActive(false);
    // A disabled group has no effect: its image shows at full strength.
    SceneObject& panel = element(*root, Vec2(300.f, 0.f), Vec2(200.f, 200.f));
    PanelGroup& g = panel.add<PanelGroup>();
    // With alpha 0 the image would vanish if the disabled group still counted, so full red at the
    // end proves that it is ignored.
    g.alpha = 0.f;
    g.setEnabled(false);
    image(panel, Vec2(0.f), Vec2(200.f, 200.f), Color::red());
    const FramePixels px = ui();
    EXPECT_EQ(px.at(kWidth / 2 - 75, kHeight / 2).r, 0);
    EXPECT_EQ(px.at(kWidth / 2, kHeight / 2).r, 0);
    EXPECT_EQ(px.at(kWidth / 2 + 75, kHeight / 2).r, 255);
}

TEST_F(GlUiTest, LaterInHierarchyDrawsOnTop) {
    Image& back = image(*root, Vec2(0.f), Vec2(800.f, 800.f), Color::red());
    image(back.object(), Vec2(0.f), Vec2(200.f, 200.f), Color::blue());  // child over its parent
    image(*root, Vec2(300.f, 0.f), Vec2(200.f, 200.f), Color::green());  // later sibling over both
    const FramePixels px = ui();
    EXPECT_EQ(px.at(kWidth / 2, kHeight / 2).b, 255);
    EXPECT_EQ(px.at(kWidth / 2 - 60, kHeight / 2).r, 255);
    EXPECT_EQ(px.at(kWidth / 2 + 75, kHeight / 2).g, 255);
    EXPECT_EQ(px.at(kWidth / 2 + 75, kHeight / 2).r, 0);
    // Images only: one draw call for all of them. The red square is drawn as the four pieces
    // that the two opaque squares over it leave of it (above, below and beside the blue one,
    // left of the green one), so its hidden parts cost nothing.
    EXPECT_EQ(renderer.stats().drawCalls, 1);
    EXPECT_EQ(renderer.stats().uiQuads, 6);
}

// A see-through dim under opaque panels (one over another's edge, one over the screen's edge, all
// at places between pixels) is drawn only around them, yet the picture is the one of drawing it
// whole: every pixel is the dim over the clear colour or a panel's colour, none left bare where
// the pieces meet and none dimmed twice.
TEST_F(GlUiTest, ADimIsNotDrawnUnderTheOpaquePanelsOverItAndItsPiecesMeetExactly) {
    image(*root, Vec2(0.f), Vec2(1080.f, 1920.f), Color(1.f, 1.f, 1.f, 0.5f));
    image(*root, Vec2(13.f, -27.f), Vec2(601.f, 803.f), Color(0.f, 0.f, 1.f, 1.f));
    image(*root, Vec2(250.f, 350.f), Vec2(402.f, 310.f), Color(0.f, 1.f, 0.f, 1.f));
    image(*root, Vec2(530.f, -700.f), Vec2(222.f, 198.f), Color(1.f, 0.f, 0.f, 1.f));
    const FramePixels px = ui();
    int dimmed = 0, panels = 0, other = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto p = px.at(x, y);
            const bool dim = p.r == p.g && p.g == p.b && p.r >= 126 && p.r <= 129;
            const bool panel = (p.r == 0 && p.g == 0 && p.b == 255) || (p.r == 0 && p.g == 255 && p.b == 0) ||
                               (p.r == 255 && p.g == 0 && p.b == 0);
            dimmed += dim;
            panels += panel;
            other += !dim && !panel;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(dimmed, kWidth * kHeight / 3);
    EXPECT_GT(panels, kWidth * kHeight / 5);
    EXPECT_GT(renderer.stats().uiQuads, 4);  // the dim went in pieces
}

TEST_F(GlUiTest, ObjectScaleAndRotationShapeTheRectangle) {
    Image& img = image(*root, Vec2(0.f), Vec2(400.f, 400.f), Color::white());
    // The measured area of the upright square is kept as the reference for the turned one. Pixels
    // count as lit from a low brightness, so faint edge pixels are included.
    const int full = litIn(ui(), 0, 0, kWidth, kHeight);
    EXPECT_NEAR(full, 100 * 100, 220);
    img.object().setLocalScale({0.5f, 0.5f, 1.f});
    EXPECT_NEAR(litIn(ui(), 0, 0, kWidth, kHeight), 50 * 50, 120);
    // The scale goes back to 1 first, so the next picture differs from the reference by the
    // rotation alone.
    img.object().setLocalScale({1.f, 1.f, 1.f});
    img.object().setLocalEulerAngles({0.f, 0.f, 45.f});
    const FramePixels turned = ui();
    // Turning keeps the area, but slanted edges touch more pixels partly, hence the 5 % margin.
    EXPECT_NEAR(litIn(turned, 0, 0, kWidth, kHeight), full, full / 20);
    // A turned square reaches further out along the axes than the upright one.
    EXPECT_TRUE(lit(turned.at(kWidth / 2 + 65, kHeight / 2)));
    // The half diagonal is 50 × √2, about 70.7 pixels, so a point 65 along the axis is inside. A
    // point at (45, -45) is outside, since 45 + 45 = 90 exceeds 70.7. An upright square would give
    // the opposite answer at both points.
    EXPECT_FALSE(lit(turned.at(kWidth / 2 + 45, kHeight / 2 - 45)));
}

// Coverage of each built-in sprite in a 400 × 400 image (100 × 100 pixels).
struct SpriteCase {
    const char* name;
    // The share is taken of the full 100 × 100 pixel square, so 1.0 means a solid rectangle.
    double low, high;  // expected share of the square that is covered
};
class SpriteTest : public GlUiTest, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(SpriteTest, SpriteDrawsItsShape) {
    image(*root, Vec2(0.f), Vec2(400.f, 400.f), Color::white(), GetParam().name);
    const FramePixels px = ui();
    int covered = 0;
    // The scan covers 120 × 120 pixels while the share is divided by 100 × 100, so a sprite that
    // spills over its rectangle raises the share and can break the upper bound.
    for (int y = kHeight / 2 - 60; y < kHeight / 2 + 60; ++y)
        for (int x = kWidth / 2 - 60; x < kWidth / 2 + 60; ++x)
            if (px.at(x, y).r > 127) ++covered;
    const double share = covered / (100.0 * 100.0);
    EXPECT_GE(share, GetParam().low) << GetParam().name;
    EXPECT_LE(share, GetParam().high) << GetParam().name;
}

// For "rounded" the four corners lose (4 − π) × 0.2², about 0.034 of the square, which leaves
// 0.966. An unknown sprite name shares the range of the solid rectangle, so it must fall back to
// that instead of drawing nothing.
INSTANTIATE_TEST_SUITE_P(
    Sprites, SpriteTest,
    ::testing::Values(SpriteCase{"", 0.99, 1.01}, SpriteCase{"no such sprite", 0.99, 1.01},
                      SpriteCase{"circle", 0.76, 0.81},   // π/4
                      SpriteCase{"rounded", 0.95, 0.99},  // corners cut by a fifth-size radius
                      SpriteCase{"bar", 0.76, 0.81},      // a square pill is a circle
                      SpriteCase{"ring", 0.4, 0.5}, SpriteCase{"pause", 0.1, 0.3},
                      SpriteCase{"play", 0.15, 0.35}, SpriteCase{"ok", 0.08, 0.3},
                      SpriteCase{"tryagain", 0.12, 0.35}, SpriteCase{"gear", 0.3, 0.55}));

// A large rounded rectangle is drawn as a plain inside and a border of shaped pieces: a
// translucent one must still blend every pixel exactly once (an overlap would darken a seam, a
// gap would leave one bare) and keep its corners cut.
TEST_F(GlUiTest, ALargeTranslucentRoundedPanelIsEvenInsideAndCutAtItsCorners) {
    // 1000 × 1600 canvas units: 250 × 400 pixels centred, corner radius 50 pixels.
    image(*root, Vec2(0.f), Vec2(1000.f, 1600.f), Color(1.f, 1.f, 1.f, 0.5f), "rounded");
    const FramePixels px = ui();
    // The panel spans x from 10 to 260 and y from 40 to 440, with the far ends exclusive, so pixel
    // (0, 0) is background and serves as the reference for the cut corners.
    const int x0 = kWidth / 2 - 125, x1 = kWidth / 2 + 125, y0 = kHeight / 2 - 200, y1 = kHeight / 2 + 200;
    const auto centre = px.at(kWidth / 2, kHeight / 2);
    // White at half strength over black gives about 128. A second layer on the same pixel would
    // give about 191, which the upper bound rejects, so the reference pixel is itself known to be
    // blended once.
    ASSERT_GT(centre.r, 100);
    ASSERT_LT(centre.r, 160);
    int uneven = 0;
    const int radius = 50;
    // The outer two pixels on each side are left out because edge smoothing may shade them
    // differently.
    for (int y = y0 + 2; y < y1 - 2; ++y)
        for (int x = x0 + 2; x < x1 - 2; ++x) {
            // Inside the straight edges, away from the rounded corners.
            const bool inCornerSquare =
                (x < x0 + radius || x >= x1 - radius) && (y < y0 + radius || y >= y1 - radius);
            if (inCornerSquare) continue;
            const auto p = px.at(x, y);
            // The comparison is exact: a difference of one level in any channel counts the pixel
            // as uneven.
            uneven += p.r != centre.r || p.g != centre.g || p.b != centre.b;
        }
    EXPECT_EQ(uneven, 0);
    // The corners are cut (the pixel at each corner of the rectangle is background) and the
    // middle of each corner's arc is covered.
    for (const auto& [x, y] :
         {std::pair{x0, y0}, std::pair{x1 - 1, y0}, std::pair{x0, y1 - 1}, std::pair{x1 - 1, y1 - 1}})
        EXPECT_EQ(px.at(x, y).r, px.at(0, 0).r) << x << "," << y;
    // This point lies 25 pixels in from both sides, about 35 from the arc's centre and so within
    // the radius of 50. The corner pixel itself is about 70 away and must be cut.
    EXPECT_EQ(px.at(x0 + radius / 2, y0 + radius / 2).r, centre.r);
    EXPECT_EQ(px.at(x1 - radius / 2, y1 - radius / 2).r, centre.r);
}

TEST_F(GlUiTest, IconSpritesAreDifferentPictures) {
    const char* names[] = {"ring", "pause", "play", "ok", "tryagain", "gear"};
    std::vector<FramePixels> pictures;
    for (const char* name : names) {
        // Clearing removes the previous icon, so each picture holds exactly one. The old root goes
        // with it and has to be set again before image() uses it.
        scene.clear();
        SetUpCanvasOnly();
        image(*root, Vec2(0.f), Vec2(400.f, 400.f), Color::white(), name);
        pictures.push_back(ui());
    }
    for (std::size_t a = 0; a < pictures.size(); ++a)
        for (std::size_t b = a + 1; b < pictures.size(); ++b) {
            // Each pixel is reduced to covered or not at half brightness, so differing edge shades
            // do not count. More than 500 of the 10000 pixels, 5 %, must disagree for each pair.
            int differ = 0;
            for (int y = kHeight / 2 - 50; y < kHeight / 2 + 50; ++y)
                for (int x = kWidth / 2 - 50; x < kWidth / 2 + 50; ++x)
                    if ((pictures[a].at(x, y).r > 127) != (pictures[b].at(x, y).r > 127)) ++differ;
            EXPECT_GT(differ, 500) << names[a] << " vs " << names[b];
        }
}

TEST_F(GlUiTest, RadialFillCoversItsShareOfTheRingClockwiseFromTheTop) {
    Image& ring = image(*root, Vec2(0.f), Vec2(800.f, 800.f), Color::white(), "ring");
    ring.fillMethod = FillMethod::Radial360;
    const int cx = kWidth / 2, cy = kHeight / 2;
    auto covered = [&](const FramePixels& px, int x0, int y0, int x1, int y1) {
        return count(px, x0, y0, x1, y1, [](const FramePixels::Rgba& p) { return p.r > 127; });
    };
    ring.setFillAmount(1.f);
    const FramePixels full = ui();
    const int all = covered(full, 0, 0, kWidth, kHeight);
    // Guards the ratios below, which would hold trivially if the full ring drew nothing. At the
    // 0.4 to 0.5 share expected of "ring", 200 × 200 pixels give 16000 to 20000, so 5000 is a
    // loose floor.
    ASSERT_GT(all, 5000);

    ring.setFillAmount(0.5f);
    const FramePixels half = ui();
    EXPECT_NEAR(covered(half, 0, 0, kWidth, kHeight), all / 2, all / 20);
    // The fill is cut at x = 135. The scan ends before column 134, so a smoothed edge pixel beside
    // the cut does not fail the test.
    EXPECT_EQ(covered(half, 0, 0, cx - 1, kHeight), 0);  // the left half stays empty

    ring.setFillAmount(0.25f);
    const FramePixels quarter = ui();
    EXPECT_NEAR(covered(quarter, 0, 0, kWidth, kHeight), all / 4, all / 20);
    // Together with the empty left half this leaves only the upper right quadrant, which fixes
    // both the starting point and the direction of the fill.
    EXPECT_EQ(covered(quarter, 0, cy + 1, kWidth, kHeight), 0);  // nothing below the centre
    EXPECT_EQ(covered(quarter, 0, 0, cx - 1, kHeight), 0);

    ring.setFillAmount(0.f);
    EXPECT_EQ(covered(ui(), 0, 0, kWidth, kHeight), 0);
}

TEST_F(GlUiTest, HorizontalFillCoversTheLeftShare) {
    Image& bar = image(*root, Vec2(0.f), Vec2(800.f, 200.f), Color::white());
    bar.fillMethod = FillMethod::Horizontal;
    bar.setFillAmount(0.25f);
    const FramePixels px = ui();
    // The bar starts at pixel 35 and a quarter of its 200 pixels ends at 85. The checks step over
    // column left + 50, where the cut edge may be smoothed.
    const int left = kWidth / 2 - 100;
    // 200 × 50 pixels, a quarter of the width filled.
    EXPECT_NEAR(litIn(px, 0, 0, kWidth, kHeight), 50 * 50, 100);
    EXPECT_EQ(litIn(px, left + 51, 0, kWidth, kHeight), 0);
    EXPECT_TRUE(lit(px.at(left + 45, kHeight / 2)));
    EXPECT_FALSE(lit(px.at(left + 55, kHeight / 2)));
}

TEST_F(GlUiTest, LabelDrawsItsTextInsideItsRectangle) {
    label(*root, Vec2(0.f), Vec2(800.f, 400.f), "Hello");
    const FramePixels px = ui();
    // The rect is 200 × 100 pixels around the centre.
    const int x0 = kWidth / 2 - 100, y0 = kHeight / 2 - 50;
    EXPECT_GT(litIn(px, x0, y0, x0 + 200, y0 + 100), 300);
    EXPECT_EQ(litIn(px, 0, 0, kWidth, y0), 0);
    EXPECT_EQ(litIn(px, 0, y0 + 100, kWidth, kHeight), 0);
    // Glyphs are counted as drawn, not as distinct letters: the two l's of "Hello" count twice.
    EXPECT_EQ(renderer.stats().glyphs, 5);
    // One font size means one atlas texture, so the whole text fits in one call.
    EXPECT_EQ(renderer.stats().drawCalls, 1);
}

TEST_F(GlUiTest, RichTextRunsKeepTheirColours) {
    // Both runs have the same letters, so in a centred label the change of colour falls on the
    // middle of the picture. The tags must take up no room, or the halves would shift.
    label(*root, Vec2(0.f), Vec2(1000.f, 400.f), "<color=#00ff00>HHH</color><color=#ff0000>HHH</color>");
    const FramePixels px = ui();
    auto green = [](const FramePixels::Rgba& p) { return p.g > 127 && p.r < 60; };
    auto red = [](const FramePixels::Rgba& p) { return p.r > 127 && p.g < 60; };
    EXPECT_GT(count(px, 0, 0, kWidth / 2, kHeight, green), 100);
    EXPECT_EQ(count(px, 0, 0, kWidth / 2, kHeight, red), 0);
    EXPECT_GT(count(px, kWidth / 2, 0, kWidth, kHeight, red), 100);
    EXPECT_EQ(count(px, kWidth / 2, 0, kWidth, kHeight, green), 0);
}

TEST_F(GlUiTest, BoldRunsUseTheHeavierFace) {
    Label& l = label(*root, Vec2(0.f), Vec2(1000.f, 400.f), "HHHH");
    const int regular = litIn(ui(), 0, 0, kWidth, kHeight);
    l.text = "<b>HHHH</b>";
    const int bold = litIn(ui(), 0, 0, kWidth, kHeight);
    // The heavier strokes must light at least 15 % more pixels, more than edge shading alone
    // should account for.
    EXPECT_GT(bold, regular * 1.15);
}

struct AlignCase {
    TextAlign align;
    int quadrantX, quadrantY;  // 0 left/top, 1 right/bottom; -1 centre
};
class LabelAlignTest : public GlUiTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(LabelAlignTest, AlignmentPlacesTheTextInItsCorner) {
    Label& l = label(*root, Vec2(0.f), Vec2(1000.f, 1600.f), "Hi", 120.f);
    l.alignment = GetParam().align;
    const FramePixels px = ui();
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (lit(px.at(x, y))) sx += x, sy += y, ++n;
    // Stops before the division by n when no text was drawn.
    ASSERT_GT(n, 0);
    // The mean position of the lit pixels, measured from the picture's centre. Negative values
    // mean left or up, since rows count from the top.
    const double mx = sx / n - kWidth / 2.0, my = sy / n - kHeight / 2.0;
    auto check = [](double m, int q, double reach) {
        if (q < 0) {
            EXPECT_NEAR(m, 0.0, 8.0);
        } else if (q == 0) {
            EXPECT_LT(m, -reach);
        } else {
            EXPECT_GT(m, reach);
        }
    };
    // The label spans 125 pixels to each side of the centre and 200 up and down. Short text in a
    // corner therefore has its mean well beyond 80 and 150.
    check(mx, GetParam().quadrantX, 80.0);
    check(my, GetParam().quadrantY, 150.0);
}

INSTANTIATE_TEST_SUITE_P(Alignments, LabelAlignTest,
                         ::testing::Values(AlignCase{TextAlign::UpperLeft, 0, 0},
                                           AlignCase{TextAlign::MiddleCenter, -1, -1},
                                           AlignCase{TextAlign::LowerRight, 1, 1},
                                           AlignCase{TextAlign::UpperRight, 1, 0},
                                           AlignCase{TextAlign::LowerLeft, 0, 1}));

TEST_F(GlUiTest, MissingFontLogsAnErrorAndSkipsTextButNotTheRest) {
    // Made before the font paths are set, so an error is counted whether it is logged then or at
    // the first draw.
    LogCapture log;
    renderer.setFontPaths("no-such-font.ttf", "no-such-bold.ttf");
    label(*root, Vec2(0.f), Vec2(800.f, 400.f), "Hello");
    // 600 units up is 150 pixels above the centre, clear of the label's band of 50 pixels either
    // way.
    image(*root, Vec2(0.f, 600.f), Vec2(200.f, 200.f), Color::white());
    const FramePixels px = ui();
    EXPECT_EQ(litIn(px, 0, kHeight / 2 - 50, kWidth, kHeight / 2 + 50), 0);
    EXPECT_TRUE(lit(px.at(kWidth / 2, kHeight / 2 - 150)));
    int errors = 0;
    for (const LogEntry& e : log.entries())
        if (e.level == LogLevel::Error && e.message.find("FontLibrary: no font") != std::string::npos)
            ++errors;
    EXPECT_EQ(errors, 1);
    ui();  // once, not every frame
    // Counts errors of any wording, so a different error on the second frame would fail as well.
    int again = 0;
    for (const LogEntry& e : log.entries())
        if (e.level == LogLevel::Error) ++again;
    EXPECT_EQ(again, 1);
}

TEST_F(GlUiTest, MissingBoldFaceFallsBackToTheRegularOne) {
    LogCapture log;
    renderer.setFontPaths(FontLibrary::defaultPath(FontStyle::Regular), "no-such-bold.ttf");
    Label& l = label(*root, Vec2(0.f), Vec2(1000.f, 400.f), "HHHH");
    const int regular = litIn(ui(), 0, 0, kWidth, kHeight);
    l.text = "<b>HHHH</b>";
    // Exactly equal counts are expected, because the bold run has to use the same glyphs as the
    // plain text.
    EXPECT_EQ(litIn(ui(), 0, 0, kWidth, kHeight), regular);
    EXPECT_TRUE(log.contains(
        LogLevel::Warning,
        "FontLibrary: no bold font (cannot open no-such-bold.ttf); bold text uses the regular font"));
}

TEST_F(GlUiTest, TextOfTwoSizesUsesTwoAtlasesAndUploadsOnlyNewGlyphs) {
    label(*root, Vec2(0.f, 300.f), Vec2(1000.f, 300.f), "Score", 160.f);
    label(*root, Vec2(0.f, -300.f), Vec2(1000.f, 300.f), "Score", 80.f);
    ui();
    EXPECT_EQ(renderer.fonts().atlases().size(), 2u);
    EXPECT_EQ(renderer.stats().drawCalls, 2);
    // One upload for each atlas, although each has several new glyphs, so glyphs are gathered
    // before the texture is sent.
    EXPECT_EQ(renderer.stats().textureUploads, 2);
    ui();
    EXPECT_EQ(renderer.stats().textureUploads, 0);  // nothing new to rasterise
}

TEST_F(GlUiTest, SliderFillFollowsItsValue) {
    Slider& s = element(*root, Vec2(0.f), Vec2(800.f, 100.f)).add<Slider>();
    auto fillPixels = [&](float value) {
        s.setValue(value);
        // Strong red with little blue picks out the fill and leaves the rest of the slider
        // uncounted.
        return count(ui(), 0, 0, kWidth, kHeight,
                     [](const FramePixels::Rgba& p) { return p.r > 200 && p.b < 120; });
    };
    const int quarter = fillPixels(0.25f);
    const int threeQuarters = fillPixels(0.75f);
    // The ideal ratio is 3, and asking for more than 2 leaves room for the shape of the ends. An
    // empty quarter would pass this check, hence the one after it.
    EXPECT_GT(threeQuarters, quarter * 2);
    EXPECT_GT(quarter, 0);
}

TEST_F(GlUiTest, FocusedInputFieldShowsABlinkingCaret) {
    InputField& field = element(*root, Vec2(0.f), Vec2(800.f, 160.f)).add<InputField>();
    field.setTextWithoutNotify("12");
    const FramePixels idle = ui(0.25);
    EXPECT_GT(count(idle, 0, 0, kWidth, kHeight, [](const FramePixels::Rgba& p) { return p.r > 200; }), 1000);
    field.focus();
    const FramePixels on = ui(0.25);
    const FramePixels off = ui(0.75);
    EXPECT_NE(on.rgba, idle.rgba);
    // The hidden phase must match the unfocused picture byte for byte, so focus may change nothing
    // but the caret.
    EXPECT_EQ(off.rgba, idle.rgba);
    // The placeholder shows while the text is empty.
    field.unfocus();
    field.placeholder = "type";
    field.setTextWithoutNotify("");
    // The field is unfocused and both pictures use the same time, so the placeholder is the only
    // thing that can make them differ.
    const FramePixels placeholder = ui(0.25);
    field.placeholder = "";
    EXPECT_NE(ui(0.25).rgba, placeholder.rgba);
}

}  // namespace
