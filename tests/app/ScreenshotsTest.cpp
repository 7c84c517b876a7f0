// Pictures of the real play scene in the window, on SDL's offscreen video driver: the main menu,
// play under the autopilot, the failure screen with its second-chance offer and the level-passed
// screen. Each picture must show the backdrop's gradient (sky above, warmer below) and the drawn
// UI of the screen inside its rectangles; `BELTDROP_SHOT_DIR` keeps them as PNG files to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "app/WindowCommand.h"
#include "platform/render/gl/FrameCapture.h"
#include "platform/storage/ResourceStore.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

struct Ink {
    const char* control;  // a UI object of the screen's panel
    bool light;           // white text on the panel's shade, or the dark text of the menus
    int atLeast;          // pixels of that ink inside its rectangle
};

struct ScreenCase {
    const char* menu;  // the screen shown when the picture is taken
    bool autoplay;
    // One level (the same rows at every difficulty), or empty for the shipped levels.
    std::vector<std::string> rows;
    int settleFrames;  // after the screen is reached: its sway-in and text animations
    bool skyOnTop;     // the camera is near the top of the level
    bool dimmed;       // a panel that dims the whole screen around it (the backdrop is not checked)
    std::vector<Ink> inks;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.menu;
}

class Screenshots : public PlayWindow, public ::testing::WithParamInterface<ScreenCase> {
  protected:
    void SetUp() override { openPlay(GetParam().autoplay, GetParam().rows); }

    // The pixels of a UI object's rectangle (screen pixels, y up) that carry the ink.
    int inkIn(const bd::FramePixels& px, const bd::SceneObject& o, bool light) const {
        const bd::Rect r = o.get<bd::UiRect>()->screenRect();
        int n = 0;
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
            for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
                const auto p = px.at(x, px.height - 1 - y);
                n += light ? (p.r > 230 && p.g > 230 && p.b > 230) : (p.r < 70 && p.g < 70 && p.b < 90);
            }
        return n;
    }
};

// Blue minus red, averaged over a few pixels of one row from the top: the sky is bluer than the
// warm colour deeper in the level.
int blueOverRed(const bd::FramePixels& px, int row) {
    int sum = 0;
    for (int x : {4, px.width / 4, px.width - 5}) {
        const auto p = px.at(x, row);
        sum += static_cast<int>(p.b) - static_cast<int>(p.r);
    }
    return sum / 3;
}

// How far (0..255 per channel) a pixel is from the nearest colour of the backdrop's gradient,
// which runs from the sky at its top to the warm colour at its bottom (and the base below it).
float offGradient(const bd::FramePixels::Rgba& p) {
    const bd::Vec3 sky(0.70f, 0.87f, 1.0f), warm(0.99f, 0.74f, 0.62f);
    const bd::Vec3 c(p.r / 255.f, p.g / 255.f, p.b / 255.f);
    const float t = std::clamp(glm::dot(c - sky, warm - sky) / glm::dot(warm - sky, warm - sky), 0.f, 1.f);
    const bd::Vec3 d = glm::abs(c - glm::mix(sky, warm, t)) * 255.f;
    return std::max({d.x, d.y, d.z});
}

// Whether most of a few pixels of one row are the backdrop (a block may cover one of them).
bool rowShowsTheBackdrop(const bd::FramePixels& px, int row) {
    int on = 0;
    for (int x : {4, px.width / 2, px.width - 5}) on += offGradient(px.at(x, row)) < 14.f;
    return on >= 2;
}

// The backdrop at the top and in the lowest quarter of a picture (see the test).
void checkBackdrop(const bd::FramePixels& px, bool skyOnTop) {
    EXPECT_TRUE(rowShowsTheBackdrop(px, 2));
    int low = px.height - 3;
    while (low > px.height * 3 / 4 && !rowShowsTheBackdrop(px, low)) --low;
    EXPECT_TRUE(rowShowsTheBackdrop(px, low)) << "no backdrop in the lowest quarter";
    if (skyOnTop) {
        const int top = blueOverRed(px, 2), bottom = blueOverRed(px, low);
        EXPECT_GT(top, 20) << "the top row is the sky";
        EXPECT_GT(top - bottom, 30) << "the bottom row is warmer than the top";
    }
}

TEST_P(Screenshots, ShowTheBackdropAndTheScreensUi) {
    const ScreenCase& c = GetParam();
    for (int i = 0; i < 600 && !ready(); ++i) frames(1);
    ASSERT_TRUE(ready()) << "the level never became ready";
    frames(30);
    if (std::string(c.menu) != "Main") {
        if (!c.autoplay) {
            const bd::SceneObject* clickArea = engine->scene().findByName("Click Area");
            ASSERT_NE(clickArea, nullptr);
            click(*clickArea);
        }
        ASSERT_TRUE(runUntil([&] { return menu() == c.menu; }, 60 * 20)) << "now on " << menu();
    }
    frames(c.settleFrames);
    ASSERT_EQ(menu(), c.menu);
    const bd::FramePixels px = shot();
    ASSERT_EQ(px.width, app->drawableWidth());
    ASSERT_EQ(px.height, app->drawableHeight());
    if (const char* dir = std::getenv("BELTDROP_SHOT_DIR"))
        bd::WindowApp::writePng(std::string(dir) + "/" + c.menu + ".png", px);

    // The backdrop, opaque, at the top of the picture and in the lower part (the view shows the
    // next bar near the bottom edge, so the lowest row of backdrop between bars is taken); near
    // the top of the level the sky is above and warmer colours below.
    EXPECT_EQ(px.at(px.width / 2, 2).a, 255);
    if (!c.dimmed) checkBackdrop(px, c.skyOnTop);

    const bd::SceneObject* panel = engine->scene().findByName("Canvas");
    ASSERT_NE(panel, nullptr);
    for (std::size_t i = 0; i < panel->childCount(); ++i)
        if (panel->child(i)->name() == c.menu) panel = panel->child(i);
    ASSERT_EQ(panel->name(), c.menu);
    for (const Ink& ink : c.inks) {
        const bd::SceneObject* control = nullptr;
        for (std::size_t i = 0; i < panel->childCount() && !control; ++i)
            if (panel->child(i)->name() == ink.control) control = panel->child(i);
        ASSERT_NE(control, nullptr) << ink.control;
        EXPECT_GE(inkIn(px, *control, ink.light), ink.atLeast) << ink.control;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryScreen, Screenshots,
    ::testing::Values(
        ScreenCase{"Main", false, {}, 0, true, false, {{"Title", false, 800}, {"Tap To Play", false, 150}}},
        ScreenCase{
            "Gameplay", true, {}, 90, true, false, {{"Percent", false, 60}, {"Current Level", false, 40}}},
        ScreenCase{"SecondChance",
                   false,
                   bdtest::kDeathPastHalf,
                   150,
                   false,
                   true,
                   {{"Title", true, 300}, {"Completion Percent", true, 200}}},
        ScreenCase{"LevelPassed",
                   false,
                   bdtest::kStraightDown,
                   150,
                   false,
                   true,
                   {{"Title", true, 400}, {"Score", true, 150}}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.menu); });

}  // namespace
