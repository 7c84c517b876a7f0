/*
 * Turns each sway request into tweens and runs its end step when they finish. PVO_SwayMenu records
 * a request under an id, GetSwaySeq carries that id through one or two sways, and VO_EndStep looks
 * it up and runs the shared callback list. A request whose sway is replaced is dropped, so its id
 * is no longer found. Menus are held by pointer into _AllMenus, so that vector must be filled
 * before awake and must not grow or shrink afterwards.
 */
#include "ui/VQ_MenuManager.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Services.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiTweens.h"

namespace {

void placeAt(bd::UiRect* rect, const bd::Vec3& p) {
    if (rect) rect->anchoredPosition = bd::Vec2(p.x, p.y);
}

void setOpen(bd::PanelGroup* group, bool open) {
    if (!group) return;
    group->alpha = open ? 1.f : 0.f;
    group->blocksPointerHits = open;
    group->interactable = open;
}

}  // namespace

void VQ_MenuManager::awake() {
    // Room for the callbacks of a few sways at once, so that a sway in play does not grow the list.
    swayInEndCallback.reserve(16);
    for (auto& snapshot : swaySnapshots) snapshot.reserve(16);
    _Requests.reserve(8);
    _CurrentMenu = FindMenu("Main");
    for (Menu& m : _AllMenus) {
        // Menus that do not fade are skipped whole: neither their input nor their position is set
        // here.
        if (!m.b_SwayCG) continue;
        if (m.cg_Target) {
            m.cg_Target->interactable = !m.b_ClosedAtInit;
            m.cg_Target->blocksPointerHits = !m.b_ClosedAtInit;
            m.cg_Target->alpha = m.b_ClosedAtInit ? 0.f : 1.f;
        }
        placeAt(m.rt_Target, m.b_ClosedAtInit ? m.v3_OutPos : m.v3_InPos);
    }
}

VQ_MenuManager::Menu* VQ_MenuManager::FindMenu(std::string_view menuName) {
    for (Menu& m : _AllMenus)
        if (m.s_MenuName == menuName) return &m;
    bd::Log::error("No Menu Found With The Name");
    return nullptr;
}

void VQ_MenuManager::AddSwayInEndCallback(SwayCallback callback) {
    swayInEndCallback.push_back(std::move(callback));
}

void VQ_MenuManager::RemoveSwayInEndCallback(const SwayCallback& callback) {
    // Searching from the back removes the newest equal entry and only that one: from A, B, A,
    // removing A leaves A, B.
    for (auto it = swayInEndCallback.rbegin(); it != swayInEndCallback.rend(); ++it) {
        if (it->sameAs(callback)) {
            // The base of a reverse iterator points one element further on, hence the step before
            // the conversion.
            swayInEndCallback.erase(std::next(it).base());
            return;
        }
    }
}

bd::TweenGroup VQ_MenuManager::GetSwaySeq(Menu& toSway, bool swayIn, std::uint64_t request, Menu* thenIn) {
    // At most one sway per panel may run, or two tweens would pull it to different places.
    VO_StopSway(toSway);
    bd::TweenManager& tweens = *services().tweens;
    bd::TweenGroup group = tweens.group();
    if (toSway.b_SwayCG && toSway.cg_Target) {
        bd::PanelGroup* cg = toSway.cg_Target;
        group.join(bd::tweenAlpha(tweens, *cg, swayIn ? 1.f : 0.f, toSway.f_CGSwayDuration)
                       .ease(toSway.ease_Sway)
                       .onComplete([cg, swayIn] {
                           // Input follows the end of the fade. For a menu going out,
                           // VO_DeafenAllBut has already switched it off when the request was
                           // made.
                           cg->blocksPointerHits = swayIn;
                           cg->interactable = swayIn;
                       }));
    }
    if (toSway.rt_Target) {
        const bd::Vec3& to = swayIn ? toSway.v3_InPos : toSway.v3_OutPos;
        group.join(bd::tweenAnchoredPosition(tweens, *toSway.rt_Target, bd::Vec2(to.x, to.y),
                                             swayIn ? toSway.f_InDuration : toSway.f_OutDuration)
                       .ease(toSway.ease_Sway));
    }
    Menu* menu = &toSway;
    group.onComplete([this, menu, request, thenIn] {
        // The entry must go before the next sway starts. If thenIn is this same menu, VO_StopSway
        // would otherwise find the entry and drop the request that is being carried on.
        std::erase_if(_Sways, [menu](const Sway& s) { return s.menu == menu; });
        if (thenIn)
            GetSwaySeq(*thenIn, true, request);
        else if (request)
            VO_EndStep(request);
    });
    _Sways.push_back({menu, group, request});
    return group;
}

