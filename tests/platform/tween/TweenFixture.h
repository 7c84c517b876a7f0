// A game clock and a tween manager stepped frame by frame, the way the engine drives them.
#pragma once

#include <gtest/gtest.h>

#include "platform/core/GameClock.h"
#include "platform/tween/TweenManager.h"

class TweenFixture : public ::testing::Test {
  protected:
    void frame(float dt) {
        clock.beginFrame(dt);
        tweens.step();
    }
    void frames(int count, float dt) {
        for (int i = 0; i < count; ++i) frame(dt);
    }

    bd::GameClock clock;
    bd::TweenManager tweens{clock};
};
