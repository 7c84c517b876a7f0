// Seedable random numbers for gameplay. One generator per engine, so a seed gives the same run.
#pragma once

#include <array>
#include <cstdint>

namespace bd {

class Random {
  public:
    explicit Random(std::uint64_t seed = 0x5eed) { setSeed(seed); }
    void setSeed(std::uint64_t seed);

    // Uniform float in [min, max], both ends included.
    float range(float min, float max);
    // Uniform integer in [min, maxExclusive); returns min when the range is empty.
    int range(int min, int maxExclusive);
    // Uniform float in [0, 1], both ends included.
    float value() { return range(0.f, 1.f); }

    std::uint64_t nextU64();

    // The generator's whole state: two generators with the same state draw the same numbers.
    const std::array<std::uint64_t, 4>& state() const { return s_; }

  private:
    std::array<std::uint64_t, 4> s_;
};

}  // namespace bd
