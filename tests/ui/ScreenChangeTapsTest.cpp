// Taps and Esc during every screen change of the real play scene. For each change (settings,
// start of play, pause, back to the menu, failure, level passed) a tap lands at each frame of
// the change on a control of the screen that is going away or lies beneath, and once the screens
// have settled exactly one screen is in front taking input, every other one is out of sight (or,
// for "Main" under "Settings", deaf), and the run, the click area and the game clock agree with
// the screen in front.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/GameClock.h"
#include "platform/ui/Image.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

using bdtest::Game;
using bdtest::GameOptions;

bd::Vec2 centreOf(const Game& g, const std::string& panel, const std::string& control) {
    const bd::SceneObject* o = g.ui(panel, control);
    if (!o || !o->get<bd::UiRect>()) return bd::Vec2(-1.f);
    const bd::Rect r = o->get<bd::UiRect>()->screenRect();
    return (r.min + r.max) * 0.5f;
}

// What is wrong with the screens once they have settled ("" when nothing).
std::string inconsistency(Game& g) {
    std::ostringstream why;
    VQ_MenuManagerInherited* mm = g.scene().menus;
    const VQ_MenuManager::Menu* current = mm->GetCurrentMenu();
    if (!current) return "no current menu";
    for (const VQ_MenuManager::Menu& m : mm->_AllMenus) {
        const bd::PanelGroup& cg = *m.cg_Target;
        const bool takesInput = cg.interactable && cg.blocksPointerHits;
        const bd::Vec2 at = m.rt_Target->anchoredPosition;
        const bool in = at == bd::Vec2(m.v3_InPos.x, m.v3_InPos.y);
        const bool out = at == bd::Vec2(m.v3_OutPos.x, m.v3_OutPos.y);
        if (&m == current) {
            if (!takesInput || cg.alpha != 1.f || !in)
                why << m.s_MenuName << " is in front but not fully in; ";
        } else if (takesInput) {
            why << m.s_MenuName << " takes input behind " << current->s_MenuName << "; ";
        } else if (m.s_MenuName == "Main" && current->s_MenuName == "Settings") {
            if (cg.alpha != 1.f || !in) why << "Main is not open beneath Settings; ";
        } else if (cg.alpha != 0.f || !out) {
            why << m.s_MenuName << " shows behind " << current->s_MenuName << " (alpha " << cg.alpha << "); ";
        }
    }
    const VQ_GameplayManager* gm = g.scene().gameplay;
    const std::string& name = current->s_MenuName;
    const bool clickArea = g.ui("Main", "Click Area")->get<bd::Image>()->receivesPointerHits;
    if ((name == "Main" || name == "Settings") && gm->b_GameplayActive)
        why << "a run goes on under " << name << "; ";
    if (name == "Main" && !clickArea) why << "the click area is off on the main menu; ";
    if (name != "Main" && name != "Settings" && clickArea)
        why << "the click area is on under " << name << "; ";
    if (name == "Gameplay" && !gm->b_GameplayActive) why << "no run under Gameplay; ";
    const float scale = g.engine().clock().timeScale();
    if (scale != (name == "Pause" ? 0.f : 1.f)) why << "time scale " << scale << " under " << name << "; ";
    return why.str();
}

struct Change {
    const char* name;
    std::vector<std::string> rows;       // the level, or empty for the shipped ones
    std::function<void(Game&)> before;   // brings the game to the screen before the change
    std::function<void(Game&)> start;    // starts the change
    std::function<bool(Game&)> started;  // the change has started (its request is made)
    std::string tapPanel, tapControl;    // where the tap lands: a control of the old screen
    bool escape = false;                 // Esc instead of a tap
};

void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

bool onMenu(Game& g, const char* name) {
    return g.currentMenu() == name;
}

// Queues a tap on a control; the frames that follow press and release it.
void press(Game& g, const char* panel, const char* control) {
    g.pointer().tap(centreOf(g, panel, control));
}

void ready(Game& g) {
    ASSERT_TRUE(g.waitUntilReady());
    g.frames(30);
}
void playing(Game& g) {
    ASSERT_TRUE(g.startRun());
    g.frames(40);  // "Gameplay" is in
}
void paused(Game& g) {
    playing(g);
    ASSERT_TRUE(g.tap("Gameplay", "Pause Button"));
    ASSERT_EQ(g.currentMenu(), "Pause");
}

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"Settings",
         {},
         ready,
         [](Game& g) { press(g, "Main", "Settings Button"); },
         [](Game& g) { return onMenu(g, "Settings"); },
         "Main",
         "Click Area"},
        {"SettingsEscape",
         {},
         ready,
         [](Game& g) { press(g, "Main", "Settings Button"); },
         [](Game& g) { return onMenu(g, "Settings"); },
         "",
         "",
         true},
        {"StartOfPlay",
         {},
         ready,
         [](Game& g) { press(g, "Main", "Click Area"); },
         [](Game& g) { return onMenu(g, "Gameplay"); },
         "Main",
         "Settings Button"},
        {"StartOfPlayEscape",
         {},
         ready,
         [](Game& g) { press(g, "Main", "Click Area"); },
         [](Game& g) { return onMenu(g, "Gameplay"); },
         "",
         "",
         true},
        {"Pause",
         {},
         playing,
         [](Game& g) { press(g, "Gameplay", "Pause Button"); },
         [](Game& g) { return onMenu(g, "Pause"); },
         "Pause",
         "Continue Button"},
        {"BackToMenu",
         {},
         paused,
         [](Game& g) { press(g, "Pause", "Menu Button"); },
         [](Game& g) { return onMenu(g, "Main"); },
         "Pause",
         "Continue Button"},
        {"Failure", bdtest::kDeathPastHalf, playing, [](Game&) {},
         [](Game& g) { return onMenu(g, "SecondChance"); }, "Gameplay", "Pause Button"},
        {"LevelPassed", bdtest::kStraightDown, playing, [](Game&) {},
         [](Game& g) { return onMenu(g, "LevelPassed"); }, "Gameplay", "Pause Button"},
    };
    return all;
}

class ScreenChangeTaps : public ::testing::TestWithParam<Change> {};

TEST_P(ScreenChangeTaps, EveryFrameOfTheChangeEndsWithOneScreenInFront) {
    const Change& c = GetParam();
    // The sways take 0.45 s: frames 0 to 30 cover every frame of the change and a few after.
    for (int k = 0; k <= 30; ++k) {
        SCOPED_TRACE("tap at frame " + std::to_string(k) + " of the change");
        GameOptions o;
        if (!c.rows.empty()) o.levelText = bdtest::oneLevelText(c.rows);
        Game g(o);
        c.before(g);
        if (HasFatalFailure()) return;
        c.start(g);
        ASSERT_TRUE(g.until([&] { return c.started(g); }, 60 * 20)) << "the change never started";
        g.frames(k);
        if (c.escape) {
            PressEscape();
        } else {
            const bd::Vec2 at = centreOf(g, c.tapPanel, c.tapControl);
            g.pointer().tap(at);
        }
        g.frames(90);  // the tap, then every sway it may have started has ended
        EXPECT_EQ(inconsistency(g), "") << "on " << g.currentMenu();
        if (c.escape && g.currentMenu() == "Pause") {
            // Continuing from a pause made mid-change returns to a whole play screen.
            PressEscape();
            g.frames(2);
            EXPECT_EQ(inconsistency(g), "") << "after continuing, on " << g.currentMenu();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChange, ScreenChangeTaps, ::testing::ValuesIn(changes()),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
