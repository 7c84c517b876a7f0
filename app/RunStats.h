// Counts what happens in a run of the game from its observable state, once per frame: levels
// passed, deaths, second chances taken and restarts.
#pragma once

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

private:
    bool started_ = false;
    int lastLevel_ = 0;
    bool lastDead_ = false;
};
