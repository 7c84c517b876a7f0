/*
 * Combines the panel groups around an object by walking from it up through its parents. Alphas
 * multiply and switches must all be on, so a walk can stop at the first zero or off switch.
 * Nothing is cached: each query reads the current fields again.
 */
#include "platform/ui/PanelGroup.h"

#include "platform/core/Math.h"
#include "platform/scene/SceneObject.h"

namespace bd {

namespace {

// Calls fn for every enabled group on the object and its ancestors until fn returns false.
template <typename Fn>
void forEachGroup(const SceneObject& object, Fn&& fn) {
    for (const SceneObject* o = &object; o; o = o->parent()) {
        for (std::size_t i = 0; i < o->componentCount(); ++i) {
            const auto* g = dynamic_cast<const PanelGroup*>(o->component(i));
            if (g && g->enabled() && !fn(*g)) return;
        }
    }
}

}  // namespace

float PanelGroup::alphaOf(const SceneObject& object) {
    float a = 1.f;
    forEachGroup(object, [&a](const PanelGroup& g) {
        a *= clamp01(g.alpha);
        return a > 0.f;
    });
    return a;
}

bool PanelGroup::interactableAt(const SceneObject& object) {
    bool on = true;
    // Assigns and returns the switch in one step, so the walk ends at the first group that has it
    // off.
    forEachGroup(object, [&on](const PanelGroup& g) { return on = g.interactable; });
    return on;
}

bool PanelGroup::blocksPointerHitsAt(const SceneObject& object) {
    bool on = true;
    forEachGroup(object, [&on](const PanelGroup& g) { return on = g.blocksPointerHits; });
    return on;
}

bool PanelGroup::letsInputThrough(const SceneObject& object) {
    // Looks at this object alone; the caller must test the ancestors on its way down.
    for (std::size_t i = 0; i < object.componentCount(); ++i) {
        const auto* g = dynamic_cast<const PanelGroup*>(object.component(i));
        if (g && g->enabled() && !(g->interactable && g->blocksPointerHits)) return false;
    }
    return true;
}

float PanelGroup::effectiveAlpha() const {
    // Without an object there is no hierarchy to walk, so the group answers for itself, and a
    // disabled one is neutral.
    if (!attached()) return enabled() ? clamp01(alpha) : 1.f;
    return alphaOf(object());
}

bool PanelGroup::effectiveInteractable() const {
    if (!attached()) return !enabled() || interactable;
    return interactableAt(object());
}

bool PanelGroup::effectiveBlocksPointerHits() const {
    if (!attached()) return !enabled() || blocksPointerHits;
    return blocksPointerHitsAt(object());
}

}  // namespace bd
