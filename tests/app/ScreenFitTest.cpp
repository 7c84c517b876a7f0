// The view fit on the headless play scene: on the default, a wide and a narrow screen the ball
// stays on screen and below the play display for every frame of play under the autopilot, the
// bar's five blocks fit across, and blocks and bars keep one size whatever the shape. A resize in
// the middle of a run re-fits the view and pins the controls to their edges without touching the
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/ScreenFit.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "support/GameFixture.h"

namespace {

using bdtest::Game;
using bdtest::GameOptions;

constexpr float kBallRadius = 0.2f;

struct Shape {
    const char* name;
    int width, height;
};

void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.name;
}

GameOptions shaped(int w, int h, bool autoplay) {
    GameOptions o;
    o.scene.width = w;
    o.scene.height = h;
    o.scene.autoplay = autoplay;
    return o;
}

// The lowest screen row (pixels, y up) of the play display: the progress bar, the score and the
// percent under it.
float hudBottom(const Game& g) {
    float bottom = 1e9f;
    for (const char* name : {"Progress Back", "Score", "Percent", "Current Level", "Next Level"})
        bottom = std::min(bottom, g.ui("Gameplay", name)->get<bd::UiRect>()->screenRect().min.y);
    return bottom;
}

// How far, in pixels, the ball's disc reaches out of the area below the play display (0 inside).
float ballOutside(Game& g) {
    const bd::Camera& cam = *g.scene().camera;
    const bd::Vec3 ball = g.scene().sceneManager->t_Ball->position();
    const bd::Vec3 top = cam.worldToScreen(ball + bd::Vec3(0.f, kBallRadius, 0.f));
    const bd::Vec3 bottom = cam.worldToScreen(ball - bd::Vec3(0.f, kBallRadius, 0.f));
    const bd::Vec3 side = cam.worldToScreen(ball + bd::Vec3(kBallRadius, 0.f, 0.f));
    float out = 0.f;
    out = std::max(out, top.y - hudBottom(g));
    out = std::max(out, -bottom.y);
    out = std::max(out, side.x - static_cast<float>(cam.pixelWidth()));
    return out;
}

class FittedView : public ::testing::TestWithParam<Shape> {};

TEST_P(FittedView, TheWholeBounceStaysOnScreenBelowThePlayDisplay) {
    const Shape& s = GetParam();
    Game g(shaped(s.width, s.height, true));
    ASSERT_TRUE(g.waitUntilReady());
    const bd::Camera& cam = *g.scene().camera;
    EXPECT_EQ(cam.pixelWidth(), s.width);
    EXPECT_EQ(cam.pixelHeight(), s.height);

    // Five blocks across fit on the screen at the bars' depth.
    const float visibleWidth = cam.visibleWidthAt(g.scene().fit->Distance());
    EXPECT_GE(visibleWidth + 1e-3f, 5.f * VQ_LevelGenerator::f_BlockSize);

    // A minute of play: every frame of a run, but from the moment the ball is put back at the top (a
    // run's start, while the camera glides back) or lifted for a second chance to its first bounce
    // after that, when it falls with whatever speed it was left with.
    int checked = 0, worstFrame = -1;
    float worst = 0.f;
    bool waitForBounce = true;
    float lastY = g.scene().sceneManager->t_Ball->position().y, lastVy = 0.f;
    for (int f = 0; f < 60 * 60; ++f) {
        g.frames(1);
        const float y = g.scene().sceneManager->t_Ball->position().y;
        const float vy = (y - lastY) * 60.f;
        const bool jumped = std::fabs(y - lastY) > 1.f;  // put back or lifted
        if (jumped)
            waitForBounce = true;
        else if (waitForBounce && vy > 3.f && lastVy <= 0.f)
            waitForBounce = false;  // falling, then going up: a bounce
        lastY = y;
        lastVy = jumped ? 1e9f : vy;
        if (waitForBounce || !g.scene().gameplay->b_GameplayActive) continue;
        ++checked;
        const float out = ballOutside(g);
        if (out > worst) worst = out, worstFrame = f;
    }
    EXPECT_GT(checked, 60 * 12) << "bounces of several levels were watched";
    EXPECT_LE(worst, 0.f) << "the ball left the area below the play display by " << worst << " px at frame "
                          << worstFrame;
}

