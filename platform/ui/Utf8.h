// Small UTF-8 helpers for UI text: characters are code points, never bytes, when text is typed,
// erased or counted.
#pragma once

#include <cstddef>
#include <string_view>

namespace bd::utf8 {

inline bool isContinuation(unsigned char c) {
    return (c & 0xC0u) == 0x80u;
}

// Number of code points (continuation bytes are not counted, so broken sequences still count
// every lead byte once).
inline std::size_t length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if (!isContinuation(static_cast<unsigned char>(c))) ++n;
    return n;
}

// Byte offset where the last code point of `s` starts (0 for an empty text).
inline std::size_t lastCharStart(std::string_view s) {
    std::size_t i = s.size();
    while (i > 0) {
        --i;
        if (!isContinuation(static_cast<unsigned char>(s[i]))) break;
    }
    return i;
}

// Length in bytes of the well-formed code point that starts s[i], or 0 when the bytes there are
// not one (a stray continuation byte, a truncated or overlong sequence, a surrogate).
inline std::size_t charLength(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len = 0;
    if (c < 0x80u) return 1;
    if (c >= 0xC2u && c <= 0xDFu)
        len = 2;
    else if (c >= 0xE0u && c <= 0xEFu)
        len = 3;
    else if (c >= 0xF0u && c <= 0xF4u)
        len = 4;
    else
        return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k)
        if (!isContinuation(b(i + k))) return 0;
    if (c == 0xE0u && b(i + 1) < 0xA0u) return 0;   // overlong
    if (c == 0xEDu && b(i + 1) >= 0xA0u) return 0;  // surrogate
    if (c == 0xF0u && b(i + 1) < 0x90u) return 0;   // overlong
    if (c == 0xF4u && b(i + 1) >= 0x90u) return 0;  // beyond U+10FFFF
    return len;
}

}  // namespace bd::utf8
