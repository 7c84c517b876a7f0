// Owns and steps every tween of the game: value tweens through a getter and a setter (floats,
// vectors, colours, rotations, texts), transform tweens of scene objects (move, rotate, scale,
// jump, punch), delayed calls and groups. The engine steps it once per frame, after delayed calls.
//
// Timing: a tween created at game time T with delay D and duration L takes its start value at the
// first step at or after T + D, then shows f((now - T - D) / L) at each step, and completes at the
// first step where now >= T + D + L (with n loops: T + D + n·L), showing its exact end value before
// its completion action runs. Duration 0 completes at the first step. Tweens follow game time, so
// a time scale of 0 freezes them. Tweens started during a step (from a completion action) are first
// stepped in the next frame.
//
// Tweens live in a pooled store reserved up front: starting, stepping, completing and killing
// tweens allocate nothing in steady state. Getters, setters and completion actions are held
// inline (a few captured pointers fit; 64 bytes at most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/InplaceFunction.h"
#include "platform/core/Math.h"
#include "platform/tween/Ease.h"
#include "platform/tween/TweenGroup.h"
#include "platform/tween/TweenId.h"
#include "platform/tween/TweenRef.h"

namespace bd {

class GameClock;
class SceneObject;

class TweenManager {
  public:
    explicit TweenManager(const GameClock& clock, std::size_t reservedTweens = 1024);
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // --- values through a getter and a setter ------------------------------------------------
    // The getter returns the current value (read when the tween starts), the setter receives each
    // new value. Used for UI positions, fill amounts, group alphas, label and material colours.
    template <typename Get, typename Set>
    TweenRef to(Get&& getter, Set&& setter, float end, float duration) {
        return startValue(ValueType::Float, wrapGet<float>(std::forward<Get>(getter)),
                          wrapSet<float>(std::forward<Set>(setter)), Vec4(end, 0.f, 0.f, 0.f), duration);
    }
    template <typename Get, typename Set>
    TweenRef to(Get&& getter, Set&& setter, const Vec2& end, float duration) {
        return startValue(ValueType::Vec2, wrapGet<Vec2>(std::forward<Get>(getter)),
                          wrapSet<Vec2>(std::forward<Set>(setter)), Vec4(end, 0.f, 0.f), duration);
    }
    template <typename Get, typename Set>
    TweenRef to(Get&& getter, Set&& setter, const Vec3& end, float duration) {
        return startValue(ValueType::Vec3, wrapGet<Vec3>(std::forward<Get>(getter)),
                          wrapSet<Vec3>(std::forward<Set>(setter)), Vec4(end, 0.f), duration);
    }
    template <typename Get, typename Set>
    TweenRef to(Get&& getter, Set&& setter, const Color& end, float duration) {
        return startValue(ValueType::Color, wrapGet<Color>(std::forward<Get>(getter)),
                          wrapSet<Color>(std::forward<Set>(setter)), end.vec(), duration);
    }
    // Rotations blend the short way.
    template <typename Get, typename Set>
    TweenRef to(Get&& getter, Set&& setter, const Quat& end, float duration) {
        return startValue(ValueType::Quat, wrapGet<Quat>(std::forward<Get>(getter)),
                          wrapSet<Quat>(std::forward<Set>(setter)), Vec4(end.x, end.y, end.z, end.w),
                          duration);
    }

    // Punch of a value: pushed by the offset, it springs back to its start value in a decaying
    // oscillation (see punchFactor) and ends exactly there. The default ease unless set, like
    // every other tween.
    template <typename Get, typename Set>
    TweenRef punch(Get&& getter, Set&& setter, float offset, float duration, int oscillations = 10,
                   float elasticity = 1.f) {
        return startPunch(ValueType::Float, wrapGet<float>(std::forward<Get>(getter)),
                          wrapSet<float>(std::forward<Set>(setter)), Vec4(offset, 0.f, 0.f, 0.f), duration,
                          oscillations, elasticity);
    }
    template <typename Get, typename Set>
    TweenRef punch(Get&& getter, Set&& setter, const Vec2& offset, float duration, int oscillations = 10,
                   float elasticity = 1.f) {
        return startPunch(ValueType::Vec2, wrapGet<Vec2>(std::forward<Get>(getter)),
                          wrapSet<Vec2>(std::forward<Set>(setter)), Vec4(offset, 0.f, 0.f), duration,
                          oscillations, elasticity);
    }
    template <typename Get, typename Set>
    TweenRef punch(Get&& getter, Set&& setter, const Vec3& offset, float duration, int oscillations = 10,
                   float elasticity = 1.f) {
        return startPunch(ValueType::Vec3, wrapGet<Vec3>(std::forward<Get>(getter)),
                          wrapSet<Vec3>(std::forward<Set>(setter)), Vec4(offset, 0.f), duration, oscillations,
                          elasticity);
    }

    // Types endText over the current text (see TypedText.h): at progress p the first
    // round(p × visible length of endText) characters are new. The getter returns anything that
    // converts to std::string_view; the setter receives a const std::string&.
    template <typename Get, typename Set>
    TweenRef typeText(Get&& getter, Set&& setter, std::string_view endText, float duration,
                      bool richText = true) {
        auto get = [g = std::forward<Get>(getter)](void* out) mutable {
            const auto& value = g();
            static_cast<std::string*>(out)->assign(std::string_view(value));
        };
        auto set = [s = std::forward<Set>(setter)](const void* in) mutable {
            s(*static_cast<const std::string*>(in));
        };
        return startText(Getter(std::move(get)), Setter(std::move(set)), endText, duration, richText);
    }

