// The templates that a scene's objects copy from (a pool's blocks, a breakable's pieces), owned by
// a component of that scene. Templates are not in any scene, so something must keep them; kept
// here they live exactly as long as the scene object that copies them, and a second scene built
// in another engine has templates of its own.
#pragma once

#include <memory>
#include <vector>

#include "platform/scene/Component.h"
#include "platform/scene/SceneObject.h"

class OwnedTemplates : public bd::Component {
  public:
    // Takes the template over; the pointer stays valid while this component lives.
    const bd::SceneObject* keep(std::unique_ptr<bd::SceneObject> tmpl) {
        templates_.push_back(std::shared_ptr<const bd::SceneObject>(std::move(tmpl)));
        return templates_.back().get();
    }
    std::size_t size() const { return templates_.size(); }

  private:
    // Shared, since components are copied when their object is: a copy keeps the same templates.
    std::vector<std::shared_ptr<const bd::SceneObject>> templates_;
};
