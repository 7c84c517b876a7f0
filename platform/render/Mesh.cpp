/*
 * Builds triangle meshes and keeps their lists consistent. The shape functions fill a new mesh
 * directly, while the constructor and the setters check what they are given against the vertex
 * count. After each call, normals and colours are either empty or as long as the positions, and
 * the indices form whole triangles within the vertex list. A new vertex count clears normals and
 * colours, so positions must be set before the data that goes with them.
 */
#include "platform/render/Mesh.h"

#include <cmath>
#include <string>

#include "platform/core/Log.h"

namespace bd {

namespace {

constexpr float kPi = 3.14159265358979f;

// Appends triangle (a, b, c), swapped if needed so that it is counter-clockwise seen from the
// side `outward` points to. The world is left-handed, so for such a triangle the cross product
// (b − a) × (c − a), computed with the usual formula, points away from the viewer.
void addTriangle(std::vector<std::uint32_t>& out, const std::vector<Vec3>& p, std::uint32_t a,
                 std::uint32_t b, std::uint32_t c, const Vec3& outward) {
    const Vec3 n = glm::cross(p[b] - p[a], p[c] - p[a]);
    // A positive product means the winding is reversed, and exchanging two corners turns it round.
    // For the quad's 0, 2, 1 the edges are (1, 0, 0) and (0, 1, 0), so n is (0, 0, 1); with
    // outward (0, 0, −1) the product is −1 and the order stays.
    if (glm::dot(n, outward) > 0.f) std::swap(b, c);
    out.insert(out.end(), {a, b, c});
}

}  // namespace

Mesh::Mesh(std::vector<Vec3> positions, std::vector<std::uint32_t> indices)
    : positions_(std::move(positions)), indices_(std::move(indices)) {
    dropBadTriangles();
}

Mesh Mesh::quad() {
    Mesh m;
    m.positions_ = {{-0.5f, -0.5f, 0.f}, {-0.5f, 0.5f, 0.f}, {0.5f, -0.5f, 0.f}, {0.5f, 0.5f, 0.f}};
    m.normals_.assign(4, Vec3(0.f, 0.f, -1.f));
    // 0 → 2 → 1 and 2 → 3 → 1 run counter-clockwise seen from −z.
    m.indices_ = {0, 2, 1, 2, 3, 1};
    return m;
}

Mesh Mesh::cube() {
    Mesh m;
    struct Face {
        Vec3 normal, up;
    };
    const Face faces[] = {
        {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}},
    };
    // Faces share no corners, because each needs its own flat normal: 6 × 4 vertices and 6 × 2 × 3
    // indices.
    m.positions_.reserve(24);
    m.normals_.reserve(24);
    m.indices_.reserve(36);
    for (const Face& f : faces) {
        // Right as seen by a viewer outside looking at the face (along −normal).
        const Vec3 right = glm::cross(f.up, -f.normal);
        const Vec3 centre = 0.5f * f.normal;
        const auto base = static_cast<std::uint32_t>(m.positions_.size());
        // Same corner order as the quad: bottom-left, top-left, bottom-right, top-right.
        m.positions_.push_back(centre - 0.5f * right - 0.5f * f.up);
        m.positions_.push_back(centre - 0.5f * right + 0.5f * f.up);
        m.positions_.push_back(centre + 0.5f * right - 0.5f * f.up);
        m.positions_.push_back(centre + 0.5f * right + 0.5f * f.up);
        m.normals_.insert(m.normals_.end(), 4, f.normal);
        addTriangle(m.indices_, m.positions_, base + 0, base + 2, base + 1, f.normal);
        addTriangle(m.indices_, m.positions_, base + 2, base + 3, base + 1, f.normal);
    }
    return m;
}

