/*
 * Supplies a label's text through the rich-text functions or, with richText off, exactly as
 * stored.
 */
#include "platform/ui/Label.h"

namespace bd {

std::string Label::plainText() const {
    return richText ? stripRichText(text) : text;
}

void Label::runs(std::vector<TextRun>& out) const {
    if (richText) {
        parseRichText(text, color, fontSize, out);
        return;
    }
    out.clear();
    // Empty text yields no run.
    if (!text.empty()) out.push_back({text, color, fontSize, false, false});
}

}  // namespace bd
