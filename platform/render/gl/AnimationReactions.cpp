/*
 * Keeps a short list of running hit reactions and turns it, with the controller's "dead" flag,
 * into a scale and tint for drawing. Observing a controller starts or restarts its entry; stepping
 * ages the entries and removes those that are finished or whose controller is gone.
 */
#include "platform/render/gl/AnimationReactions.h"

#include <cmath>

#include "platform/render/AnimationController.h"

namespace bd {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kSquash = 0.22f;  // how much shorter the body gets at the height of a hit
constexpr float kBulge = 0.12f;   // and how much wider
constexpr float kFlash = 0.65f;   // white mixed in at the start of a hit
const Vec3 kDeadScale{1.15f, 0.7f, 1.15f};
constexpr float kDeadShade = 0.45f;

}  // namespace

AnimationReactions::AnimationReactions(std::size_t capacity) : capacity_(capacity) {
    running_.reserve(capacity_);
}

void AnimationReactions::step(float dt) {
    std::size_t i = 0;
    while (i < running_.size()) {
        Running& r = running_[i];
        r.time += dt > 0.f ? dt : 0.f;
        if (r.time >= kHitDuration || !r.watch.alive()) {
            // The last entry fills the gap, and i stays put so that this entry is aged too.
            r = running_.back();
            running_.pop_back();
            continue;
        }
        ++i;
    }
}

AnimationReactions::Look AnimationReactions::observe(AnimationController& controller) {
    Running* mine = nullptr;
    for (Running& r : running_)
        if (r.controller == &controller && r.watch.alive()) mine = &r;
    // The trigger is consumed even when the list is full, in which case no reaction starts.
    if (controller.consumeTrigger("init")) {
        if (mine) {
            mine->time = 0.f;
        } else if (running_.size() < capacity_) {
            running_.push_back(Running{&controller, controller.watch(), 0.f});
            mine = &running_.back();
        }
    }
    Look look;
    if (mine) {
        // The squash rises and falls while the flash fades steadily. At 0.075 s, t is 0.5 and s is
        // 1: the scale is (1.12, 0.78, 1.12) and the white share 0.325.
        const float t = mine->time / kHitDuration;
        const float s = std::sin(kPi * t);
        look.scale = Vec3(1.f + kBulge * s, 1.f - kSquash * s, 1.f + kBulge * s);
        look.tint.w = kFlash * (1.f - t);
    }
    if (controller.getBool("dead")) {
        look.scale *= kDeadScale;
        look.tint.x *= kDeadShade;
        look.tint.y *= kDeadShade;
        look.tint.z *= kDeadShade;
    }
    return look;
}

}  // namespace bd
