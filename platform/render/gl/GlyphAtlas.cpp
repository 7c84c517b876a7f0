#include "platform/render/gl/GlyphAtlas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/render/gl/Font.h"

namespace bd {

namespace {

constexpr int kPadding = 1;  // empty pixels around every glyph, so linear sampling stays inside

int sideFor(int pixelSize) {
    if (pixelSize <= 20) return 256;
    if (pixelSize <= 40) return 512;
    if (pixelSize <= 80) return 1024;
    return 2048;
}

}  // namespace

GlyphAtlas::GlyphAtlas(const Font& font, int pixelSize)
    : font_(font),
      pixelSize_(pixelSize),
      scale_(font.scaleForEm(static_cast<float>(pixelSize))),
      ascent_(static_cast<float>(font.ascent()) * scale_),
      descent_(static_cast<float>(font.descent()) * scale_),
      lineGap_(static_cast<float>(font.lineGap()) * scale_),
      side_(sideFor(pixelSize)) {
    others_.reserve(64);
}

const Glyph* GlyphAtlas::glyph(char32_t codePoint) {
    if (codePoint < 128) {
        if (asciiDone_[codePoint]) return &ascii_[codePoint];
    } else if (auto it = others_.find(codePoint); it != others_.end()) {
        return &it->second;
    }
    return rasterise(codePoint);
}

const Glyph* GlyphAtlas::rasterise(char32_t codePoint) {
    int index = font_.glyphIndex(codePoint);
    if (index == 0 && codePoint != U'\uFFFD' && codePoint != U'?') {
        // The font has no such character: show its replacement glyph (or '?') in its place.
        const Glyph* stand = glyph(font_.glyphIndex(U'\uFFFD') != 0 ? U'\uFFFD' : U'?');
        if (!stand) return nullptr;
        const Glyph copy = *stand;
        if (codePoint < 128) {
            ascii_[codePoint] = copy;
            asciiDone_[codePoint] = true;
            return &ascii_[codePoint];
        }
        return &others_.emplace(codePoint, copy).first->second;
    }
    Glyph g;
    g.advance = font_.advance(index, scale_);
    int x0, y0, x1, y1;
    font_.bitmapBox(index, scale_, x0, y0, x1, y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w > 0 && h > 0) {
        if (full_) return nullptr;
        if (shelfX_ + w + kPadding > side_) {
            shelfX_ = kPadding;
            shelfY_ += shelfHeight_ + kPadding;
            shelfHeight_ = 0;
        }
        if (shelfY_ + h + kPadding > side_ || w + 2 * kPadding > side_) {
            full_ = true;
            Log::warning("GlyphAtlas: atlas of " + std::to_string(pixelSize_) +
                         " px is full; further characters are not drawn");
            return nullptr;
        }
        const int ax = shelfX_, ay = shelfY_;
        // The rows down to the glyph's padding below it (within the side: checked above). At
        // the first frame in the browser, making and uploading whole 2048 x 2048 bitmaps took
        // 55 of its 240 ms (see docs/performance.md).
        const std::size_t rowsNeeded =
            static_cast<std::size_t>(ay + h + kPadding) * static_cast<std::size_t>(side_);
        if (pixels_.size() < rowsNeeded) pixels_.resize(rowsNeeded, 0);
        font_.rasterise(index, scale_, &pixels_[static_cast<std::size_t>(ay) * side_ + ax], w, h, side_);
        shelfX_ += w + kPadding;
        shelfHeight_ = std::max(shelfHeight_, h);
        // With the padding row below: the texture's rows that were never uploaded are not zero.
        if (dirtyBegin_ == dirtyEnd_) {
            dirtyBegin_ = ay;
            dirtyEnd_ = ay + h + kPadding;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, ay);
            dirtyEnd_ = std::max(dirtyEnd_, ay + h + kPadding);
        }
        const float s = static_cast<float>(side_);
        g.x0 = static_cast<float>(x0);
        g.x1 = static_cast<float>(x1);
        g.y0 = static_cast<float>(-y1);
        g.y1 = static_cast<float>(-y0);
        g.u0 = static_cast<float>(ax) / s;
        g.u1 = static_cast<float>(ax + w) / s;
        g.v0 = static_cast<float>(ay) / s;
        g.v1 = static_cast<float>(ay + h) / s;
        g.visible = true;
    }
    if (codePoint < 128) {
        ascii_[codePoint] = g;
        asciiDone_[codePoint] = true;
        return &ascii_[codePoint];
    }
    return &others_.emplace(codePoint, g).first->second;
}

}  // namespace bd
