// Text typed over another text character by character, as a text tween shows it: the first n
// visible characters of the new text, then what is left of the old text beyond n visible
// characters. With rich text, markup tags (<color=red>, </color>, <b>, <size=40>, ...) are kept
// whole and count as no characters, and every tag opened in the shown part is closed at the cut,
// so the result is always well-formed markup. Characters are UTF-8 code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bd {

// Number of visible characters of a text.
std::size_t visibleLength(std::string_view text, bool richText);

// Writes into `out` (reusing its capacity) the text shown once `count` visible characters of `to`
// have been typed over `from`.
void composeTypedText(std::string_view from, std::string_view to, std::size_t count, bool richText,
                      std::string& out);

}  // namespace bd
