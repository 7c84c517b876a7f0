// Pictures of the real play scene in windows of three shapes (the default, a wide and a narrow
// one) on SDL's offscreen driver, checked for what a player must be able to read:
//  - the ball, in every picture of a stretch of play, lies on screen below the play display;
//  - the score reads (an ink of high contrast) in every colour it takes, over the sky and over the
//    warm colour deep in a level;
//  - the pause button and the level index sit in their corners;
//  - each panel (settings over the main menu, pause, failure, level passed) hides what lies
//    beneath it: inside its shade only its own controls differ from the shade, and its title
//    reads against the shade.
// `BELTDROP_SHOT_DIR` keeps the pictures as PNG files to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "app/ScreenFit.h"
#include "app/WindowCommand.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/render/gl/FrameCapture.h"
#include "platform/storage/ResourceStore.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Label.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

struct Shape {
    const char* name;
    int width, height;
};

// Relative luminance and the contrast ratio of two colours (as the web's accessibility rules
// define them): 4.5 reads as body text, 1 is no contrast.
float luminance(float r, float g, float b) {
    auto lin = [](float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * lin(r) + 0.7152f * lin(g) + 0.0722f * lin(b);
}
float luminance(const bd::FramePixels::Rgba& p) {
    return luminance(p.r / 255.f, p.g / 255.f, p.b / 255.f);
}
float contrast(float la, float lb) {
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

class Readability : public PlayWindow {
  protected:
    void open(const Shape& s, bool autoplay, const std::vector<std::string>& rows = {}) {
        width = s.width;
        height = s.height;
        openPlay(autoplay, rows);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 600 && !ready(); ++i) frames(1);
        ASSERT_TRUE(ready()) << "the level never became ready";
        frames(20);
    }
    void SetUp() override {}  // each test opens its window with open()

    void keep(const bd::FramePixels& px, const std::string& name) const {
        if (const char* dir = std::getenv("BELTDROP_SHOT_DIR"))
            bd::WindowApp::writePng(std::string(dir) + "/" + name + ".png", px);
    }
    const bd::SceneObject* control(const std::string& panel, const std::string& name) const {
        const bd::SceneObject* p = canvasChild(panel);
        for (std::size_t i = 0; p && i < p->childCount(); ++i)
            if (p->child(i)->name() == name) return p->child(i);
        return nullptr;
    }
    // Screen rectangle (pixels, y up) of a UI object.
    static bd::Rect rectOf(const bd::SceneObject& o) { return o.get<bd::UiRect>()->screenRect(); }
    // The pixel at a screen point (y up).
    static bd::FramePixels::Rgba pixel(const bd::FramePixels& px, int x, int y) {
        return px.at(std::clamp(x, 0, px.width - 1), std::clamp(px.height - 1 - y, 0, px.height - 1));
    }
    // The lowest screen row of the play display.
    float hudBottom() const {
        float bottom = 1e9f;
        for (const char* n : {"Progress Back", "Score", "Percent", "Current Level", "Next Level"})
            bottom = std::min(bottom, rectOf(*control("Gameplay", n)).min.y);
        return bottom;
    }
};

// From the launch frame until the level is built every picture is the same: the sky colour the
// window starts with, with no dark loading screen flashing between (then the overlay fades out
// over the main menu).
TEST_F(Readability, StartUpShowsOneSteadyPictureUntilTheLevelIsReady) {
    openPlay(false);
    if (HasFatalFailure()) return;
    const bd::Color sky = LaunchColor();
    int pictures = 0;
    for (int i = 0; i < 600 && !scene.levels->b_LevelPrepRdy; ++i) {
        const bd::FramePixels px = shot();
        ++pictures;
        int off = 0;
        for (int y = 10; y < px.height; y += px.height / 8)
            for (int x = 10; x < px.width; x += px.width / 6) {
                const auto p = px.at(x, y);
                off += std::abs(p.r - sky.r * 255.f) > 8.f || std::abs(p.g - sky.g * 255.f) > 8.f ||
                       std::abs(p.b - sky.b * 255.f) > 8.f;
            }
        EXPECT_EQ(off, 0) << "picture " << i << " is not the steady start-up picture";
    }
    EXPECT_TRUE(scene.levels->b_LevelPrepRdy);
    EXPECT_GE(pictures, 1);
}

class ShapedReadability : public Readability, public ::testing::WithParamInterface<Shape> {};

// The ball's colours, normal and on fire, and their shading.
bool ballInk(const bd::FramePixels::Rgba& p) {
    return p.r > 150 && p.b < 110 && p.g > p.b + 10;
}

TEST_P(ShapedReadability, TheBallIsOnScreenBelowThePlayDisplayInEveryPictureOfPlay) {
    const Shape& s = GetParam();
    open(s, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return menu() == "Gameplay" && scene.gameplay->b_GameplayActive; }, 600));
    frames(60);
    const bd::SceneObject* ball = engine->scene().findByName("Ball");
    ASSERT_NE(ball, nullptr);
    int pictures = 0;
    for (int i = 0; i < 16; ++i) {
        frames(9);  // pictures through several bounces
        if (!scene.gameplay->b_GameplayActive || menu() != "Gameplay") continue;
        const bd::FramePixels px = shot();
        if (i == 5) keep(px, std::string("Play-") + s.name);
        // Where the ball is drawn: between its last two physics states.
        const bd::RigidBody* body = ball->get<bd::RigidBody>();
        ASSERT_NE(body, nullptr);
        const bd::Vec3 drawn(body->presentedWorld()[3]);
        const bd::Vec3 c = scene.camera->worldToScreen(drawn);
        const bd::Vec3 top = scene.camera->worldToScreen(drawn + bd::Vec3(0.f, 0.2f, 0.f));
        const float r = top.y - c.y;
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_LT(top.y, hudBottom()) << "the ball's top is behind the play display";
        EXPECT_GT(c.y - r, 0.f) << "the ball is below the bottom edge";
        // Its pixels are there: most of a small square at its centre is ball-coloured.
        int ink = 0, all = 0;
        for (int dy = -static_cast<int>(r / 2); dy <= static_cast<int>(r / 2); ++dy)
            for (int dx = -static_cast<int>(r / 2); dx <= static_cast<int>(r / 2); ++dx, ++all)
                ink += ballInk(pixel(px, static_cast<int>(c.x) + dx, static_cast<int>(c.y) + dy));
        EXPECT_GT(ink * 2, all) << "no ball at its place in the picture";
        ++pictures;
    }
    EXPECT_GE(pictures, 8);
}

