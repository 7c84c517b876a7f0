/*
 * Turns text runs into positioned glyphs in passes over shared buffers. The first pass places each
 * glyph at an x relative to its own line's start and records lines as index ranges into the glyph
 * list. The second sums the line heights, and the third needs that sum to find the top of the
 * block before it moves the glyphs to their final positions. Each pass reads what the one before
 * it stored, so the order is fixed. Glyph metrics sit in a parallel list, and both lists must grow
 * together.
 */
#include "platform/render/gl/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/render/gl/FontLibrary.h"
#include "platform/render/gl/GlyphAtlas.h"
#include "platform/ui/Utf8.h"

namespace bd {

namespace {

constexpr std::size_t kNoBreak = std::numeric_limits<std::size_t>::max();

// The next code point of `s` at `i` (advancing i); U+FFFD for a malformed byte.
char32_t decode(std::string_view s, std::size_t& i) {
    const std::size_t len = utf8::charLength(s, i);
    // Stepping over just one byte keeps the caller's loop moving and lets decoding pick up again
    // at the following byte.
    if (len == 0) {
        ++i;
        return U'\uFFFD';
    }
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where char
    // is signed.
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
    char32_t cp = 0;
    switch (len) {
        case 1:
            cp = b(0);
            break;
        case 2:
            cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
            break;
        case 3:
            // The lead byte gives the top 4 bits and each following byte 6 more: E2 82 AC gives
            // 0x2000 | 0x80 | 0x2C = U+20AC.
            cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            break;
        default:
            cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
            break;
    }
    i += len;
    return cp;
}

}  // namespace

TextLayout::TextLayout() {
    glyphs_.reserve(256);
    glyphMetrics_.reserve(256);
    lines_.reserve(16);
}

void TextLayout::layout(const std::vector<TextRun>& runs, FontLibrary& fonts, float pixelsPerUnit,
                        const Rect& box, TextAlign align, bool wrap, float emptySize) {
    glyphs_.clear();
    glyphMetrics_.clear();
    lines_.clear();
    // An infinite width makes the overflow test fail for every glyph, so only '\n' ends a line. A
    // box without positive width is treated the same way.
    const float maxWidth = wrap && box.width() > 0.f ? box.width() : std::numeric_limits<float>::infinity();
    breakIntoLines(runs, fonts, pixelsPerUnit, maxWidth, emptyLineMetrics(fonts, pixelsPerUnit, emptySize));
    placeLines(box, align, measureLines());
}

TextLayout::Metrics TextLayout::emptyLineMetrics(FontLibrary& fonts, float pixelsPerUnit, float emptySize) {
    if (GlyphAtlas* a =
            fonts.atlas(FontStyle::Regular, static_cast<int>(std::lround(emptySize * pixelsPerUnit)))) {
        // Dividing by the atlas's whole pixel size cancels the rounding: size 10 at 1.26 pixels
        // per unit asks for 13 pixels, and a 13-pixel atlas is scaled by 10/13, so the text still
        // measures 10 units.
        const float s = emptySize / static_cast<float>(a->pixelSize());
        return {a->ascent() * s, a->descent() * s, a->lineGap() * s};
    }
    return {0.93f * emptySize, -0.24f * emptySize, 0.f};
}

void TextLayout::finishLine(std::size_t& lineFirst, std::size_t end, float width, float penEnd,
                            const Metrics& empty) {
    Line line;
    line.first = lineFirst;
    line.count = end - lineFirst;
    line.width = width;
    line.end = penEnd;
    if (line.count == 0) {
        line.ascent = empty.ascent, line.descent = empty.descent, line.gap = empty.gap;
    } else {
        // The tallest ascent, deepest descent and largest gap win, so runs of mixed sizes share
        // one baseline without overlapping the neighbouring lines.
        for (std::size_t k = line.first; k < end; ++k) {
            line.ascent = std::max(line.ascent, glyphMetrics_[k].ascent);
            line.descent = std::min(line.descent, glyphMetrics_[k].descent);
            line.gap = std::max(line.gap, glyphMetrics_[k].gap);
        }
    }
    lines_.push_back(line);
    lineFirst = end;
}

void TextLayout::breakIntoLines(const std::vector<TextRun>& runs, FontLibrary& fonts, float pixelsPerUnit,
                                float maxWidth, Metrics last) {
    // `last` is the metrics of the last run seen, which an empty line takes.
    float penX = 0.f;
    std::size_t lineFirst = 0;
    std::size_t breakIndex = kNoBreak;
    float breakX = 0.f, spaceStart = 0.f;
    for (const TextRun& run : runs) {
        // Written as a negation so that a NaN size is skipped along with zero and negative ones.
        if (!(run.size > 0.f)) continue;
        const FontStyle style = run.bold ? FontStyle::Bold : FontStyle::Regular;
        GlyphAtlas* atlas = fonts.atlas(style, static_cast<int>(std::lround(run.size * pixelsPerUnit)));
        if (!atlas) continue;
        const float s = run.size / static_cast<float>(atlas->pixelSize());
        const Metrics m{atlas->ascent() * s, atlas->descent() * s, atlas->lineGap() * s};
        last = m;
        std::size_t i = 0;
        while (i < run.text.size()) {
            char32_t cp = decode(run.text, i);
            if (cp == U'\n') {
                finishLine(lineFirst, glyphs_.size(), penX, penX, last);
                penX = 0.f;
                breakIndex = kNoBreak;
                continue;
            }
            if (cp == U'\r') continue;
            if (cp == U'\t') cp = U' ';
            const Glyph* g = atlas->glyph(cp);
            if (!g) continue;
            const float advance = g->advance * s;
            // A visible glyph is measured to the edge of its bitmap, so blank space after its last
            // pixel does not force a break.
            const float right = penX + (g->visible ? g->x1 * s : advance);
            if (cp != U' ' && right > maxWidth && breakIndex != kNoBreak && breakIndex > lineFirst) {
                // The word that passes the edge goes to the next line with everything after the
                // last space; the space itself ends the line.
                finishLine(lineFirst, breakIndex, spaceStart, spaceStart, last);
                // With maxWidth 50 and every glyph 10 wide, "abc def" overflows at 'e' (right edge
                // 60). The first line ends with width 30, breakX is 40, 'd' moves from 40 to 0 and
                // the pen from 50 to 10, where 'e' is then placed.
                for (std::size_t k = breakIndex; k < glyphs_.size(); ++k) glyphs_[k].pen.x -= breakX;
                penX -= breakX;
                breakIndex = kNoBreak;
            }
            glyphs_.push_back(Placed{atlas, g, Vec2(penX, 0.f), s, run.color, run.italic});
            glyphMetrics_.push_back(m);
            if (cp == U' ') {
                breakIndex = glyphs_.size();
                spaceStart = penX;
                breakX = penX + advance;
            }
            penX += advance;
        }
    }
    // Runs even when no glyph was placed, so there is at least one line and text ending in '\n'
    // gets an empty last line for the caret.
    finishLine(lineFirst, glyphs_.size(), penX, penX, last);
}

float TextLayout::measureLines() {
    float total = 0.f;
    float widest = 0.f;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        total += lines_[k].ascent - lines_[k].descent;
        // The gap counts only between lines: two lines with ascent 9, descent -3 and gap 2 total
        // 12 + 2 + 12 = 26.
        if (k + 1 < lines_.size()) total += lines_[k].gap;
        widest = std::max(widest, lines_[k].width);
    }
    extent_ = Vec2(widest, total);
    return total;
}

