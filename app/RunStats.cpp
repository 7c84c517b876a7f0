/*
 * Derives run events by comparing each frame's state with the last one seen. observe() looks for
 * changes in the ball's dead flag, the number of level parents built and the level-passed screen,
 * and updates the counters; it has to see every frame, or a short change is missed. summary()
 * joins these counters with values read directly from the scene.
 */
#include "app/RunStats.h"

#include <cmath>

#include "levels/VQ_LevelGenerator.h"
#include "platform/render/AnimationController.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

void RunStats::observe(const PlayScene& scene) {
    if (!scene.sceneManager || !scene.ball || !scene.gameplay || !scene.levels) return;
    const bool dead = scene.ball->anim_This && scene.ball->anim_This->getBool("dead");
    const std::size_t builds = scene.levels->LevelParentCount();
    const VQ_MenuManager::Menu* menu = scene.menus ? scene.menus->GetCurrentMenu() : nullptr;
    const bool levelPassedUp = menu && menu->s_MenuName == "LevelPassed";
    // The first call only sets the baseline, so a ball already dead or levels already built count
    // as nothing. A level-passed screen already up still arms the next build.
    if (!started_) {
        started_ = true;
        lastDead_ = dead;
        lastBuilds_ = builds;
        lastLevelPassedUp_ = levelPassedUp;
        passPending_ = levelPassedUp;
        return;
    }
    // Armed when the screen appears and held until a build, so the pass counts once even if the
    // screen closes some frames before the next level is laid out.
    if (levelPassedUp && !lastLevelPassedUp_) passPending_ = true;
    const bool rebuilt = builds != lastBuilds_;
    if (rebuilt && passPending_) {
        ++levelsPassed;
        passPending_ = false;
    }
    if (dead && !lastDead_) ++deaths;
    if (!dead && lastDead_) {
        // Back alive: a restart lays the level out afresh in the same call; a second chance
        // carries on in the level as it is.
        if (rebuilt)
            ++restarts;
        else
            ++secondChances;
    }
    lastDead_ = dead;
    lastBuilds_ = builds;
    lastLevelPassedUp_ = levelPassedUp;
}

nlohmann::ordered_json RunStats::summary(const PlayScene& scene, std::uint64_t frames,
                                         double gameSeconds) const {
    // Also the result when there is no level generator.
    const char* diff = "Hard";
    if (scene.levels) {
        switch (scene.levels->en_CurLevelDiff) {
            case VQ_LevelGenerator::LevelDiff::Easy:
                diff = "Easy";
                break;
            case VQ_LevelGenerator::LevelDiff::Med:
                diff = "Med";
                break;
            case VQ_LevelGenerator::LevelDiff::Hard:
                diff = "Hard";
                break;
        }
    }
    // An ordered_json keeps insertion order, so the order of these assignments is the output
    // order.
    nlohmann::ordered_json j;
    j["frames"] = frames;
    j["gameSeconds"] = gameSeconds;
    j["levelsPassed"] = levelsPassed;
    j["deaths"] = deaths;
    j["secondChances"] = secondChances;
    j["restarts"] = restarts;
    j["score"] = scene.gameplay ? scene.gameplay->i_CurrentScore : 0;
    j["bestScore"] = scene.menus ? scene.menus->GetBestScore() : 0;
    j["levelIndex"] = scene.sceneManager ? scene.sceneManager->i_LastLevel : 0;
    j["difficulty"] = diff;
    j["barsSlide"] = BarsSlide(scene);
    return j;
}

double RunStats::BarsSlide(const PlayScene& scene) {
    // World units back to the drag that moves the bars that far (a drag of N reference pixels
    // slides them N world units × speed / 10).
    if (!scene.levels || !(scene.levels->f_BarMovementSpeed > 0.f)) return 0.0;
    // With a speed of 5, a drag of 20 pixels slides the bars 10 units, and 10 * 10 / 5 gives the
    // 20 back.
    const double slide =
        scene.levels->f_TotalSlide * 10.0 / static_cast<double>(scene.levels->f_BarMovementSpeed);
    // Keeps two decimals: 1.237 becomes 123.7, rounds to 124 and returns 1.24.
    return std::round(slide * 100.0) / 100.0;
}