// After a second chance the ball comes back in view: every picture from the return of play until
// it lands lies below the play display and above the bottom edge.
TEST_F(Readability, AfterASecondChanceTheBallComesBackWithItsWholeBounceInView) {
    // Three passes (75 %, past the offer's threshold), then a bar red from end to end.
    open(Shape{"default", 540, 960}, true, {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "2,2,2,2,2"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return menu() == "SecondChance"; }, 1800));
    ASSERT_TRUE(runUntil([&] { return menu() == "Gameplay" && scene.gameplay->b_GameplayActive; }, 900))
        << "the autopilot takes the second chance";
    const bd::RigidBody* body = engine->scene().findByName("Ball")->get<bd::RigidBody>();
    ASSERT_NE(body, nullptr);
    int pictures = 0;
    for (int i = 0; i < 40 && scene.gameplay->b_GameplayActive; ++i) {
        frames(1);
        const bd::Vec3 drawn(body->presentedWorld()[3]);
        const bd::Vec3 c = scene.camera->worldToScreen(drawn);
        const bd::Vec3 top = scene.camera->worldToScreen(drawn + bd::Vec3(0.f, 0.2f, 0.f));
        SCOPED_TRACE("frame " + std::to_string(i) + " after the return");
        EXPECT_LT(top.y, hudBottom()) << "the ball's top is behind the play display";
        EXPECT_GT(c.y - (top.y - c.y), 0.f) << "the ball is below the bottom edge";
        ++pictures;
    }
    EXPECT_GE(pictures, 10);
}

// The failure screen's two lines slide in from off screen: in no picture of the slide does any of
// their light text show outside the panel's shade.
TEST_F(Readability, TheFailureScreensSlidingLinesShowOnlyOnThePanel) {
    open(Shape{"default", 540, 960}, false, bdtest::kDeathPastHalf);
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return menu() == "SecondChance"; }, 60 * 20));
    const bd::Rect shade = rectOf(*control("SecondChance", "Shade"));
    const bd::SceneObject* line = control("SecondChance", "Completion Text");
    ASSERT_NE(line, nullptr);
    int outside = 0, inside = 0;
    for (int i = 0; i < 90; ++i) {
        const bd::FramePixels px = shot();
        const bd::Rect r = rectOf(*line);
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
            for (int x = 0; x < px.width; ++x) {
                const auto p = pixel(px, x, y);
                if (p.r < 200 || p.g < 200 || p.b < 200) continue;  // the lines' white text
                if (x < shade.min.x - 1.f || x > shade.max.x + 1.f)
                    ++outside;
                else
                    ++inside;
            }
    }
    EXPECT_EQ(outside, 0) << "text showed beyond the panel's edge mid-slide";
    EXPECT_GT(inside, 100) << "the line came in";
}

