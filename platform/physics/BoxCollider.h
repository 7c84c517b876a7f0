// A box collision shape: an axis-aligned box in its object's local space, turned and scaled with
// the object (its size is multiplied by the object's lossy scale).
#pragma once

#include "platform/physics/Collider.h"

namespace bd {

class BoxCollider : public Collider {
  public:
    explicit BoxCollider(const Vec3& size = Vec3(1.f), const Vec3& center = Vec3(0.f))
        : Collider(Kind::Box), size_(size) {
        setCenter(center);
    }
    BoxCollider(const BoxCollider&) = default;

    // Full edge lengths in local units.
    const Vec3& size() const { return size_; }
    void setSize(const Vec3& size) {
        size_ = size;
        shapeChanged();
    }

  private:
    Vec3 size_;
};

}  // namespace bd
