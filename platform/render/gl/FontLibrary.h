// The fonts of the UI (a regular and a bold face) and their glyph atlases, one per face and
// pixel size, made on demand. Font files are looked up, in order: the paths set here, the
// environment variables BELTDROP_FONT and BELTDROP_FONT_BOLD, then DejaVu Sans at the standard
// Debian location. A font that cannot be read logs one error and text in it is not drawn; a
// missing bold face falls back to the regular one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/gl/Font.h"
#include "platform/render/gl/GlyphAtlas.h"

namespace bd {

enum class FontStyle { Regular, Bold };

class FontLibrary {
  public:
    // Pixel sizes are clamped into this range; larger text scales the largest atlas up.
    static constexpr int kMinPixelSize = 4;
    static constexpr int kMaxPixelSize = 160;
    // Atlases kept at most; past that, the nearest existing size of the face is used.
    static constexpr std::size_t kMaxAtlases = 32;

    FontLibrary();
    ~FontLibrary();

    // Font files to use; an empty path means the lookup above. Forgets the loaded fonts and every
    // atlas (the owner of their textures deletes those first).
    void setFontPaths(std::filesystem::path regular, std::filesystem::path bold);
    // Where a face is looked for when no path was set.
    static std::filesystem::path defaultPath(FontStyle style);

    // The atlas of a face at a pixel size (clamped); null when no font can be read.
    GlyphAtlas* atlas(FontStyle style, int pixelSize);
    // Whether the regular face can be read (reads it now if it was not tried yet).
    bool available();

    const std::vector<std::unique_ptr<GlyphAtlas>>& atlases() const { return atlases_; }

  private:
    const Font* font(FontStyle style);

    std::filesystem::path paths_[2];
    Font fonts_[2];
    bool tried_[2] = {false, false};
    std::vector<std::unique_ptr<GlyphAtlas>> atlases_;
};

}  // namespace bd