void TextLayout::placeLines(const Rect& box, TextAlign align, float total) {
    float top = box.max.y;
    switch (align) {
        case TextAlign::MiddleLeft:
        case TextAlign::MiddleCenter:
        case TextAlign::MiddleRight:
            top = box.center().y + 0.5f * total;
            break;
        case TextAlign::LowerLeft:
        case TextAlign::LowerCenter:
        case TextAlign::LowerRight:
            top = box.min.y + total;
            break;
        default:
            break;
    }
    for (const Line& line : lines_) {
        const float baseline = top - line.ascent;
        float x = box.min.x;
        switch (align) {
            case TextAlign::UpperCenter:
            case TextAlign::MiddleCenter:
            case TextAlign::LowerCenter:
                x = box.center().x - 0.5f * line.width;
                break;
            case TextAlign::UpperRight:
            case TextAlign::MiddleRight:
            case TextAlign::LowerRight:
                x = box.max.x - line.width;
                break;
            default:
                break;
        }
        for (std::size_t k = line.first; k < line.first + line.count; ++k) {
            glyphs_[k].pen.x += x;
            glyphs_[k].pen.y = baseline;
        }
        // Overwritten for each line, so the last line's values remain.
        caret_ = Vec2(x + line.end, baseline);
        caretHeight_ = line.ascent - line.descent;
        // Descent is negative and y grows upwards, so both terms move down: from top 100, ascent
        // 9, descent -3 and gap 2 give baseline 91 and next top 86.
        top = baseline + line.descent - line.gap;
    }
}

}  // namespace bd
