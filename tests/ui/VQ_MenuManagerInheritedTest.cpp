// The screen flow on the real play scene: start on the main menu under the loading overlay, the
// click area, settings, pause with the game clock, back to the menu, the level-end score display
// with its best-score handling and the continue control that waits for it, and the best-score
// check. The overlay hidden by the menu controller itself (the level built before it existed) and
// the best score shown without a stored value use a small scene of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "levels/VQ_LevelData.h"
#include "levels/VQ_LevelGenerator.h"
#include "platform/core/GameClock.h"
#include "platform/scene/Scene.h"
#include "platform/storage/ResourceStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "session/VQ_Ball.h"
#include "session/VQ_Blocks.h"
#include "session/VQ_CameraController.h"
#include "session/VQ_Constants.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

using bdtest::Game;
using bdtest::GameOptions;
using bdtest::TempDir;

// The seconds in these tests become frames at this fixed rate, so it has to match the step the
// engine advances per frame; otherwise the timing windows below shift.
constexpr int kFps = 60;
// Rounds to the nearest frame by adding a half before the cast cuts the fraction: 0.15 s gives 9
// frames and 0.55 s gives 33. The half also absorbs float error that would otherwise lose a frame.
// Meant for durations of zero or more, since the cast cuts towards zero.
int framesFor(float seconds) {
    return static_cast<int>(seconds * kFps + 0.5f);
}

// Binary mode keeps the bytes exactly as given, so later comparisons with the saved text see no
// newline translation. An existing file is replaced.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A game whose save folder holds the given best score text (none when empty).
std::unique_ptr<Game> gameWithBest(const TempDir& dir, const std::string& storedBest) {
    // The file has to be there before the Game is built, because the best score is read while the
    // game starts. The callers declare the folder before the game, so the game is destroyed first.
    if (!storedBest.empty()) writeFile(dir.path() / "zelKRT_bstscr", storedBest);
    GameOptions o;
    o.dataDir = dir.path();
    return std::make_unique<Game>(o);
}

// The panel must exist and carry a PanelGroup. The result refers to the live component, so a test
// can keep it and read new values after running frames.
const bd::PanelGroup& group(const Game& g, const std::string& panel) {
    return *g.ui(panel)->get<bd::PanelGroup>();
}
bd::Label& label(const Game& g, const std::string& panel, const std::string& name) {
    return *g.ui(panel, name)->get<bd::Label>();
}
bd::Image& clickArea(const Game& g) {
    return *g.ui("Main", "Click Area")->get<bd::Image>();
}
// Refers to the manager's own entry, not to a copy, so its targets and durations are the ones the
// screen flow works with. The name must be one the scene defines.
VQ_MenuManager::Menu& menu(Game& g, const std::string& name) {
    return *g.scene().menus->FindMenu(name);
}

// Position and alpha are compared exactly, so this turns true only when the sway has ended on its
// final values. Halfway through a sway both isOpen and isClosed are false; one being false does
// not prove the other.
bool isOpen(Game& g, const std::string& name) {
    const VQ_MenuManager::Menu& m = menu(g, name);
    return m.rt_Target->anchoredPosition == bd::Vec2(m.v3_InPos.x, m.v3_InPos.y) &&
           m.cg_Target->alpha == 1.f && m.cg_Target->interactable && m.cg_Target->blocksPointerHits;
}
bool isClosed(Game& g, const std::string& name) {
    const VQ_MenuManager::Menu& m = menu(g, name);
    return m.rt_Target->anchoredPosition == bd::Vec2(m.v3_OutPos.x, m.v3_OutPos.y) &&
           m.cg_Target->alpha == 0.f && !m.cg_Target->interactable && !m.cg_Target->blocksPointerHits;
}
// Seconds a menu's sway-in takes (the longer of its move and its fade).
float swayIn(Game& g, const std::string& name) {
    // Move and fade run side by side, so the longer one decides when the menu is settled. Callers
    // add 0.05 s, which is 3 frames, as a margin.
    const VQ_MenuManager::Menu& m = menu(g, name);
    return std::max(m.f_InDuration, m.f_CGSwayDuration);
}

