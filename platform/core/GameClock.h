// The game clock: scaled game time for everything that plays, unscaled time for the frame loop.
// A time scale of 0 freezes game time (and with it tweens, waits, delayed calls and physics).
#pragma once

#include <cstdint>

namespace bd {

class GameClock {
  public:
    // Seconds of game time since start; stands still while the time scale is 0.
    double time() const { return time_; }
    // Game time that passed in the current frame (unscaled frame time × time scale).
    float deltaTime() const { return deltaTime_; }
    double unscaledTime() const { return unscaledTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    float timeScale() const { return timeScale_; }
    void setTimeScale(float scale) { timeScale_ = scale < 0.f ? 0.f : scale; }
    // Fixed physics step in game seconds.
    float fixedDeltaTime() const { return fixedDeltaTime_; }
    void setFixedDeltaTime(float dt) { fixedDeltaTime_ = dt; }
    // Number of frames begun so far; the first frame is 1.
    std::uint64_t frameCount() const { return frameCount_; }

    // Called by the engine at the start of every frame with the real (or fixed) frame duration.
    void beginFrame(float unscaledDelta) {
        ++frameCount_;
        unscaledDeltaTime_ = unscaledDelta;
        unscaledTime_ += unscaledDelta;
        deltaTime_ = unscaledDelta * timeScale_;
        time_ += deltaTime_;
    }

    void reset() { *this = GameClock(); }

  private:
    double time_ = 0.0;
    double unscaledTime_ = 0.0;
    float deltaTime_ = 0.f;
    float unscaledDeltaTime_ = 0.f;
    float timeScale_ = 1.f;
    float fixedDeltaTime_ = 1.f / 60.f;
    std::uint64_t frameCount_ = 0;
};

}  // namespace bd
