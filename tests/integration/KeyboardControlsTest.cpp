// Space/Enter press each screen's main control (the UI's focused pointer target that input can
// reach): the main menu starts a run, settings closes, the pause screen continues.
#include <gtest/gtest.h>

#include "platform/core/GameClock.h"
#include "platform/ui/UiSystem.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManagerInherited.h"

TEST(KeyboardControls, SpaceOrEnterPressesTheMainControlOfTheScreenShown) {
    bdtest::Game game;
    ASSERT_TRUE(game.waitUntilReady());
    game.frames(40);
    bd::UiSystem& ui = game.engine().ui();
    VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;

    // Settings open over the main menu: its OK is on top and closes it; play does not start.
    menus->PVO_SettingsButtonDown();
    game.frames(60);
    ASSERT_EQ(game.currentMenu(), "Settings");
    EXPECT_TRUE(ui.pressFocused());
    game.frames(60);
    EXPECT_EQ(game.currentMenu(), "Main");
    EXPECT_FALSE(VQ_GameplayManager::instance->b_GameplayActive);

    // On the main menu it starts a run.
    EXPECT_TRUE(ui.pressFocused());
    game.frames(1);
    EXPECT_TRUE(VQ_GameplayManager::instance->b_GameplayActive);
    EXPECT_EQ(game.currentMenu(), "Gameplay");

    // Paused, it continues.
    game.frames(60);
    menus->PVO_PauseButtonDown();
    ASSERT_EQ(game.currentMenu(), "Pause");
    EXPECT_TRUE(ui.pressFocused());
    EXPECT_EQ(game.currentMenu(), "Gameplay");
    EXPECT_FLOAT_EQ(game.engine().clock().timeScale(), 1.f);
}

// The screens cover the whole screen: a tap anywhere on the main menu (away from its settings
// button) starts play, not only one in the middle.
TEST(ScreenCoverage, ATapNearAnyCornerOfTheMainMenuStartsPlay) {
    const bd::Vec2 spots[] = {{30.f, 30.f}, {510.f, 40.f}, {500.f, 700.f}, {270.f, 120.f}};
    for (const bd::Vec2 at : spots) {
        bdtest::Game game;
        ASSERT_TRUE(game.waitUntilReady());
        game.frames(40);
        game.pointer().tap(at);
        game.frames(2);
        EXPECT_TRUE(VQ_GameplayManager::instance->b_GameplayActive) << "tap at " << at.x << "," << at.y;
    }
}