    // --- transforms of scene objects (each watches its object) --------------------------------
    TweenRef move(SceneObject& object, const Vec3& worldTo, float duration, bool snapping = false);
    TweenRef moveLocal(SceneObject& object, const Vec3& localTo, float duration, bool snapping = false);
    // Euler angles in degrees (the engine's convention); turns the short way.
    TweenRef rotate(SceneObject& object, const Vec3& worldEulerTo, float duration);
    TweenRef rotateLocal(SceneObject& object, const Vec3& localEulerTo, float duration);
    TweenRef scale(SceneObject& object, const Vec3& localTo, float duration);
    TweenRef scale(SceneObject& object, float uniformTo, float duration);
    // Jumps to a world position: `count` arcs of `height` above the straight line, landing exactly
    // on the end. Position = lerp(start, end, p) + up × height × jumpArc(p, count), p eased.
    TweenRef jump(SceneObject& object, const Vec3& worldTo, float height, int count, float duration,
                  bool snapping = false);
    // Punches of the local position, local Euler angles and local scale.
    TweenRef punchPosition(SceneObject& object, const Vec3& offset, float duration, int oscillations = 10,
                           float elasticity = 1.f, bool snapping = false);
    TweenRef punchRotation(SceneObject& object, const Vec3& eulerOffset, float duration,
                           int oscillations = 10, float elasticity = 1.f);
    TweenRef punchScale(SceneObject& object, const Vec3& offset, float duration, int oscillations = 10,
                        float elasticity = 1.f);

    // --- calls and groups ---------------------------------------------------------------------
    // Calls fn once after some seconds of game time (its completion action; may carry an id).
    TweenRef delayedCall(float seconds, TweenAction fn);
    TweenGroup group();

    // Kills every tween and group with that name, without completion; returns how many. Safe
    // from inside completion actions and setters.
    int killById(std::string_view id);
    // Kills everything without completion.
    void killAll();

    // Advances every tween by the clock's game time; called once per frame by the engine.
    void step();

    // Running tweens, delayed calls and groups.
    std::size_t activeCount() const { return liveCount_; }
    // Slots in the store (grows only past the reserve).
    std::size_t capacity() const;

    // Easing of tweens started from now on (OutQuad unless set), punches included.
    void setDefaultEase(Ease ease) { defaultEase_ = ease; }
    Ease defaultEase() const { return defaultEase_; }

  private:
    friend class TweenRef;
    friend class TweenGroup;
    struct Slot;
    enum class ValueType : std::uint8_t { None, Float, Vec2, Vec3, Color, Quat, Text };
    using Getter = InplaceFunction<void(void*), 64>;
    using Setter = InplaceFunction<void(const void*), 64>;

    template <typename T, typename Get>
    static Getter wrapGet(Get&& getter) {
        static_assert(std::is_convertible_v<std::invoke_result_t<std::decay_t<Get>&>, T>,
                      "tween getter must return the tweened type");
        return Getter([g = std::forward<Get>(getter)](void* out) mutable { *static_cast<T*>(out) = g(); });
    }
    template <typename T, typename Set>
    static Setter wrapSet(Set&& setter) {
        static_assert(std::is_invocable_v<std::decay_t<Set>&, const T&>,
                      "tween setter must take the tweened type");
        return Setter(
            [s = std::forward<Set>(setter)](const void* in) mutable { s(*static_cast<const T*>(in)); });
    }

    TweenRef startValue(ValueType type, Getter get, Setter set, const Vec4& end, float duration);
    TweenRef startPunch(ValueType type, Getter get, Setter set, const Vec4& offset, float duration,
                        int oscillations, float elasticity);
    TweenRef startText(Getter get, Setter set, std::string_view endText, float duration, bool richText);
    TweenRef startTransform(SceneObject& object, int channel, int shape, const Vec4& end, float duration,
                            float param0, float param1, bool snapping);

    // Entry points of the handles.
    Slot* resolve(std::uint32_t slot, std::uint32_t generation);
    const Slot* resolve(std::uint32_t slot, std::uint32_t generation) const;
    void setId(Slot& s, std::string_view name);
    void kill(std::uint32_t slot, bool complete);
    void join(std::uint32_t group, std::uint32_t member);

    std::uint32_t allocate();
    Slot& at(std::uint32_t index);
    const Slot& at(std::uint32_t index) const;
    void grow();
    void advance(std::uint32_t index);
    void advanceGroup(std::uint32_t index);
    void captureStart(std::uint32_t index);
    // These take the slot along with its index: the per-frame path looks each slot up once.
    void apply(Slot& s, std::uint32_t index, float t);
    void applyEnd(Slot& s, std::uint32_t index);
    void write(Slot& s, std::uint32_t index, const Vec4& value);
    void completeNow(std::uint32_t index);
    void finish(std::uint32_t index, bool completed);
    void memberEnded(std::uint32_t group, std::uint32_t generation, bool completed);
    void releaseCallables(Slot& s);
    void recycle(std::uint32_t index);
    void invoked(std::uint32_t index, std::uint32_t previous);
    void compact();

    // A slot in use and the generation it had when started; an entry whose slot has moved on to
    // another generation is left over from a tween that ended, and is skipped and compacted away.
    struct Entry {
        std::uint32_t slot;
        std::uint32_t generation;
    };

    const GameClock& clock_;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::vector<Entry> active_;        // tweens in start order (ended ones until compacted)
    std::vector<std::uint32_t> free_;  // slots ready for reuse
    std::size_t liveCount_ = 0;
    std::uint32_t invoking_;  // slot whose getter or setter is running
    Ease defaultEase_ = Ease::OutQuad;
    double now_ = 0.0;
    int busy_ = 0;  // walks over active_ under way: no compaction meanwhile
    bool stepping_ = false;
    bool dirty_ = false;  // active_ holds entries of ended tweens
};

}  // namespace bd