Mesh Mesh::sphere(int segments, int rings) {
    if (segments < 3 || rings < 2) {
        Log::warning("Mesh: sphere needs at least 3 segments and 2 rings, got " + std::to_string(segments) +
                     " and " + std::to_string(rings) + "; using 24 and 16");
        // With a single ring, the pole tests below would skip both triangles of each cell and
        // leave an empty surface.
        segments = 24;
        rings = 16;
    }
    Mesh m;
    // The last column repeats the place of the first, so the seam closes without wrapping j. The
    // default sphere has 25 × 17 = 425 vertices.
    const auto cols = static_cast<std::uint32_t>(segments + 1);
    m.positions_.reserve(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rings + 1));
    for (int i = 0; i <= rings; ++i) {
        const float theta = kPi * static_cast<float>(i) / static_cast<float>(rings);
        for (int j = 0; j <= segments; ++j) {
            const float phi = 2.f * kPi * static_cast<float>(j) / static_cast<float>(segments);
            const Vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            m.positions_.push_back(0.5f * n);
            m.normals_.push_back(n);
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            // Corners a and b lie on the ring nearer the +y pole, c and d on the next one. With 25
            // columns, i = 1 and j = 2 give a = 27, b = 28, c = 52 and d = 53.
            const auto a = static_cast<std::uint32_t>(i) * cols + static_cast<std::uint32_t>(j);
            const std::uint32_t b = a + 1, c = a + cols, d = c + 1;
            // The bands at the poles have one corner pair collapsed into the pole: one triangle.
            if (i != 0) {
                // The sphere is centred on the origin, so a triangle's centroid serves as its
                // outward direction.
                const Vec3 mid = (m.positions_[a] + m.positions_[b] + m.positions_[c]) / 3.f;
                addTriangle(m.indices_, m.positions_, a, c, b, mid);
            }
            if (i != rings - 1) {
                const Vec3 mid = (m.positions_[b] + m.positions_[c] + m.positions_[d]) / 3.f;
                addTriangle(m.indices_, m.positions_, b, c, d, mid);
            }
        }
    }
    return m;
}

std::shared_ptr<const Mesh> Mesh::builtin(MeshKind kind) {
    // The first call builds all three shapes, whichever kind it asks for; later calls hand out the
    // same instances.
    static const auto cubeMesh = std::make_shared<const Mesh>(cube());
    static const auto sphereMesh = std::make_shared<const Mesh>(sphere());
    static const auto quadMesh = std::make_shared<const Mesh>(quad());
    switch (kind) {
        case MeshKind::Cube:
            return cubeMesh;
        case MeshKind::Sphere:
            return sphereMesh;
        case MeshKind::Quad:
            return quadMesh;
        case MeshKind::Custom:
            break;
    }
    return nullptr;
}

void Mesh::setPositions(std::vector<Vec3> positions) {
    // Compared before the move replaces the old list. With an equal count the indices still fit,
    // and normals and colours keep their old values even if the shape has changed.
    const bool countChanged = positions.size() != positions_.size();
    positions_ = std::move(positions);
    if (countChanged) {
        normals_.clear();
        colors_.clear();
        dropBadTriangles();
    }
    ++revision_;
}

void Mesh::setNormals(std::vector<Vec3> normals) {
    if (!normals.empty() && normals.size() != positions_.size()) {
        Log::warning("Mesh: " + std::to_string(normals.size()) + " normals for " +
                     std::to_string(positions_.size()) + " vertices, normals dropped");
        normals.clear();
    }
    normals_ = std::move(normals);
    ++revision_;
}

void Mesh::setColors(std::vector<Color> colors) {
    if (!colors.empty() && colors.size() != positions_.size()) {
        Log::warning("Mesh: " + std::to_string(colors.size()) + " colours for " +
                     std::to_string(positions_.size()) + " vertices, fitted to the vertex count");
        colors.resize(positions_.size(), Color::clear());
    }
    colors_ = std::move(colors);
    ++revision_;
}

void Mesh::setIndices(std::vector<std::uint32_t> indices) {
    indices_ = std::move(indices);
    dropBadTriangles();
    ++revision_;
}

void Mesh::dropBadTriangles() {
    std::size_t dropped = indices_.size() % 3;
    indices_.resize(indices_.size() - dropped);
    const std::size_t n = positions_.size();
    std::size_t kept = 0;
    for (std::size_t t = 0; t + 2 < indices_.size(); t += 3) {
        if (indices_[t] >= n || indices_[t + 1] >= n || indices_[t + 2] >= n) {
            dropped += 3;
            continue;
        }
        // Triangles move down in place; kept never exceeds t, so no unread index is overwritten.
        // With 4 vertices, {0, 1, 2, 1, 2, 9, 3} loses the trailing 3 and then the triangle with
        // 9: dropped is 4 and three indices stay.
        for (std::size_t k = 0; k < 3; ++k) indices_[kept++] = indices_[t + k];
    }
    indices_.resize(kept);
    if (dropped > 0)
        Log::warning("Mesh: dropped " + std::to_string(dropped) + " indices that make no triangle of " +
                     std::to_string(n) + " vertices");
}

}  // namespace bd
