// Pictures of what the play screen adds for a player of the genre, in the window on SDL's
// offscreen driver: the drag hint of a first run drawn below the ball, the ball still whole; the
// points of a pass floating up beside the ball, and the streak's pips lit near the score; the
// confetti of a passed level over the rising level-passed panel; moving red blocks drawn in the
// red family, as plain red ones are, but dotted where those are striped; the ghost of the level's
// best run, faint beside the ball and hidden behind it where they meet.
// `BELTDROP_SHOT_DIR` keeps the pictures as PNG files to look at (the README's come from here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/gl/FrameCapture.h"
#include "platform/ui/Image.h"
#include "session/VQ_GameplayManager.h"
#include "ui/DragHint.h"
#include "ui/FloatingScores.h"
#include "ui/GhostBall.h"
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

// Hue of a pixel in degrees, -180..180 (0 is red), and its saturation 0..1.
float hueOf(const bd::FramePixels::Rgba& p, float& saturation) {
    const float r = p.r / 255.f, g = p.g / 255.f, b = p.b / 255.f;
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
    saturation = hi > 0.f ? (hi - lo) / hi : 0.f;
    if (hi - lo < 1e-4f) return 0.f;
    float h = hi == r ? (g - b) / (hi - lo) : hi == g ? 2.f + (b - r) / (hi - lo) : 4.f + (r - g) / (hi - lo);
    h *= 60.f;
    return h > 180.f ? h - 360.f : h;
}

void collect(bd::SceneObject& o, const std::string& name, std::vector<bd::SceneObject*>& out) {
    if (!o.activeInHierarchy()) return;
    if (o.name() == name) out.push_back(&o);
    for (std::size_t i = 0; i < o.childCount(); ++i) collect(*o.child(i), name, out);
}

// A bar of moving red blocks under one of plain red ones: the middle of every block's face on
// screen is of the red family (hue within 12 degrees of red, well saturated), the moving ones as
// much as the plain ones, and their patterns differ.
TEST_F(PlayExtrasPictures, MovingRedBlocksAreDrawnInTheRedFamily) {
    openPlay(false, {"1,1,1,1,1", "2,2,2,2,2", "3,4,3,4,3"});
    if (HasFatalFailure()) return;
    startRun();
    if (HasFatalFailure()) return;
    // The camera one bar lower, so that both red bars are in view (the run stopped, so it stays).
    frames(60);
    scene.gameplay->PVO_StopGameplay();
    bd::SceneObject* base = engine->scene().findByName("Camera Base");
    ASSERT_NE(base, nullptr);
    base->setPosition(base->position() - bd::Vec3(0.f, 2.9f, 0.f));
    frames(2);
    const bd::FramePixels px = shot();
    keep(px, "moving-red");
    for (const char* name : {"Red Block", "Red Moving Block"}) {
        SCOPED_TRACE(name);
        std::vector<bd::SceneObject*> blocks;
        for (std::size_t i = 0; i < engine->scene().rootCount(); ++i)
            collect(*engine->scene().root(i), name, blocks);
        int onScreen = 0, red = 0, all = 0;
        for (bd::SceneObject* block : blocks) {
            const bd::Vec3 c = scene.camera->worldToScreen(block->child(0)->position());
            if (c.x < 8.f || c.y < 8.f || c.x > px.width - 8.f || c.y > px.height - 8.f) continue;
            ++onScreen;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    float sat = 0.f;
                    const float hue =
                        hueOf(pixel(px, static_cast<int>(c.x) + dx, static_cast<int>(c.y) + dy), sat);
                    red += std::abs(hue) <= 12.f && sat > 0.55f;
                    ++all;
                }
        }
        EXPECT_GE(onScreen, 3) << "blocks in the picture";
        EXPECT_GE(red * 10, all * 9) << red << " of " << all << " pixels are red";
    }
    // Told apart by pattern: stripes on the plain ones, dots on the moving ones.
    auto patternOf = [&](const char* blockName) {
        std::vector<bd::SceneObject*> blocks;
        for (std::size_t i = 0; i < engine->scene().rootCount(); ++i)
            collect(*engine->scene().root(i), blockName, blocks);
        const bd::SceneObject* slab = blocks.empty() ? nullptr : blocks[0]->child(0)->child(0);
        const bd::MeshRenderer* mr = slab ? slab->get<bd::MeshRenderer>() : nullptr;
        return mr && mr->material() ? mr->material()->pattern() : bd::MaterialPattern::None;
    };
    EXPECT_EQ(patternOf("Red Block"), bd::MaterialPattern::Stripes);
    EXPECT_EQ(patternOf("Red Moving Block"), bd::MaterialPattern::Dots);
}

}  // namespace