// The character lands on the floor below the last bar with this score.
void reachFloor(Game& g, int score) {
    // The score is set before the collision because the level end reads it from the manager.
    // Calling the handler directly skips the fall and the physics, so its immediate effects can be
    // checked as soon as this returns, without running a frame.
    g.scene().gameplay->i_CurrentScore = score;
    bd::SceneObject* floor = g.engine().scene().findByName("Level End");
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(floor, nullptr);
    floor->get<VQ_LevelEndCollision>()->onCollisionEnter(g.scene().ball->object());
}

bool playing(Game& g) {
    return g.scene().gameplay->b_GameplayActive;
}

// --- start-up and the loading overlay ----------------------------------------------------------

TEST(ScreenFlowStart, MainIsCurrentAndTheOverlayGoesOnlyOnceTheLevelIsBuilt) {
    Game g;
    const bd::PanelGroup& loading = group(g, "Loading");
    EXPECT_EQ(g.currentMenu(), "Main");
    ASSERT_FALSE(g.scene().levels->b_LevelPrepRdy) << "the level data comes a few frames later";
    EXPECT_FLOAT_EQ(loading.alpha, 1.f);
    EXPECT_TRUE(loading.blocksPointerHits);

    ASSERT_TRUE(g.until([&] { return g.scene().levels->b_LevelPrepRdy; }));
    EXPECT_FALSE(g.scene().levels->b_HideLoadingImmediate) << "the controller existed, so the builder hid it";
    EXPECT_FLOAT_EQ(loading.alpha, 1.f) << "the fade starts now";
    // 9 frames in, the fade must be under way but not finished. With the 12 frames further down,
    // 21 frames or 0.35 s have passed, so the fade has to end between those two points.
    g.frames(framesFor(0.15f));
    EXPECT_GT(loading.alpha, 0.f);
    EXPECT_LT(loading.alpha, 1.f);
    EXPECT_TRUE(loading.blocksPointerHits) << "the overlay keeps blocking while it fades";
    EXPECT_TRUE(loading.interactable);
    g.frames(framesFor(0.2f));
    EXPECT_FLOAT_EQ(loading.alpha, 0.f);
    EXPECT_FALSE(loading.blocksPointerHits);
    EXPECT_FALSE(loading.interactable);
    EXPECT_EQ(g.currentMenu(), "Main");
    EXPECT_TRUE(isOpen(g, "Main"));
    // Main is left out because it is the one menu that starts open.
    for (const char* closed : {"Gameplay", "Settings", "Pause", "SecondChance", "LevelPassed"})
        EXPECT_TRUE(isClosed(g, closed)) << closed;
}

// A level builder that finished before any menu controller existed, then a controller.
class ControllerAfterBuild : public ::testing::Test {
  protected:
    // Builds a bare engine with only the level builder, so the level gets finished while no menu
    // controller exists to hide the overlay. The components are added before begin() so that they
    // take part in the start.
    void SetUp() override {
        bd::EngineOptions o;
        o.saveFolder = dir.path();
        engine = std::make_unique<bd::Engine>(o);
        bd::addEmbeddedResources(engine->resources());
        bd::SceneObject& builder = engine->scene().create("Level Generator");
        builder.add<VQ_LevelData>();
        levels = &builder.add<VQ_LevelGenerator>();
        engine->begin();
    }
    // Ends the engine while the save folder still exists. The raw pointers below refer to objects
    // inside the engine and must not be used after this.
    void TearDown() override { engine.reset(); }

    // Declared before the engine, so it would outlive it even without the reset in TearDown.
    TempDir dir;
    std::unique_ptr<bd::Engine> engine;
    VQ_LevelGenerator* levels = nullptr;
    bd::PanelGroup* loading = nullptr;
    bd::Label* best = nullptr;
};

