// A 64-bit digest of simulation state, fed value by value. Numbers go in by their bits (a float
// that differs in its last bit, or a 0 against a -0, gives another digest), so two runs whose
// digests agree frame after frame computed the same state bit for bit. The mixing uses only
// 64-bit integer arithmetic: the same values give the same digest on every platform and build.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/core/Math.h"

namespace bd {

class StateHash {
  public:
    StateHash() = default;
    explicit StateHash(std::uint64_t start) : h_(start) {}

    // One 64-bit word: one round of a multiply-xorshift mixer, so every input bit reaches every
    // output bit.
    void mix(std::uint64_t v) {
        h_ ^= v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
        h_ *= 0xbf58476d1ce4e5b9ULL;
        h_ ^= h_ >> 31;
    }
    // Integers by value, whatever their width on this platform (a size is 32 bits on the web).
    template <std::integral T>
    void add(T v) {
        if constexpr (std::is_signed_v<T>)
            mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
        else
            mix(static_cast<std::uint64_t>(v));
    }
    template <typename E>
    requires std::is_enum_v<E>
    void add(E v) { add(static_cast<std::underlying_type_t<E>>(v)); }
    void add(float v) { mix(std::bit_cast<std::uint32_t>(v)); }
    void add(double v) { mix(std::bit_cast<std::uint64_t>(v)); }
    void add(const Vec2& v) {
        add(v.x);
        add(v.y);
    }
    void add(const Vec3& v) {
        add(v.x);
        add(v.y);
        add(v.z);
    }
    void add(const Quat& q) {
        add(q.x);
        add(q.y);
        add(q.z);
        add(q.w);
    }
    void add(const Mat4& m) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) add(m[c][r]);
    }
    void add(std::string_view text) {
        add(text.size());
        for (char c : text) mix(static_cast<unsigned char>(c));
    }
    // No overload for pointers: an address differs from run to run.
    void add(const void*) = delete;

    std::uint64_t value() const { return h_; }

  private:
    std::uint64_t h_ = 0x62656c7464726f70ULL;
};

}  // namespace bd