TEST_P(ShapedReadability, TheScoreReadsInEveryColourItTakesOverTheSkyAndTheWarmBackdrop) {
    const Shape& s = GetParam();
    open(s, false);
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    frames(30);
    scene.gameplay->PVO_StopGameplay();  // the play display stays; the camera no longer follows
    bd::SceneObject* base = engine->scene().findByName("Camera Base");
    bd::Label& score = *control("Gameplay", "Score")->get<bd::Label>();
    score.text = "888";
    const float k = scene.canvas->scaleFactor();
    // Ink needed: a fraction of what the black score shows on the default screen, scaled by area.
    const int needed = static_cast<int>(1100.f * (k / 0.5f) * (k / 0.5f));
    struct Tint {
        const char* what;
        bd::Color color;
    };
    const Tint tints[] = {{"black", bd::Color::black()},
                          {"white", bd::Color::white()},
                          {"green", bd::Color::green()},
                          {"pale green, mid-flash", bd::Color(0.6f, 1.f, 0.6f)},
                          {"grey, mid-flash", bd::Color(0.55f, 0.55f, 0.55f)}};
    for (float y : {1.f, -70.f}) {
        base->setPosition(bd::Vec3(0.f, y, base->position().z));
        for (const Tint& t : tints) {
            SCOPED_TRACE(std::string(t.what) + (y > 0.f ? " over the sky" : " over the warm backdrop"));
            engine->tweens().killById("zel_Col");
            score.color = t.color;
            const bd::FramePixels px = shot();
            if (y < 0.f && std::string(t.what) == "white") keep(px, std::string("Score-") + s.name);
            const bd::Rect r = rectOf(score.object());
            int reads = 0;
            for (int yy = static_cast<int>(r.min.y); yy < static_cast<int>(r.max.y); ++yy) {
                // The backdrop in this row, at the screen's left edge.
                const float back = luminance(pixel(px, 2, yy));
                for (int xx = static_cast<int>(r.min.x); xx < static_cast<int>(r.max.x); ++xx)
                    reads += contrast(luminance(pixel(px, xx, yy)), back) >= 4.5f;
            }
            EXPECT_GE(reads, needed);
        }
    }
}

TEST_P(ShapedReadability, ThePauseButtonAndTheLevelIndexSitInTheirCorners) {
    const Shape& s = GetParam();
    open(s, false);
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    frames(40);
    const float k = scene.canvas->scaleFactor();
    const bd::Rect pause = rectOf(*control("Gameplay", "Pause Button"));
    EXPECT_NEAR(static_cast<float>(s.width) - pause.max.x, 15.f * k, 1.f);
    EXPECT_NEAR(static_cast<float>(s.height) - pause.max.y, 225.f * k, 1.f);
    const bd::Rect index = rectOf(*control("Gameplay", "Level Index"));
    EXPECT_NEAR(index.min.x, 10.f * k, 1.f);
    EXPECT_NEAR(index.min.y, 25.f * k, 1.f);
    // The pause icon is drawn there: its blue fills part of the button's rectangle.
    const bd::FramePixels px = shot();
    int blue = 0;
    for (int y = static_cast<int>(pause.min.y); y < static_cast<int>(pause.max.y); ++y)
        for (int x = static_cast<int>(pause.min.x); x < static_cast<int>(pause.max.x); ++x) {
            const auto p = pixel(px, x, y);
            blue += p.b > 180 && p.r < 120;
        }
    EXPECT_GT(blue, static_cast<int>(pause.width() * pause.height() * 0.1f));
}

