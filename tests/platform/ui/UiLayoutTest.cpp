/*
 * Checks the sizes and positions that UI elements get. The first part maps screen sizes to a
 * canvas scale and size; the second places a child inside a 400×200 panel from anchors, pivot,
 * position and size, then adds scale, rotation and scene offsets. Rectangles are compared in
 * canvas units or screen pixels, and hit tests must agree with the same transforms. Layout values
 * are plain fields, set first and read back through canvasRect or screenRect with no separate
 * update call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "UiTestScene.h"
#include "platform/core/Log.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiRect.h"

using namespace bd;
using bd::uitest::expectRectNear;

namespace {

// --- canvas scaling ---

struct ScalingCase {
    const char* name;
    Vec2 screen;
    Canvas::ScaleMode mode;
    // 0 follows the width, 1 the height; values between blend the two.
    float match;
    float scale;
    Vec2 canvasSize;
    // GoogleTest finds this by argument lookup and prints the case name instead of the struct's
    // raw bytes.
    friend void PrintTo(const ScalingCase& c, std::ostream* os) { *os << c.name; }
};

class CanvasScaling : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(CanvasScaling, FitsTheReferenceResolutionToTheScreen) {
    const ScalingCase& c = GetParam();
    Canvas canvas;
    canvas.scaleMode = c.mode;
    canvas.matchWidthOrHeight = c.match;
    canvas.setScreenSize(c.screen);
    EXPECT_NEAR(canvas.scaleFactor(), c.scale, 1e-4f);
    EXPECT_NEAR(canvas.size().x, c.canvasSize.x, 0.05f);
    EXPECT_NEAR(canvas.size().y, c.canvasSize.y, 0.05f);
    // Screen and canvas points convert back and forth.
    const Vec2 px(123.f, 456.f);
    const Vec2 back = canvas.canvasToScreen(canvas.screenToCanvas(px));
    EXPECT_NEAR(back.x, px.x, 1e-3f);
    EXPECT_NEAR(back.y, px.y, 1e-3f);
    if (c.mode == Canvas::ScaleMode::Expand) {
        // The whole reference area is visible on every aspect.
        EXPECT_GE(canvas.size().x, 1080.f - 0.05f);
        EXPECT_GE(canvas.size().y, 1920.f - 0.05f);
    }
}

// Expand takes the smaller of the width and height ratios: the tablet has 1536/1080 = 1.42 and
// 2048/1920 = 1.07, so it scales by 1.07 and its canvas widens to 1440. MatchHalfTall has ratios 1
// and 1.21875 and expects their geometric mean, the square root of their product.
INSTANTIATE_TEST_SUITE_P(
    PortraitScreens, CanvasScaling,
    ::testing::Values(
        ScalingCase{"Phone540x960", {540, 960}, Canvas::ScaleMode::Expand, 0, 0.5f, {1080, 1920}},
        ScalingCase{"Tall1080x2340", {1080, 2340}, Canvas::ScaleMode::Expand, 0, 1.f, {1080, 2340}},
        ScalingCase{"Hd720x1280", {720, 1280}, Canvas::ScaleMode::Expand, 0, 0.6666667f, {1080, 1920}},
        ScalingCase{
            "Tablet1536x2048", {1536, 2048}, Canvas::ScaleMode::Expand, 0, 2048.f / 1920.f, {1440, 1920}},
        ScalingCase{
            "MatchWidthTall", {1080, 2340}, Canvas::ScaleMode::MatchWidthOrHeight, 0, 1.f, {1080, 2340}},
        ScalingCase{"MatchHeightTall",
                    {1080, 2340},
                    Canvas::ScaleMode::MatchWidthOrHeight,
                    1,
                    2340.f / 1920.f,
                    {886.154f, 1920}},
        ScalingCase{"MatchHalfTall",
                    {1080, 2340},
                    Canvas::ScaleMode::MatchWidthOrHeight,
                    0.5f,
                    std::sqrt(2340.f / 1920.f),
                    {1080.f / std::sqrt(2340.f / 1920.f), 2340.f / std::sqrt(2340.f / 1920.f)}}),
    [](const ::testing::TestParamInfo<ScalingCase>& info) { return std::string(info.param.name); });

TEST(CanvasTest, RefusesAScreenSizeThatIsNotPositiveAndKeepsThePreviousOne) {
    LogCapture log;
    Canvas canvas;
    EXPECT_EQ(canvas.screenSize(), Canvas::kDefaultScreenSize);
    canvas.setScreenSize({720.f, 1280.f});
    canvas.setScreenSize({0.f, 0.f});
    canvas.setScreenSize({720.f, -5.f});
    EXPECT_EQ(canvas.screenSize(), Vec2(720.f, 1280.f));
    EXPECT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0].level, LogLevel::Warning);
}

TEST(CanvasTest, UnusableReferenceResolutionFallsBackToOnePixelPerUnit) {
    Canvas canvas;
    // A zero width gives no usable ratio; the scale becomes 1 and the canvas takes the screen's
    // own size.
    canvas.referenceResolution = {0.f, 1920.f};
    EXPECT_EQ(canvas.scaleFactor(), 1.f);
    EXPECT_EQ(canvas.size(), Canvas::kDefaultScreenSize);
}

// --- rectangle layout under a parent ---

struct LayoutCase {
    const char* name;
    // Anchors are fractions of the parent's rectangle. sizeDelta is added to the span between
    // them, and anchoredPosition moves the pivot away from its place in that span.
    Vec2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Rect expected;  // canvas units
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds the parameter alone; TestWithParam would bring a second testing::Test
// base beside the one from UiScene.
class RectLayout : public uitest::UiScene, public ::testing::WithParamInterface<LayoutCase> {
  protected:
    void SetUp() override {
        // The base class goes first, since the objects below hang from its root.
        UiScene::SetUp();
        // A 400×200 panel centred on the 1080×1920 canvas: (340, 860) to (740, 1060).
        panel = &scene.create("Panel", root);
        UiRect& p = panel->add<UiRect>();
        p.sizeDelta = {400.f, 200.f};
        child = &scene.create("Child", panel);
        rect = &child->add<UiRect>();
    }
    SceneObject* panel = nullptr;
    SceneObject* child = nullptr;
    UiRect* rect = nullptr;
};

TEST_P(RectLayout, PlacesTheRectangleInsideItsParent) {
    const LayoutCase& c = GetParam();
    rect->anchorMin = c.anchorMin;
    rect->anchorMax = c.anchorMax;
    rect->pivot = c.pivot;
    rect->anchoredPosition = c.anchoredPosition;
    rect->sizeDelta = c.sizeDelta;
    expectRectNear(rect->canvasRect(), c.expected);
    // The test screen has half the canvas's resolution in each direction, so canvas units times
    // 0.5 give pixels.
    expectRectNear(rect->screenRect(), {c.expected.min * 0.5f, c.expected.max * 0.5f});
    EXPECT_TRUE(rect->containsScreenPoint(c.expected.center() * 0.5f));
    EXPECT_FALSE(rect->containsScreenPoint((c.expected.max + Vec2(2.f)) * 0.5f));

    // Moving the panel by its anchored position (a menu sway) carries the child along.
    panel->get<UiRect>()->anchoredPosition = {0.f, -2000.f};
    expectRectNear(rect->canvasRect(), {c.expected.min - Vec2(0, 2000), c.expected.max - Vec2(0, 2000)});
}

// UpperRightCornerInset: the anchor is the panel's corner (740, 1060), the position moves the
// pivot to (730, 1040), and the 100×50 size reaches left and down to (630, 990).
// HorizontalStretchBar: the anchors span the panel's 400 width at y 960, the bottom-centre pivot
// lands on (545, 970), and so the bar covers x 345 to 745 and y 970 to 1000.
INSTANTIATE_TEST_SUITE_P(
    AnchorsAndPivots, RectLayout,
    ::testing::Values(
        LayoutCase{"CentreAnchorCentrePivot",
                   {.5f, .5f},
                   {.5f, .5f},
                   {.5f, .5f},
                   {0, 0},
                   {100, 50},
                   {{490, 935}, {590, 985}}},
        LayoutCase{"LowerLeftCorner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {{350, 880}, {450, 930}}},
        LayoutCase{"UpperRightCornerInset",
                   {1, 1},
                   {1, 1},
                   {1, 1},
                   {-10, -20},
                   {100, 50},
                   {{630, 990}, {730, 1040}}},
        LayoutCase{"CentrePivotOffByAnchoredPosition",
                   {.5f, .5f},
                   {.5f, .5f},
                   {.5f, .5f},
                   {-100, 30},
                   {100, 50},
                   {{390, 965}, {490, 1015}}},
        LayoutCase{
            "StretchWithMargins", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -40}, {{350, 880}, {730, 1040}}},
        LayoutCase{"StretchLowerLeftPivotShifted",
                   {0, 0},
                   {1, 1},
                   {0, 0},
                   {10, 20},
                   {-20, -40},
                   {{350, 880}, {730, 1040}}},
        LayoutCase{"HorizontalStretchBar",
                   {0, .5f},
                   {1, .5f},
                   {.5f, 0},
                   {5, 10},
                   {0, 30},
                   {{345, 970}, {745, 1000}}},
        LayoutCase{"FullStretch", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {0, 0}, {{340, 860}, {740, 1060}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A suite of its own for tests without parameters. They reuse the panel and child but must not
// call GetParam, which works only inside a parameterised test.
class RectTransformLayout : public RectLayout {};

TEST_F(RectTransformLayout, ParentScaleScalesPositionAndSizeOfChildren) {
    panel->setLocalScale({2.f, 2.f, 1.f});
    rect->anchorMin = rect->anchorMax = rect->pivot = Vec2(0.f);
    rect->anchoredPosition = {10.f, 20.f};
    rect->sizeDelta = {100.f, 50.f};
    // The panel spans (140, 760)..(940, 1160) around its centre; the child's corner is 2×(10, 20)
    // in from the panel's corner and it is twice as big.
    expectRectNear(panel->get<UiRect>()->canvasRect(), {{140, 760}, {940, 1160}});
    expectRectNear(rect->canvasRect(), {{160, 800}, {360, 900}});
    // The size in the element's own units does not change.
    EXPECT_EQ(rect->size(), Vec2(100.f, 50.f));
}

TEST_F(RectTransformLayout, ZRotationTurnsTheRectangleAboutItsPivot) {
    rect->sizeDelta = {100.f, 50.f};  // centred at (540, 960)
    child->setLocalEulerAngles({0.f, 0.f, 90.f});
    // canvasRect gives the upright box around the turned shape: 100×50 becomes 50×100 about the
    // same centre.
    expectRectNear(rect->canvasRect(), {{515, 910}, {565, 1010}});
    // A quarter turn anticlockwise takes the lower-left corner to the lower right.
    const auto corners = rect->canvasCorners();
    EXPECT_NEAR(corners[0].x, 565.f, 1e-3f);
    EXPECT_NEAR(corners[0].y, 910.f, 1e-3f);
    // Inside the turned rectangle but outside the unturned one, and the other way round.
    EXPECT_TRUE(rect->containsScreenPoint(toScreen({540.f, 1000.f})));
    EXPECT_FALSE(rect->containsScreenPoint(toScreen({580.f, 960.f})));
}

TEST_F(RectTransformLayout, RotationOfTheParentCarriesTheChildRound) {
    panel->setLocalEulerAngles({0.f, 0.f, 90.f});
    rect->sizeDelta = {20.f, 20.f};
    rect->anchoredPosition = {100.f, 0.f};  // 100 right of the panel's centre before turning
    const Vec2 centre = rect->canvasRect().center();
    EXPECT_NEAR(centre.x, 540.f, 1e-3f);
    // The offset (100, 0) turned by 90 degrees becomes (0, 100), so the centre moves from 960 up
    // to 1060.
    EXPECT_NEAR(centre.y, 1060.f, 1e-3f);
}

TEST_F(RectTransformLayout, PunchedRotationAndScaleShowInTheHitArea) {
    rect->sizeDelta = {100.f, 50.f};
    child->setLocalEulerAngles({0.f, 0.f, 15.f});
    child->setLocalScale({1.05f, 1.05f, 1.05f});
    const float a = 15.f * kDegToRad;
    // The upper-right corner, turned and scaled, is just inside; a little beyond it is not.
    const Vec2 corner = Vec2(540.f, 960.f) + 1.05f * Vec2(50.f * std::cos(a) - 25.f * std::sin(a),
                                                          50.f * std::sin(a) + 25.f * std::cos(a));
    // The corner is near (583.9, 998.9). Mixing in a thousandth of the centre moves the point
    // inwards by about 0.06 units, which keeps rounding from deciding the result.
    EXPECT_TRUE(rect->containsScreenPoint(toScreen(corner * 0.999f + Vec2(540.f, 960.f) * 0.001f)));
    EXPECT_FALSE(rect->containsScreenPoint(toScreen(corner + Vec2(1.f, 1.f))));
}

TEST_F(RectTransformLayout, ScaledToNothingContainsNoPoint) {
    rect->sizeDelta = {100.f, 50.f};
    child->setLocalScale({0.f, 0.f, 1.f});
    EXPECT_FALSE(rect->containsScreenPoint(toScreen({540.f, 960.f})));
    // A scale of 0 has no inverse, so there is no local point to return, even for the centre.
    EXPECT_FALSE(rect->screenToLocal(toScreen({540.f, 960.f})).has_value());
}

TEST_F(RectTransformLayout, SceneObjectPositionIsAnExtraOffset) {
    rect->sizeDelta = {100.f, 50.f};
    child->setLocalPosition({0.f, 12.f, 0.f});
    // The unshifted box is (490, 935) to (590, 985); the local y of 12 is added on top of the
    // layout.
    expectRectNear(rect->canvasRect(), {{490, 947}, {590, 997}});
}

TEST_F(RectTransformLayout, PlainObjectsBetweenElementsDoNotTakePartInLayout) {
    SceneObject& holder = scene.create("Holder", panel);
    // The holder has no UiRect. The inner element therefore stretches to the panel, and the
    // holder's scale must not count, or the box would be 1200×600.
    holder.setLocalScale({3.f, 3.f, 1.f});
    SceneObject& inner = scene.create("Inner", &holder);
    UiRect& r = inner.add<UiRect>();
    r.stretchToParent();
    expectRectNear(r.canvasRect(), {{340, 860}, {740, 1060}});
}

TEST_F(RectTransformLayout, FullScreenOverlayCoversEveryScreen) {
    SceneObject& overlay = scene.create("Overlay", root);
    UiRect& r = overlay.add<UiRect>();
    r.stretchToParent();
    for (const Vec2 screen : {Vec2(540, 960), Vec2(1080, 2340), Vec2(720, 1280), Vec2(1536, 2048)}) {
        canvas->setScreenSize(screen);
        // The rectangle is read straight after the screen size changes, so layout must not keep
        // results from the previous size. The tolerance is 0.01 pixel.
        expectRectNear(r.screenRect(), {{0, 0}, screen}, 1e-2f);
    }
}

}  // namespace
