// A handle to a group of tweens started together that completes once, when the last of its
// members has ended (the longest one, for members started at the same time):
//
//     TweenGroup g = tweens.group();
//     g.join(tweens.to(getAlpha, setAlpha, 1.f, 0.6f)).join(tweens.to(getPos, setPos, in, 0.8f));
//     g.onComplete([this] { swayEnded(); });
//
// Join the members right after creating the group: an empty group completes at the next step.
// Killing the group kills its members without completion. A member killed (or dropped because its
// target is gone) on its own leaves the group: the group still completes when the remaining members
// end, and if none of its members ever completed, the group ends silently with the last of them.
// Like TweenRef, a stale group handle is harmless.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/tween/TweenRef.h"

namespace bd {

class TweenGroup {
  public:
    TweenGroup() = default;

    // Adds a running tween. A tween belongs to at most one group; stale tweens are ignored.
    TweenGroup join(const TweenRef& member) const;
    // Runs once, after the completion action of the member that ended last.
    TweenGroup onComplete(TweenAction action) const;
    // Name for killById, which then kills the group and its members.
    TweenGroup id(std::string_view name) const;

    bool isActive() const;
    // Ends the group and its members now; with complete, the members jump to their ends and every
    // completion runs (the group's last).
    void kill(bool complete = false) const;

    bool operator==(const TweenGroup&) const = default;

  private:
    friend class TweenManager;
    TweenGroup(TweenManager* manager, std::uint32_t slot, std::uint32_t generation)
        : manager_(manager), slot_(slot), generation_(generation) {}

    TweenManager* manager_ = nullptr;
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace bd