TEST_F(ControllerAfterBuild, TheControllerHidesTheOverlayAtItsCreationAndShowsABestOfZero) {
    // The instance is static and shared by all tests in the process, so this also requires that an
    // earlier game cleared it on its way out.
    ASSERT_EQ(VQ_MenuManagerInherited::instance, nullptr);
    // 192 frames, 12 more than the 180 of the 3 s guard, which leaves the builder time to finish
    // after the data arrives.
    engine->runFrames(framesFor(3.2f));  // the load guard brings the built-in data after 3 s
    ASSERT_TRUE(levels->b_LevelPrepRdy);
    // The builder found no controller to hide the overlay, so it leaves this flag for the
    // controller to act on when it is created.
    ASSERT_TRUE(levels->b_HideLoadingImmediate);

    // Its fields are set before its creation, as the scene would.
    bd::SceneObject& root = engine->scene().create("Canvas");
    bd::SceneObject& loadingObject = engine->scene().create("Loading", &root);
    loadingObject.setActive(false);
    loading = &loadingObject.add<bd::PanelGroup>();
    bd::SceneObject& bestObject = engine->scene().create("Best Score", &root);
    best = &bestObject.add<bd::Label>();
    // A placeholder that differs from "0", so the check below proves that the controller wrote the
    // text.
    best->text = "-";
    bd::SceneObject& menuObject = engine->scene().create("Menu Manager");
    menuObject.setActive(false);  // not created yet
    auto& mm = menuObject.add<VQ_MenuManagerInherited>();
    bd::SceneObject& mainObject = engine->scene().create("Main", &root);
    VQ_MenuManager::Menu main;
    main.s_MenuName = "Main";
    main.rt_Target = &mainObject.add<bd::UiRect>();
    main.cg_Target = &mainObject.add<bd::PanelGroup>();
    main.b_ClosedAtInit = false;
    // The list takes a copy, so the entry has to be filled in completely first; later changes to
    // the local one would not reach the manager.
    mm._AllMenus = {main};
    mm.cg_Loading = loading;
    mm.txt_BestScore = best;
    loadingObject.setActive(true);
    menuObject.setActive(true);  // creation

    EXPECT_EQ(VQ_MenuManagerInherited::instance, &mm);
    EXPECT_EQ(best->text, "0") << "no best stored";
    EXPECT_EQ(mm.GetBestScore(), 0);
    // Creation only starts the fade. The frames that follow use the same 9 and 21 frame marks as
    // the test where the builder hides the overlay.
    EXPECT_FLOAT_EQ(loading->alpha, 1.f);
    engine->runFrames(framesFor(0.15f));
    EXPECT_GT(loading->alpha, 0.f);
    EXPECT_LT(loading->alpha, 1.f);
    EXPECT_TRUE(loading->blocksPointerHits);
    engine->runFrames(framesFor(0.2f));
    EXPECT_FLOAT_EQ(loading->alpha, 0.f);
    EXPECT_FALSE(loading->blocksPointerHits);
    EXPECT_FALSE(loading->interactable);
    EXPECT_EQ(VQ_Constants::s_BestScoreID, "zelKRT_bstscr");
}

TEST(ScreenFlowStart, AStoredBestIsShownOnTheMainMenu) {
    TempDir dir;
    auto g = gameWithBest(dir, "37");
    EXPECT_EQ(g->scene().menus->GetBestScore(), 37);
    EXPECT_EQ(label(*g, "Main", "Best Score").text, "37");
}

// --- the click area ----------------------------------------------------------------------------

TEST(ScreenFlowClickArea, PressAndReleaseOfAnyLengthStartsPlayAndThePressAloneDoesNothing) {
    // One frame, a short tap and 90 frames, which is 1.5 s, so neither a very quick nor a very
    // long press may change the outcome.
    for (int held : {1, 4, 90}) {
        SCOPED_TRACE(held);
        Game g;
        ASSERT_TRUE(g.waitUntilReady());
        // Half a second lets the loading overlay finish its fade; until then it blocks the pointer
        // and the press would not reach the click area.
        g.frames(30);
        const bd::Rect r = g.ui("Main", "Click Area")->get<bd::UiRect>()->screenRect();
        const bd::Vec2 centre = (r.min + r.max) * 0.5f;
        // The whole gesture is queued here and played by the frames below: the first batch of
        // frames covers only the hold, the next two cover the release. This split is what allows a
        // look at the state between press and release.
        g.pointer().hold(centre, held).release(2);
        g.frames(held);
        EXPECT_FALSE(playing(g)) << "the press only resets the counter";
        EXPECT_EQ(g.currentMenu(), "Main");
        EXPECT_TRUE(clickArea(g).receivesPointerHits);
        g.frames(2);
        EXPECT_TRUE(playing(g));
        EXPECT_EQ(g.currentMenu(), "Gameplay");
        // The click area goes deaf at once, while Main is still swaying out, so a second tap
        // cannot start play again.
        EXPECT_FALSE(clickArea(g).receivesPointerHits);
        g.frames(framesFor(swayIn(g, "Gameplay") + 0.05f));
        EXPECT_TRUE(isOpen(g, "Gameplay"));
        EXPECT_TRUE(isClosed(g, "Main"));
    }
}

