#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/GameClock.h"
#include "platform/core/InplaceFunction.h"
#include "platform/core/Log.h"
#include "platform/core/Math.h"
#include "platform/core/Random.h"

using namespace bd;

TEST(Log, CaptureRecordsLevelsAndRestoresPreviousSink) {
    LogCapture outer;
    {
        LogCapture inner;
        Log::info("a");
        Log::warning("b");
        Log::error("c");
        EXPECT_EQ(
            inner.entries(),
            (std::vector<LogEntry>{{LogLevel::Info, "a"}, {LogLevel::Warning, "b"}, {LogLevel::Error, "c"}}));
        EXPECT_TRUE(inner.contains(LogLevel::Warning, "b"));
        EXPECT_FALSE(inner.contains(LogLevel::Info, "b"));
    }
    Log::info("after");
    EXPECT_EQ(outer.messages(), std::vector<std::string>{"after"});
}

TEST(GameClock, TimeScaleFreezesGameTimeButNotUnscaledTime) {
    GameClock clock;
    clock.beginFrame(0.5f);
    clock.setTimeScale(0.f);
    clock.beginFrame(0.5f);
    EXPECT_DOUBLE_EQ(clock.time(), 0.5);
    EXPECT_FLOAT_EQ(clock.deltaTime(), 0.f);
    EXPECT_DOUBLE_EQ(clock.unscaledTime(), 1.0);
    clock.setTimeScale(2.f);
    clock.beginFrame(0.25f);
    EXPECT_DOUBLE_EQ(clock.time(), 1.0);
    EXPECT_EQ(clock.frameCount(), 3u);
}

TEST(Random, SameSeedSameSequenceAndRangesHold) {
    Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const float fa = a.range(-5.f, 5.f);
        EXPECT_EQ(fa, b.range(-5.f, 5.f));
        EXPECT_GE(fa, -5.f);
        EXPECT_LE(fa, 5.f);
        const int ia = a.range(2, 7);
        EXPECT_EQ(ia, b.range(2, 7));
        EXPECT_GE(ia, 2);
        EXPECT_LT(ia, 7);
        differs |= (c.range(-5.f, 5.f) != fa);
    }
    EXPECT_TRUE(differs);
    EXPECT_EQ(a.range(3, 3), 3);
}

TEST(Random, IntegerRangeReachesEveryValue) {
    Random r(1);
    int seen[5] = {};
    for (int i = 0; i < 5000; ++i) ++seen[r.range(-360, -355) + 360];
    for (int s : seen) EXPECT_GT(s, 800);
}

TEST(Math, EulerRoundTripsAndAppliesZThenXThenY) {
    for (Vec3 e : {Vec3(10, 20, 30), Vec3(0, 0, 90), Vec3(45, 300, 10), Vec3(350, 0, 0)}) {
        const Vec3 back = quatToEuler(eulerToQuat(e));
        EXPECT_TRUE(sameRotation(eulerToQuat(back), eulerToQuat(e))) << e.x << "," << e.y << "," << e.z;
    }
    // z then x: the x axis turned 90° about z points along y, and x-rotation then leaves it there.
    const Vec3 v = eulerToQuat(Vec3(90, 0, 90)) * Vec3(1, 0, 0);
    EXPECT_NEAR(v.x, 0.f, 1e-5f);
    EXPECT_NEAR(v.y, 0.f, 1e-5f);
    EXPECT_NEAR(std::fabs(v.z), 1.f, 1e-5f);
    EXPECT_TRUE(sameRotation(eulerToQuat(Vec3(-180, -180, 0)), eulerToQuat(Vec3(180, 180, 0))));
}

TEST(InplaceFunction, CopiesMovesAndCallsWithoutHeap) {
    int calls = 0;
    InplaceFunction<int(int)> f = [&calls](int x) {
        ++calls;
        return x * 2;
    };
    InplaceFunction<int(int)> g = f;
    InplaceFunction<int(int)> h = std::move(f);
    EXPECT_FALSE(static_cast<bool>(f));
    EXPECT_EQ(g(2), 4);
    EXPECT_EQ(h(3), 6);
    EXPECT_EQ(calls, 2);
    h = nullptr;
    EXPECT_FALSE(static_cast<bool>(h));
}
