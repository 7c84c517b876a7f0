// What the play screen adds for a player of the genre, on the real play scene, headless:
//  - the drag hint of the first runs: it goes for good after a drag as wide as a block (in
//    reference pixels, on any screen), kept in the save folder, and stays after a smaller one;
//    it shows only in play, never over the ball, takes no taps and stands still under the pause.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayScene.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/GameClock.h"
#include "platform/engine/Engine.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "ui/DragHint.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

using bdtest::Game;
using bdtest::GameOptions;
using bdtest::TempDir;

// Flat bars only: the ball bounces on the first for ever, whatever the drag.
const std::vector<std::string> kAllFlat = {"1,1,1,1,1", "1,1,1,1,1", "1,1,1,1,1"};
// Holes under the ball all the way down: it falls through every bar onto the floor.
const std::vector<std::string> kFallThrough = {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1",
                                               "1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1"};

std::unique_ptr<Game> game(const TempDir& dir, const std::vector<std::string>& rows, int width = 540,
                           int height = 960) {
    GameOptions o;
    o.dataDir = dir.path();
    o.levelText = bdtest::oneLevelText(rows);
    o.scene.width = width;
    o.scene.height = height;
    return std::make_unique<Game>(o);
}

bd::SceneObject& hintRoot(Game& g) {
    return g.scene().dragHint->rt_Hint->object();
}

// How much of the hint a player sees: its own fade times the screen's it lies on.
float seen(Game& g) {
    bd::SceneObject& root = hintRoot(g);
    return root.activeInHierarchy() ? bd::PanelGroup::alphaOf(root) : 0.f;
}

// ---------------------------------------------------------------------------------------------

struct DragCase {
    const char* name;
    int width, height;
    float beyondBlock;  // reference pixels of drag beyond (or short of) a block's width
    bool putsAway;
};

void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.name;
}

class DragHintDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragHintDrag, ABlockWideDragPutsItAwayForGoodAndASmallerOneDoesNot) {
    const DragCase& c = GetParam();
    TempDir dir;
    {
        auto g = game(dir, kAllFlat, c.width, c.height);
        ASSERT_TRUE(g->startRun());
        g->frames(40);
        DragHint& hint = *g->scene().dragHint;
        EXPECT_FALSE(hint.IsTaught());
        EXPECT_FLOAT_EQ(seen(*g), 1.f) << "shown in play on a first run";
        ASSERT_TRUE(std::isfinite(hint.TeachingDrag()));
        // A slow drag to the left, then back (the farthest point counts), then the lift.
        const float screenPerReference = static_cast<float>(c.width) / 540.f;
        const float drag = (hint.TeachingDrag() + c.beyondBlock) * screenPerReference;
        const bd::Vec2 from(c.width * 0.7f, c.height * 0.35f);
        g->pointer().drag(from, from - bd::Vec2(drag, 0.f), 40).drag(from - bd::Vec2(drag, 0.f), from, 10).release(2);
        g->frames(60);
        ASSERT_TRUE(g->scene().gameplay->b_GameplayActive);
        EXPECT_EQ(hint.IsTaught(), c.putsAway);
        EXPECT_EQ(g->savedFile(DragHint::s_DragHintID), c.putsAway ? "true" : "");
        EXPECT_FLOAT_EQ(seen(*g), c.putsAway ? 0.f : 1.f);
    }
    // The next start with the same save folder: the hint stays away, or is still there.
    auto g = game(dir, kAllFlat, c.width, c.height);
    ASSERT_TRUE(g->startRun());
    g->frames(40);
    EXPECT_EQ(g->scene().dragHint->IsTaught(), c.putsAway);
    EXPECT_FLOAT_EQ(seen(*g), c.putsAway ? 0.f : 1.f);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, DragHintDrag,
    ::testing::Values(DragCase{"BlockWide", 540, 960, 2.f, true}, DragCase{"ShortOfABlock", 540, 960, -8.f, false},
                      DragCase{"BlockWideOnALargeScreen", 1080, 1920, 2.f, true},
                      DragCase{"ShortOfABlockOnALargeScreen", 1080, 1920, -8.f, false},
                      DragCase{"BlockWideOnAWideScreen", 1280, 720, 2.f, true}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

struct Shape {
    const char* name;
    int width, height;
};

class DragHintPlace : public ::testing::TestWithParam<Shape> {};

// Through a whole level of falls, every picture in which the hint shows leaves the ball clear
// (with a margin), and the hint is there for most of the run; on the main menu and on the
// level-passed screen it is not seen.
TEST_P(DragHintPlace, ShowsOnlyInPlayAndNeverOverTheBall) {
    const Shape& s = GetParam();
    TempDir dir;
    auto g = game(dir, kFallThrough, s.width, s.height);
    ASSERT_TRUE(g->waitUntilReady());
    g->frames(30);
    EXPECT_EQ(seen(*g), 0.f) << "not on the main menu";
    ASSERT_TRUE(g->startRun());
    const bd::Camera& cam = *g->scene().camera;
    const bd::SceneObject* ball = g->engine().scene().findByName("Ball");
    ASSERT_NE(ball, nullptr);
    int frames = 0, shown = 0;
    while (g->currentMenu() == "Gameplay" && frames < 60 * 20) {
        g->frames(1);
        ++frames;
        if (seen(*g) <= 0.f) continue;
        ++shown;
        const bd::Vec3 at(ball->get<bd::RigidBody>()->presentedWorld()[3]);
        const bd::Vec3 c = cam.worldToScreen(at);
        const float r = cam.worldToScreen(at + bd::Vec3(0.f, 0.2f, 0.f)).y - c.y;
        const bd::Rect hint = g->scene().dragHint->rt_Hint->screenRect();
        const bool clear = c.x + r < hint.min.x || c.x - r > hint.max.x || c.y + r < hint.min.y || c.y - r > hint.max.y;
        EXPECT_TRUE(clear) << "frame " << frames << ": the hint covers the ball";
    }
    EXPECT_EQ(g->currentMenu(), "LevelPassed");
    EXPECT_GT(shown, frames / 2) << "the hint showed in " << shown << " of " << frames << " frames of play";
    g->frames(60);
    EXPECT_EQ(seen(*g), 0.f) << "not on the level-passed screen";
}

INSTANTIATE_TEST_SUITE_P(ThreeShapes, DragHintPlace,
                         ::testing::Values(Shape{"Default", 540, 960}, Shape{"Wide", 1280, 720},
                                           Shape{"Narrow", 720, 1600}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// The pause hides the hint and holds its finger; continuing brings both back. A tap on the hint
// reaches what lies beneath it, never the hint.
TEST(DragHint, HidesAndHoldsStillUnderThePauseAndTakesNoTaps) {
    TempDir dir;
    auto g = game(dir, kAllFlat);
    ASSERT_TRUE(g->startRun());
    g->frames(40);
    ASSERT_FLOAT_EQ(seen(*g), 1.f);
    DragHint& hint = *g->scene().dragHint;
    const bd::Rect r = hint.rt_Hint->screenRect();
    for (const bd::Vec2 p : {(r.min + r.max) * 0.5f, hint.rt_Finger->screenRect().min + bd::Vec2(2.f)}) {
        const bd::SceneObject* hit = g->engine().ui().hitTest(p);
        for (const bd::SceneObject* o = hit; o; o = o->parent())
            EXPECT_NE(o, &hintRoot(*g)) << "the hint took a tap";
    }

    ASSERT_TRUE(g->tap("Gameplay", "Pause Button"));
    ASSERT_EQ(g->currentMenu(), "Pause");
    const float fingerX = hint.rt_Finger->anchoredPosition.x;
    g->frames(30);
    EXPECT_EQ(seen(*g), 0.f) << "hidden on the Pause screen";
    EXPECT_EQ(hint.rt_Finger->anchoredPosition.x, fingerX) << "the finger moved under the pause";
    ASSERT_TRUE(g->tap("Pause", "Continue Button"));
    g->frames(30);
    EXPECT_FLOAT_EQ(seen(*g), 1.f);
    EXPECT_NE(hint.rt_Finger->anchoredPosition.x, fingerX);
}

}  // namespace
