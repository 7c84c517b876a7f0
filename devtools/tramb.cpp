/*
 * A collision only records the jump and the trampoline's animator; the next update() moves the
 * object and clears the request.
 */
#include "devtools/tramb.h"

#include "platform/core/GameClock.h"
#include "platform/core/Services.h"
#include "platform/input/Input.h"

namespace {

// Moves an object by an offset given in its own axes (rotation only, not scale).
void translateSelf(bd::SceneObject& o, const bd::Vec3& offset) {
    o.setPosition(o.position() + o.rotation() * offset);
}

}  // namespace

void tramb::onCollisionEnter(bd::SceneObject& other) {
    if (other.tag() != "tramb") return;
    zip = true;
    anim = other.get<bd::AnimationController>();
}

void tramb::update() {
    const float horizontal = bd::required(services().input).axis("Horizontal");
    const float dt = bd::required(services().clock).deltaTime();
    // The factor is negative, so a positive axis value moves the object towards its own -x, at up
    // to 10 units per second for an axis value of 1.
    translateSelf(object(), bd::Vec3(horizontal * dt * -10.f, 0.f, 0.f));

    // Runs before zip is cleared, so the animator sees true in the jump's frame and false from the
    // next one on.
    if (bd::AnimationController* a = anim.get()) a->setBool("ziplama", zip);

    if (zip) {
        translateSelf(object(), bd::Vec3(0.f, 3.f, 0.f));
        zip = false;
    }
}
