/*
 * Keeps a token bucket per key and refills it by arithmetic when it is next used, so no timer
 * runs. allow() creates missing buckets full, while exhausted() computes the same refill without
 * storing it. One mutex guards the table.
 */
#include "server/RateLimiter.h"

#include <algorithm>

namespace server {

// A burst below 1 would leave every bucket short of the whole token that allow() takes.
RateLimiter::RateLimiter(double perSecond, double burst, std::size_t maxKeys)
    : perSecond_(perSecond), burst_(std::max(1.0, burst)), maxKeys_(std::max<std::size_t>(16, maxKeys)) {}

bool RateLimiter::allow(const std::string& key, Clock::time_point now) {
    if (perSecond_ <= 0) return true;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) sweep(now);
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    const double elapsed = std::chrono::duration<double>(now - b.last).count();
    // Another thread may have stored a later time already; then nothing is refilled and `last`
    // does not move back. At 2 per second with burst 5, an empty bucket holds 3 tokens after 1.5
    // seconds.
    if (elapsed > 0) {
        b.tokens = std::min(burst_, b.tokens + elapsed * perSecond_);
        b.last = now;
    }
    if (b.tokens < 1.0) return false;
    b.tokens -= 1.0;
    return true;
}

bool RateLimiter::exhausted(const std::string& key, Clock::time_point now) const {
    if (perSecond_ <= 0) return false;
    std::lock_guard lock(mutex_);
    const auto it = buckets_.find(key);
    if (it == buckets_.end()) return false;
    const double elapsed = std::chrono::duration<double>(now - it->second.last).count();
    return std::min(burst_, it->second.tokens + std::max(0.0, elapsed) * perSecond_) < 1.0;
}

std::size_t RateLimiter::keys() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

void RateLimiter::sweep(Clock::time_point now) {
    // A bucket that has refilled completely holds no memory of its sender: drop it.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double elapsed = std::chrono::duration<double>(now - it->second.last).count();
        if (it->second.tokens + elapsed * perSecond_ >= burst_)
            it = buckets_.erase(it);
        else
            ++it;
    }
    // Still full: many senders all active at once. Forget the whole table rather than grow.
    if (buckets_.size() >= maxKeys_) buckets_.clear();
}

}  // namespace server
