/*
 * Steps a single Input through simulated frames and checks what a game would read from it, first
 * with state set by hand, then with a scripted pointer and with arrow keys turned into a drag.
 * Each frame runs in the same order: beginFrame, then the source writes its state, then the
 * expectations read it. Presses, lifts and movement are differences from the frame before, so the
 * steps of a test build on each other and can't be reordered.
 */
#include <gtest/gtest.h>

#include "platform/input/Input.h"
#include "platform/input/PointerScript.h"

using namespace bd;

TEST(Input, PointerDownHeldUpAndDeltaAcrossFrames) {
    Input in;
    struct Frame {
        bool held;
        Vec2 pos;
        bool down, isHeld, up;
        Vec2 delta;
    };
    const Frame frames[] = {
        {false, {0, 0}, false, false, false, {0, 0}},
        {true, {100, 50}, true, true, false, {0, 0}},  // delta is zero in the frame it goes down
        {true, {130, 40}, false, true, false, {30, -10}},
        {true, {130, 40}, false, true, false, {0, 0}},
        {false, {999, 999}, false, false, true, {0, 0}},  // position keeps the last held place
        {true, {10, 10}, true, true, false, {0, 0}},
    };
    // One Input lives through all rows, so a row's edges and delta follow from the row above:
    // (130, 40) after (100, 50) gives (30, -10).
    for (const Frame& f : frames) {
        in.beginFrame();
        in.setPointer(f.held, f.pos);
        EXPECT_EQ(in.pointerDown(), f.down);
        EXPECT_EQ(in.pointerHeld(), f.isHeld);
        EXPECT_EQ(in.pointerUp(), f.up);
        EXPECT_EQ(in.pointerDelta(), f.delta);
    }
    EXPECT_EQ(in.pointerPosition(), Vec2(10, 10));
}

TEST(Input, AxesFromPointerAndKeys) {
    Input in;
    in.beginFrame();
    in.setPointer(true, {0, 0});
    in.beginFrame();
    in.setPointer(true, {20, 0});
    // The axis is a tenth of the movement in x: 20 units give 2.
    EXPECT_FLOAT_EQ(in.axis("Mouse X"), 2.f);
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 0.f);
    in.setKey(Key::Right, true);
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 1.f);
    // Right counts +1 and A counts -1, so holding both cancels out.
    in.setKey(Key::A, true);
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), 0.f);
    in.setHorizontalOverride(-0.5f, true);
    EXPECT_FLOAT_EQ(in.axis("Horizontal"), -0.5f);
    EXPECT_FLOAT_EQ(in.axis("Vertical"), 0.f);
    EXPECT_TRUE(in.keyPressed(Key::Right));
    // No key is set again after this: a held key carries over, while its press lasts one frame.
    in.beginFrame();
    EXPECT_FALSE(in.keyPressed(Key::Right));
    EXPECT_TRUE(in.keyHeld(Key::Right));
}

TEST(PointerScript, DragGlidesThenReleases) {
    Input in;
    PointerScript s;
    // The drag's four frames include both ends, so each step is 30 / 3 = 10.
    s.drag({0, 0}, {30, 0}, 4).release(2).tap({5, 5});
    std::vector<float> xs;
    std::vector<bool> held;
    for (int i = 0; i < 10; ++i) {
        in.beginFrame();
        s.apply(in);
        xs.push_back(in.pointerPosition().x);
        held.push_back(in.pointerHeld());
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 10, 20, 30, 30, 30, 5, 5, 5, 5}));
    EXPECT_EQ(held, (std::vector<bool>{true, true, true, true, false, false, true, false, false, false}));
    EXPECT_TRUE(s.finished());
}

#include "platform/input/KeyboardPointer.h"

TEST(KeyboardPointer, HeldArrowKeysBecomeADragThatSpeedsUpAndARealPointerWins) {
    Input in;
    KeyboardPointer kp;
    kp.setAnchor({100, 100});
    kp.startSpeed = 4.f;
    kp.topSpeed = 12.f;
    // The ramp spans two frames of 1/60 s, hence 4, 8, then 12.
    kp.rampSeconds = 2.f / 60.f;
    auto frame = [&](bool right, bool left, bool realHeld = false, float dt = 1.f / 60.f) {
        in.beginFrame();
        in.setKey(Key::Right, right);
        in.setKey(Key::Left, left);
        in.setPointer(realHeld, {50, 50});
        // Must follow setPointer, which would otherwise overwrite the drag made from the keys.
        kp.apply(in, dt);
    };
    frame(true, false);
    EXPECT_TRUE(in.pointerDown());
    EXPECT_EQ(in.pointerDelta(), Vec2(0, 0)) << "the press frame moves nothing";
    frame(true, false);
    EXPECT_FLOAT_EQ(in.pointerDelta().x, 4.f);
    frame(true, false);
    EXPECT_FLOAT_EQ(in.pointerDelta().x, 8.f);
    frame(true, false);
    EXPECT_FLOAT_EQ(in.pointerDelta().x, 12.f);
    frame(true, false, false, 1.f / 120.f);
    EXPECT_FLOAT_EQ(in.pointerDelta().x, 6.f) << "speeds are per 1/60 s: half a sixtieth, half the way";
    frame(false, true);
    EXPECT_LT(in.pointerDelta().x, 0.f) << "the other key drags the other way";
    frame(false, false);
    EXPECT_TRUE(in.pointerUp());
    // Right is held too, so both sources compete in this frame.
    frame(true, false, true);
    EXPECT_EQ(in.pointerPosition(), Vec2(50, 50)) << "a real pointer is left alone";
    EXPECT_FALSE(kp.active());
}
