#include "app/RunStats.h"

#include "levels/VQ_LevelGenerator.h"
#include "platform/render/AnimationController.h"
#include "session/VQ_Ball.h"
#include "session/VQ_GameplayManager.h"
#include "session/VQ_SceneManager.h"
#include "ui/VQ_MenuManagerInherited.h"

void RunStats::observe(const PlayScene& scene) {
    if (!scene.sceneManager || !scene.ball || !scene.gameplay) return;
    const int level = scene.sceneManager->i_LastLevel;
    const bool dead = scene.ball->anim_This && scene.ball->anim_This->getBool("dead");
    if (!started_) {
        started_ = true;
        lastLevel_ = level;
        lastDead_ = dead;
        return;
    }
    if (level != lastLevel_) ++levelsPassed;  // the level index only moves on a passed level
    if (dead && !lastDead_) ++deaths;
    if (!dead && lastDead_) {
        // Back alive: a second chance keeps the run's passed bars; a restart starts from none.
        if (scene.gameplay->b_GameplayActive && scene.gameplay->i_PassedBars > 0)
            ++secondChances;
        else
            ++restarts;
    }
    lastLevel_ = level;
    lastDead_ = dead;
}

nlohmann::ordered_json RunStats::summary(const PlayScene& scene, std::uint64_t frames, double gameSeconds) const {
    const char* diff = "Hard";
    if (scene.levels) {
        switch (scene.levels->en_CurLevelDiff) {
            case VQ_LevelGenerator::LevelDiff::Easy: diff = "Easy"; break;
            case VQ_LevelGenerator::LevelDiff::Med: diff = "Med"; break;
            case VQ_LevelGenerator::LevelDiff::Hard: diff = "Hard"; break;
        }
    }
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
    return j;
}
