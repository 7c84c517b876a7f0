// Coloured world-space line segments drawn over the 3D picture, for developer views such as a
// camera's outline. The owner keeps the list: clear() and add() each frame for lines that move,
// or fill it once for lines that stay. The renderer draws the list after the scene's meshes and
// particles and before the UI, one pixel wide, without depth test, so a line is never hidden by
// what it outlines. Both the list and the GL buffer keep their capacity, so once they have grown
// to a frame's number of segments, refilling and drawing them allocate nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/render/gl/GlProgram.h"

namespace bd {

class Camera;
struct RenderStats;

class GlDebugLines {
  public:
    static constexpr std::size_t kDefaultCapacity = 256;  // segments reserved up front

    explicit GlDebugLines(std::size_t capacity = kDefaultCapacity);

    // --- the list (no GL needed) ---
    void clear() { vertices_.clear(); }
    void add(const Vec3& from, const Vec3& to, const Color& color);
    std::size_t segmentCount() const { return vertices_.size() / 2; }
    bool empty() const { return vertices_.empty(); }

    // --- drawing (on the renderer's context) ---
    // False (logged) when the shader does not build.
    bool init();
    void shutdown();
    // Draws the list through the camera into the current viewport: one draw call, or none for
    // an empty list.
    void draw(const Camera& camera, RenderStats& stats);

    // The sources the program is built from, with the preamble that names the attribute locations.
    static std::string vertexShaderSource();
    static std::string fragmentShaderSource();

  private:
    struct Vertex {
        float x, y, z;
        float r, g, b, a;
    };
    std::vector<Vertex> vertices_;
    GlProgram program_;
    int uViewProj_ = -1;
    unsigned vao_ = 0, vbo_ = 0;
    std::size_t gpuBytes_ = 0;
    bool ready_ = false;
};

}  // namespace bd
