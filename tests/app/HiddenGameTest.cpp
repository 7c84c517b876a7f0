// A game that goes unseen (the window loses focus or is minimised) and comes back: a run in play
// comes back on the Pause screen with its sound held while away and the ball where it was; on the
// second-chance screen the countdown waits for the player. On SDL's offscreen driver, with the
// window events SDL queues.
#include <SDL.h>
#include <gtest/gtest.h>

#include "OffscreenWindow.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/GameClock.h"
#include "session/VQ_Ball.h"

namespace {

class HiddenGame : public PlayWindow {
  protected:
    void SetUp() override {}  // each test opens its window with openPlay()
    void window(Uint8 event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        e.window.windowID = SDL_GetWindowID(app->window());
        push(e);
    }
    bd::Vec3 ball() const { return scene.ball->object().position(); }
};

TEST_F(HiddenGame, ARunThatWentUnseenComesBackOnThePauseScreenWithItsSoundHeldWhileAway) {
    const struct {
        Uint8 away, back;
        const char* name;
    } ways[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED, "focus"},
        {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED, "minimised"},
    };
    openPlay(false);
    startRun();
    if (HasFatalFailure()) return;
    for (const auto& way : ways) {
        ASSERT_TRUE(runUntil([] { return menu() == "Gameplay"; }, 120)) << way.name;
        frames(30);
        window(way.away);
        frames(1);
        EXPECT_EQ(menu(), "Pause") << way.name;
        EXPECT_EQ(engine->clock().timeScale(), 0.f) << way.name;
        EXPECT_TRUE(engine->audio().paused()) << way.name << ": sound is held while away";
        const bd::Vec3 at = ball();
        frames(60);
        EXPECT_EQ(ball(), at) << way.name << ": nothing plays while away";
        window(way.back);
        frames(30);
        EXPECT_FALSE(engine->audio().paused()) << way.name;
        EXPECT_EQ(menu(), "Pause") << way.name << ": the player comes back to the Pause screen";
        EXPECT_EQ(ball(), at) << way.name;
        PressEscape();  // the pause screen's continue
        frames(2);
        EXPECT_EQ(menu(), "Gameplay") << way.name;
        EXPECT_EQ(engine->clock().timeScale(), 1.f) << way.name;
    }
}

TEST_F(HiddenGame, TheSecondChanceCountdownWaitsWhileTheGameIsAway) {
    // Two passes (past half of three bars), then a red bar: the run dies with the offer up.
    openPlay(false, {"1,1,0,1,1", "1,1,0,1,1", "2,2,2,2,2"});
    startRun();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([] { return menu() == "SecondChance"; }, 900));
    frames(30);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    frames(1);
    EXPECT_EQ(menu(), "SecondChance") << "no Pause screen over the offer";
    EXPECT_EQ(engine->clock().timeScale(), 0.f);
    const double before = engine->clock().time();
    frames(600);  // ten seconds away: twice the countdown
    EXPECT_EQ(engine->clock().time(), before);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    frames(1);
    EXPECT_EQ(engine->clock().timeScale(), 1.f) << "the clock runs again on the return";
    EXPECT_EQ(menu(), "SecondChance");
}

}  // namespace
