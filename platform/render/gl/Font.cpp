/*
 * Loads a font file and answers metric and glyph queries through stb_truetype. Loading fills a
 * local Impl and installs it only after the font has opened, so a failed load leaves the font
 * unloaded; queries then return zeros and rasterising leaves the output untouched.
 */
#include "platform/render/gl/Font.h"

#include <stb_truetype.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace bd {

// The font info keeps pointing into data, so both live together and the bytes must not change or
// move while it is in use.
struct Font::Impl {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
};

// Defined here because destroying impl_ needs the complete Impl.
Font::Font() = default;
Font::~Font() = default;

bool Font::load(const std::filesystem::path& path, std::string& error) {
    impl_.reset();
    path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (impl->data.empty()) {
        error = path.string() + " is empty";
        return false;
    }
    // Index 0 picks the first font when the file is a collection; a negative offset means there is
    // none.
    const int offset = stbtt_GetFontOffsetForIndex(impl->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, impl->data.data(), offset)) {
        error = path.string() + " is not a TrueType font";
        return false;
    }
    stbtt_GetFontVMetrics(&impl->info, &ascent_, &descent_, &lineGap_);
    impl_ = std::move(impl);
    return true;
}

void Font::close() {
    impl_.reset();
    path_.clear();
}

bool Font::loaded() const {
    return impl_ != nullptr;
}

float Font::scaleForEm(float emPixels) const {
    // The result is emPixels divided by the font's units per em: at 2048 units, 36 pixels give
    // about 0.0176, and an advance of 1024 units becomes 18 pixels.
    return impl_ ? stbtt_ScaleForMappingEmToPixels(&impl_->info, emPixels) : 0.f;
}

int Font::glyphIndex(char32_t codePoint) const {
    return impl_ ? stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(codePoint)) : 0;
}

float Font::advance(int glyph, float scale) const {
    if (!impl_) return 0.f;
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyph, &advance, &bearing);
    return static_cast<float>(advance) * scale;
}

void Font::bitmapBox(int glyph, float scale, int& x0, int& y0, int& x1, int& y1) const {
    x0 = y0 = x1 = y1 = 0;
    if (impl_) stbtt_GetGlyphBitmapBox(&impl_->info, glyph, scale, scale, &x0, &y0, &x1, &y1);
}

void Font::rasterise(int glyph, float scale, unsigned char* out, int w, int h, int stride) const {
    if (impl_) stbtt_MakeGlyphBitmap(&impl_->info, out, w, h, stride, scale, scale, glyph);
}

}  // namespace bd
