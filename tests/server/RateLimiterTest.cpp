/*
 * Drives a per-sender token bucket with time points made by the test instead of real waiting, so
 * the burst, the refill, the switched-off state and the limit on remembered senders are checked
 * without sleeping.
 */
#include <gtest/gtest.h>

#include "server/RateLimiter.h"

using server::RateLimiter;
using namespace std::chrono_literals;

namespace {

TEST(RateLimiter, AllowsABurstThenRefusesUntilTheBucketRefills) {
    RateLimiter limiter(10, 5);
    const auto t0 = RateLimiter::Clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.allow("a", t0)) << i;
    EXPECT_FALSE(limiter.allow("a", t0));
    EXPECT_TRUE(limiter.allow("b", t0));  // senders do not share a bucket
    // At 10 a second, 50 ms earns half a request, too little; 110 ms earns 1.1, which the next
    // call spends down to 0.1.
    EXPECT_FALSE(limiter.allow("a", t0 + 50ms));
    EXPECT_TRUE(limiter.allow("a", t0 + 110ms));  // one request back after 1/10 s
    EXPECT_FALSE(limiter.allow("a", t0 + 120ms));
}

TEST(RateLimiter, OffWhenTheRateIsZero) {
    RateLimiter limiter(0, 1);
    const auto t0 = RateLimiter::Clock::now();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(limiter.allow("a", t0));
}

TEST(RateLimiter, TheTableStaysBoundedWithManySenders) {
    RateLimiter limiter(10, 5, 100);
    auto t = RateLimiter::Clock::now();
    for (int i = 0; i < 10000; ++i) {
        limiter.allow("sender " + std::to_string(i), t);
        t += 1ms;
    }
    EXPECT_LE(limiter.keys(), 100u);
}

}  // namespace