// --- settings ----------------------------------------------------------------------------------

TEST(ScreenFlowSettings, SettingsSwaysInOverMainAndOkBringsMainBack) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    g.frames(30);
    // A live reference, so the checks further down see Main's state at that moment and not as it
    // was here.
    const VQ_MenuManager::Menu& main = menu(g, "Main");

    ASSERT_TRUE(g.tap("Main", "Settings Button"));
    EXPECT_EQ(g.currentMenu(), "Settings");
    EXPECT_FALSE(playing(g)) << "the button is not the click area";
    g.frames(framesFor(swayIn(g, "Settings") + 0.05f));
    EXPECT_TRUE(isOpen(g, "Settings"));
    EXPECT_EQ(main.rt_Target->anchoredPosition, bd::Vec2(main.v3_InPos.x, main.v3_InPos.y))
        << "Main stays where it is, under Settings";
    EXPECT_FLOAT_EQ(main.cg_Target->alpha, 1.f);
    EXPECT_FALSE(main.cg_Target->interactable) << "but takes no tap while Settings is in front";

    ASSERT_TRUE(g.tap("Settings", "OK Button"));
    EXPECT_EQ(g.currentMenu(), "Main");
    EXPECT_FALSE(playing(g));
    // Checked right after the tap, before the closing sway has had time to run. A Main that swayed
    // back in would still be away from its place here.
    EXPECT_EQ(main.rt_Target->anchoredPosition, bd::Vec2(main.v3_InPos.x, main.v3_InPos.y))
        << "Main never moved";
    // The way out has its own move duration but shares the fade duration with the way in, so
    // swayIn() would not do here.
    g.frames(
        framesFor(std::max(menu(g, "Settings").f_OutDuration, menu(g, "Settings").f_CGSwayDuration) + 0.05f));
    EXPECT_TRUE(isClosed(g, "Settings"));
    EXPECT_TRUE(isOpen(g, "Main"));
    EXPECT_TRUE(clickArea(g).receivesPointerHits);
}

TEST(ScreenFlowSettings, ATapOnTheOpenSettingsScreenAwayFromItsControlsDoesNotStartPlay) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    g.frames(30);
    ASSERT_TRUE(g.tap("Main", "Settings Button"));
    g.frames(framesFor(swayIn(g, "Settings") + 0.05f));
    ASSERT_TRUE(g.tap("Settings", "Shade")) << "the middle of the settings panel, between its controls";
    // A few frames more, so that a start of play caused by the tap would have shown up by now.
    g.frames(5);
    EXPECT_FALSE(playing(g)) << "the click area of Main lies under the settings screen";
    EXPECT_EQ(g.currentMenu(), "Settings");
}

// --- pause -------------------------------------------------------------------------------------

// Records the time scale whenever the camera follow is switched off, which is the first thing
// stopping play does.
class TimeScaleAtStop : public VQ_CameraController {
  public:
    // One entry for each time the component is disabled. Its length therefore tells how often play
    // was stopped, and its values tell whether the clock was running then.
    std::vector<float> seen;
    void onDisable() override { seen.push_back(services().clock->timeScale()); }
};