INSTANTIATE_TEST_SUITE_P(ThreeShapes, ShapedReadability,
                         ::testing::Values(Shape{"Default", 540, 960}, Shape{"Wide", 1280, 720},
                                           Shape{"Narrow", 400, 1000}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

struct PanelCase {
    const char* menu;
    std::vector<std::string> rows;
    int settleFrames;
    Shape shape;
};

void PrintTo(const PanelCase& c, std::ostream* os) {
    *os << c.menu << " " << c.shape.name;
}

class PanelReadability : public Readability, public ::testing::WithParamInterface<PanelCase> {
  protected:
    // The screen rectangles of every UI object under `o` but its shade, dim and blocker.
    void ownRects(const bd::SceneObject& o, std::vector<bd::Rect>& out) const {
        for (std::size_t i = 0; i < o.childCount(); ++i) {
            const bd::SceneObject& c = *o.child(i);
            const std::string& n = c.name();
            if (n == "Shade" || n == "Dim" || n == "Blocker" || !c.activeInHierarchy()) continue;
            if (c.get<bd::UiRect>()) out.push_back(rectOf(c));
            ownRects(c, out);
        }
    }
};

TEST_P(PanelReadability, APanelHidesWhatLiesBeneathItAndItsTitleReads) {
    const PanelCase& c = GetParam();
    open(c.shape, false, c.rows);
    if (HasFatalFailure()) return;
    if (std::string(c.menu) == "Settings") {
        click(*control("Main", "Settings Button"));
    } else {
        startRun();
        if (HasFatalFailure()) return;
        if (std::string(c.menu) == "Pause") {
            frames(40);
            click(*control("Gameplay", "Pause Button"));
        }
    }
    ASSERT_TRUE(runUntil([&] { return menu() == c.menu; }, 60 * 20)) << "now on " << menu();
    frames(c.settleFrames);
    ASSERT_EQ(menu(), c.menu);
    const bd::FramePixels px = shot();
    keep(px, std::string("Panel-") + c.menu + "-" + c.shape.name);

    const bd::SceneObject* panel = canvasChild(c.menu);
    ASSERT_NE(panel, nullptr);
    const bd::SceneObject* shadeObject = control(c.menu, "Shade");
    ASSERT_NE(shadeObject, nullptr);
    const bd::Rect shade = rectOf(*shadeObject);
    std::vector<bd::Rect> own;
    ownRects(*panel, own);
    const float pad = 6.f;
    auto inOwn = [&](int x, int y) {
        for (const bd::Rect& r : own)
            if (x >= r.min.x - pad && x <= r.max.x + pad && y >= r.min.y - pad && y <= r.max.y + pad)
                return true;
        return false;
    };
    // Inside the shade (its rounded corners left out), away from the panel's own controls.
    const float inset = 0.12f * std::min(shade.width(), shade.height());
    const bd::FramePixels::Rgba centre =
        pixel(px, static_cast<int>(shade.min.x + inset * 0.5f), static_cast<int>(shade.center().y));
    int checked = 0, differ = 0;
    for (int y = static_cast<int>(shade.min.y + inset); y < static_cast<int>(shade.max.y - inset); y += 2)
        for (int x = static_cast<int>(shade.min.x + inset); x < static_cast<int>(shade.max.x - inset);
             x += 2) {
            if (inOwn(x, y)) continue;
            const auto p = pixel(px, x, y);
            ++checked;
            const int d =
                std::max({std::abs(p.r - centre.r), std::abs(p.g - centre.g), std::abs(p.b - centre.b)});
            differ += d > 2;  // the shade is opaque: not even a faint ghost of the ball or the score
        }
    ASSERT_GT(checked, 1000);
    EXPECT_LE(differ, checked / 200) << differ << " of " << checked << " shade pixels show something beneath";

    // The title reads against the shade.
    const bd::Rect title = rectOf(*control(c.menu, "Title"));
    const float back = luminance(centre);
    int reads = 0;
    for (int y = static_cast<int>(title.min.y); y < static_cast<int>(title.max.y); ++y)
        for (int x = static_cast<int>(title.min.x); x < static_cast<int>(title.max.x); ++x)
            reads += contrast(luminance(pixel(px, x, y)), back) >= 4.5f;
    const float k = scene.canvas->scaleFactor();
    EXPECT_GE(reads, static_cast<int>(800.f * (k / 0.5f) * (k / 0.5f)));
}

std::vector<PanelCase> panelCases() {
    std::vector<PanelCase> all;
    for (const Shape& s :
         {Shape{"Default", 540, 960}, Shape{"Wide", 1280, 720}, Shape{"Narrow", 400, 1000}}) {
        all.push_back({"Settings", {}, 40, s});
        all.push_back({"Pause", {}, 5, s});
        all.push_back({"SecondChance", bdtest::kDeathPastHalf, 40, s});
        all.push_back({"LevelPassed", bdtest::kStraightDown, 40, s});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, PanelReadability, ::testing::ValuesIn(panelCases()),
                         [](const ::testing::TestParamInfo<PanelCase>& info) {
                             return std::string(info.param.menu) + info.param.shape.name;
                         });

}  // namespace
