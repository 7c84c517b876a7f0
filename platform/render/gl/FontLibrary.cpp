/*
 * Opens the regular and bold fonts on first use and keeps glyph atlases for the sizes asked for.
 * An atlas request first resolves the style to a loaded font, with bold falling back to regular,
 * and then looks for an atlas of that font. Changing the paths discards the atlases, so pointers
 * obtained earlier must not be used afterwards.
 */
#include "platform/render/gl/FontLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/core/Log.h"

namespace bd {

namespace {

const char* kEnvironment[2] = {"BELTDROP_FONT", "BELTDROP_FONT_BOLD"};
const char* kStandard[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                            "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};

std::size_t slot(FontStyle style) {
    return style == FontStyle::Bold ? 1 : 0;
}

}  // namespace

FontLibrary::FontLibrary() {
    atlases_.reserve(kMaxAtlases);
}

FontLibrary::~FontLibrary() = default;

std::filesystem::path FontLibrary::defaultPath(FontStyle style) {
    const std::size_t i = slot(style);
    if (const char* env = std::getenv(kEnvironment[i]); env && *env) return env;
    return kStandard[i];
}

void FontLibrary::setFontPaths(std::filesystem::path regular, std::filesystem::path bold) {
    // Atlases go first, as they refer to the fonts closed below.
    atlases_.clear();
    paths_[0] = std::move(regular);
    paths_[1] = std::move(bold);
    for (std::size_t i = 0; i < 2; ++i) {
        fonts_[i].close();
        tried_[i] = false;
    }
}

const Font* FontLibrary::font(FontStyle style) {
    const std::size_t i = slot(style);
    if (!tried_[i]) {
        // Set before loading, so a file that fails is tried and logged once until the paths are
        // set again.
        tried_[i] = true;
        const std::filesystem::path path = paths_[i].empty() ? defaultPath(style) : paths_[i];
        std::string error;
        if (!fonts_[i].load(path, error)) {
            if (style == FontStyle::Regular)
                Log::error("FontLibrary: no font for text (" + error + "); text is not drawn");
            else
                Log::warning("FontLibrary: no bold font (" + error + "); bold text uses the regular font");
        }
    }
    if (fonts_[i].loaded()) return &fonts_[i];
    if (style == FontStyle::Bold) return font(FontStyle::Regular);
    return nullptr;
}

bool FontLibrary::available() {
    return font(FontStyle::Regular) != nullptr;
}

GlyphAtlas* FontLibrary::atlas(FontStyle style, int pixelSize) {
    const Font* f = font(style);
    if (!f) return nullptr;
    // Clamped before the search, so sizes beyond a limit share that limit's atlas.
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    GlyphAtlas* nearest = nullptr;
    for (const auto& a : atlases_) {
        // Compared by font rather than style, so bold text that fell back reuses the regular
        // atlases.
        if (&a->font() != f) continue;
        if (a->pixelSize() == pixelSize) return a.get();
        if (!nearest || std::abs(a->pixelSize() - pixelSize) < std::abs(nearest->pixelSize() - pixelSize))
            nearest = a.get();
    }
    // A full list answers with the closest size, the older atlas on a tie. A font that has no
    // atlas yet still gets one, even past the limit.
    if (atlases_.size() >= kMaxAtlases && nearest) return nearest;
    atlases_.push_back(std::make_unique<GlyphAtlas>(*f, pixelSize));
    return atlases_.back().get();
}

}  // namespace bd
