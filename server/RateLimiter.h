// Per-sender request rate limits: a token bucket per key (a remote address, a device, a player)
// that refills at `perSecond` and holds up to `burst` requests. A sender over its rate is told to
// slow down (the game's client then backs off and retries). The table is swept when it grows, so
// memory stays bounded however many senders come and go.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

class RateLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    // perSecond <= 0 turns limiting off.
    RateLimiter(double perSecond, double burst, std::size_t maxKeys = 100000);

    // Takes one request from the key's bucket; false when the bucket is empty.
    bool allow(const std::string& key, Clock::time_point now = Clock::now());
    // Whether the key's bucket is empty now (nothing is taken).
    bool exhausted(const std::string& key, Clock::time_point now = Clock::now()) const;
    bool enabled() const { return perSecond_ > 0; }
    std::size_t keys() const;

  private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    void sweep(Clock::time_point now);

    double perSecond_, burst_;
    std::size_t maxKeys_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace server
