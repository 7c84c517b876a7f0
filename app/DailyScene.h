// The daily challenge's scene: the play scene of one run of the day's tower. The run starts by
// itself once the level is built (there is no main menu to tap), and no second chance is
// offered, so every player's run is one attempt under the same rules. RunWatch tells from the
// scene when that one attempt is over, and whether anything played on after it.
#pragma once

#include "app/PlayScene.h"

namespace bd {
class Scene;
}
class VQ_GameplayManager;

// Called by BuildPlayScene for PlaySceneOptions::daily.
void MakeDailyScene(bd::Scene& scene, VQ_GameplayManager& gameplay);

class DailyRunWatch {
  public:
    // Call once per frame, after the frame.
    void observe(const PlayScene& scene);
    bool started() const { return started_; }
    // The attempt has ended (death, the floor reached, or back to the menu from the pause screen).
    bool ended() const { return ended_; }
    // A run began again after the end (a restart or the next level): not one attempt any more.
    bool playedOn() const { return playedOn_; }
    int score() const { return score_; }                  // at the end (or now, before it)
    std::uint64_t endFrame() const { return endFrame_; }  // frames observed up to the end

  private:
    bool started_ = false, ended_ = false, playedOn_ = false;
    int score_ = 0;
    std::uint64_t frames_ = 0, endFrame_ = 0;
};