TEST(ScreenFlowPause, PauseStopsTheClockAndSwapsTheScreensAtOnceAndContinueUndoesIt) {
    Game g;
    ASSERT_TRUE(g.startRun());
    // 36 frames let the Gameplay screen finish swaying in, so the pause starts from a settled
    // screen.
    g.frames(framesFor(0.6f));
    bd::GameClock& clock = g.engine().clock();
    VQ_MenuManagerInherited& mm = *g.scene().menus;

    mm.PVO_PauseButtonDown();
    EXPECT_FLOAT_EQ(clock.timeScale(), 0.f);
    EXPECT_EQ(g.currentMenu(), "Pause");
    EXPECT_TRUE(isOpen(g, "Pause")) << "within the same call";
    EXPECT_TRUE(isClosed(g, "Gameplay"));
    // Game time is compared exactly, since a time scale of 0 must add nothing at all, although 30
    // frames still run.
    const double frozen = clock.time();
    g.frames(30);
    EXPECT_EQ(clock.time(), frozen);
    EXPECT_TRUE(isOpen(g, "Pause"));

    mm.PVO_ContinueButtonFromPauseDown();
    EXPECT_FLOAT_EQ(clock.timeScale(), 1.f);
    EXPECT_EQ(g.currentMenu(), "Gameplay");
    // Fully open without a single frame in between: swaps to and from Pause are immediate, because
    // a sway on the stopped game clock could not progress.
    EXPECT_TRUE(isOpen(g, "Gameplay"));
    EXPECT_TRUE(isClosed(g, "Pause"));
    EXPECT_TRUE(playing(g));
    g.frames(2);
    EXPECT_GT(clock.time(), frozen);

    // The same through the scene's buttons.
    ASSERT_TRUE(g.tap("Gameplay", "Pause Button"));
    EXPECT_FLOAT_EQ(clock.timeScale(), 0.f);
    EXPECT_EQ(g.currentMenu(), "Pause");
    ASSERT_TRUE(g.tap("Pause", "Continue Button"));
    EXPECT_FLOAT_EQ(clock.timeScale(), 1.f);
    EXPECT_EQ(g.currentMenu(), "Gameplay");
}

TEST(ScreenFlowPause, BackToMenuRestoresTheClockBeforeStoppingAndFreesTheClickAreaOnceMainIsIn) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    bd::SceneObject* camBase = g.engine().scene().findByName("Camera Base");
    ASSERT_NE(camBase, nullptr);
    // The probe takes the place of the camera controller, so the gameplay manager switches the
    // probe on and off instead. It starts disabled, as it is before a run, and has to be in place
    // before startRun() so that the run enables it.
    auto& probe = camBase->add<TimeScaleAtStop>();
    probe.setEnabled(false);
    g.scene().gameplay->_CamController = &probe;
    // Drops what the setup itself may have recorded when it disabled the probe; only stops made by
    // the game should count.
    probe.seen.clear();
    ASSERT_TRUE(g.startRun());
    g.frames(framesFor(0.6f));

    ASSERT_TRUE(g.tap("Gameplay", "Pause Button"));
    ASSERT_EQ(g.engine().clock().timeScale(), 0.f);
    // Pausing must not disable the camera follow, as that would add an entry with a scale of 0 and
    // spoil the next check.
    ASSERT_TRUE(probe.seen.empty());
    g.scene().menus->PVO_GoBackToMenuFromPauseDown();
    // Exactly one entry of 1 means play was stopped once and with the clock already restored.
    // Stopping first would have recorded 0.
    EXPECT_EQ(probe.seen, std::vector<float>{1.f}) << "the clock runs again before play stops";
    EXPECT_FLOAT_EQ(g.engine().clock().timeScale(), 1.f);
    EXPECT_FALSE(playing(g));
    EXPECT_EQ(g.currentMenu(), "Main");
    EXPECT_FALSE(clickArea(g).receivesPointerHits);

    const float in = swayIn(g, "Main");
    // Stops 3 frames short of the sway's end and then runs 5 more, so the click area has to come
    // back within 2 frames after Main is in.
    g.frames(framesFor(in) - 3);
    EXPECT_FALSE(clickArea(g).receivesPointerHits) << "Main has not swayed in yet";
    g.frames(5);
    EXPECT_TRUE(isOpen(g, "Main"));
    EXPECT_TRUE(isClosed(g, "Pause"));
    EXPECT_TRUE(clickArea(g).receivesPointerHits) << "the callback freed it";

    g.tap("Main", "Click Area");
    EXPECT_TRUE(playing(g)) << "and a tap starts the next run";
}

// --- level end and the best score -------------------------------------------------------------

