#include "devtools/degme.h"

#include "platform/core/Log.h"
#include "platform/scene/Scene.h"

void degme::onCollisionEnter(bd::SceneObject& other) {
    if (other.tag() != "dravlin") return;
    bd::SceneObject& self = object();
    bd::Scene* scene = self.scene();
    // A second contact in the frame of the first must not break the object twice.
    if (!scene || self.destroyPending()) return;
    const bd::Vec3 at = self.position();
    scene->destroy(self);
    if (!kirilmaObj) {
        bd::Log::warning("degme: no broken-pieces template on " + self.name());
        return;
    }
    scene->instantiate(*kirilmaObj, at, bd::Quat(1.f, 0.f, 0.f, 0.f));
}
