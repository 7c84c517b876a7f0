// A panel group: one alpha for a panel and everything under it, and the panel's two input
// switches. `interactable` off makes the panel's controls deaf; `blocksPointerHits` off lets the
// pointer pass through the panel to whatever lies below. Either switch off takes the panel and
// all its children out of pointer routing. Groups nest: the alpha multiplies down the hierarchy
// and a switch is on only when every enclosing group has it on. A disabled group has no effect.
#pragma once

#include "platform/scene/Component.h"

namespace bd {

class SceneObject;

class PanelGroup : public Component {
  public:
    float alpha = 1.f;
    bool interactable = true;
    bool blocksPointerHits = true;

    // This group combined with the enabled groups on its object's ancestors.
    float effectiveAlpha() const;
    bool effectiveInteractable() const;
    bool effectiveBlocksPointerHits() const;

    // The same for any object: the combined alpha (0..1) of the enabled groups on the object and
    // its ancestors (1 when there are none), and whether all of them let pointer input through.
    static float alphaOf(const SceneObject& object);
    static bool interactableAt(const SceneObject& object);
    static bool blocksPointerHitsAt(const SceneObject& object);
    // Whether this object's own enabled groups let input reach it and its children (both
    // switches on); the traversals test this per level instead of walking up for every element.
    static bool letsInputThrough(const SceneObject& object);
};

}  // namespace bd