TEST(ScreenFlowLevelEnd, AScoreEqualToTheBestIsNoNewBestAndFadesInOverHalfASecond) {
    TempDir dir;
    auto gp = gameWithBest(dir, "120.0");  // the same number in a form a save would not write
    Game& g = *gp;
    ASSERT_TRUE(g.startRun());
    bd::Label& score = label(g, "LevelPassed", "Score");
    bd::Label& newHS = label(g, "LevelPassed", "New Highscore");
    // A tilt left over on purpose, as an earlier rotation punch might leave it; the level end has
    // to bring it back to no rotation. The "tryagain" sprite is set for the same reason and must
    // become "ok".
    newHS.object().setLocalRotation(bd::eulerToQuat(bd::Vec3(0.f, 0.f, 7.f)));
    g.scene().gameplay->img_OKButtonImg->sprite = "tryagain";

    reachFloor(g, 120);
    EXPECT_EQ(g.currentMenu(), "LevelPassed");
    // A save would have rewritten the file as "120", so the unchanged text proves that a tie
    // writes nothing.
    EXPECT_EQ(g.savedFile("zelKRT_bstscr"), "120.0") << "nothing saved";
    EXPECT_EQ(g.scene().menus->GetBestScore(), 120);
    EXPECT_EQ(g.scene().gameplay->img_OKButtonImg->sprite, "ok");
    EXPECT_EQ(score.text, "120");
    // The label is shown but fully transparent, because a tie fades the score in. A new best keeps
    // it hidden instead.
    EXPECT_TRUE(score.visible());
    EXPECT_FLOAT_EQ(score.color.a, 0.f);
    EXPECT_FALSE(newHS.visible());
    EXPECT_TRUE(bd::sameRotation(newHS.object().localRotation(), bd::Quat(1.f, 0.f, 0.f, 0.f)));

    // 15 frames are half of the 0.5 s fade. The next 18 bring the total to 33 frames, 0.55 s, just
    // past its end, when continuing is accepted.
    g.frames(framesFor(0.25f));
    EXPECT_GT(score.color.a, 0.05f);
    EXPECT_LT(score.color.a, 0.95f);
    EXPECT_FALSE(g.scene().menus->IsLevelEndPassAccepted());
    g.frames(framesFor(0.3f));
    EXPECT_FLOAT_EQ(score.color.a, 1.f);
    EXPECT_TRUE(g.scene().menus->IsLevelEndPassAccepted());
    EXPECT_FALSE(newHS.visible());
    EXPECT_EQ(g.savedFile("zelKRT_bstscr"), "120.0");
}

TEST(ScreenFlowLevelEnd, AScoreAboveTheBestIsSavedAtOnceAnnouncedAndAcceptedAfterTheAnimation) {
    TempDir dir;
    auto gp = gameWithBest(dir, "120");
    Game& g = *gp;
    ASSERT_TRUE(g.startRun());
    bd::Label& score = label(g, "LevelPassed", "Score");
    bd::Label& newHS = label(g, "LevelPassed", "New Highscore");
    // The text before the announcement, kept to tell apart three states: not yet typed, partly
    // typed and complete.
    const std::string before = newHS.text;

    reachFloor(g, 150);
    EXPECT_EQ(g.savedFile("zelKRT_bstscr"), "150") << "saved at once, under the first-variant key";
    EXPECT_EQ(g.scene().menus->GetBestScore(), 150);
    EXPECT_EQ(label(g, "Main", "Best Score").text, "150");
    EXPECT_TRUE(newHS.visible());
    EXPECT_EQ(score.text, "150");
    EXPECT_FALSE(score.visible()) << "the score waits for the announcement";

    // Frames add up from here: 18 (0.3 s), 54 (0.9 s), 87 (1.45 s), 102 (1.7 s) and 111 (1.85 s).
    // Changing one step moves all the later checks.
    g.frames(framesFor(0.3f));
    EXPECT_EQ(newHS.text, before) << "the text waits 0.4 s";
    EXPECT_FALSE(bd::sameRotation(newHS.object().localRotation(), bd::Quat(1.f, 0.f, 0.f, 0.f)))
        << "the rotation punch runs";
    g.frames(framesFor(0.6f));  // 0.9 s: half typed
    EXPECT_NE(newHS.text, before);
    EXPECT_NE(newHS.text, "New Highscore!");
    EXPECT_FALSE(score.visible());
    g.frames(framesFor(0.55f));  // 1.45 s: typed, the score punches in
    EXPECT_EQ(newHS.text, "New Highscore!");
    EXPECT_TRUE(score.visible());
    EXPECT_FALSE(g.scene().menus->IsLevelEndPassAccepted());
    g.frames(framesFor(0.25f));  // 1.7 s
    EXPECT_FALSE(g.scene().menus->IsLevelEndPassAccepted());
    g.frames(framesFor(0.15f));  // 1.85 s
    EXPECT_TRUE(g.scene().menus->IsLevelEndPassAccepted());
    EXPECT_NEAR(score.object().localScale().x, 1.f, 1e-3f) << "the punch ended where it began";
}

