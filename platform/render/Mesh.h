// A mesh: vertex positions, optional normals and per-vertex colours, and triangle indices, plus
// the built-in shapes (cube, sphere, quad). The GL backend uploads it and re-uploads it when its
// revision changes; every setter bumps the revision.
//
// Built-in shapes are one world unit across, centred on the origin. Every triangle is wound
// counter-clockwise as seen from its front (outside), so that GL's default front face keeps it
// once the camera's view matrix has taken it into GL's eye space.
//
// The quad lies in the x-y plane facing −z (towards a camera at negative z). Its vertices:
//   1 top-left     3 top-right
//   0 bottom-left  2 bottom-right
// so colours on vertices 0 and 2 against 1 and 3 make a gradient from the bottom edge to the top.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Math.h"

namespace bd {

enum class MeshKind { Custom, Cube, Sphere, Quad };

class Mesh {
  public:
    Mesh() = default;
    Mesh(std::vector<Vec3> positions, std::vector<std::uint32_t> indices);

    // --- built-in shapes ---
    static Mesh cube();
    // A UV sphere of diameter 1 with `segments` slices around and `rings` bands from pole to pole.
    static Mesh sphere(int segments = 24, int rings = 16);
    static Mesh quad();
    // One shared, never-changing instance of a built-in shape (null for Custom).
    static std::shared_ptr<const Mesh> builtin(MeshKind kind);

    // --- data ---
    std::size_t vertexCount() const { return positions_.size(); }
    std::size_t triangleCount() const { return indices_.size() / 3; }
    const std::vector<Vec3>& positions() const { return positions_; }
    const std::vector<Vec3>& normals() const { return normals_; }
    const std::vector<Color>& colors() const { return colors_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    bool hasNormals() const { return !normals_.empty(); }
    bool hasColors() const { return !colors_.empty(); }

    // New positions. When the vertex count changes, normals and colours are dropped, and
    // triangles that no longer fit are dropped with a warning.
    void setPositions(std::vector<Vec3> positions);
    // One normal per vertex, or empty. A list of the wrong length is dropped with a warning.
    void setNormals(std::vector<Vec3> normals);
    // One colour per vertex, or empty. A list of the wrong length is cut or padded with
    // transparent black to the vertex count, with a warning.
    void setColors(std::vector<Color> colors);
    // Three indices per triangle. An incomplete last triangle and triangles with an index past
    // the vertex list are dropped with a warning.
    void setIndices(std::vector<std::uint32_t> indices);

    // Counts every change; the GL backend compares it with what it uploaded.
    std::uint64_t revision() const { return revision_; }

  private:
    void dropBadTriangles();

    std::vector<Vec3> positions_;
    std::vector<Vec3> normals_;
    std::vector<Color> colors_;
    std::vector<std::uint32_t> indices_;
    std::uint64_t revision_ = 0;
};

}  // namespace bd
