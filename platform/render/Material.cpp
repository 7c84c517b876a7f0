/*
 * Builds materials behind shared pointers; a clone first copies the whole material, pattern
 * included, and then replaces the copied name with its own.
 */
#include "platform/render/Material.h"

namespace bd {

Material::Material(std::string name, Color color, MaterialLook look)
    : name_(std::move(name)), color_(color), look_(look) {}

std::shared_ptr<Material> Material::create(std::string name, Color color, MaterialLook look) {
    return std::make_shared<Material>(std::move(name), color, look);
}

std::shared_ptr<Material> Material::clone(std::string name) const {
    auto copy = std::make_shared<Material>(*this);
    copy->name_ = std::move(name);
    return copy;
}

}  // namespace bd
