// What the play screen adds for a player of the genre, on the real play scene, headless:
//  - the drag hint of the first runs: it goes for good after a drag as wide as a block (in
//    reference pixels, on any screen), kept in the save folder, and stays after a smaller one;
//    it shows only in play, never over the ball, takes no taps and stands still under the pause;
//  - the points of each pass floating up as "+N", and the streak's pips near the score;
//  - the confetti and the fanfare of a passed level, before its panel, held by a held clock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayScene.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/core/GameClock.h"
#include "platform/engine/Engine.h"
#include "platform/physics/RigidBody.h"
#include "platform/render/Camera.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "ui/DragHint.h"
#include "ui/FloatingScores.h"
#include "ui/LevelEndBurst.h"
#include "ui/StreakMeter.h"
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
        g->frames(70);  // the first drop onto the bar, and the fade-in
        DragHint& hint = *g->scene().dragHint;
        EXPECT_FALSE(hint.IsTaught());
        EXPECT_FLOAT_EQ(seen(*g), 1.f) << "shown in play on a first run";
        ASSERT_TRUE(std::isfinite(hint.TeachingDrag()));
        // A slow drag to the left, then back (the farthest point counts), then the lift.
        const float screenPerReference = static_cast<float>(c.width) / 540.f;
        const float drag = (hint.TeachingDrag() + c.beyondBlock) * screenPerReference;
        const bd::Vec2 from(c.width * 0.7f, c.height * 0.35f);
        g->pointer()
            .drag(from, from - bd::Vec2(drag, 0.f), 40)
            .drag(from - bd::Vec2(drag, 0.f), from, 10)
            .release(2);
        g->frames(60);
        ASSERT_TRUE(g->scene().gameplay->b_GameplayActive);
        EXPECT_EQ(hint.IsTaught(), c.putsAway);
        EXPECT_EQ(g->savedFile(DragHint::s_DragHintID), c.putsAway ? "true" : "");
        EXPECT_FLOAT_EQ(seen(*g), c.putsAway ? 0.f : 1.f);
    }
    // The next start with the same save folder: the hint stays away, or is still there.
    auto g = game(dir, kAllFlat, c.width, c.height);
    ASSERT_TRUE(g->startRun());
    g->frames(70);
    EXPECT_EQ(g->scene().dragHint->IsTaught(), c.putsAway);
    EXPECT_FLOAT_EQ(seen(*g), c.putsAway ? 0.f : 1.f);
}

