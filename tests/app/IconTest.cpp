// The home-screen icon's picture, drawn by the game's renderer in a square offscreen window:
// the ball over a bar with a hole, the sky to every edge, and the maskable one inside the
// launcher's safe circle.
#include <gtest/gtest.h>

#include <cstdlib>

#include "OffscreenWindow.h"
#include "app/PlayScene.h"

namespace {

// The home-screen icon's picture, drawn by the game's renderer in a square window.
class IconPicture : public OffscreenWindow {
  protected:
    void SetUp() override {
        width = height = 192;
        OffscreenWindow::SetUp();
    }
};

TEST_F(IconPicture, TheBallOverABarWithAHoleOnTheSkyToEveryEdgeAndTheMaskableOneInsideTheSafeCircle) {
    for (const bool maskable : {false, true}) {
        SCOPED_TRACE(maskable ? "maskable" : "plain");
        engine->scene().clear();
        BuildIconScene(engine->scene(), maskable);
        engine->begin();
        const bd::FramePixels px = shot();
        ASSERT_EQ(px.width, 192);
        const auto ballInk = [](const bd::FramePixels::Rgba& p) {
            return p.r > 180 && p.g > 140 && p.b < 90;
        };
        const auto blockInk = [](const bd::FramePixels::Rgba& p) { return p.b > 150 && p.r < 110; };
        int ball = 0, blocks = 0, dark = 0, outsideSafe = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                const auto p = px.at(x, y);
                const bool ink = ballInk(p) || blockInk(p);
                ball += ballInk(p) && std::abs(x - 96) < 20;
                blocks += blockInk(p);
                dark += p.r < 60 && p.g < 60 && p.b < 60;
                const float dx = static_cast<float>(x) - 95.5f, dy = static_cast<float>(y) - 95.5f;
                outsideSafe += ink && dx * dx + dy * dy > (0.4f * 192.f) * (0.4f * 192.f);
            }
        EXPECT_GT(ball, 150) << "the ball in the middle";
        EXPECT_GT(blocks, 500) << "the bar's blocks";
        EXPECT_EQ(dark, 0) << "the sky reaches every edge: no empty band";
        // Below the ball, where the hole is, the sky shows through the bar.
        int holeInk = 0;
        for (int y = 0; y < px.height; ++y) holeInk += blockInk(px.at(96, y));
        EXPECT_EQ(holeInk, 0) << "a hole under the ball";
        if (maskable) {
            EXPECT_EQ(outsideSafe, 0) << "everything inside the launcher's safe circle";
        }
    }
}

}  // namespace
