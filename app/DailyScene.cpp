#include "app/DailyScene.h"

#include "levels/VQ_LevelGenerator.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/ui/PointerTarget.h"
#include "session/VQ_GameplayManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace {

// Starts the run as a tap on the main menu would, in the first frame in which the level is built
// and the main menu is the current screen.
class DailyStart : public bd::Behaviour {
  public:
    void update() override {
        if (done_) return;
        VQ_LevelGenerator* levels = VQ_LevelGenerator::instance;
        VQ_MenuManagerInherited* menus = VQ_MenuManagerInherited::instance;
        if (!levels || !levels->b_LevelPrepRdy || !menus || !menus->GetCurrentMenu() ||
            menus->GetCurrentMenu()->s_MenuName != "Main")
            return;
        done_ = true;
        menus->PVO_ClickAreaDown();
        menus->PVO_ClickAreaUp();
    }

  private:
    bool done_ = false;
};

// The controls under `o` do nothing any more.
void silence(bd::SceneObject& o) {
    if (auto* t = o.get<bd::PointerTarget>()) {
        t->onPointerDown = nullptr;
        t->onPointerUp = nullptr;
    }
    for (std::size_t i = 0; i < o.childCount(); ++i) silence(*o.child(i));
}

}  // namespace

void MakeDailyScene(bd::Scene& scene, VQ_GameplayManager& gameplay) {
    // A death never passes more than 100 % of the level: the offer never comes.
    gameplay.i_MinCompletionPercToSecChance = 100;
    // One attempt: the failure and level-passed screens' controls (restart, continue) start no
    // other run; the game's owner ends the challenge's game a moment after the attempt.
    for (const char* panel : {"SecondChance", "LevelPassed"})
        if (bd::SceneObject* p = scene.findByName(panel)) silence(*p);
    scene.create("Daily Start").add<DailyStart>();
}

void DailyRunWatch::observe(const PlayScene& scene) {
    ++frames_;
    const VQ_GameplayManager* gm = scene.gameplay;
    if (!gm) return;
    const bool active = gm->b_GameplayActive;
    if (!started_) {
        started_ = active;
        score_ = gm->i_CurrentScore;
        return;
    }
    if (!ended_) {
        score_ = gm->i_CurrentScore;
        if (!active) {
            ended_ = true;
            endFrame_ = frames_;
        }
        return;
    }
    if (active || gm->i_CurrentScore != score_) playedOn_ = true;
}
