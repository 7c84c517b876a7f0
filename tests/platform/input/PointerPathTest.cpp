// A recorded pointer path: what its text may hold, which frame each event reaches, and where on
// a screen of any size a reference position lands; and the event-to-frame rules of the pointer
// events that both the window and a path go through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/Input.h"
#include "platform/input/PointerEvents.h"
#include "platform/input/PointerPath.h"

using namespace bd;

TEST(PointerPath, ReadsEventsSkipsCommentsAndBlankLines) {
    PointerPath path;
    std::string error;
    ASSERT_TRUE(
        PointerPath::parse("# a tap, then a drag\n"
                           "0 down 270 480\r\n"
                           "\n"
                           "  0.05\tup 270 480\n"
                           "1.5 down 100.5 600\n"
                           "1.5 move 2e2 600\n"
                           "1.75 up 213 600",
                           path, error))
        << error;
    const std::vector<PointerPath::Event>& e = path.events();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].kind, PointerPath::Kind::Down);
    EXPECT_DOUBLE_EQ(e[1].seconds, 0.05);
    EXPECT_EQ(e[1].kind, PointerPath::Kind::Up);
    EXPECT_EQ(e[2].at, Vec2(100.5f, 600.f));
    EXPECT_EQ(e[3].kind, PointerPath::Kind::Move);
    EXPECT_EQ(e[3].at, Vec2(200.f, 600.f));
    EXPECT_EQ(e[4].at, Vec2(213.f, 600.f));
}