INSTANTIATE_TEST_SUITE_P(Drags, DragHintDrag,
                         ::testing::Values(DragCase{"BlockWide", 540, 960, 2.f, true},
                                           DragCase{"ShortOfABlock", 540, 960, -8.f, false},
                                           DragCase{"BlockWideOnALargeScreen", 1080, 1920, 2.f, true},
                                           DragCase{"ShortOfABlockOnALargeScreen", 1080, 1920, -8.f, false},
                                           DragCase{"BlockWideOnAWideScreen", 1280, 720, 2.f, true}),
                         [](const ::testing::TestParamInfo<DragCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------

struct Shape {
    const char* name;
    int width, height;
};

class DragHintPlace : public ::testing::TestWithParam<Shape> {};

// Whether the ball, drawn where it is now, lies clear of the hint on screen.
bool ballClearOfHint(Game& g) {
    const bd::Camera& cam = *g.scene().camera;
    const bd::SceneObject* ball = g.engine().scene().findByName("Ball");
    const bd::Vec3 at(ball->get<bd::RigidBody>()->presentedWorld()[3]);
    const bd::Vec3 c = cam.worldToScreen(at);
    const float r = cam.worldToScreen(at + bd::Vec3(0.f, 0.2f, 0.f)).y - c.y;
    const bd::Rect hint = g.scene().dragHint->rt_Hint->screenRect();
    return c.x + r < hint.min.x || c.x - r > hint.max.x || c.y + r < hint.min.y || c.y - r > hint.max.y;
}

// Bouncing on a bar the hint shows all along, clear of the ball; on the main menu it is not seen.
TEST_P(DragHintPlace, ShowsWhileTheBallBouncesClearOfIt) {
    const Shape& s = GetParam();
    TempDir dir;
    auto g = game(dir, kAllFlat, s.width, s.height);
    ASSERT_TRUE(g->waitUntilReady());
    g->frames(30);
    EXPECT_EQ(seen(*g), 0.f) << "not on the main menu";
    ASSERT_TRUE(g->startRun());
    g->frames(60);  // the first drop onto the bar, and the fade-in
    for (int f = 0; f < 180; ++f) {
        g->frames(1);
        ASSERT_FLOAT_EQ(seen(*g), 1.f) << "frame " << f;
        ASSERT_TRUE(ballClearOfHint(*g)) << "frame " << f << ": the hint covers the ball";
    }
}

// Falling through a whole level: the hint never covers the ball, makes way within a few frames
// whenever the ball falls to a new low (the bar it lands on comes up through the hint's place),
// and is not seen on the level-passed screen.
TEST_P(DragHintPlace, NeverOverTheBallAndMakesWayWhileItFalls) {
    const Shape& s = GetParam();
    TempDir dir;
    auto g = game(dir, kFallThrough, s.width, s.height);
    ASSERT_TRUE(g->startRun());
    const bd::SceneObject& base = *g->scene().dragHint->t_CamBase;
    int frames = 0, shown = 0, fallingShown = 0, falling = 0;
    while (g->currentMenu() == "Gameplay" && frames < 60 * 20) {
        const float before = base.position().y;
        g->frames(1);
        ++frames;
        const bool fell = base.position().y < before - 0.05f;
        falling += fell;
        if (seen(*g) <= 0.f) continue;
        ++shown;
        fallingShown += fell;
        EXPECT_TRUE(ballClearOfHint(*g)) << "frame " << frames << ": the hint covers the ball";
    }
    EXPECT_EQ(g->currentMenu(), "LevelPassed");
    EXPECT_GT(shown, 0) << "it showed before the first fall";
    EXPECT_GT(falling, 30);
    EXPECT_LE(fallingShown, 6) << "it showed in " << fallingShown << " of " << falling
                               << " frames of falling";
    g->frames(60);
    EXPECT_EQ(seen(*g), 0.f) << "not on the level-passed screen";
}

INSTANTIATE_TEST_SUITE_P(ThreeShapes, DragHintPlace,
                         ::testing::Values(Shape{"Default", 540, 960}, Shape{"Wide", 1280, 720},
                                           Shape{"Narrow", 720, 1600}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// The pause hides the hint and holds its finger; continuing brings both back. A tap on the hint
// reaches what lies beneath it, never the hint.
TEST(DragHint, HidesAndHoldsStillUnderThePauseAndTakesNoTaps) {
    TempDir dir;
    auto g = game(dir, kAllFlat);
    ASSERT_TRUE(g->startRun());
    g->frames(70);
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

// ---------------------------------------------------------------------------------------------

// The labels of the floating scores that show now.
std::vector<bd::Label*> liveFloats(Game& g) {
    std::vector<bd::Label*> out;
    for (bd::Label* l : g.scene().floatingScores->_Labels)
        if (l->visible()) out.push_back(l);
    return out;
}

// Six passes in a row, the first after the start and every other on the fly: each shows its own
// points, which the score gained with it, rising beside the ball and fading away; the pips follow
// the streak after every pass.
TEST(FloatingScore, EveryPassShowsItsPointsRisingAndFadingAndThePipsFollowTheStreak) {
    TempDir dir;
    auto g = game(dir, kFallThrough);
    ASSERT_TRUE(g->startRun());
    VQ_GameplayManager& gm = *g->scene().gameplay;
    const StreakMeter& meter = *g->scene().streakMeter;
    ASSERT_EQ(meter._Pips.size(), static_cast<std::size_t>(gm.i_MinStreakToBreakRed));
    std::vector<std::string> shown;
    std::vector<int> gained;
    int passed = 0, score = 0;
    bd::Label* watched = nullptr;
    float lastY = 0.f, lastAlpha = 2.f;
    int rose = 0, faded = 0;
    for (int f = 0; f < 60 * 20 && g->currentMenu() == "Gameplay"; ++f) {
        g->frames(1);
        if (gm.i_PassedBars != passed) {
            gained.push_back(gm.i_CurrentScore - score);
            passed = gm.i_PassedBars, score = gm.i_CurrentScore;
            // The newest label is the one whose text was written this frame, at the start of its rise.
            bd::Label* newest = nullptr;
            for (bd::Label* l : liveFloats(*g))
                if (!newest || l->object().get<bd::UiRect>()->anchoredPosition.y <
                                   newest->object().get<bd::UiRect>()->anchoredPosition.y)
                    newest = l;
            ASSERT_NE(newest, nullptr) << "pass " << passed << " showed no points";
            shown.push_back(newest->text);
            if (!watched) watched = newest, lastY = newest->object().get<bd::UiRect>()->anchoredPosition.y;
            EXPECT_EQ(meter.LitCount(), std::min(gm.i_Streak, gm.i_MinStreakToBreakRed)) << "pass " << passed;
            EXPECT_EQ(meter.Armed(), gm.i_Streak >= gm.i_MinStreakToBreakNormal);
        }
        if (watched && watched->visible() && watched == g->scene().floatingScores->_Labels[0]) {
            const float y = watched->object().get<bd::UiRect>()->anchoredPosition.y;
            rose += y > lastY;
            faded += watched->color.a < lastAlpha;
            lastY = y, lastAlpha = watched->color.a;
        }
    }
    ASSERT_EQ(shown.size(), gained.size());
    ASSERT_GE(shown.size(), 6u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], "+" + std::to_string(gained[i])) << "pass " << i + 1;
    EXPECT_EQ(shown[0], "+10");
    EXPECT_EQ(shown[1], "+15");
    EXPECT_EQ(shown[2], "+20");
    EXPECT_GT(rose, 10) << "the first label rose";
    EXPECT_GT(faded, 5) << "the first label faded";
    g->frames(60);
    EXPECT_TRUE(liveFloats(*g).empty()) << "every label has faded away";
}

// Under the pause the floating points and the pips' pulse hold still (and their screen is away).
TEST(FloatingScore, HoldsStillUnderThePause) {
    TempDir dir;
    auto g = game(dir, kFallThrough);
    ASSERT_TRUE(g->startRun());
    VQ_GameplayManager& gm = *g->scene().gameplay;
    ASSERT_TRUE(g->until([&] { return gm.i_PassedBars >= 5; }, 60 * 10));
    g->frames(5);
    ASSERT_FALSE(liveFloats(*g).empty());
    ASSERT_TRUE(g->scene().streakMeter->Armed());
    ASSERT_TRUE(g->tap("Gameplay", "Pause Button"));
    std::vector<std::pair<float, float>> before;
    for (bd::Label* l : liveFloats(*g))
        before.emplace_back(l->object().get<bd::UiRect>()->anchoredPosition.y, l->color.a);
    const float pipScale = g->scene().streakMeter->_Pips[0]->object().localScale().x;
    g->frames(30);
    std::vector<std::pair<float, float>> after;
    for (bd::Label* l : liveFloats(*g))
        after.emplace_back(l->object().get<bd::UiRect>()->anchoredPosition.y, l->color.a);
    EXPECT_EQ(before, after);
    EXPECT_EQ(g->scene().streakMeter->_Pips[0]->object().localScale().x, pipScale);
    EXPECT_EQ(bd::PanelGroup::alphaOf(g->scene().floatingScores->_Labels[0]->object()), 0.f);
}

// The pips by the streak: none lit at 0, one more for each pass on the fly, in the ball's colour,
// then its fire colour from the fire look's streak, the last one red; armed (pulsing) from the
// streak that smashes a plain bar.
TEST(StreakDisplay, PipsLightAndPulseByTheStreak) {
    TempDir dir;
    auto g = game(dir, kAllFlat);  // the ball bounces on the first bar: nothing changes the streak
    ASSERT_TRUE(g->startRun());
    VQ_GameplayManager& gm = *g->scene().gameplay;
    const StreakMeter& meter = *g->scene().streakMeter;
    auto same = [](const bd::Color& a, const bd::Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    for (int streak = 0; streak <= 6; ++streak) {
        SCOPED_TRACE("streak " + std::to_string(streak));
        gm.i_Streak = streak;
        g->frames(7);
        EXPECT_EQ(meter.LitCount(), std::min(streak, 5));
        EXPECT_EQ(meter.Armed(), streak >= 4);
        for (int i = 0; i < 5; ++i) {
            const bd::Image& pip = *meter._Pips[static_cast<std::size_t>(i)];
            const bd::Color want = streak <= i ? meter.col_Off
                                   : i == 4    ? meter.col_Red
                                   : i >= 2    ? meter.col_Fire
                                               : meter.col_Charge;
            EXPECT_TRUE(same(pip.color, want)) << "pip " << i + 1;
            const float scale = pip.object().localScale().x;
            if (streak >= 4 && i < streak)
                EXPECT_GT(scale, 1.01f) << "pip " << i + 1 << " pulses";
            else
                EXPECT_EQ(scale, 1.f) << "pip " << i + 1;
        }
    }
}

// ---------------------------------------------------------------------------------------------

// Mean height (canvas units) of the burst's pieces in the air.
float meanPieceY(Game& g) {
    const LevelEndBurst& burst = *g.scene().levelEndBurst;
    float sum = 0.f;
    int n = 0;
    for (const bd::Image* piece : burst._Pieces)
        if (piece->visible()) sum += piece->object().get<bd::UiRect>()->anchoredPosition.y, ++n;
    return n ? sum / static_cast<float>(n) : 0.f;
}

// The frame the ball lands on the floor the confetti bursts and the fanfare plays, while the
// level-passed panel is still wholly below the screen; the pieces fly up while it rises, stand
// still while the clock is held (the game hidden on that screen) and are gone before long.
TEST(LevelEndMoment, TheBurstAndTheFanfareComeBeforeThePanelAndHoldWithTheClock) {
    TempDir dir;
    auto g = game(dir, bdtest::kStraightDown);
    ASSERT_TRUE(g->startRun());
    const LevelEndBurst& burst = *g->scene().levelEndBurst;
    bd::NullAudioBackend* audio = g->engine().audio().nullBackend();
    ASSERT_NE(audio, nullptr);
    auto fanfares = [&] {
        int n = 0;
        for (const auto& p : audio->plays()) n += p.clip == "levelPassed";
        return n;
    };
    ASSERT_TRUE(g->until([&] { return g->currentMenu() == "LevelPassed"; }, 60 * 10));
    EXPECT_EQ(burst.Bursts(), 1);
    EXPECT_EQ(burst.LiveCount(), static_cast<int>(burst._Pieces.size()));
    EXPECT_EQ(fanfares(), 1);
    const bd::UiRect& panel = *g->ui("LevelPassed")->get<bd::UiRect>();
    EXPECT_LT(panel.canvasRect().max.y, 0.f) << "the panel is not on screen yet";
    const float start = meanPieceY(*g);
    g->frames(12);
    EXPECT_GT(meanPieceY(*g), start + 100.f) << "the pieces fly up";
    EXPECT_GT(panel.canvasRect().max.y, 0.f) << "the panel rises beneath them";

    // The game goes unseen on this screen: the clock is held, and so are the pieces.
    g->scene().menus->onApplicationPause(true);
    const float held = meanPieceY(*g);
    g->frames(30);
    EXPECT_EQ(meanPieceY(*g), held);
    EXPECT_EQ(burst.LiveCount(), static_cast<int>(burst._Pieces.size()));
    g->scene().menus->onApplicationPause(false);
    g->frames(2);
    EXPECT_NE(meanPieceY(*g), held);
    g->frames(90);
    EXPECT_EQ(burst.LiveCount(), 0) << "the burst is over";
    EXPECT_EQ(burst.Bursts(), 1);
    EXPECT_EQ(fanfares(), 1);
}

}  // namespace
