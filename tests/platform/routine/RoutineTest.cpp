/*
 * Exercises coroutine routines and delayed calls against a game clock that moves only when a test
 * says so. A test starts a routine, which runs at once to its first wait, then calls frame() to
 * advance the clock, step the scheduler and step the delayed calls, in that order. What ran is
 * read from a shared list of strings or from captured variables, so order is checked as well as
 * outcome. The lambdas that make routines are kept in named locals because a coroutine reads its
 * captures through the lambda object, which must outlive the routine's last step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/CountingAllocator.h"
#include "platform/core/GameClock.h"
#include "platform/core/Lifetime.h"
#include "platform/routine/Routine.h"

using namespace bd;

namespace {

class RoutineTest : public ::testing::Test {
  protected:
    // One frame: the clock moves on, then waiting routines and delayed calls get their turn.
    void frame(float dt = 0.1f) {
        clock.beginFrame(dt);
        routines.step();
        delayed.step();
    }
    // Declared before the scheduler and the delayed calls because both are built from it.
    GameClock clock;
    RoutineScheduler routines{clock};
    DelayedCalls delayed{clock};
    std::vector<std::string> log;
};

}  // namespace

TEST_F(RoutineTest, StartRunsToFirstWaitAtOnceThenResumesNextFrame) {
    auto co = [this]() -> Routine {
        log.push_back("a");
        co_await NextFrame{};
        log.push_back("b");
        co_await NextFrame{};
        log.push_back("c");
    };
    RoutineHandle h = routines.start(co());
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    EXPECT_TRUE(routines.running(h));
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    frame();
    EXPECT_FALSE(routines.running(h));
    EXPECT_EQ(routines.runningCount(), 0u);
}

TEST_F(RoutineTest, WaitSecondsUsesGameTimeAndFreezesAtTimeScaleZero) {
    double resumedAt = -1;
    auto co = [&]() -> Routine {
        co_await WaitSeconds{1.0f};
        resumedAt = clock.time();
    };
    routines.start(co());
    // These five frames give 0.5 s, the fifty paused ones add nothing and four more reach 0.9 s,
    // still short of the wait.
    for (int i = 0; i < 5; ++i) frame(0.1f);  // 0.5 s
    clock.setTimeScale(0.f);
    for (int i = 0; i < 50; ++i) frame(0.1f);  // paused: no game time passes
    EXPECT_LT(resumedAt, 0);
    clock.setTimeScale(1.f);
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_LT(resumedAt, 0) << "0.9 s of game time is not enough";
    // Two frames are given because ten steps of 0.1f may not add up to exactly 1; the tolerance of
    // 0.11 accepts a resume at 1.0 or at 1.1.
    frame(0.1f);
    frame(0.1f);
    EXPECT_NEAR(resumedAt, 1.0, 0.11) << "resumes at the first frame at or past 1 s";
}

TEST_F(RoutineTest, ZeroSecondWaitStillYieldsAFrame) {
    int stage = 0;
    auto co = [&]() -> Routine {
        co_await WaitSeconds{0.f};
        stage = 1;
    };
    routines.start(co());
    EXPECT_EQ(stage, 0);
    frame();
    EXPECT_EQ(stage, 1);
}

TEST_F(RoutineTest, WaitForAnotherRoutineAndWaitUntilAPoll) {
    bool replyArrived = false;
    auto inner = [&]() -> Routine {
        co_await WaitSeconds{0.25f};
        log.push_back("inner done");
    };
    auto outer = [&]() -> Routine {
        RoutineHandle h = routines.start(inner());
        co_await WaitFor{h};
        log.push_back("outer after inner");
        co_await WaitUntil{[&] { return replyArrived; }};
        log.push_back("outer after reply");
    };
    routines.start(outer());
    // The inner wait of 0.25 s is over by the third frame, at 0.3 s. outer then moves on to its
    // poll, which stays false for the rest of these frames.
    for (int i = 0; i < 5; ++i) frame(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"inner done", "outer after inner"}));
    replyArrived = true;
    frame();
    EXPECT_EQ(log.back(), "outer after reply");
    EXPECT_EQ(routines.runningCount(), 0u);
}

TEST_F(RoutineTest, WaitingForAFinishedRoutineDoesNotSuspend) {
    // co_return is what makes this lambda a coroutine; an empty body would return no Routine at
    // all.
    auto quick = []() -> Routine { co_return; };
    auto outer = [&]() -> Routine {
        RoutineHandle h = routines.start(quick());
        co_await WaitFor{h};
        log.push_back("no frame passed");
    };
    routines.start(outer());
    EXPECT_EQ(log, std::vector<std::string>{"no frame passed"});
}

namespace {
// The destructor runs when the coroutine frame holding this object is destroyed, so the log shows
// that moment and its place among the other entries.
struct Tracker {
    std::vector<std::string>* log;
    ~Tracker() { log->push_back("frame destroyed"); }
};
}  // namespace

TEST_F(RoutineTest, StoppingDestroysTheFrameButLeavesStartedRoutinesRunning) {
    RoutineHandle innerHandle;
    auto inner = [&]() -> Routine {
        co_await WaitSeconds{0.3f};
        log.push_back("inner finished");
    };
    auto outer = [&]() -> Routine {
        Tracker t{&log};
        innerHandle = routines.start(inner());
        co_await WaitFor{innerHandle};
        log.push_back("outer resumed");
    };
    RoutineHandle h = routines.start(outer());
    routines.stop(h);
    EXPECT_EQ(log, std::vector<std::string>{"frame destroyed"});
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(log, (std::vector<std::string>{"frame destroyed", "inner finished"}));
    routines.stop(h);  // stopping twice, or a finished routine, is harmless
    routines.stop(RoutineHandle{});
}

TEST_F(RoutineTest, ARoutineMayStopItselfOrItsOwnerFromInside) {
    const int owner = 0;
    RoutineHandle self;
    auto co = [&]() -> Routine {
        Tracker t{&log};
        co_await NextFrame{};
        // This stops the very routine that is making the call. Its frame cannot go away while its
        // code is still running, so it carries on to the next co_await and is destroyed there,
        // which the expected log shows.
        routines.stopAllOwnedBy(&owner);
        log.push_back("still runs to its next wait");
        co_await NextFrame{};
        log.push_back("never");
    };
    auto other = [&]() -> Routine {
        for (;;) co_await NextFrame{};
    };
    self = routines.start(co(), &owner);
    RoutineHandle sibling = routines.start(other(), &owner);
    RoutineHandle stranger = routines.start(other(), nullptr);
    frame();
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"still runs to its next wait", "frame destroyed"}));
    EXPECT_FALSE(routines.running(self));
    EXPECT_FALSE(routines.running(sibling));
    EXPECT_TRUE(routines.running(stranger));
}

TEST_F(RoutineTest, DelayedCallsRunOnceAfterGameTimeAndRespectCancelAndOwner) {
    struct Owner {
        Lifetime life;
    };
    auto owner = std::make_unique<Owner>();
    int a = 0, b = 0, c = 0;
    delayed.after(0.1f, [&] { ++a; });
    const auto idB = delayed.after(0.1f, [&] { ++b; });
    delayed.after(
        0.1f, [&] { ++c; }, owner->life.watch());
    delayed.cancel(idB);
    // Ends the Lifetime that the third call watches, so that call is dropped without being
    // cancelled by id.
    owner.reset();
    EXPECT_EQ(a, 0) << "never in the frame it was made";
    frame(0.05f);
    EXPECT_EQ(a, 0);
    frame(0.05f);
    frame(0.05f);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    frame();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(delayed.pendingCount(), 0u);
}

TEST_F(RoutineTest, DelayedCallMayScheduleAnother) {
    int n = 0;
    delayed.after(0.1f, [&] {
        ++n;
        // This call is added while delayed.step() is running the outer one, so step() has to allow
        // new entries during its own pass.
        delayed.after(0.1f, [&] { ++n; });
    });
    for (int i = 0; i < 4; ++i) frame(0.1f);
    EXPECT_EQ(n, 2);
}

// A routine started again after one of its size ended takes that one's frame: a routine run
// every few seconds (a periodic check) allocates its frame only the first time. Frames of other
// sizes, and nested routines, come and go alongside without mixing up their contents.
TEST_F(RoutineTest, ARoutineStartedAgainReusesTheFrameOfOneThatEnded) {
    auto inner = [this](int n) -> Routine {
        co_await NextFrame{};
        log.push_back("inner " + std::to_string(n));
    };
    auto outer = [&, this](int n) -> Routine {
        // room[0] is written before the wait and read after it, so it has to survive in the
        // coroutine frame. A mix-up with inner's frame would show as a wrong letter in the log.
        char room[300];  // a frame of another size class than inner's
        room[0] = static_cast<char>('a' + n);
        co_await WaitFor{routines.start(inner(n))};
        log.push_back(std::string(1, room[0]));
    };
    auto runOnce = [&](int n) {
        routines.start(outer(n));
        for (int f = 0; f < 4; ++f) frame();
    };
    // Space for the entries is taken up front, so that a growing vector is not counted as an
    // allocation in the measured run.
    log.reserve(16);
    // The first run pays for both frames; only the second, between the two counter readings, must
    // allocate nothing.
    runOnce(0);
    const long long before = bench::allocations();
    runOnce(1);
    EXPECT_EQ(bench::allocations() - before, 0) << "both frames were taken again";
    EXPECT_EQ(log, (std::vector<std::string>{"inner 0", "a", "inner 1", "b"}));
}