// The ghost of the level's best run: a faint copy of the ball where the best run's ball was, the
// backdrop showing through it; where it meets the ball, the ball is drawn whole over it.
TEST_F(PlayExtrasPictures, TheGhostIsFaintBesideTheBallAndHiddenBehindItWhereTheyMeet) {
    {  // a best run of the level that hangs where the ball starts, for 20 s
        GhostTrack hanging;
        hanging.level = 0;
        hanging.bars = static_cast<int>(bdtest::kStraightDown.size());
        hanging.heights.assign(600, 2.5f);
        std::string bytes;
        hanging.encode(bytes);
        std::filesystem::create_directories(saves.path() / "ghosts");
        std::ofstream(saves.path() / "ghosts" / "level-0.bdghost", std::ios::binary) << bytes;
    }
    ghost = true;
    openPlay(false, bdtest::kStraightDown);
    if (HasFatalFailure()) return;
    ASSERT_NE(scene.ghost, nullptr);
    const bd::SceneObject& look = scene.ghost->mr_Ghost->object();
    const auto onScreen = [&](const bd::SceneObject& o, float& radius) {
        const bd::Vec3 c = scene.camera->worldToScreen(o.position());
        radius = scene.camera->worldToScreen(o.position() + bd::Vec3(0.f, 0.2f, 0.f)).y - c.y;
        return c;
    };
    const auto differs = [](const bd::FramePixels::Rgba& a, const bd::FramePixels::Rgba& b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    };

    // Apart: the ball has dropped below the first bar's height, the ghost hangs above.
    startRun();
    if (HasFatalFailure()) return;
    frames(20);
    const bd::FramePixels apart = shot();
    keep(apart, "ghost");
    ASSERT_TRUE(scene.ghost->Drawn());
    float r = 0.f, gr = 0.f;
    const bd::Vec3 ball = ballOnScreen(r);
    const bd::Vec3 g = onScreen(look, gr);
    ASSERT_GT(g.y - ball.y, 3.f * r) << "the ghost hangs above the ball";
    EXPECT_LT(gr, r) << "a little farther from the camera";
    const auto sky = [&](int dx) { return pixel(apart, static_cast<int>(g.x) + dx, static_cast<int>(g.y)); };
    const bd::FramePixels::Rgba inGhost = sky(0), left = sky(static_cast<int>(-3 * gr)),
                                right = sky(static_cast<int>(3 * gr));
    const bd::FramePixels::Rgba solid = pixel(apart, static_cast<int>(ball.x), static_cast<int>(ball.y));
    ASSERT_TRUE(ballInk(solid));
    EXPECT_LE(differs(left, right), 6) << "the same sky either side";
    EXPECT_GE(differs(inGhost, left), 12) << "the ghost shows";
    EXPECT_GT(inGhost.r + inGhost.g - 2 * inGhost.b, left.r + left.g - 2 * left.b) << "in the ball's yellow";
    EXPECT_LE(differs(inGhost, left) * 2, differs(solid, left)) << "faint: the sky shows through";
    EXPECT_FALSE(ballInk(inGhost));

    // Met: the run is the level's best now; the next run falls as it did, the ghost with it.
    ASSERT_TRUE(
        runUntil([&] { return menu() == "LevelPassed" && scene.menus->IsLevelEndPassAccepted(); }, 900));
    const bd::SceneObject* passPanel = canvasChild("LevelPassed");
    const bd::SceneObject* next = nullptr;
    for (std::size_t i = 0; passPanel && i < passPanel->childCount(); ++i)
        if (passPanel->child(i)->name() == "Continue Button") next = passPanel->child(i);
    ASSERT_NE(next, nullptr);
    click(*next);
    ASSERT_TRUE(scene.gameplay->b_GameplayActive);
    frames(20);
    const bd::FramePixels met = shot();
    keep(met, "ghost-behind");
    ASSERT_TRUE(scene.ghost->Drawn());
    const bd::Vec3 ball2 = ballOnScreen(r);
    const bd::Vec3 g2 = onScreen(look, gr);
    ASSERT_LT(std::abs(g2.y - ball2.y), 0.5f * r) << "they meet";
    const bd::Rect core{{ball2.x - r * 0.7f, ball2.y - r * 0.7f}, {ball2.x + r * 0.7f, ball2.y + r * 0.7f}};
    const int side = static_cast<int>(r * 1.4f);
    EXPECT_GT(count(met, core, ballInk) * 10, side * side * 7) << "the ball is drawn whole over the ghost";
    EXPECT_LE(differs(pixel(met, static_cast<int>(ball2.x), static_cast<int>(ball2.y)), solid), 4)
        << "untinted by the ghost";
}
