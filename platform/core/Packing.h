// Lossless compression of small byte streams (recorded input), the same on every build: an
// adaptive binary range coder over each byte's bits, with the previous byte as the context.
// Integer arithmetic only, so native and browser builds pack and unpack the same bytes. Also
// the CRC-32 (IEEE, as zlib and PNG use it) that such files carry to tell damage apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bd {

std::string PackBytes(std::string_view raw);
// Unpacks into `out` exactly `rawSize` bytes; false when `packed` ends before them (it was cut
// short). Damage that leaves the length intact decodes to other bytes: callers check a CRC.
bool UnpackBytes(std::string_view packed, std::size_t rawSize, std::string& out);

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace bd
