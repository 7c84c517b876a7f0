// SHA-256 (FIPS 180-4) of a byte string, written out here so that every build (native and
// browser) names a text by the same digest without a crypto library. Used to tell level texts
// apart; not for secrets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace bd {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace bd
