/*
 * Turns the state of particle effects into short-lived particles and moves them. observe()
 * compares an effect with what its tracker remembers from the last call, then emits a trail or
 * whole bursts through spawn(); step() ages, moves and removes the particles, and drawSize() and
 * drawAlpha() derive the look from age. Trackers sit in an open-addressed hash table keyed by the
 * effect's address. step() also advances the counter by which stale trackers are recognised, so it
 * has to run once per frame, even while time stands still.
 */
#include "platform/render/gl/ParticleSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/core/Log.h"
#include "platform/render/ParticleEffect.h"

namespace bd {

namespace {

constexpr std::size_t kTableSize = 4096;  // effects tracked at once; a power of two
constexpr int kMaxBurstsPerFrame = 4;     // a long frame does not flood the pool
constexpr int kMaxParticlesPerBurst = 512;
constexpr float kDefaultTrailRate = 60.f;  // per second, when the look sets none

// Mixes the high address bits into the low ones, since the mask keeps only the low 12; the mask
// works as a modulo only for a power-of-two table.
std::size_t slotOf(const ParticleEffect* effect) {
    auto h = reinterpret_cast<std::uintptr_t>(effect);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & (kTableSize - 1);
}

enum class Kind { Trail, HitBurst, BreakBurst, Sparkle, Other };

Kind kindOf(const ParticleEffect& effect) {
    const std::string& k = effect.kind();
    if (k == "trail") return Kind::Trail;
    if (k == "hitBurst") return Kind::HitBurst;
    if (k == "breakBurst") return Kind::BreakBurst;
    if (k == "sparkle") return Kind::Sparkle;
    return Kind::Other;
}

}  // namespace

// A zero seed is replaced because xorshift never leaves the state 0. The pool is reserved up front
// and spawn() stops at capacity_, so it never reallocates.
ParticleSimulator::ParticleSimulator(std::size_t capacity, std::uint32_t seed)
    : capacity_(capacity), rng_(seed ? seed : 1u) {
    particles_.reserve(capacity_);
    table_.resize(kTableSize);
    rebuildScratch_.reserve(kTableSize);
}

float ParticleSimulator::random01() {
    // xorshift32: small, fast, and apart from the game's own random numbers.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // The top 24 bits fit a float exactly, so the result lies in [0, 1) and never rounds up to 1.
    return static_cast<float>(rng_ >> 8) * (1.f / 16777216.f);
}

// Uniform over the sphere: equal steps of z cut equal areas. The max() keeps a rounding error from
// putting a negative number under the root.
Vec3 ParticleSimulator::randomUnit() {
    const float z = 2.f * random01() - 1.f;
    const float a = 6.2831853f * random01();
    const float r = std::sqrt(std::max(0.f, 1.f - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}

void ParticleSimulator::clear() {
    particles_.clear();
    for (Tracker& t : table_) t = Tracker{};
    tracked_ = 0;
}

void ParticleSimulator::step(float dt) {
    ++steps_;
    if (dt <= 0.f) return;
    std::size_t i = 0;
    while (i < particles_.size()) {
        Particle& p = particles_[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The last particle fills the gap and i stays put, so the moved one is still processed
            // in this pass. Order in the pool is not kept.
            p = particles_.back();
            particles_.pop_back();
            continue;
        }
        p.velocity.y += p.gravity * dt;
        // Clamped at 0 so that a long frame stops a particle instead of reversing it: drag 2 with
        // dt 0.6 would give a factor of -0.2.
        p.velocity *= std::max(0.f, 1.f - p.drag * dt);
        p.position += p.velocity * dt;
        ++i;
    }
}

float ParticleSimulator::drawSize(const Particle& p) {
    const float t = p.lifetime > 0.f ? p.age / p.lifetime : 1.f;
    return p.size * (p.shrinks ? 1.f - t : 1.f - 0.5f * t);
}

float ParticleSimulator::drawAlpha(const Particle& p) {
    const float t = p.lifetime > 0.f ? p.age / p.lifetime : 1.f;
    // The twinkle factor below swings between 0.2 and 1, with the size as phase so that sparks of
    // different sizes do not blink together.
    float a = p.color.a * (1.f - t);
    // Sparks twinkle as they fade.
    if (p.shape == Shape::Spark) a *= 0.6f + 0.4f * std::sin(p.age * 40.f + p.size * 97.f);
    return std::clamp(a, 0.f, 1.f);
}

void ParticleSimulator::spawn(const Particle& p) {
    if (particles_.size() >= capacity_) return;
    particles_.push_back(p);
}

// Drops trackers whose effect is gone or was not observed in this step or the one before.
// Everything is reinserted because emptying single slots would cut the probe chains that run
// across them.
void ParticleSimulator::rebuildTable() {
    rebuildScratch_.clear();
    for (Tracker& t : table_)
        if (t.effect && t.watch.alive() && steps_ - t.lastSeen <= 1) rebuildScratch_.push_back(t);
    for (Tracker& t : table_) t = Tracker{};
    tracked_ = 0;
    for (const Tracker& t : rebuildScratch_) {
        std::size_t s = slotOf(t.effect);
        while (table_[s].effect) s = (s + 1) & (kTableSize - 1);
        table_[s] = t;
        ++tracked_;
    }
    rebuildScratch_.clear();
}

ParticleSimulator::Tracker* ParticleSimulator::tracker(const ParticleEffect& effect, bool& fresh) {
    fresh = false;
    std::size_t s = slotOf(&effect);
    while (table_[s].effect) {
        Tracker& t = table_[s];
        if (t.effect == &effect) {
            // The same address alone proves nothing, as a new effect can be allocated where an old
            // one died. The slot is already counted, so tracked_ stays as it is.
            if (t.watch.alive()) return &t;
            // An old effect's address now belongs to this one.
            t = Tracker{};
            t.effect = &effect;
            t.watch = effect.watch();
            fresh = true;
            return &t;
        }
        s = (s + 1) & (kTableSize - 1);
    }
    // At most 3072 of the 4096 slots are filled, which guarantees the empty slot that ends every
    // probe loop. After a rebuild the search starts over, because s refers to the old layout.
    if (tracked_ + 1 > kTableSize * 3 / 4) {
        rebuildTable();
        if (tracked_ + 1 > kTableSize * 3 / 4) {
            if (!warnedFull_)
                Log::warning("ParticleSimulator: too many particle effects, new ones are not drawn");
            warnedFull_ = true;
            return nullptr;
        }
        return tracker(effect, fresh);
    }
    Tracker& t = table_[s];
    t = Tracker{};
    t.effect = &effect;
    t.watch = effect.watch();
    ++tracked_;
    fresh = true;
    return &t;
}

void ParticleSimulator::observe(const ParticleEffect& effect, const Vec3& position, float dt) {
    bool fresh = false;
    Tracker* t = tracker(effect, fresh);
    if (!t) return;
    const Kind kind = kindOf(effect);
    std::uint64_t newBursts = effect.burstCount() - t->bursts;
    if (fresh) {
        // Met for the first time: only a play that is still under way shows.
        newBursts = effect.isPlaying() && effect.elapsed() < effect.look().lifetime ? 1 : 0;
    }
    t->bursts = effect.burstCount();
    t->lastSeen = steps_;

    if (kind == Kind::Trail) {
        if (effect.isPlaying()) {
            // A restarted trail begins where the effect is now, without a streak from where it
            // last stopped.
            if (!t->wasPlaying) t->lastPosition = position;
            const float rate =
                effect.look().particlesPerSecond > 0.f ? effect.look().particlesPerSecond : kDefaultTrailRate;
            // The fraction is carried over, so low rates still add up: 60 per second at 144 frames
            // gives about 0.42 a frame, hence one particle in the third frame with 0.25 left.
            // Anything above 256 also waits for later frames.
            t->carry += rate * std::max(dt, 0.f);
            const int n = static_cast<int>(std::min(t->carry, 256.f));
            t->carry -= static_cast<float>(n);
            if (n > 0) emitTrail(effect, position, n, t->lastPosition);
        } else {
            t->carry = 0.f;
        }
    } else {
        // The cap is applied in 64 bits, before narrowing to int.
        const int bursts = static_cast<int>(std::min<std::uint64_t>(newBursts, kMaxBurstsPerFrame));
        for (int b = 0; b < bursts; ++b) burst(effect, position);
    }
    t->wasPlaying = effect.isPlaying();
    t->lastPosition = position;
}

void ParticleSimulator::emitTrail(const ParticleEffect& effect, const Vec3& position, int count,
                                  const Vec3& from) {
    const ParticleEffect::Look& look = effect.look();
    for (int i = 0; i < count; ++i) {
        // Spread along the stretch travelled this frame, so a fast object leaves no gaps.
        const float along = (static_cast<float>(i) + random01()) / static_cast<float>(count);
        Particle p{};
        p.position = from + (position - from) * along + randomUnit() * (look.size * 0.25f);
        p.velocity = randomUnit() * (look.speed * 0.2f) + Vec3(0.f, 0.3f, 0.f);
        p.color = look.color;
        p.size = look.size * (0.8f + 0.4f * random01());
        p.lifetime = look.lifetime * (0.7f + 0.3f * random01());
        p.age = 0.f;
        p.gravity = 0.f;
        p.drag = 1.5f;
        p.shrinks = true;
        p.shape = Shape::Disc;
        spawn(p);
    }
}

void ParticleSimulator::burst(const ParticleEffect& effect, const Vec3& position) {
    const ParticleEffect::Look& look = effect.look();
    const Kind kind = kindOf(effect);
    const int n = std::clamp(look.particlesPerBurst, 0, kMaxParticlesPerBurst);
    for (int i = 0; i < n; ++i) {
        Particle p{};
        p.position = position;
        p.color = look.color;
        p.size = look.size;
        p.lifetime = look.lifetime * (0.6f + 0.4f * random01());
        p.shrinks = false;
        Vec3 dir = randomUnit();
        switch (kind) {
            case Kind::HitBurst:
                // Folds the direction upwards, with y between 0.2 and 1: -0.5 becomes 0.6. The
                // vector is then no longer of unit length, hence the normalize.
                dir.y = std::abs(dir.y) * 0.8f + 0.2f;
                p.velocity = glm::normalize(dir) * (look.speed * (0.5f + 0.5f * random01()));
                p.gravity = -8.f;
                p.drag = 0.5f;
                p.shape = Shape::Disc;
                break;
            case Kind::BreakBurst:
                p.velocity = dir * (look.speed * (0.6f + 0.7f * random01()));
                p.gravity = -12.f;
                p.drag = 0.2f;
                p.size = look.size * (0.7f + 0.6f * random01());
                p.shape = Shape::Chunk;
                break;
            case Kind::Sparkle:
                // Starts up to two sizes from the centre and drifts slowly outwards along the same
                // direction.
                p.position = position + dir * (look.size * 2.f * random01());
                p.velocity = dir * (look.speed * 0.35f * random01());
                p.gravity = 0.f;
                p.drag = 2.f;
                p.shape = Shape::Spark;
                break;
            // observe() sends trails to emitTrail(), so from there only unrecognised kinds end up
            // here.
            case Kind::Trail:
            case Kind::Other:
                p.velocity = dir * (look.speed * (0.5f + 0.5f * random01()));
                p.gravity = -4.f;
                p.drag = 0.5f;
                p.shape = Shape::Disc;
                break;
        }
        spawn(p);
    }
}

}  // namespace bd
