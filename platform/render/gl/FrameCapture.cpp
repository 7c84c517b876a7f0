/*
 * Copies a framebuffer into tightly packed RGBA bytes, puts the rows in picture order and encodes
 * such bytes as PNG. The read and the write share nothing but the FramePixels between them, so an
 * image can be examined or saved long after the GL frame has gone. Only the read needs a current
 * GL context.
 */
#include "platform/render/gl/FrameCapture.h"

#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/Log.h"

namespace bd {

FramePixels::Rgba FramePixels::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Four bytes per pixel, rows without padding: in a picture 4 wide, (1, 1) starts at byte (1 *
    // 4 + 1) * 4 = 20.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool FrameCapture::read(int width, int height, FramePixels& out, bool front) {
    if (width <= 0 || height <= 0) {
        Log::error("FrameCapture: nothing to read from a " + std::to_string(width) + " x " +
                   std::to_string(height) + " framebuffer");
        return false;
    }
    // Empties the queue of older GL errors, so that the check after glReadPixels reports this read
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(front && epoxy_is_desktop_gl() ? GL_FRONT : GL_BACK);
    // Rows must arrive unpadded: under an alignment of 8, a row 3 pixels wide (12 bytes) would
    // take 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    out.width = width;
    out.height = height;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    out.rgba.resize(row * static_cast<std::size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    // Set back before the error check, so a failed read leaves the back buffer selected too.
    glReadBuffer(GL_BACK);
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        Log::error("FrameCapture: reading the framebuffer failed with GL error " + std::to_string(error));
        return false;
    }
    // GL's row 0 is the bottom; pictures start at the top.
    std::vector<std::uint8_t> swap(row);
    // Swaps rows pairwise from the outside in; with 5 rows, 0 and 4, then 1 and 3 change places
    // and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = out.rgba.data() + static_cast<std::size_t>(y) * row;
        std::uint8_t* b = out.rgba.data() + static_cast<std::size_t>(height - 1 - y) * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    return true;
}

bool FrameCapture::writePng(const std::filesystem::path& path, const std::uint8_t* rgba, int width,
                            int height) {
    if (!rgba || width <= 0 || height <= 0) {
        Log::error("FrameCapture: no pixels to write to " + path.string());
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba, width * 4)) {
        Log::error("FrameCapture: cannot write " + path.string());
        return false;
    }
    return true;
}

}  // namespace bd
