/*
 * Expands one seed into four state words and derives floats and integers from the stream they
 * yield. The draws share that state, so adding or reordering one changes the results of those
 * after it.
 */
#include "platform/core/Random.h"

namespace bd {

namespace {
std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}
}  // namespace

void Random::setSeed(std::uint64_t seed) {
    // splitmix advances seed through its reference, so the four words differ and cannot all be
    // zero, a state the generator would never leave.
    for (auto& s : s_) s = splitmix(seed);
}

// xoshiro256** — small, fast and good enough for gameplay.
std::uint64_t Random::nextU64() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

float Random::range(float min, float max) {
    // 24 random bits over 2^24 - 1 steps, so both 0 and 1 are reachable.
    const std::uint32_t bits = static_cast<std::uint32_t>(nextU64() >> 40);
    const float unit = static_cast<float>(bits) / 16777215.f;
    return min + (max - min) * unit;
}

int Random::range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    // Widening first keeps the subtraction from overflowing, as it would in 32 bits for
    // -2000000000 to 2000000000.
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
    return static_cast<int>(min + static_cast<std::int64_t>(nextU64() % span));
}

}  // namespace bd