TEST_P(FittedView, BlocksAndBarsHaveTheSameSizeOnEveryShape) {
    const Shape& s = GetParam();
    Game g(shaped(s.width, s.height, false));
    ASSERT_TRUE(g.waitUntilReady());
    // The reference screen's view: a fifth of its width at the camera base's distance, and the bar
    // spacing from its height at depth 10.
    const float tanHalf = std::tan(30.f * 3.14159265f / 180.f);
    EXPECT_NEAR(VQ_LevelGenerator::f_BlockSize, 2.f * 7.f * tanHalf * (540.f / 960.f) / 5.f, 1e-4f);
    EXPECT_NEAR(g.scene().levels->f_DistanceBetweenBars, 2.f * 10.f * tanHalf * 0.5f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(EveryShape, FittedView,
                         ::testing::Values(Shape{"Default", 540, 960}, Shape{"Wide", 1280, 720},
                                           Shape{"Narrow", 400, 1000}, Shape{"TallPhone", 1080, 2400}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// The backdrop's base fill hangs from just above the gradient's foot, however far each level
// stretches the gradient: it goes on below the foot in the bottom colour, and lies behind no more
// of the gradient than the overlap that keeps the seam closed.
TEST(Backdrop, TheBaseFillHangsFromJustAboveTheGradientsFootOnEveryLevel) {
    Game g(shaped(540, 960, true));
    ASSERT_TRUE(g.waitUntilReady());
    const bd::SceneObject* gradient = g.engine().scene().findByName("Backdrop");
    const bd::SceneObject* fill = g.engine().scene().findByName("Backdrop Base Fill");
    ASSERT_TRUE(gradient && fill);
    std::vector<float> heights;
    for (int f = 0; f < 60 * 90 && heights.size() < 3; ++f) {
        g.frames(1);
        const float height = gradient->lossyScale().y;
        if (!heights.empty() && height == heights.back()) continue;
        heights.push_back(height);
        SCOPED_TRACE("gradient " + std::to_string(height) + " high");
        const float foot = gradient->position().y - height;
        const float top = fill->position().y;
        EXPECT_GT(top, foot + 0.5f);
        EXPECT_LT(top, foot + 1.5f);
        EXPECT_LT(top - fill->lossyScale().y, foot - 500.f) << "deeper than any level";
    }
    EXPECT_GE(heights.size(), 3u) << "levels of different lengths were seen";
}

TEST(FittedViewResize, AResizeDuringARunRefitsTheViewAndPinsTheControlsButKeepsTheRun) {
    Game g(shaped(540, 960, false));
    ASSERT_TRUE(g.startRun());
    g.frames(120);
    VQ_GameplayManager& gm = *g.scene().gameplay;
    gm.i_CurrentScore = 70;  // a run under way
    const float block = VQ_LevelGenerator::f_BlockSize;
    const int bars = static_cast<int>(g.scene().levels->_CurrentBars.size());
    const float distanceBefore = g.scene().fit->Distance();

    for (const Shape& s : {Shape{"wide", 1280, 720}, Shape{"narrow", 400, 1000}, Shape{"back", 540, 960}}) {
        SCOPED_TRACE(s.name);
        g.engine().setScreenSize(s.width, s.height);  // as the window or the browser reports it
        EXPECT_EQ(g.scene().camera->pixelWidth(), s.width);
        EXPECT_EQ(g.scene().canvas->screenSize(),
                  bd::Vec2(static_cast<float>(s.width), static_cast<float>(s.height)));
        g.frames(1);
        EXPECT_TRUE(gm.b_GameplayActive);
        EXPECT_EQ(gm.i_CurrentScore, 70);
        EXPECT_EQ(VQ_LevelGenerator::f_BlockSize, block);
        EXPECT_EQ(static_cast<int>(g.scene().levels->_CurrentBars.size()), bars);
        EXPECT_LE(ballOutside(g), 0.f);
        // The pause button in the top-right corner and the level index in the bottom-left one, the
        // same distance from their edges in canvas units on every shape.
        const bd::Canvas& canvas = *g.scene().canvas;
        const float k = canvas.scaleFactor();
        const bd::Rect pause = g.ui("Gameplay", "Pause Button")->get<bd::UiRect>()->screenRect();
        EXPECT_NEAR((static_cast<float>(s.width) - pause.max.x) / k, 70.f - 55.f, 0.5f);
        EXPECT_NEAR((static_cast<float>(s.height) - pause.max.y) / k, 280.f - 55.f, 0.5f);
        const bd::Rect index = g.ui("Gameplay", "Level Index")->get<bd::UiRect>()->screenRect();
        EXPECT_NEAR(index.min.x / k, 70.f - 60.f, 0.5f);
        EXPECT_NEAR(index.min.y / k, 50.f - 25.f, 0.5f);
    }
    EXPECT_FLOAT_EQ(g.scene().fit->Distance(), distanceBefore)
        << "back to the first shape, back to the first fit";
}

}  // namespace
