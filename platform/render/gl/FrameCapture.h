// Screenshots: reading the pixels of the current framebuffer back from GL (rows flipped so row 0
// is the top of the picture, RGBA, 8 bits each) and writing them as a PNG with stb_image_write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace bd {

struct FramePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4, top row first

    // The pixel at (x, y) with y counted from the top; {0,0,0,0} outside.
    struct Rgba {
        std::uint8_t r, g, b, a;
    };
    Rgba at(int x, int y) const;
};

class FrameCapture {
  public:
    // Reads width × height pixels from the lower-left corner of the default framebuffer: its
    // front buffer (the last presented frame) when `front`, else the back buffer (the frame
    // being drawn). ES contexts have no readable front buffer and read the back one. False
    // (logged) on a GL error or an empty size.
    static bool read(int width, int height, FramePixels& out, bool front);
    // Writes a PNG; false with an error line when the file cannot be written.
    static bool writePng(const std::filesystem::path& path, const std::uint8_t* rgba, int width, int height);
    static bool writePng(const std::filesystem::path& path, const FramePixels& pixels) {
        return writePng(path, pixels.rgba.data(), pixels.width, pixels.height);
    }
};

}  // namespace bd
