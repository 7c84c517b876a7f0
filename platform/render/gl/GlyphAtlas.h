// The glyphs of one font at one pixel size, rasterised on first use into one square 8-bit
// coverage bitmap (row 0 at the top) that the UI pass keeps in a GL texture. Glyphs are packed
// in shelves; once the bitmap is full, new glyphs are refused (logged once) and not drawn.
// Code points the font lacks show its replacement glyph.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace bd {

class Font;

struct Glyph {
    // Bitmap box relative to the pen on the baseline, in atlas pixels, y up.
    float x0 = 0.f, y0 = 0.f, x1 = 0.f, y1 = 0.f;
    // The same box in the atlas, as texture coordinates (v grows downwards, row 0 on top).
    float u0 = 0.f, v0 = 0.f, u1 = 0.f, v1 = 0.f;
    float advance = 0.f;   // atlas pixels
    bool visible = false;  // has pixels (a space has none)
};

class GlyphAtlas {
  public:
    GlyphAtlas(const Font& font, int pixelSize);

    // The glyph of a code point, rasterised now if it is new; null when the atlas is full.
    const Glyph* glyph(char32_t codePoint);

    const Font& font() const { return font_; }
    int pixelSize() const { return pixelSize_; }
    // Line metrics in atlas pixels: ascent above the baseline, descent below it (negative).
    float ascent() const { return ascent_; }
    float descent() const { return descent_; }
    float lineGap() const { return lineGap_; }

    int side() const { return side_; }
    // The bitmap's rows from the top down to the last one a glyph (with its padding) reaches:
    // every row below them is empty. The texture is made at the full side and gets these rows;
    // an atlas that holds the glyphs of a few labels then costs a few rows, not side x side.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    int rows() const { return static_cast<int>(pixels_.size() / static_cast<std::size_t>(side_)); }
    // Rows changed since the last markUploaded() (first row, one past the last); none when equal.
    int dirtyBegin() const { return dirtyBegin_; }
    int dirtyEnd() const { return dirtyEnd_; }
    void markUploaded() { dirtyBegin_ = dirtyEnd_ = 0; }

    // The GL texture the UI pass keeps this atlas in (0 until it made one).
    unsigned texture = 0;

  private:
    const Glyph* rasterise(char32_t codePoint);

    const Font& font_;
    int pixelSize_;
    float scale_;
    float ascent_, descent_, lineGap_;
    int side_;
    std::vector<std::uint8_t> pixels_;
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    int dirtyBegin_ = 0, dirtyEnd_ = 0;
    bool full_ = false;
    Glyph ascii_[128];
    bool asciiDone_[128] = {};
    std::unordered_map<char32_t, Glyph> others_;
};

}  // namespace bd