// The score's punch at a new best swings at most eight times a second, so it never beats with
// the display's refresh into a flicker; it still swings out and back.
TEST(ScreenFlowLevelEnd, TheScorePunchAtANewBestSwingsAtMostEightTimesASecond) {
    TempDir dir;
    auto gp = gameWithBest(dir, "120");
    Game& g = *gp;
    ASSERT_TRUE(g.startRun());
    bd::Label& score = label(g, "LevelPassed", "Score");
    reachFloor(g, 150);
    // Counting begins at the frame the score appears, so the announcement before it does not
    // matter.
    ASSERT_TRUE(g.until([&] { return score.visible(); }, framesFor(2.f)));
    int turns = 0, sign = 0;
    float widest = 0.f;
    // 27 frames cover the 24 of the 0.4 s punch and a few after it.
    for (int i = 0; i < framesFor(0.45f); ++i) {
        g.frames(1);
        const float d = score.object().localScale().x - 1.f;
        widest = std::max(widest, std::abs(d));
        // Deviations within a thousandth count as no side at all. The last real side is kept
        // across them, so 0.2, 0.0005, -0.1 is one turn and the tiny wobble at rest adds none.
        const int s = d > 1e-3f ? 1 : d < -1e-3f ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign) ++turns;
        if (s != 0) sign = s;
    }
    EXPECT_GT(widest, 0.3f) << "the punch is there";
    // A swing crosses the middle twice, so eight swings a second over 0.4 s allow 6.4 turns; as
    // turns is whole, 6 pass and 7 fail.
    EXPECT_LE(turns, 2 * 8 * 0.4f) << "a 0.4 s punch turns at most 6 times";
}

// Continue on the level-passed screen is pressed too early, then after the score animation.
void expectContinueWaitsForTheAnimation(Game& g, int score, float animation) {
    reachFloor(g, score);
    ASSERT_EQ(g.currentMenu(), "LevelPassed");
    const float panelIn = swayIn(g, "LevelPassed");
    // Leaves room for the early tap: it comes 0.05 s after the panel is in and still has to fall
    // before the animation ends.
    ASSERT_LT(panelIn + 0.1f, animation);
    g.frames(framesFor(panelIn + 0.05f));  // the panel takes input, the animation still runs
    ASSERT_TRUE(isOpen(g, "LevelPassed"));
    ASSERT_TRUE(g.tap("LevelPassed", "Continue Button"));
    EXPECT_EQ(g.currentMenu(), "LevelPassed") << "too early";
    EXPECT_FALSE(playing(g));
    // The same request without the button, which shows that the manager itself refuses and not
    // merely the button.
    g.scene().menus->PVO_LevelEndPass();
    EXPECT_EQ(g.currentMenu(), "LevelPassed");
    EXPECT_FALSE(playing(g));

    // With the earlier wait this adds up to the animation plus 0.15 s, so 1.95 s for a new best,
    // not counting the frames the early tap took.
    g.frames(framesFor(animation - panelIn + 0.1f));
    ASSERT_TRUE(g.scene().menus->IsLevelEndPassAccepted());
    ASSERT_TRUE(g.tap("LevelPassed", "Continue Button"));
    EXPECT_EQ(g.currentMenu(), "Gameplay");
    EXPECT_TRUE(playing(g));
    EXPECT_FALSE(g.scene().menus->IsLevelEndPassAccepted()) << "the next level end waits again";
    g.frames(framesFor(swayIn(g, "Gameplay") + 0.05f));
    EXPECT_TRUE(isOpen(g, "Gameplay"));
}

