// A sphere collision shape around a centre in its object's local space; its radius is multiplied
// by the largest axis of the object's lossy scale.
#pragma once

#include "platform/physics/Collider.h"

namespace bd {

class SphereCollider : public Collider {
  public:
    explicit SphereCollider(float radius = 0.5f, const Vec3& center = Vec3(0.f))
        : Collider(Kind::Sphere), radius_(radius) {
        setCenter(center);
    }
    SphereCollider(const SphereCollider&) = default;

    float radius() const { return radius_; }
    void setRadius(float radius) {
        radius_ = radius;
        shapeChanged();
    }

  private:
    float radius_;
};

}  // namespace bd
