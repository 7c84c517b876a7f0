// Pictures of what the play screen adds for a player of the genre, in the window on SDL's
// offscreen driver: the drag hint of a first run drawn below the ball, the ball still whole; the
// points of a pass floating up beside the ball, and the streak's pips lit near the score; the
// confetti of a passed level over the rising level-passed panel.
// `BELTDROP_SHOT_DIR` keeps the pictures as PNG files to look at (the README's come from here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/render/gl/FrameCapture.h"
#include "platform/ui/Image.h"
#include "session/VQ_GameplayManager.h"
#include "ui/DragHint.h"
#include "ui/FloatingScores.h"
#include "ui/LevelEndBurst.h"
#include "ui/StreakMeter.h"

namespace {

class PlayExtrasPictures : public PlayWindow {
  protected:
    void SetUp() override {}  // each test opens its window with openPlay()

    void keep(const bd::FramePixels& px, const std::string& name) const {
        if (const char* dir = std::getenv("BELTDROP_SHOT_DIR"))
            bd::WindowApp::writePng(std::string(dir) + "/" + name + ".png", px);
    }
    // The pixel at a screen point (y up).
    static bd::FramePixels::Rgba pixel(const bd::FramePixels& px, int x, int y) {
        return px.at(std::clamp(x, 0, px.width - 1), std::clamp(px.height - 1 - y, 0, px.height - 1));
    }
    // Pixels inside a screen rectangle (y up) for which `ink` holds.
    template <typename Ink>
    static int count(const bd::FramePixels& px, const bd::Rect& r, Ink ink) {
        int n = 0;
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
            for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x)
                n += ink(pixel(px, x, y));
        return n;
    }
    // The ball's screen centre and radius, where it is drawn.
    bd::Vec3 ballOnScreen(float& radius) const {
        const bd::SceneObject* ball = engine->scene().findByName("Ball");
        const bd::Vec3 at(ball->get<bd::RigidBody>()->presentedWorld()[3]);
        const bd::Vec3 c = scene.camera->worldToScreen(at);
        radius = scene.camera->worldToScreen(at + bd::Vec3(0.f, 0.2f, 0.f)).y - c.y;
        return c;
    }
};

bool white(const bd::FramePixels::Rgba& p) {
    return p.r > 230 && p.g > 230 && p.b > 230;
}
bool ballInk(const bd::FramePixels::Rgba& p) {
    return p.r > 150 && p.b < 110 && p.g > p.b + 10;
}

// A first run: the hint shows below the ball, its caption in white on its shade, and the ball is
// drawn whole above it.
TEST_F(PlayExtrasPictures, TheDragHintShowsBelowTheBallOnAFirstRun) {
    openPlay(false);
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    frames(80);  // the first drop onto the bar, and the fade-in
    const bd::FramePixels px = shot();
    keep(px, "hint");
    const DragHint& hint = *scene.dragHint;
    ASSERT_FALSE(hint.IsTaught());
    ASSERT_FLOAT_EQ(hint.Alpha(), 1.f);
    const bd::Rect area = hint.rt_Hint->screenRect();
    const bd::SceneObject& root = hint.rt_Hint->object();
    const bd::SceneObject* caption = nullptr;
    for (std::size_t i = 0; i < root.childCount(); ++i)
        if (root.child(i)->name() == "Caption") caption = root.child(i);
    ASSERT_NE(caption, nullptr);
    EXPECT_GE(count(px, caption->get<bd::UiRect>()->screenRect(), white), 300) << "the caption reads";
    EXPECT_GE(count(px, hint.rt_Finger->screenRect(), white), 200) << "the finger shows";
    float r = 0.f;
    const bd::Vec3 ball = ballOnScreen(r);
    EXPECT_GT(ball.y - r, area.max.y) << "the ball is above the hint";
    const bd::Rect core{{ball.x - r / 2, ball.y - r / 2}, {ball.x + r / 2, ball.y + r / 2}};
    const int all = static_cast<int>(r / 2) * static_cast<int>(r / 2) * 4;
    EXPECT_GT(count(px, core, ballInk) * 2, all) << "the ball is drawn whole";
}

