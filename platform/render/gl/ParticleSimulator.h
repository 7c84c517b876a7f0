// The particles of every particle effect in view, simulated on the CPU in one fixed pool (no
// allocation once constructed). The renderer steps it once per frame with game time and shows
// it every live effect it meets; the simulator spawns what the effect's play state asks for:
//   "trail"       continuous emission behind the moving object while playing
//   "hitBurst"    a one-shot spray, mostly upwards, falling back
//   "breakBurst"  a one-shot shower of square chunks falling away
//   "sparkle"     a one-shot, slow twinkling cloud
//   anything else a plain one-shot spray
// Each new burst the effect counts (a play, a loop cycle) spawns one burst; particles outlive a
// stopped effect and fade out over their lifetime. When the pool is full, new particles are
// dropped. The simulator has its own random numbers, so drawing never changes the game's.
//
// Effects are remembered by address in a fixed table; when it fills up, effects not met in the
// last frames (inactive pooled objects) are forgotten, and one met again later counts as new: it
// shows a burst only if its play is still under way.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Lifetime.h"
#include "platform/core/Math.h"

namespace bd {

class ParticleEffect;

class ParticleSimulator {
  public:
    static constexpr std::size_t kDefaultCapacity = 4096;

    enum class Shape : std::uint8_t { Disc, Chunk, Spark };
    struct Particle {
        Vec3 position;
        Vec3 velocity;
        Color color;
        float size;      // at birth, world units
        float age;       // seconds
        float lifetime;  // seconds
        float gravity;   // world units per second², along y
        float drag;      // fraction of velocity lost per second
        bool shrinks;    // trails shrink to nothing, bursts only a little
        Shape shape;
    };

    explicit ParticleSimulator(std::size_t capacity = kDefaultCapacity, std::uint32_t seed = 0x9e3779b9u);

    // Ages and moves the live particles by dt game seconds and drops the dead ones. Called once
    // per frame, before the frame's observe() calls.
    void step(float dt);
    // An effect met this frame at its object's world position (dt as given to step). Spawns its
    // new bursts and, for a playing trail, the particles of this frame's stretch of the path.
    void observe(const ParticleEffect& effect, const Vec3& position, float dt);
    // Drops every particle and forgets every effect.
    void clear();

    std::size_t count() const { return particles_.size(); }
    std::size_t capacity() const { return capacity_; }
    const std::vector<Particle>& particles() const { return particles_; }
    // Size and alpha a particle is drawn with now.
    static float drawSize(const Particle& p);
    static float drawAlpha(const Particle& p);

  private:
    struct Tracker {
        const ParticleEffect* effect = nullptr;
        LifetimeWatch watch;
        std::uint64_t bursts = 0;
        float carry = 0.f;  // fractional trail particles owed
        Vec3 lastPosition{0.f};
        std::uint64_t lastSeen = 0;  // step count when last met
        bool wasPlaying = false;
    };

    Tracker* tracker(const ParticleEffect& effect, bool& fresh);
    void rebuildTable();
    void burst(const ParticleEffect& effect, const Vec3& position);
    void emitTrail(const ParticleEffect& effect, const Vec3& position, int count, const Vec3& from);
    void spawn(const Particle& p);
    float random01();
    Vec3 randomUnit();

    std::size_t capacity_;
    std::vector<Particle> particles_;
    // Open-addressing table of the effects seen, keyed by address (power-of-two size).
    std::vector<Tracker> table_;
    std::vector<Tracker> rebuildScratch_;
    std::size_t tracked_ = 0;
    std::uint64_t steps_ = 0;
    std::uint32_t rng_;
    bool warnedFull_ = false;
};

}  // namespace bd
