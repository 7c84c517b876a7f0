// Float to text and back, the same on every build. The shortest text that reads back to the same
// float, and a reader with std::from_chars' grammar and results. Natively these are the standard
// library's own; where the standard library has no floating-point to_chars / from_chars (the web
// build's), the portable versions below stand in and give the same text.
#pragma once

#include <charconv>

namespace bd {

// As std::to_chars(first, last, value): the shortest form, fixed or scientific, whichever is
// shorter (fixed on a tie).
std::to_chars_result floatToChars(char* first, char* last, float value);
// As std::from_chars(first, last, value) with chars_format::general.
std::from_chars_result floatFromChars(const char* first, const char* last, float& value);

// The portable versions, built everywhere so that they can be checked against the standard ones.
std::to_chars_result portableFloatToChars(char* first, char* last, float value);
std::from_chars_result portableFloatFromChars(const char* first, const char* last, float& value);

}  // namespace bd
