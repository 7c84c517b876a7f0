/*
 * Holds the mesh and material a renderer draws, sharing the mesh until mesh() makes a private
 * copy. mesh_ owns the data and own_ is a writable alias to it, so code that replaces mesh_ must
 * also reset own_.
 */
#include "platform/render/MeshRenderer.h"

namespace bd {

MeshRenderer::MeshRenderer(MeshKind kind, std::shared_ptr<Material> material)
    : kind_(kind), mesh_(Mesh::builtin(kind)), material_(std::move(material)) {}

MeshRenderer::MeshRenderer(std::shared_ptr<const Mesh> mesh, std::shared_ptr<Material> material)
    : kind_(MeshKind::Custom), mesh_(std::move(mesh)), material_(std::move(material)) {}

// With own_ null, the new renderer's first mesh() call clones, even if the source had a private
// mesh; copying the pointer would let both edit one mesh.
MeshRenderer::MeshRenderer(const MeshRenderer& other)
    : Component(other),
      kind_(other.kind_),
      mesh_(other.mesh_),
      own_(nullptr),
      material_(other.material_),
      visible_(other.visible_),
      backdrop_(other.backdrop_) {}

void MeshRenderer::setKind(MeshKind kind) {
    kind_ = kind;
    mesh_ = Mesh::builtin(kind);
    own_ = nullptr;
}

void MeshRenderer::setMesh(std::shared_ptr<const Mesh> mesh) {
    kind_ = MeshKind::Custom;
    mesh_ = std::move(mesh);
    own_ = nullptr;
}

const Mesh& MeshRenderer::sharedMesh() const {
    static const Mesh empty;
    return mesh_ ? *mesh_ : empty;
}

Mesh& MeshRenderer::mesh() {
    if (!own_) {
        auto copy = std::make_shared<Mesh>(sharedMesh());
        own_ = copy.get();
        mesh_ = std::move(copy);
        kind_ = MeshKind::Custom;
    }
    return *own_;
}

}  // namespace bd
