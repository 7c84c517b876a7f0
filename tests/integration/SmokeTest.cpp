/*
 * Boots the whole game, checks that it comes up on the main menu with a level already built behind
 * it, then starts a run.
 */
#include <gtest/gtest.h>

#include "levels/VQ_LevelGenerator.h"
#include "session/VQ_GameplayManager.h"
#include "support/GameFixture.h"

TEST(PlayScene, StartsOnTheMainMenuOverABuiltLevelAndAStartedRunIsActive) {
    bdtest::Game game;
    ASSERT_TRUE(game.waitUntilReady());
    EXPECT_EQ(game.currentMenu(), "Main");
    EXPECT_FALSE(game.scene().levels->_CurrentBars.empty());
    ASSERT_TRUE(game.startRun());
    EXPECT_EQ(game.currentMenu(), "Gameplay");
}
