// Counts what happens in a run of the game from its observable state, once per frame: levels
// passed, deaths, second chances taken and restarts.
//
// A level counts as passed when the next level is laid out while the level-passed screen is up
// (so a one-level text, whose index wraps straight back to 0, still counts). A death ends in a
// restart when the level is laid out afresh in the frame the ball comes back to life, and in a
// second chance when it is not.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "app/PlayScene.h"

class RunStats {
  public:
    int levelsPassed = 0;
    int deaths = 0;
    int secondChances = 0;
    int restarts = 0;

    // Call once per frame, after the frame.
    void observe(const PlayScene& scene);
    // The summary object the sim command prints (member order fixed).
    nlohmann::ordered_json summary(const PlayScene& scene, std::uint64_t frames, double gameSeconds) const;
    // The bars' total signed slide so far in reference pixels of drag (right positive): a drag
    // that slides the bars as far as a slow drag of N reference pixels counts N. Two decimals.
    static double BarsSlide(const PlayScene& scene);

  private:
    bool started_ = false;
    bool lastDead_ = false;
    bool lastLevelPassedUp_ = false;
    bool passPending_ = false;    // the level-passed screen came up; the next build is a pass
    std::size_t lastBuilds_ = 0;  // level parents made so far, as seen last frame
};
