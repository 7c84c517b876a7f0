// A material: a named colour and the look the GL backend draws it with. Renderers hold materials
// through std::shared_ptr, so a colour change (a tween on the ball's material, say) shows on
// every renderer that uses the material.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Math.h"

namespace bd {

// How the surface is shaded.
enum class MaterialLook {
    Lit,          // colour under the scene's light
    Unlit,        // flat colour
    VertexColor,  // the mesh's per-vertex colours (times the material colour), unlit
};

// A pattern drawn over the colour so that a surface reads without colour vision (red blocks).
enum class MaterialPattern { None, Stripes, Dots };

class Material {
  public:
    explicit Material(std::string name = "Material", Color color = Color::white(),
                      MaterialLook look = MaterialLook::Lit);

    // A new shared material; the usual way to make one.
    static std::shared_ptr<Material> create(std::string name, Color color = Color::white(),
                                            MaterialLook look = MaterialLook::Lit);
    // A separate copy under a new name: changing it leaves this one alone.
    std::shared_ptr<Material> clone(std::string name) const;

    const std::string& name() const { return name_; }
    const Color& color() const { return color_; }
    void setColor(const Color& c) { color_ = c; }
    MaterialLook look() const { return look_; }
    void setLook(MaterialLook look) { look_ = look; }
    MaterialPattern pattern() const { return pattern_; }
    void setPattern(MaterialPattern p) { pattern_ = p; }

  private:
    std::string name_;
    Color color_;
    MaterialLook look_;
    MaterialPattern pattern_ = MaterialPattern::None;
};

}  // namespace bd
