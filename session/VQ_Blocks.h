// The small behaviours that block templates and the level-end bar carry.
#pragma once

#include "platform/scene/Behaviour.h"
#include "platform/scene/SceneObject.h"
#include "ui/VQ_MenuManager.h"

// Marks a block as deadly: the ball's contact follows the red rules.
class VQ_RedBlock : public bd::Behaviour {};

// Marks a green block; nothing looks for it.
class VQ_GreenBlock : public bd::Behaviour {};

// On the hole block: when the ball drops through its trigger volume, its animation plays.
class VQ_NuvikHoleBlock : public bd::Behaviour {
  public:
    void onTriggerEnter(bd::SceneObject& other) override;
};

// On the level-end bar below the last bar: the ball landing on it ends the level. Further
// contacts are ignored until the next run starts.
class VQ_LevelEndCollision : public bd::Behaviour {
  public:
    // The "LevelPassed" menu has swayed in: on to the next level.
    void VO_MenuSwayed(VQ_MenuManager::Menu& menu);
    void onCollisionEnter(bd::SceneObject& other) override;
};
