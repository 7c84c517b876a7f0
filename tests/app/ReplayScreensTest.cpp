// "Save replay" on the pause and failure screens of a recorded run: the button sits on the
// screen's panel clear of every other control, reads, and a press asks for the save (which the
// window does once the frame is over); the line that says where the replay went is on the panel
// too. Where nothing records the run the buttons stay away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OffscreenWindow.h"
#include "app/PlayScene.h"
#include "platform/ui/Label.h"

namespace {

class ReplayScreens : public PlayWindow {
  protected:
    bd::SceneObject* child(const bd::SceneObject& panel, const std::string& name) const {
        for (std::size_t i = 0; i < panel.childCount(); ++i)
            if (panel.child(i)->name() == name) return panel.child(i);
        return nullptr;
    }
    // The button and its note lie on the panel's shade and overlap no other control of it.
    void checkLayout(const bd::SceneObject& panel) {
        const bd::SceneObject* shade = child(panel, "Shade");
        const bd::SceneObject* button = child(panel, "Save Replay Button");
        const bd::SceneObject* note = child(panel, "Replay Note");
        ASSERT_TRUE(shade && button && note);
        const bd::Rect s = shade->get<bd::UiRect>()->screenRect();
        for (const bd::SceneObject* mine : {button, note}) {
            const bd::Rect r = mine->get<bd::UiRect>()->screenRect();
            EXPECT_TRUE(r.min.x >= s.min.x && r.max.x <= s.max.x && r.min.y >= s.min.y && r.max.y <= s.max.y)
                << mine->name() << " off the shade of " << panel.name();
            for (std::size_t i = 0; i < panel.childCount(); ++i) {
                const bd::SceneObject* other = panel.child(i);
                if (other == mine || other == shade || other->name() == "Dim" || !other->activeSelf())
                    continue;
                const bd::UiRect* o = other->get<bd::UiRect>();
                if (!o) continue;
                const bd::Rect q = o->screenRect();
                const bool apart =
                    r.max.x <= q.min.x || q.max.x <= r.min.x || r.max.y <= q.min.y || q.max.y <= r.min.y;
                EXPECT_TRUE(apart) << mine->name() << " overlaps " << other->name() << " on " << panel.name();
            }
        }
    }
    // Light pixels (the caption's) inside a UI object's rectangle.
    int light(const bd::FramePixels& px, const bd::SceneObject& o) const {
        const bd::Rect r = o.get<bd::UiRect>()->screenRect();
        int n = 0;
        for (int y = static_cast<int>(r.min.y); y < static_cast<int>(r.max.y); ++y)
            for (int x = static_cast<int>(r.min.x); x < static_cast<int>(r.max.x); ++x) {
                const auto p = px.at(x, px.height - 1 - y);
                n += p.r > 230 && p.g > 230 && p.b > 230;
            }
        return n;
    }
    void pressAndCheck(const std::string& screen) {
        bd::SceneObject* panel = canvasChild(screen);
        ASSERT_NE(panel, nullptr);
        checkLayout(*panel);
        bd::SceneObject* button = child(*panel, "Save Replay Button");
        const bd::FramePixels px = shot();
        if (const char* dir = std::getenv("BELTDROP_SHOT_DIR"))
            bd::WindowApp::writePng(std::string(dir) + "/replay-" + screen + ".png", px);
        EXPECT_GT(light(px, *button), 30) << "the caption reads on " << screen;
        scene.saveReplay->requested = false;
        click(*button);
        EXPECT_TRUE(scene.saveReplay->requested) << screen;
        scene.saveReplay->show("Saved: replays/x.bdreplay in the save folder");
        frames(2);
        const bd::FramePixels noted = shot();
        if (const char* dir = std::getenv("BELTDROP_SHOT_DIR"))
            bd::WindowApp::writePng(std::string(dir) + "/replay-" + screen + "-note.png", noted);
        EXPECT_GT(light(noted, *child(*panel, "Replay Note")), 15) << "the note reads on " << screen;
    }
};

}  // namespace

TEST_F(ReplayScreens, PauseOffersSaveReplayWhereTheRunIsRecorded) {
    openPlay(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(scene.saveReplay);
    EXPECT_FALSE(child(*canvasChild("Pause"), "Save Replay Button")->activeSelf())
        << "nothing records this run";
    scene.saveReplay->enable();
    startRun();
    ASSERT_FALSE(HasFatalFailure());
    PressEscape();
    ASSERT_TRUE(runUntil([&] { return menu() == "Pause"; }, 60));
    frames(40);
    pressAndCheck("Pause");
}

TEST_F(ReplayScreens, TheFailureScreenOffersSaveReplayToo) {
    openPlay(false, bdtest::kDeathPastHalf);
    ASSERT_FALSE(HasFatalFailure());
    scene.saveReplay->enable();
    startRun();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return menu() == "SecondChance"; }, 60 * 20)) << menu();
    frames(150);
    pressAndCheck("SecondChance");
}
