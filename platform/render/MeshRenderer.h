// Draws a mesh with a material at its scene object's world placement. The mesh is either a
// built-in shape (shared by every renderer of that kind) or a given mesh; mesh() hands out this
// renderer's own copy to change (the first call copies the shared one), so colouring one quad
// leaves every other quad alone. The material stays shared: that is what it is for.
#pragma once

#include <memory>

#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/scene/Component.h"

namespace bd {

class MeshRenderer : public Component {
  public:
    explicit MeshRenderer(MeshKind kind = MeshKind::Cube, std::shared_ptr<Material> material = nullptr);
    explicit MeshRenderer(std::shared_ptr<const Mesh> mesh, std::shared_ptr<Material> material = nullptr);
    // A copy (template instantiation) shares the mesh until its own first mesh() call.
    MeshRenderer(const MeshRenderer& other);

    // Built-in shape, or Custom for a given or changed mesh.
    MeshKind kind() const { return kind_; }
    void setKind(MeshKind kind);
    void setMesh(std::shared_ptr<const Mesh> mesh);
    // The mesh that is drawn; an empty mesh when none is set.
    const Mesh& sharedMesh() const;
    const std::shared_ptr<const Mesh>& meshPointer() const { return mesh_; }
    // This renderer's own mesh, for changing it (vertex colours, say); copies a shared one first.
    Mesh& mesh();

    const std::shared_ptr<Material>& material() const { return material_; }
    void setMaterial(std::shared_ptr<Material> material) { material_ = std::move(material); }

    bool visible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    // A backdrop lies behind what matters in the view (a sky, a wall at the back): opaque ones
    // are drawn before the rest, far to near, without the depth test; their depth still hides
    // what lies behind them.
    bool backdrop() const { return backdrop_; }
    void setBackdrop(bool backdrop) { backdrop_ = backdrop; }

  private:
    MeshKind kind_;
    std::shared_ptr<const Mesh> mesh_;
    Mesh* own_ = nullptr;  // mesh_ itself when this renderer made its own copy
    std::shared_ptr<Material> material_;
    bool visible_ = true;
    bool backdrop_ = false;
};

}  // namespace bd
