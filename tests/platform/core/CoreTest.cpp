#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "bench/CountingAllocator.h"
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
    // z first: 90° about z turns the x axis onto y; 90° about x then turns y onto z. (Were x
    // applied first it would leave the x axis alone, and z would end it on y.)
    const Vec3 v = eulerToQuat(Vec3(90, 0, 90)) * Vec3(1, 0, 0);
    EXPECT_NEAR(v.x, 0.f, 1e-5f);
    EXPECT_NEAR(v.y, 0.f, 1e-5f);
    EXPECT_NEAR(v.z, 1.f, 1e-5f);
    // y last: 90° about z turns x onto y, which 90° about y leaves where it is. (Were y applied
    // before z, it would turn x onto -z, and z would leave it there.)
    const Vec3 w = eulerToQuat(Vec3(0, 90, 90)) * Vec3(1, 0, 0);
    EXPECT_NEAR(w.x, 0.f, 1e-5f);
    EXPECT_NEAR(w.y, 1.f, 1e-5f);
    EXPECT_NEAR(w.z, 0.f, 1e-5f);
    EXPECT_TRUE(sameRotation(eulerToQuat(Vec3(-180, -180, 0)), eulerToQuat(Vec3(180, 180, 0))));
}

TEST(InplaceFunction, CopiesMovesAndCallsWithoutHeap) {
    // A capture larger than std::function keeps inside itself, so that the counter is seen to
    // count: std::function puts this one on the heap.
    int calls = 0;
    const double weights[4] = {1, 2, 3, 4};
    const auto big = [&calls, weights](int x) {
        ++calls;
        return x * static_cast<int>(weights[1]);
    };
    static_assert(sizeof(big) > 16 && sizeof(big) <= 48);
    bench::countOnlyThisThread(true);
    const long long beforeStd = bench::allocations();
    {
        std::function<int(int)> heap = big;
        EXPECT_EQ(heap(1), 2);
    }
    const long long stdAllocations = bench::allocations() - beforeStd;

    const long long before = bench::allocations();
    InplaceFunction<int(int)> f = big;
    InplaceFunction<int(int)> g = f;
    InplaceFunction<int(int)> h = std::move(f);
    const bool movedFromEmpty = !static_cast<bool>(f);
    const int fromCopy = g(2);
    const int fromMoved = h(3);
    f = h;
    const int fromAssigned = f(4);
    h = nullptr;
    const long long inplaceAllocations = bench::allocations() - before;
    bench::countOnlyThisThread(false);

    EXPECT_GE(stdAllocations, 1) << "the counter saw no allocation at all";
    EXPECT_EQ(inplaceAllocations, 0);
    EXPECT_TRUE(movedFromEmpty);
    EXPECT_EQ(fromCopy, 4);
    EXPECT_EQ(fromMoved, 6);
    EXPECT_EQ(fromAssigned, 8);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(static_cast<bool>(h));
}