void VQ_MenuManager::VO_StopSway(Menu& menu) {
    auto it = std::find_if(_Sways.begin(), _Sways.end(), [&menu](const Sway& s) { return s.menu == &menu; });
    if (it == _Sways.end()) return;
    // A copy is needed because the group and request id are still used after the erase.
    const Sway replaced = *it;
    _Sways.erase(it);
    replaced.group.kill();
    // A sway-in that never ends has no end step: its request is dropped with its callback, which
    // would otherwise stay in the shared list and fire at every later end.
    auto r = std::find_if(_Requests.begin(), _Requests.end(),
                          [&replaced](const Request& q) { return q.id == replaced.request; });
    // Sways started without a request carry 0, which matches nothing because ids start at 1. An
    // outgoing sway that another menu waits for carries that menu's request, so replacing it
    // cancels the sway-in as well.
    if (r == _Requests.end()) return;
    if (r->callback) RemoveSwayInEndCallback(r->callback);
    _Requests.erase(r);
}

void VQ_MenuManager::VO_FinishAllSways() {
    // Completions may start new sways; finish the ones running now, each once.
    const std::vector<Sway> running = std::move(_Sways);
    _Sways.clear();
    // Unlike the plain kill in VO_StopSway, this one lets the completions run, so pending requests
    // reach their end step.
    for (const Sway& s : running) s.group.kill(true);
}

void VQ_MenuManager::VO_DeafenAllBut(const Menu& front) {
    for (Menu& m : _AllMenus) {
        // The front menu is left as it is: if already open it keeps its input, otherwise its own
        // fade switches it on.
        if (&m == &front || !m.b_SwayCG || !m.cg_Target) continue;
        m.cg_Target->blocksPointerHits = false;
        m.cg_Target->interactable = false;
    }
}

std::uint64_t VQ_MenuManager::VO_Remember(Menu& toSway, SwayCallback callback) {
    const std::uint64_t id = i_NextRequest++;
    _Requests.push_back({id, &toSway, std::move(callback)});
    return id;
}

void VQ_MenuManager::VO_EndStep(std::uint64_t request) {
    auto it = std::find_if(_Requests.begin(), _Requests.end(),
                           [request](const Request& r) { return r.id == request; });
    if (it == _Requests.end()) return;
    // The request is taken out before any callback runs, since a callback may start another sway
    // and so change _Requests.
    Request r = std::move(*it);
    _Requests.erase(it);
    // A request without a callback does not run the list, so entries of other requests stay
    // pending.
    if (!r.callback) return;
    std::erase_if(swayInEndCallback, [](const SwayCallback& cb) { return cb.target && !cb.alive.alive(); });
    if (!swayInEndCallback.empty()) {
        // The list is invoked as it stands now; callbacks added by the callbacks wait for their turn.
        // The copy goes into a kept list, one per depth of sways ended from inside callbacks.
        if (swaySnapshotDepth < kKeptSnapshots) {
            std::vector<SwayCallback>& snapshot = swaySnapshots[swaySnapshotDepth++];
            snapshot.assign(swayInEndCallback.begin(), swayInEndCallback.end());
            // Liveness is tested again for each entry, because an earlier callback may have
            // destroyed a later one's target. Every entry receives this request's menu, including
            // entries added for other requests.
            for (const SwayCallback& cb : snapshot)
                if (cb.fn && (!cb.target || cb.alive.alive())) cb.fn(*r.toSway);
            snapshot.clear();
            --swaySnapshotDepth;
        } else {
            const std::vector<SwayCallback> snapshot = swayInEndCallback;
            for (const SwayCallback& cb : snapshot)
                if (cb.fn && (!cb.target || cb.alive.alive())) cb.fn(*r.toSway);
        }
    }
    // Only this request's own entry is removed. With X and Y pending, the end of X runs both and
    // removes X; Y runs again at its own end.
    RemoveSwayInEndCallback(r.callback);
}

void VQ_MenuManager::PVO_SwayMenu(Menu& toSway, bool swayCurrentOut, bool waitForCurrent, bool instantSway,
                                  SwayCallback callback) {
    if (callback) AddSwayInEndCallback(callback);

    if (instantSway) {
        VO_FinishAllSways();
        VO_DeafenAllBut(toSway);
        // The current menu is closed before the new one is opened, so a request for the menu
        // already current leaves it open.
        if (swayCurrentOut && _CurrentMenu) {
            if (_CurrentMenu->b_SwayCG) setOpen(_CurrentMenu->cg_Target, false);
            placeAt(_CurrentMenu->rt_Target, _CurrentMenu->v3_OutPos);
        }
        if (toSway.b_SwayCG) setOpen(toSway.cg_Target, true);
        placeAt(toSway.rt_Target, toSway.v3_InPos);
        // No tween is involved, so the callbacks run before this call returns.
        VO_EndStep(VO_Remember(toSway, std::move(callback)));
        _CurrentMenu = &toSway;
        return;
    }

    VO_DeafenAllBut(toSway);
    const std::uint64_t request = VO_Remember(toSway, std::move(callback));
    if (swayCurrentOut && _CurrentMenu) {
        if (waitForCurrent) {
            // The request travels with the outgoing sway, whose completion hands it to the
            // sway-in.
            GetSwaySeq(*_CurrentMenu, false, request, &toSway);
        } else {
            GetSwaySeq(*_CurrentMenu, false);
            GetSwaySeq(toSway, true, request);
        }
    } else {
        GetSwaySeq(toSway, true, request);
    }
    // The incoming menu counts as current from the start of its sway, so a request made meanwhile
    // takes that menu out.
    _CurrentMenu = &toSway;
}
