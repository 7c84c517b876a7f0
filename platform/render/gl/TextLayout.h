// Lays styled text runs out in a label's rectangle: glyphs from the font library's atlases, lines
// broken at '\n' and, with wrapping on, at spaces where a word would pass the right edge (a word
// longer than the line stays whole), each line aligned left, centre or right, the block of lines
// aligned top, middle or bottom. Text that does not fit overflows the rectangle. Positions are
// in the rectangle's own units (canvas units); the atlas size is picked from pixelsPerUnit so
// glyphs are rasterised at the size they show. The buffers are kept between calls, so laying
// out the same labels every frame does not allocate.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/ui/Label.h"
#include "platform/ui/Rect.h"
#include "platform/ui/RichText.h"

namespace bd {

class FontLibrary;
class GlyphAtlas;
struct Glyph;

class TextLayout {
  public:
    struct Placed {
        GlyphAtlas* atlas;
        const Glyph* glyph;
        Vec2 pen;     // the glyph's origin on the baseline
        float scale;  // units per atlas pixel
        Color color;
        bool italic;
    };

    TextLayout();

    // `emptySize` is the font size that an empty line (or an empty text) takes.
    void layout(const std::vector<TextRun>& runs, FontLibrary& fonts, float pixelsPerUnit, const Rect& box,
                TextAlign align, bool wrap, float emptySize);

    const std::vector<Placed>& glyphs() const { return glyphs_; }
    // Where a caret after the last character stands: its foot on the baseline, and its height.
    Vec2 caret() const { return caret_; }
    float caretHeight() const { return caretHeight_; }
    // Width of the widest line and the height of all lines.
    Vec2 extent() const { return extent_; }
    std::size_t lineCount() const { return lines_.size(); }

  private:
    struct Line {
        std::size_t first = 0, count = 0;
        float width = 0.f;
        float ascent = 0.f, descent = 0.f, gap = 0.f;
        float end = 0.f;  // pen position after the last character
    };
    struct Metrics {
        float ascent, descent, gap;
    };

    // The steps of layout(), in order.
    static Metrics emptyLineMetrics(FontLibrary& fonts, float pixelsPerUnit, float emptySize);
    void breakIntoLines(const std::vector<TextRun>& runs, FontLibrary& fonts, float pixelsPerUnit,
                        float maxWidth, Metrics last);
    // Ends the line that starts at lineFirst before `end`, and starts the next one there.
    void finishLine(std::size_t& lineFirst, std::size_t end, float width, float penEnd, const Metrics& empty);
    // The extent of all lines; returns their height.
    float measureLines();
    void placeLines(const Rect& box, TextAlign align, float total);

    std::vector<Placed> glyphs_;
    std::vector<Metrics> glyphMetrics_;  // parallel to glyphs_
    std::vector<Line> lines_;
    Vec2 caret_{0.f};
    float caretHeight_ = 0.f;
    Vec2 extent_{0.f};
};

}  // namespace bd
