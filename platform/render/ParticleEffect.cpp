#include "platform/render/ParticleEffect.h"

#include <cmath>

#include "platform/core/GameClock.h"
#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/scene/SceneObject.h"

namespace bd {

ParticleEffect::ParticleEffect(std::string kind, float duration, bool looping)
    : kind_(std::move(kind)), duration_(0.f), looping_(looping) {
    setDuration(duration);
    setUpdateIdle(true);  // not playing
}

ParticleEffect::ParticleEffect(const ParticleEffect& other)
    : Component(other),
      kind_(other.kind_),
      duration_(other.duration_),
      looping_(other.looping_),
      look_(other.look_) {
    setUpdateIdle(true);  // a copy starts stopped
}

void ParticleEffect::setDuration(float seconds) {
    if (!(seconds >= 0.f) || !std::isfinite(seconds)) {
        Log::warning("ParticleEffect " + kind_ + ": duration " + std::to_string(seconds) +
                     " is not a time, using 0");
        seconds = 0.f;
    }
    duration_ = seconds;
}

void ParticleEffect::play() {
    ++playCount_;
    if (playing_ && looping_) return;
    playing_ = true;
    setUpdateIdle(false);
    elapsed_ = 0.f;
    cycleTime_ = 0.f;
    ++burstCount_;
}

void ParticleEffect::stop() {
    playing_ = false;
    setUpdateIdle(true);
    elapsed_ = 0.f;
    cycleTime_ = 0.f;
}

void ParticleEffect::advance(float dt) {
    if (!playing_ || dt <= 0.f) return;
    elapsed_ += dt;
    cycleTime_ += dt;
    if (!looping_) {
        if (cycleTime_ >= duration_) stop();
        return;
    }
    // A looping effect of no duration has no cycles to count.
    if (duration_ <= 0.f) return;
    if (cycleTime_ >= duration_) {
        const float cycles = std::floor(cycleTime_ / duration_);
        burstCount_ += static_cast<std::uint64_t>(cycles);
        cycleTime_ -= cycles * duration_;
    }
}

void ParticleEffect::update() {
    if (!playing_) return;  // most effects wait to be played: no clock to read
    // Frame steps run only in a scene that an engine runs, which always has a clock.
    advance(required(services().clock).deltaTime());
}

const std::string& ParticleEffect::displayName() const {
    return attached() ? object().name() : kind_;
}

}  // namespace bd