TEST(PointerPath, ABadLineIsRefusedWithItsNumberAndWhatIsWrong) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 down 1 2\nsoon down 1 2\n", "line 2: the time"},
        {"-1 down 1 2\n", "line 1: the time"},
        {"nan down 1 2\n", "line 1: the time"},
        {"0 press 1 2\n", "line 1: expected down, move or up"},
        {"0 down 1\n", "line 1: expected the position"},
        {"0 down 1 two\n", "line 1: expected the position"},
        {"0 down 1 inf\n", "line 1: expected the position"},
        {"0 down 1 2 3\n", "line 1: more than"},
        {"1 down 1 2\n0.5 up 1 2\n", "line 2: the time goes back"},
        {"0 down 1,5 2\n", "line 1: expected the position"},  // the C format, on every device
    };
    for (const auto& c : cases) {
        PointerPath path;
        std::string error;
        EXPECT_FALSE(PointerPath::parse(c.text, path, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
    PointerPath path;
    std::string error;
    EXPECT_FALSE(PointerPath::load("no/such/pointer-path.txt", path, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(PointerPath, ReferencePositionsFitTheScreenAsAWholeCentredWithYUp) {
    const struct {
        Vec2 reference, screen, expected;
    } cases[] = {
        {{0, 0}, {540, 960}, {0, 960}},          // the default window: top-left is (0, 960) with y up
        {{270, 480}, {540, 960}, {270, 480}},    // its centre
        {{540, 960}, {1080, 1920}, {1080, 0}},   // twice the size: the bottom-right corner
        {{270, 480}, {1920, 1080}, {960, 540}},  // landscape: fitted to the height, centred
        {{0, 0}, {1920, 1080}, {960 - 303.75f, 1080}},
    };
    for (const auto& c : cases) {
        const Vec2 at = PointerPath::toScreen(c.reference, c.screen);
        EXPECT_NEAR(at.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(at.y, c.expected.y, 1e-3f);
    }
}

namespace {

// Plays a path at `hz` through PointerEvents into Input for `frames` frames; one entry a frame.
struct FrameSeen {
    bool down, held, up;
    float x;
};
std::vector<FrameSeen> play(PointerPath& path, int hz, int frames) {
    Input input;
    PointerEvents events;
    std::vector<FrameSeen> seen;
    for (int f = 0; f < frames; ++f) {
        input.beginFrame();
        path.feedUntil(static_cast<double>(f + 1) / hz, kReferenceScreen, events);
        events.apply(input);
        seen.push_back(
            {input.pointerDown(), input.pointerHeld(), input.pointerUp(), input.pointerPosition().x});
    }
    return seen;
}

}  // namespace

TEST(PointerPath, EachEventReachesTheFrameItsTimeFallsIn) {
    PointerPath path;
    // Frames of 1/10 s: frame 0 is [0, 0.1), frame 1 [0.1, 0.2), ...
    path.add(0.0, PointerPath::Kind::Down, {10, 0})
        .add(0.15, PointerPath::Kind::Move, {20, 0})
        .add(0.25, PointerPath::Kind::Move, {30, 0})
        .add(0.45, PointerPath::Kind::Up, {30, 0});
    const std::vector<FrameSeen> seen = play(path, 10, 6);
    EXPECT_TRUE(seen[0].down);
    EXPECT_EQ(seen[0].x, 10.f);
    EXPECT_EQ(seen[1].x, 20.f);
    EXPECT_EQ(seen[2].x, 30.f);
    EXPECT_TRUE(seen[3].held);
    EXPECT_TRUE(seen[4].up) << "the lift at 0.45 s reaches frame 4";
    EXPECT_FALSE(seen[5].held);
    EXPECT_TRUE(path.finished());
}

TEST(PointerEvents, ATapWithinOneFrameIsHeldForItAndReleasedInTheNext) {
    PointerPath path;
    path.add(0.01, PointerPath::Kind::Down, {10, 0}).add(0.02, PointerPath::Kind::Up, {10, 0});
    const std::vector<FrameSeen> seen = play(path, 10, 3);
    EXPECT_TRUE(seen[0].down);
    EXPECT_TRUE(seen[1].up);
    EXPECT_FALSE(seen[2].held);
}

TEST(PointerEvents, TheFirstPointerKeepsTheGestureUntilItLifts) {
    Input input;
    PointerEvents events;
    using S = PointerEvents::Source;
    events.press(S::Finger, 7, {10, 10});
    events.press(S::Mouse, 0, {500, 500});  // the mouse copy of the touch, or a second pointer
    events.press(S::Finger, 8, {300, 300});
    events.move(S::Finger, 8, {310, 300});
    events.move(S::Finger, 7, {20, 10});
    input.beginFrame();
    events.apply(input);
    EXPECT_EQ(input.pointerPosition(), Vec2(20, 10));
    events.release(S::Finger, 8, {310, 300});
    events.release(S::Mouse, 0, {500, 500});
    input.beginFrame();
    events.apply(input);
    EXPECT_TRUE(input.pointerHeld()) << "only finger 7 ends the gesture";
    events.release(S::Finger, 7, {20, 10});
    input.beginFrame();
    events.apply(input);
    EXPECT_TRUE(input.pointerUp());
}

TEST(PointerEvents, TheMovementOfTheFrameInWhichThePointerLiftsAlwaysCounts) {
    // A quick flick: its last movement and its lift arrive between the same two frames.
    for (const bool liftWithMove : {true, false}) {
        PointerPath path;
        path.add(0.01, PointerPath::Kind::Down, {100, 0})
            .add(0.11, PointerPath::Kind::Move, {140, 0})
            .add(0.21, PointerPath::Kind::Move, {180, 0});
        if (liftWithMove)
            path.add(0.21, PointerPath::Kind::Up, {190, 0});  // the lift's own position is a movement
        else
            path.add(0.21, PointerPath::Kind::Move, {190, 0}).add(0.31, PointerPath::Kind::Up, {190, 0});
        const std::vector<FrameSeen> seen = play(path, 10, 5);
        EXPECT_TRUE(seen[2].held) << liftWithMove;
        EXPECT_EQ(seen[2].x, 190.f) << liftWithMove;
        EXPECT_TRUE(seen[3].up) << liftWithMove;
        EXPECT_FALSE(seen[4].held) << liftWithMove;
    }
    // A lift where the pointer already was ends the gesture in its own frame.
    PointerPath still;
    still.add(0.01, PointerPath::Kind::Down, {100, 0}).add(0.11, PointerPath::Kind::Up, {100, 0});
    const std::vector<FrameSeen> seen = play(still, 10, 2);
    EXPECT_TRUE(seen[1].up);
}
