// One TrueType font file read into memory and opened with stb_truetype: metrics, glyph lookup
// and rasterising single glyphs. Sizes are em sizes in pixels (a font size of 36 maps the em
// square to 36 pixels, as font sizes usually read).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace bd {

class Font {
  public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads and opens the file; false with the reason in `error` when it cannot.
    bool load(const std::filesystem::path& path, std::string& error);
    bool loaded() const;
    void close();
    const std::filesystem::path& path() const { return path_; }

    // Pixels per font unit for an em size in pixels.
    float scaleForEm(float emPixels) const;
    // Vertical metrics in font units: ascent (up, positive), descent (down, negative), gap.
    int ascent() const { return ascent_; }
    int descent() const { return descent_; }
    int lineGap() const { return lineGap_; }

    // Glyph index of a code point; 0 when the font has none.
    int glyphIndex(char32_t codePoint) const;
    // Advance width in pixels at a scale.
    float advance(int glyph, float scale) const;
    // Bitmap box of a glyph at a scale, relative to the pen on the baseline, y down (stb order).
    void bitmapBox(int glyph, float scale, int& x0, int& y0, int& x1, int& y1) const;
    // Rasterises a glyph into an 8-bit coverage bitmap of w × h at `out` with row stride `stride`.
    void rasterise(int glyph, float scale, unsigned char* out, int w, int h, int stride) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::filesystem::path path_;
    int ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

}  // namespace bd
