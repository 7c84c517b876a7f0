// Owns the game's screen panels (menus) and sways them in and out with tweens. A menu is found by
// name; a sway request brings one in, optionally taking the current menu out, at once or
// animated, and optionally with a callback that runs when the sway-in has ended. Only the current
// menu is remembered (no stack, no history).
//
// One screen takes input at a time: a request makes every other menu deaf at once, and the menu
// it brings in takes input when its fade has ended (at once when instant), so a tap during a
// screen change goes to the screen coming in or to nothing. A new sway of a panel replaces the
// one still running on it (from where the panel is), and an instant request first finishes every
// running sway, so no panel is left half way when the game clock stops.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"
#include "platform/tween/Ease.h"
#include "platform/tween/TweenGroup.h"

namespace bd {
class UiRect;
class PanelGroup;
}  // namespace bd

class VQ_MenuManager : public bd::Behaviour {
  public:
    // One swayable panel, set per panel in the scene.
    struct Menu {
        std::string s_MenuName = "DummyMenu";
        bd::UiRect* rt_Target = nullptr;
        bool b_SwayCG = true;  // sways fade the panel and switch its input
        bool b_ClosedAtInit = true;
        bd::PanelGroup* cg_Target = nullptr;
        float f_CGSwayDuration = 0.6f;
        bd::Vec3 v3_InPos{0.f};
        bd::Vec3 v3_OutPos{0.f};
        float f_InDuration = 0.6f;
        float f_OutDuration = 0.6f;
        bd::Ease ease_Sway = bd::Ease::Linear;
    };

    // A callback that receives the swayed menu. Two callbacks are equal when they name the same
    // target object and the same operation.
    // The list outlives scenes, so a callback also watches its target and is skipped (and
    // dropped) once the target is gone.
    struct SwayCallback {
        const void* target = nullptr;
        std::string_view operation;
        std::function<void(Menu&)> fn;
        bd::LifetimeWatch alive;

        static SwayCallback bind(const bd::Component* target, std::string_view operation,
                                 std::function<void(Menu&)> fn) {
            return SwayCallback{target, operation, std::move(fn),
                                target ? target->watch() : bd::LifetimeWatch{}};
        }
        explicit operator bool() const { return static_cast<bool>(fn); }
        bool sameAs(const SwayCallback& other) const {
            return target == other.target && operation == other.operation;
        }
    };

    std::vector<Menu> _AllMenus;  // scene: every menu, in lookup order

    // The first menu with exactly this name, or null (with an error line).
    Menu* FindMenu(std::string_view menuName);
    void PVO_SwayMenu(Menu& toSway, bool swayCurrentOut, bool waitForCurrent, bool instantSway,
                      SwayCallback callback);
    void PVO_SwayMenu(Menu& toSway, bool swayCurrentOut, bool waitForCurrent, bool instantSway) {
        PVO_SwayMenu(toSway, swayCurrentOut, waitForCurrent, instantSway, SwayCallback{});
    }
    Menu* GetCurrentMenu() const { return _CurrentMenu; }

    // The shared list of pending sway-in callbacks (one list for the whole class).
    static void AddSwayInEndCallback(SwayCallback callback);
    static void RemoveSwayInEndCallback(const SwayCallback& callback);
    static std::size_t PendingSwayInEndCallbacks() { return swayInEndCallback.size(); }

    // Screen-control handlers; the menu controller overrides six of them.
    virtual void PVO_PauseButtonDown() {}
    virtual void PVO_LeaderboardsButtonDown() {}
    virtual void PVO_SettingsButtonDown() {}
    virtual void PVO_RateAppButtonDown() {}
    virtual void PVO_ClickAreaDown() {}
    virtual void PVO_ClickAreaUp() {}
    virtual void PVO_ContinueButtonFromPauseDown() {}
    virtual void PVO_GoBackToMenuFromPauseDown() {}

    void awake() override;

  private:
    // Builds and starts one sway of one menu. Its completion runs the end step of `request` (0:
    // none), or with `thenIn` starts the sway-in of that menu for the request instead.
    bd::TweenGroup GetSwaySeq(Menu& toSway, bool swayIn, std::uint64_t request = 0, Menu* thenIn = nullptr);
    void VO_StopSway(Menu& menu);
    void VO_FinishAllSways();
    void VO_DeafenAllBut(const Menu& front);
    void VO_EndStep(std::uint64_t request);
    std::uint64_t VO_Remember(Menu& toSway, SwayCallback callback);

    struct Request {
        std::uint64_t id;
        Menu* toSway;
        SwayCallback callback;
    };
    struct Sway {
        Menu* menu;
        bd::TweenGroup group;
        std::uint64_t request;  // the request whose end step its completion runs, or 0
    };
    Menu* _CurrentMenu = nullptr;
    std::vector<Sway> _Sways;        // the sway running on each moving panel
    std::vector<Request> _Requests;  // animated requests whose end step is still to come
    std::uint64_t i_NextRequest = 1;
    static inline std::vector<SwayCallback> swayInEndCallback;
    // Kept copies of that list while its callbacks run (see VO_EndStep).
    static constexpr std::size_t kKeptSnapshots = 4;
    static inline std::array<std::vector<SwayCallback>, kKeptSnapshots> swaySnapshots;
    static inline std::size_t swaySnapshotDepth = 0;
};
