// A particle effect on a scene object: a kind ("trail", "hitBurst", "breakBurst", "sparkle", ...)
// that the GL backend knows how to draw, and the play state the game drives. A one-shot effect
// emits a burst when played and stops by itself once its duration has passed in game time; a
// looping one emits a burst per cycle and plays until stopped. Switching the effect off (or its
// object) stops it.
//
// The counters are for the backend (a new burst to spawn) and for tests (what was played).
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Math.h"
#include "platform/scene/Component.h"

namespace bd {

class ParticleEffect : public Component {
  public:
    // How the backend draws the particles; the game never reads these.
    struct Look {
        Color color = Color::white();
        int particlesPerBurst = 12;
        float particlesPerSecond = 0.f;  // continuous emission while playing (trails)
        float lifetime = 0.6f;           // seconds a particle lives
        float speed = 2.f;               // world units per second at emission
        float size = 0.1f;               // world units
    };

    explicit ParticleEffect(std::string kind = "burst", float duration = 1.f, bool looping = false);
    // A copy (template instantiation) keeps kind, duration, looping and look; it starts stopped
    // with its counters at zero.
    ParticleEffect(const ParticleEffect& other);

    const std::string& kind() const { return kind_; }
    void setKind(std::string kind) { kind_ = std::move(kind); }
    // Seconds of game time of one cycle; negative values become 0 with a warning.
    float duration() const { return duration_; }
    void setDuration(float seconds);
    bool looping() const { return looping_; }
    void setLooping(bool looping) { looping_ = looping; }
    Look& look() { return look_; }
    const Look& look() const { return look_; }

    // Starts the effect with a burst. Played again while playing, a one-shot starts over with a
    // new burst; a looping effect carries on as it was.
    void play();
    void stop();
    bool isPlaying() const { return playing_; }
    // Game seconds since the current play began (0 when stopped).
    float elapsed() const { return elapsed_; }

    // Moves the effect on by dt seconds of game time; the frame step calls it with the clock's
    // frame time.
    void advance(float dt);

    // Calls of play() and bursts emitted since creation.
    std::uint64_t playCount() const { return playCount_; }
    std::uint64_t burstCount() const { return burstCount_; }

    // The name trace lines show: the scene object's name (the kind when not attached).
    const std::string& displayName() const;

    void update() override;
    void onDisable() override { stop(); }

  private:
    std::string kind_;
    float duration_;
    bool looping_;
    Look look_;
    bool playing_ = false;
    float elapsed_ = 0.f;
    float cycleTime_ = 0.f;
    std::uint64_t playCount_ = 0;
    std::uint64_t burstCount_ = 0;
};

}  // namespace bd
