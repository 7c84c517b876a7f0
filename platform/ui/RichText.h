// The rich-text markup of UI labels: <color=red>…</color> (a colour name or #RGB, #RGBA, #RRGGBB,
// #RRGGBBAA, optionally quoted), <b>…</b>, <i>…</i> and <size=40>…</size> (font size, or a
// percentage of the label's size such as <size=150%>). Tag names ignore case and tags may nest.
// A tag with one of these names is always markup, even when its value cannot be read (the style
// then stays as it was) or when a closing tag has nothing to close; anything else that looks
// like a tag (<br>, <3) is ordinary text. A markup colour replaces the label colour's red, green
// and blue and is multiplied by its alpha, so fading a label fades its coloured words too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace bd {

// A piece of text in one style. `text` points into the markup that was parsed.
struct TextRun {
    std::string_view text;
    Color color;
    float size = 0.f;
    bool bold = false;
    bool italic = false;
};

// Splits markup into styled runs of visible text, in order; empty pieces are left out. `out` is
// cleared first and its capacity reused, so parsing the same label again does not allocate.
void parseRichText(std::string_view markup, const Color& baseColor, float baseSize,
                   std::vector<TextRun>& out);

// The visible text of markup: every tag of the kinds above removed, all other text kept.
void stripRichText(std::string_view markup, std::string& out);
std::string stripRichText(std::string_view markup);

// A colour as written in markup; none when it is not one.
std::optional<Color> parseMarkupColor(std::string_view value);

}  // namespace bd