// Passes in a row down a column of holes: the newest points show in their colour beside the
// ball, and as many pips as the streak are lit in theirs.
TEST_F(PlayExtrasPictures, ThePointsOfAPassFloatUpAndThePipsShowTheStreak) {
    openPlay(false, {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1"});
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    const VQ_GameplayManager& gm = *scene.gameplay;
    ASSERT_TRUE(runUntil([&] { return gm.i_PassedBars >= 4; }, 60 * 10));
    frames(4);
    const bd::FramePixels px = shot();
    keep(px, "floating-score");
    ASSERT_EQ(gm.i_PassedBars, 4);
    ASSERT_EQ(gm.i_Streak, 3);
    // The newest label: the lowest of those in the air.
    const bd::Label* newest = nullptr;
    for (const bd::Label* l : scene.floatingScores->_Labels)
        if (l->visible() && (!newest || l->object().get<bd::UiRect>()->anchoredPosition.y <
                                            newest->object().get<bd::UiRect>()->anchoredPosition.y))
            newest = l;
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->text, "+25");
    auto yellow = [](const bd::FramePixels::Rgba& p) { return p.r > 220 && p.g > 180 && p.b < 90; };
    EXPECT_GE(count(px, newest->object().get<bd::UiRect>()->screenRect(), yellow), 150) << "the points read";
    float r = 0.f;
    const bd::Vec3 ball = ballOnScreen(r);
    EXPECT_FALSE(newest->object().get<bd::UiRect>()->screenRect().contains(bd::Vec2(ball)))
        << "beside the ball";
    const auto& pips = scene.streakMeter->_Pips;
    auto fire = [](const bd::FramePixels::Rgba& p) { return p.r > 220 && p.g < 140 && p.b < 80; };
    auto charge = [](const bd::FramePixels::Rgba& p) { return p.r > 220 && p.g > 180 && p.b < 90; };
    EXPECT_GE(count(px, pips[0]->object().get<bd::UiRect>()->screenRect(), charge), 40) << "pip 1";
    EXPECT_GE(count(px, pips[2]->object().get<bd::UiRect>()->screenRect(), fire), 40) << "pip 3";
    EXPECT_EQ(count(px, pips[3]->object().get<bd::UiRect>()->screenRect(), fire), 0) << "pip 4 unlit";
}

// A passed level: a moment after the landing the confetti is drawn in its colours over everything,
// the level-passed panel on its way in beneath it.
TEST_F(PlayExtrasPictures, TheConfettiOfAPassedLevelFliesOverTheRisingPanel) {
    openPlay(false, {"1,1,0,1,1", "1,1,0,1,1"});
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return menu() == "LevelPassed"; }, 60 * 10));
    frames(15);
    const bd::FramePixels px = shot();
    keep(px, "level-burst");
    int pieces = 0, drawn = 0;
    for (const bd::Image* piece : scene.levelEndBurst->_Pieces) {
        if (!piece->visible()) continue;
        ++pieces;
        const bd::Rect r = piece->object().get<bd::UiRect>()->screenRect();
        const bd::Vec2 c = (r.min + r.max) * 0.5f;
        const bd::Color want = piece->color;
        const auto p = pixel(px, static_cast<int>(c.x), static_cast<int>(c.y));
        drawn += std::abs(p.r - want.r * 255.f) < 40.f && std::abs(p.g - want.g * 255.f) < 40.f &&
                 std::abs(p.b - want.b * 255.f) < 40.f;
    }
    EXPECT_EQ(pieces, static_cast<int>(scene.levelEndBurst->_Pieces.size()));
    EXPECT_GE(drawn * 10, pieces * 7) << drawn << " of " << pieces << " pieces show their colour";
}

}  // namespace