TEST(ScreenFlowLevelEnd, ContinueWaitsForTheScoreAnimationAtTheFirstAndEveryLaterLevelEnd) {
    Game g;
    ASSERT_TRUE(g.startRun());
    g.frames(10);
    {
        SCOPED_TRACE("first level end, a new best");
        // 40 beats the starting best of 0 and 80 later beats 40, so both rounds run the long
        // new-best animation; the third round repeats 80 and gets the short fade.
        expectContinueWaitsForTheAnimation(g, 40, 1.8f);
    }
    g.frames(30);
    {
        SCOPED_TRACE("second level end, a new best again");
        expectContinueWaitsForTheAnimation(g, 80, 1.8f);
    }
    g.frames(30);
    {
        SCOPED_TRACE("third level end, a tie");
        reachFloor(g, 80);
        EXPECT_FALSE(g.scene().menus->IsLevelEndPassAccepted());
        // The tie's fade takes 0.5 s, so the request after 18 frames (0.3 s) is refused and the
        // one after 36 (0.6 s) is accepted.
        g.frames(framesFor(0.3f));
        g.scene().menus->PVO_LevelEndPass();
        EXPECT_EQ(g.currentMenu(), "LevelPassed");
        EXPECT_FALSE(playing(g));
        g.frames(framesFor(0.3f));
        g.scene().menus->PVO_LevelEndPass();
        EXPECT_EQ(g.currentMenu(), "Gameplay");
        EXPECT_TRUE(playing(g));
    }
}

TEST(ScreenFlowBestScore, CheckScoreStoresOnlyAStrictlyHigherScore) {
    Game g;
    ASSERT_TRUE(g.waitUntilReady());
    VQ_MenuManagerInherited& mm = *g.scene().menus;
    EXPECT_EQ(mm.GetBestScore(), 0);
    EXPECT_EQ(label(g, "Main", "Best Score").text, "0");

    struct Step {
        int score;
        bool newBest;
        int bestAfter;
        const char* stored;  // file content afterwards ("" when none)
    };
    // The steps run in order on one game and build on each other: 0 and -5 do not beat the initial
    // 0 and leave no file, 50 is stored, 50 and 49 change nothing, and 51 replaces it.
    const Step steps[] = {
        {0, false, 0, ""},     {-5, false, 0, ""},    {50, true, 50, "50"},
        {50, false, 50, "50"}, {49, false, 50, "50"}, {51, true, 51, "51"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.score);
        EXPECT_EQ(mm.CheckScore(s.score), s.newBest);
        EXPECT_EQ(mm.GetBestScore(), s.bestAfter);
        EXPECT_EQ(g.savedFile("zelKRT_bstscr"), s.stored);
        EXPECT_EQ(label(g, "Main", "Best Score").text, std::to_string(s.bestAfter));
    }
}

TEST(ScreenFlowBestScore, TheBestIsKeptUnderTheSecondKeyWhenTheVariantSwitchIsOn) {
    struct Restore {
        // The switch is static and would carry over into later tests. A destructor resets it even
        // if a check leaves the test early, and since this object is declared first it runs after
        // the game is gone.
        ~Restore() { VQ_MenuManagerInherited::b_UseV2 = false; }
    } restore;
    // Set before the game is built, because the key is chosen during its start.
    VQ_MenuManagerInherited::b_UseV2 = true;
    TempDir dir;
    // Both files hold different scores, so the value read shows which key is in use. 13 beats 12
    // but not 99, so CheckScore(13) can only succeed against the second file, and the first must
    // keep its 99.
    writeFile(dir.path() / "zelKRT_bstscr", "99");
    writeFile(dir.path() / "zelKRT_bstscr2", "12");
    GameOptions o;
    o.dataDir = dir.path();
    Game g(o);
    EXPECT_EQ(VQ_Constants::s_BestScoreID, "zelKRT_bstscr2");
    EXPECT_EQ(g.scene().menus->GetBestScore(), 12);
    EXPECT_TRUE(g.scene().menus->CheckScore(13));
    EXPECT_EQ(g.savedFile("zelKRT_bstscr2"), "13");
    EXPECT_EQ(g.savedFile("zelKRT_bstscr"), "99");
}

}  // namespace
