// The short visual reactions that animation controllers ask for, applied only when drawing: the
// scene's transforms and materials, which the game reads, stay as they are.
//   trigger "init"  (set on a block the ball touches): a quick squash and white flash of the
//                   block's body for kHitDuration seconds; the renderer consumes the trigger.
//   bool "dead"     (on the ball): the body drawn flattened and darkened while it is true.
// Every mesh renderer on the controller's object or below it takes the reaction on.
#pragma once

#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/core/Math.h"

namespace bd {

class AnimationController;

class AnimationReactions {
  public:
    static constexpr float kHitDuration = 0.15f;

    // How the renderers under a controller are drawn now: a scale in the renderer's own frame,
    // and a tint (rgb multiplies the colour, a mixes it towards white).
    struct Look {
        Vec3 scale{1.f};
        Vec4 tint{1.f, 1.f, 1.f, 0.f};
        bool plain() const { return scale == Vec3(1.f) && tint == Vec4(1.f, 1.f, 1.f, 0.f); }
    };

    explicit AnimationReactions(std::size_t capacity = 256);

    // Ages the running reactions by dt game seconds and ends the finished ones.
    void step(float dt);
    // A controller met this frame: starts a hit reaction if its "init" trigger is set (and
    // consumes it), and returns the look of the renderers under it.
    Look observe(AnimationController& controller);
    void clear() { running_.clear(); }
    std::size_t running() const { return running_.size(); }

  private:
    struct Running {
        const AnimationController* controller;
        LifetimeWatch watch;
        float time;
    };
    std::vector<Running> running_;
    std::size_t capacity_;
};

}  // namespace bd
