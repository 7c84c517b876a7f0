// A handle to one running tween (or delayed call), returned when it is started. Its setters shape
// the tween fluently and return the handle again:
//
//     tweens.move(obj, {0, 2, 0}, 0.5f).ease(Ease::OutBack).delay(0.2f).id("lift").onComplete(fn);
//
// A handle is small and copyable. Once its tween has ended, been killed or dropped, the handle is
// stale: its setters do nothing and isActive() is false. The manager must outlive its handles.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/InplaceFunction.h"
#include "platform/core/Lifetime.h"
#include "platform/tween/Ease.h"

namespace bd {

class TweenManager;

// A completion action. Held inside the tween, so starting a tween with one does not allocate.
using TweenAction = InplaceFunction<void(), 64>;

class TweenRef {
  public:
    TweenRef() = default;

    // Easing curve of the progress (the manager's default unless set).
    TweenRef ease(Ease curve) const;
    // Seconds of game time to wait before the tween starts and takes its start value.
    TweenRef delay(float seconds) const;
    // Number of plays in all (1 unless set); -1 repeats forever. Each play starts over from the
    // value the tween began with; the completion action runs once, after the last play.
    TweenRef loops(int count) const;
    // Name for killById; at most TweenId::kMaxLength characters are kept.
    TweenRef id(std::string_view name) const;
    // Rounds positions and plain values to whole units.
    TweenRef snapping(bool on = true) const;
    // Runs once when the tween ends normally; never when it is killed or its target is gone.
    TweenRef onComplete(TweenAction action) const;
    // The tween is dropped, without completion, as soon as this target is gone. Transform tweens
    // watch their scene object already.
    TweenRef target(const LifetimeWatch& watch) const;

    bool isActive() const;
    // Ends the tween now. With complete, it jumps to its end value and its completion runs.
    void kill(bool complete = false) const;

    bool operator==(const TweenRef&) const = default;

  private:
    friend class TweenManager;
    friend class TweenGroup;
    TweenRef(TweenManager* manager, std::uint32_t slot, std::uint32_t generation)
        : manager_(manager), slot_(slot), generation_(generation) {}

    TweenManager* manager_ = nullptr;
    std::uint32_t slot_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace bd
