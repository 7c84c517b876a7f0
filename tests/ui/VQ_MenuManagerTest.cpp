// The menu framework on a small scene of its own: a few panels (a UI rectangle and a panel group
// each) under one VQ_MenuManager, stepped by a headless engine at 60 frames a second. Covers the
// lookup, the placement at creation, and the sway contract: when the current menu changes, when
// callbacks fire and with which menu, the waitForCurrent chain, when a panel's input switches
// change, panels that are not faded, and the durations and eases of the moves and fades.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Behaviour.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/UiRect.h"
#include "support/GameFixture.h"
#include "ui/VQ_MenuManager.h"

namespace {

using Menu = VQ_MenuManager::Menu;
using SwayCallback = VQ_MenuManager::SwayCallback;
using bd::Vec2;
using bd::Vec3;

// Length of one engine step in seconds. SwayWorld::run divides by it to turn a time into a number
// of frames.
constexpr float kFrame = 1.f / 60.f;

// One panel of the scene.
struct Panel {
    // Both pointers lead to components owned by the engine's scene, so a Panel is good for as long
    // as its SwayWorld lives. Copies of it refer to the same panel.
    bd::UiRect* rect = nullptr;
    bd::PanelGroup* cg = nullptr;
};

// Records the callbacks it receives: the swayed menu and what the current menu was meanwhile.
class CallbackProbe : public bd::Behaviour {
  public:
    VQ_MenuManager* menus = nullptr;
    std::vector<std::string> swayed;
    std::vector<std::string> currentDuring;

    // Asks for the current menu during the callback itself, because the answer depends on the
    // request: an instant one still shows the old menu, an animated one has changed it long
    // before.
    void VO_Swayed(Menu& m) {
        swayed.push_back(m.s_MenuName);
        const Menu* current = menus ? menus->GetCurrentMenu() : nullptr;
        currentDuring.push_back(current ? current->s_MenuName : std::string("<none>"));
    }
    SwayCallback callback() {
        // The target and the operation name are the identity by which an entry is found for
        // removal; the lambda is what runs. Two callbacks from the same probe are therefore equal
        // to each other. The lambda keeps a plain pointer, so the probe must outlive the request.
        return SwayCallback::bind(this, "VO_Swayed", [this](Menu& m) { VO_Swayed(m); });
    }
};

// What a panel shows at one moment.
struct PanelState {
    Vec2 pos;
    float alpha;
    bool interactable;
    bool blocks;
    // Compares the floats exactly, which suits states that must be untouched or set directly to an
    // end value.
    bool operator==(const PanelState&) const = default;
};

// A headless engine with panels and one menu manager. Only one lives at a time.
class SwayWorld {
  public:
    // Members are built in the order of their declaration, so dir_ is ready when options reads its
    // path. The count of pending callbacks is noted for the destructor to compare with.
    SwayWorld() : engine_(options(dir_)), pendingAtStart_(VQ_MenuManager::PendingSwayInEndCallbacks()) {}
    // The shared callback list outlives the scene: every test ends its requests.
    ~SwayWorld() { EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), pendingAtStart_); }

    bd::Engine& engine() { return engine_; }

    // Panels have to be made before begin, because their pointers go into the menu records and the
    // manager places them while it is being created.
    Panel panel(const std::string& name) {
        bd::SceneObject& o = engine_.scene().create(name);
        Panel p;
        p.rect = &o.add<bd::UiRect>();
        p.cg = &o.add<bd::PanelGroup>();
        return p;
    }

    // A menu over a panel; open at (0, 0), closed at `out`, durations and ease as a fresh record.
    static Menu menu(const std::string& name, const Panel& p, Vec3 out, bool closedAtInit) {
        // Fields not set here, such as durations, ease and b_SwayCG, keep the record's defaults. A
        // test that leaves them alone gets linear moves and fades of 0.6 s.
        Menu m;
        m.s_MenuName = name;
        m.rt_Target = p.rect;
        m.cg_Target = p.cg;
        m.b_ClosedAtInit = closedAtInit;
        m.v3_InPos = Vec3(0.f);
        m.v3_OutPos = out;
        return m;
    }

    CallbackProbe& probe(const std::string& name) {
        CallbackProbe& c = engine_.scene().create(name).add<CallbackProbe>();
        // Remembered so that begin can hand the manager to it. A probe made after begin would keep
        // a null manager.
        probes_.push_back(&c);
        return c;
    }

    // Call once, after the panels and probes exist. The records are moved into the manager, so a
    // test that needs one later gets it from find rather than from its own local copy.
    VQ_MenuManager& begin(std::vector<Menu> menus) {
        menus_ = &engine_.scene().create("Menus").add<VQ_MenuManager>();
        menus_->_AllMenus = std::move(menus);
        for (CallbackProbe* c : probes_) c->menus = menus_;
        // Creation happens here and reads the menu list, so the list and the probes' manager
        // pointer have to be set beforehand.
        engine_.begin();
        return *menus_;
    }

    // Gives the manager's own record, which is what PVO_SwayMenu is asked to sway. The name must
    // be among those passed to begin.
    Menu& find(const std::string& name) {
        Menu* m = menus_->FindMenu(name);
        EXPECT_NE(m, nullptr) << name;
        return *m;
    }

    void frames(int n) { engine_.runFrames(n); }
    // Runs about `seconds` of frames.
    void run(float seconds) { engine_.runFrames(static_cast<int>(seconds / kFrame + 0.5f)); }

    std::string current() const {
        const Menu* m = menus_ ? menus_->GetCurrentMenu() : nullptr;
        return m ? m->s_MenuName : std::string("<none>");
    }

  private:
    // Static, since it is called in the constructor's initialiser list before the object is
    // complete. The save folder is a temporary one, so the tests leave no files in a real one.
    static bd::EngineOptions options(const bdtest::TempDir& dir) {
        bd::EngineOptions o;
        o.saveFolder = dir.path();
        return o;
    }

    // Must stay ahead of engine_: it supplies the path for building the engine and is removed
    // after the engine is gone.
    bdtest::TempDir dir_;
    bd::Engine engine_;
    VQ_MenuManager* menus_ = nullptr;
    std::vector<CallbackProbe*> probes_;
    std::size_t pendingAtStart_;
};

// Takes a copy of the values, so it can be kept and compared after further frames, unlike a Panel,
// which follows the live components.
PanelState stateOf(const Panel& p) {
    return {p.rect->anchoredPosition, p.cg->alpha, p.cg->interactable, p.cg->blocksPointerHits};
}

// Allows a small error in the position, as it can be the result of interpolation, while the
// switches have to be exactly on. The text names the failing stage, since a test calls this
// several times.
void expectOpen(const Panel& p, Vec2 in, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(p.rect->anchoredPosition.x, in.x, 1e-3f);
    EXPECT_NEAR(p.rect->anchoredPosition.y, in.y, 1e-3f);
    EXPECT_FLOAT_EQ(p.cg->alpha, 1.f);
    EXPECT_TRUE(p.cg->interactable);
    EXPECT_TRUE(p.cg->blocksPointerHits);
}

void expectClosed(const Panel& p, Vec2 out, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(p.rect->anchoredPosition.x, out.x, 1e-3f);
    EXPECT_NEAR(p.rect->anchoredPosition.y, out.y, 1e-3f);
    EXPECT_FLOAT_EQ(p.cg->alpha, 0.f);
    EXPECT_FALSE(p.cg->interactable);
    EXPECT_FALSE(p.cg->blocksPointerHits);
}

// The closed places lie in different directions from the shared open place at the origin, so a
// position tells at once which menu's place a panel has gone to.
const Vec3 kOutA{0.f, 1000.f, 0.f};
const Vec3 kOutB{800.f, 0.f, 0.f};
const Vec3 kOutMain{0.f, -1200.f, 0.f};

// --- lookup and the record ---------------------------------------------------------------------

TEST(MenuRecord, AFreshRecordStartsClosedAndFadesAndMovesLinearlyInAndOutInAbout0_6Seconds) {
    SwayWorld w;
    const Panel main = w.panel("Main"), fresh = w.panel("Fresh");
    // Only what a menu cannot do without: its name, its panel and where it goes when closed.
    Menu m;
    m.s_MenuName = "Fresh";
    m.rt_Target = fresh.rect;
    m.cg_Target = fresh.cg;
    m.v3_OutPos = Vec3(600.f, 0.f, 0.f);
    // Neither open nor closed, so the check after begin proves that creation moved the panel and
    // faded it out.
    fresh.rect->anchoredPosition = Vec2(5.f, 5.f);
    fresh.cg->alpha = 0.7f;
    VQ_MenuManager& mm = w.begin({SwayWorld::menu("Main", main, kOutMain, false), m});
    expectClosed(fresh, Vec2(600.f, 0.f), "closed and faded out at creation");

    // The three flags are swayCurrentOut, waitForCurrent and instantSway, in this order. Here the
    // current menu leaves while the new one arrives, both animated.
    mm.PVO_SwayMenu(w.find("Fresh"), true, false, false);
    w.run(0.3f);  // half way, in a straight line and a steady fade
    // 18 of 36 frames leave 600 * 0.5 = 300. One frame moves the panel about 16.7 units and the
    // tolerance is 15, so the test notices a sway that is a single frame off.
    EXPECT_NEAR(fresh.rect->anchoredPosition.x, 300.f, 15.f);
    EXPECT_NEAR(fresh.cg->alpha, 0.5f, 0.03f);
    EXPECT_NEAR(main.rect->anchoredPosition.y, kOutMain.y * 0.5f, 30.f);
    w.run(0.35f);
    expectOpen(fresh, Vec2(0.f), "in after 0.6 s, at the origin");

    // Swaying Main back in takes Fresh out, which shows that the out direction has the same
    // default duration and the same straight course.
    mm.PVO_SwayMenu(w.find("Main"), true, false, false);
    w.run(0.3f);
    EXPECT_NEAR(fresh.rect->anchoredPosition.x, 300.f, 15.f);
    EXPECT_NEAR(fresh.cg->alpha, 0.5f, 0.03f);
    w.run(0.35f);
    expectClosed(fresh, Vec2(600.f, 0.f), "out after 0.6 s");
}

TEST(MenuLookup, FindsByExactNameAndTheEarlierOfTwoNamesakes) {
    SwayWorld w;
    const Panel main = w.panel("Main"), first = w.panel("First"), second = w.panel("Second");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("Twin", first, kOutA, true),
                 SwayWorld::menu("Twin", second, kOutB, true)});

    // Capturing starts after creation, so the log holds messages from the lookups alone; the
    // successful ones must leave it empty.
    bd::LogCapture log;
    Menu* twin = mm.FindMenu("Twin");
    ASSERT_NE(twin, nullptr);
    // The address is that of the list entry itself, so a caller can change the record through the
    // pointer. The list is searched from the front, so the first Twin wins.
    EXPECT_EQ(twin, &mm._AllMenus[1]);
    EXPECT_EQ(twin->rt_Target, first.rect);
    EXPECT_EQ(mm.FindMenu("Main"), &mm._AllMenus[0]);
    EXPECT_TRUE(log.entries().empty());

    struct Miss {
        const char* name;
    };
    // Different case, a trailing space and an empty name are all misses: the comparison neither
    // trims nor folds case.
    for (const Miss& miss :
         {Miss{"main"}, Miss{"MAIN"}, Miss{"Main "}, Miss{"twin"}, Miss{""}, Miss{"Nowhere"}}) {
        SCOPED_TRACE(miss.name);
        // Cleared for each name, so that exactly one error per failed lookup can be counted.
        log.clear();
        EXPECT_EQ(mm.FindMenu(miss.name), nullptr);
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0], (bd::LogEntry{bd::LogLevel::Error, "No Menu Found With The Name"}));
    }
}

// --- creation ----------------------------------------------------------------------------------

TEST(MenuCreation, PlacesFadedMenusOpenOrClosedAndLeavesTheOthersAsTheSceneDid) {
    SwayWorld w;
    const Panel main = w.panel("Main"), closed = w.panel("Closed"), plain = w.panel("Plain");
    // What the scene left before creation, deliberately the wrong way round for the faded two.
    main.rect->anchoredPosition = Vec2(55.f, 66.f);
    main.cg->alpha = 0.2f;
    main.cg->interactable = false;
    main.cg->blocksPointerHits = false;
    closed.rect->anchoredPosition = Vec2(1.f, 2.f);
    closed.cg->alpha = 0.9f;
    plain.rect->anchoredPosition = Vec2(7.f, 8.f);
    plain.cg->alpha = 0.42f;
    plain.cg->interactable = false;
    plain.cg->blocksPointerHits = true;

    Menu mainMenu = SwayWorld::menu("Main", main, kOutMain, false);
    mainMenu.v3_InPos = Vec3(10.f, 20.f, 99.f);  // z is not used
    Menu closedMenu = SwayWorld::menu("Closed", closed, Vec3(300.f, 400.f, -5.f), true);
    Menu plainMenu = SwayWorld::menu("Plain", plain, kOutB, true);
    // Creation skips a menu with this switch off altogether, position included. Plain is marked
    // closed, yet it stays at (7, 8) and is not sent to kOutB.
    plainMenu.b_SwayCG = false;
    w.begin({mainMenu, closedMenu, plainMenu});

    // Main became current without a request, through creation alone.
    EXPECT_EQ(w.current(), "Main");
    expectOpen(main, Vec2(10.f, 20.f), "open at creation");
    expectClosed(closed, Vec2(300.f, 400.f), "closed at creation");
    EXPECT_EQ(stateOf(plain), (PanelState{Vec2(7.f, 8.f), 0.42f, false, true}))
        << "a menu that is not faded is left alone";
}

// --- the sway contract -------------------------------------------------------------------------

TEST(MenuSway, InstantRequestCallsItsCallbackBeforeReturningWhileTheOldMenuIsStillCurrent) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    CallbackProbe& probe = w.probe("Probe");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true)});
    const std::size_t pendingBefore = VQ_MenuManager::PendingSwayInEndCallbacks();

    mm.PVO_SwayMenu(w.find("A"), true, false, true, probe.callback());

    ASSERT_EQ(probe.swayed, std::vector<std::string>{"A"});
    // A callback of an instant request that asks for the current menu still gets the old one. Code
    // that depends on the new one has to use the menu passed in.
    EXPECT_EQ(probe.currentDuring, std::vector<std::string>{"Main"});
    EXPECT_EQ(w.current(), "A");
    // The entry was added and taken out again within the call, so the shared list is as long as
    // before.
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), pendingBefore);
    expectClosed(main, Vec2(kOutMain), "taken out at once");
    expectOpen(a, Vec2(0.f), "brought in at once");

    // Longer than the default 0.6 s, so a tween started by mistake would have shown its effect or
    // fired the callback a second time.
    w.run(1.f);  // nothing was left running
    EXPECT_EQ(probe.swayed.size(), 1u);
    expectClosed(main, Vec2(kOutMain), "still out");
    expectOpen(a, Vec2(0.f), "still in");
}

TEST(MenuSway, AnimatedRequestSetsTheCurrentMenuAtOnceSoASecondRequestSwaysItOutMidway) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A"), b = w.panel("B");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true),
                 SwayWorld::menu("B", b, kOutB, true)});

    mm.PVO_SwayMenu(w.find("A"), true, false, false);
    EXPECT_EQ(w.current(), "A") << "set at request time";
    EXPECT_EQ(a.rect->anchoredPosition, Vec2(kOutA)) << "before any tween has moved";
    EXPECT_FLOAT_EQ(a.cg->alpha, 0.f);

    // At 0.2 s of 0.6 s A stands near 1000 * 2/3 = 667. The wide bounds merely make sure that it
    // is caught between its two places.
    w.run(0.2f);  // A is a third of the way in
    const float aY = a.rect->anchoredPosition.y;
    EXPECT_GT(aY, 100.f);
    EXPECT_LT(aY, 900.f);

    // The menu to take out is the current one, which is A since the first request. Had A become
    // current only at the end of its sway, this request would send Main out again and leave A
    // open.
    mm.PVO_SwayMenu(w.find("B"), true, false, false);
    EXPECT_EQ(w.current(), "B");

    w.run(1.f);  // every tween has ended
    expectClosed(a, Vec2(kOutA), "the first request's menu, swayed out while still swaying in");
    expectOpen(b, Vec2(0.f), "the second request's menu");
    expectClosed(main, Vec2(kOutMain), "the first request's swayed-out menu");
}

TEST(MenuSway, PendingCallbacksAllFireAtEachEndWithThatRequestsMenuAndOnlyTheOwnEntryIsRemoved) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A"), b = w.panel("B"), c = w.panel("C");
    CallbackProbe& pa = w.probe("ProbeA");
    CallbackProbe& pb = w.probe("ProbeB");
    Menu fast = SwayWorld::menu("A", a, kOutA, true);
    // The three durations put the ends in the order C at 0.15 s, A at 0.3 s and B at 0.8 s, which
    // differs from the order of the requests below.
    fast.f_InDuration = fast.f_CGSwayDuration = 0.3f;
    Menu slow = SwayWorld::menu("B", b, kOutB, true);
    slow.f_InDuration = slow.f_CGSwayDuration = 0.8f;
    Menu quiet = SwayWorld::menu("C", c, kOutB, true);
    quiet.f_InDuration = quiet.f_CGSwayDuration = 0.15f;
    VQ_MenuManager& mm = w.begin({SwayWorld::menu("Main", main, kOutMain, false), fast, slow, quiet});
    const std::size_t base = VQ_MenuManager::PendingSwayInEndCallbacks();

    // With swayCurrentOut off, none of the requests takes an earlier menu out, so the three
    // sway-ins run side by side to their ends.
    mm.PVO_SwayMenu(w.find("B"), false, false, false, pb.callback());
    mm.PVO_SwayMenu(w.find("A"), false, false, false, pa.callback());
    mm.PVO_SwayMenu(w.find("C"), false, false, false);  // no callback
    // Entries are counted per request that carries a callback, so the third request adds nothing.
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base + 2);

    w.run(0.2f);  // C has ended: it carried no callback, so nothing fires
    EXPECT_TRUE(pa.swayed.empty());
    EXPECT_TRUE(pb.swayed.empty());
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base + 2);

    // The list is shared: the end of A's sway runs everything waiting in it, B's callback
    // included, and then removes A's entry. A callback has to look at the menu it is given to know
    // whose sway has ended.
    w.run(0.2f);  // A has ended: both pending callbacks fire, each with A
    EXPECT_EQ(pa.swayed, std::vector<std::string>{"A"});
    EXPECT_EQ(pb.swayed, std::vector<std::string>{"A"});
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base + 1);

    // 0.9 s in total, past B's 0.8 s. B's callback has now run twice, once for A and once for its
    // own menu.
    w.run(0.5f);  // B has ended: only its own callback is left, and it fires with B
    EXPECT_EQ(pa.swayed, std::vector<std::string>{"A"});
    EXPECT_EQ(pb.swayed, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base);
    EXPECT_EQ(pb.currentDuring.back(), "C") << "the current menu is the one requested last";
}

TEST(MenuSway, CallbacksFireInTheOrderTheyWereAdded) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A"), b = w.panel("B");
    std::vector<std::string> order;
    CallbackProbe& first = w.probe("First");
    CallbackProbe& second = w.probe("Second");
    Menu slow = SwayWorld::menu("B", b, kOutB, true);
    // B is requested first but ends last, at 1 s against A's default 0.6 s, so the order of adding
    // can be told from the order of ending.
    slow.f_InDuration = slow.f_CGSwayDuration = 1.f;
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true), slow});

    mm.PVO_SwayMenu(w.find("B"), false, false, false,
                    SwayCallback::bind(&first, "First", [&order](Menu&) { order.push_back("first"); }));
    mm.PVO_SwayMenu(w.find("A"), false, false, false,
                    SwayCallback::bind(&second, "Second", [&order](Menu&) { order.push_back("second"); }));
    // At 0.7 s A's end runs the whole list from front to back. A's entry is then removed, so at
    // 1.1 s B's end finds just "first".
    w.run(0.7f);  // A ends
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    w.run(0.4f);  // B ends
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "first"}));
}

TEST(MenuSway, RemovingACallbackTakesTheLastEntryWithTheSameTargetAndOperation) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    CallbackProbe& p1 = w.probe("P1");
    CallbackProbe& p2 = w.probe("P2");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true)});
    const std::size_t base = VQ_MenuManager::PendingSwayInEndCallbacks();
    std::vector<std::string> fired;
    // The tag is seen by the lambda alone and has no part in the comparison, so it shows which of
    // two equal entries was left in the list.
    auto entry = [&fired](CallbackProbe& target, const char* op, const char* tag) {
        return SwayCallback::bind(&target, op, [&fired, tag](Menu&) { fired.push_back(tag); });
    };

    VQ_MenuManager::AddSwayInEndCallback(entry(p1, "Op", "x1"));
    VQ_MenuManager::AddSwayInEndCallback(entry(p2, "Op", "y"));
    VQ_MenuManager::AddSwayInEndCallback(entry(p1, "Op", "x2"));
    // The same target with another operation name matches nothing, and removing something that is
    // not there leaves the list unchanged.
    VQ_MenuManager::RemoveSwayInEndCallback(entry(p1, "Other", "-"));  // another operation: not equal
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base + 3);
    // Both x1 and x2 match; the search goes from the back, so x1 stays, as the record of what
    // fired confirms below.
    VQ_MenuManager::RemoveSwayInEndCallback(entry(p1, "Op", "-"));  // equal to x1 and x2: x2 goes
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base + 2);

    // Entries whose request never ends stay, and fire at every end step of a request with a callback.
    mm.PVO_SwayMenu(w.find("A"), true, false, false, entry(p2, "Z", "z"));
    w.run(0.7f);
    EXPECT_EQ(fired, (std::vector<std::string>{"x1", "y", "z"}));
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base + 2);
    // An instant request runs the list too, and does so before returning, which is why no frames
    // are needed before the check.
    mm.PVO_SwayMenu(w.find("Main"), true, false, true, entry(p2, "Z", "z"));
    EXPECT_EQ(fired, (std::vector<std::string>{"x1", "y", "z", "x1", "y", "z"}));

    // x1 and y belong to no request, so nothing would take them out. They have to be removed here,
    // or the shared list would carry them into later tests.
    VQ_MenuManager::RemoveSwayInEndCallback(entry(p1, "Op", "-"));
    VQ_MenuManager::RemoveSwayInEndCallback(entry(p2, "Op", "-"));
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base);
}

// Everything a sway changes, frame by frame: the panels, the current menu and the callbacks.
struct Trace {
    // One entry per frame, holding the panels in the order Main, A.
    std::vector<std::vector<PanelState>> panels;
    std::vector<std::string> current;
    std::vector<std::string> swayed;
    bool operator==(const Trace&) const = default;
};

// Builds a fresh world for one combination of flags and returns plain values, so two runs can be
// compared after their worlds are gone, one world living at a time.
Trace traceOf(bool swayCurrentOut, bool waitForCurrent, bool instantSway) {
    SwayWorld w;
    std::vector<Panel> panels{w.panel("Main"), w.panel("A")};
    CallbackProbe& probe = w.probe("Probe");
    Menu a = SwayWorld::menu("A", panels[1], kOutA, true);
    // Unequal durations for moves and fades, so that starting a sway at a different moment would
    // show up in the recorded frames.
    a.f_InDuration = 0.5f;
    a.f_CGSwayDuration = 0.3f;
    Menu main = SwayWorld::menu("Main", panels[0], kOutMain, false);
    main.f_OutDuration = 0.4f;
    VQ_MenuManager& mm = w.begin({main, a});
    mm.PVO_SwayMenu(w.find("A"), swayCurrentOut, waitForCurrent, instantSway, probe.callback());
    Trace t;
    // 90 frames are 1.5 s, enough even for an out and an in one after the other. The state is
    // recorded before the step, so the first entry shows what the request did by itself.
    for (int f = 0; f < 90; ++f) {
        std::vector<PanelState> now;
        for (const Panel& p : panels) now.push_back(stateOf(p));
        t.panels.push_back(now);
        t.current.push_back(w.current());
        w.frames(1);
    }
    t.swayed = probe.swayed;
    return t;
}

TEST(MenuSway, WaitForCurrentHasNoEffectWithoutSwayingOutOrWhenInstant) {
    struct Case {
        const char* name;
        bool swayCurrentOut;
        bool instantSway;
    };
    const Case cases[] = {
        {"animated, current stays", false, false},
        {"instant, current out", true, true},
        {"instant, current stays", false, true},
    };
    // The missing fourth combination, animated with the current menu going out, is the one where
    // waiting does matter; the next test covers it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Trace waiting = traceOf(c.swayCurrentOut, true, c.instantSway);
        const Trace notWaiting = traceOf(c.swayCurrentOut, false, c.instantSway);
        EXPECT_EQ(waiting.swayed, std::vector<std::string>{"A"});
        // An exact comparison is possible because both runs take identical steps from identical
        // scenes.
        EXPECT_TRUE(waiting == notWaiting);
        if (!c.swayCurrentOut) {
            // The previous menu stays where it is, open, but deaf beneath the new one.
            EXPECT_EQ(waiting.panels.back()[0], (PanelState{Vec2(0.f), 1.f, false, false}));
        }
    }
}

TEST(MenuSway, WaitForCurrentSwaysTheCurrentMenuOutFirstThenTheNewOneIn) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    CallbackProbe& probe = w.probe("Probe");
    Menu mainMenu = SwayWorld::menu("Main", main, kOutMain, false);
    // The chain takes the sum of both: Main leaves from 0 to 0.4 s, A arrives from 0.4 s to 0.9 s.
    mainMenu.f_OutDuration = mainMenu.f_CGSwayDuration = 0.4f;
    Menu aMenu = SwayWorld::menu("A", a, kOutA, true);
    aMenu.f_InDuration = aMenu.f_CGSwayDuration = 0.5f;
    VQ_MenuManager& mm = w.begin({mainMenu, aMenu});

    mm.PVO_SwayMenu(w.find("A"), true, true, false, probe.callback());
    // The current menu changes at the request even though A does not move until Main is out.
    EXPECT_EQ(w.current(), "A");

    w.run(0.3f);  // Main is on its way out; A waits
    EXPECT_LT(main.rect->anchoredPosition.y, -100.f);
    EXPECT_EQ(a.rect->anchoredPosition, Vec2(kOutA));
    EXPECT_FLOAT_EQ(a.cg->alpha, 0.f);

    // At 0.5 s A is 0.1 s into its own 0.5 s, at about 800 of its 1000 units.
    w.run(0.2f);  // Main is out (0.4 s); A has started
    expectClosed(main, Vec2(kOutMain), "swayed out first");
    EXPECT_LT(a.rect->anchoredPosition.y, kOutA.y);
    EXPECT_GT(a.rect->anchoredPosition.y, 0.f);
    EXPECT_TRUE(probe.swayed.empty()) << "the callback waits for the sway-in";

    w.run(0.35f);  // 0.85 s: A still a little short of 0.9 s
    EXPECT_TRUE(probe.swayed.empty());
    // 0.95 s, past the end of the chain at 0.9 s. The callback belongs to the sway-in, so the end
    // of Main's sway did not fire it.
    w.run(0.1f);
    EXPECT_EQ(probe.swayed, std::vector<std::string>{"A"});
    expectOpen(a, Vec2(0.f), "then swayed in");
}

TEST(MenuSway, ThePanelComingInTakesInputWhenItsFadeEndsAndEveryOtherIsDeafAtOnce) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    Menu mainMenu = SwayWorld::menu("Main", main, kOutMain, false);
    // Moves of 0.2 s with fades of 0.6 s separate the two ends, so the test can tell which of them
    // switches input on.
    mainMenu.f_OutDuration = 0.2f;  // moves out quickly, fades slowly
    mainMenu.f_CGSwayDuration = 0.6f;
    Menu aMenu = SwayWorld::menu("A", a, kOutA, true);
    aMenu.f_InDuration = 0.2f;
    aMenu.f_CGSwayDuration = 0.6f;
    VQ_MenuManager& mm = w.begin({mainMenu, aMenu});

    mm.PVO_SwayMenu(w.find("A"), true, false, false);
    EXPECT_FALSE(main.cg->interactable) << "the screen going out takes no tap from the request on";
    EXPECT_FALSE(main.cg->blocksPointerHits);
    // At 0.35 s A stands in its place with an alpha of about 0.58. Being in place is not enough to
    // take input.
    w.run(0.35f);  // both moves have ended, the fades have not
    EXPECT_EQ(a.rect->anchoredPosition, Vec2(0.f));
    EXPECT_GT(a.cg->alpha, 0.f);
    EXPECT_LT(a.cg->alpha, 1.f);
    EXPECT_FALSE(a.cg->interactable) << "a panel swaying in is deaf until it has faded in";
    EXPECT_FALSE(a.cg->blocksPointerHits);
    EXPECT_EQ(main.rect->anchoredPosition, Vec2(kOutMain));
    EXPECT_GT(main.cg->alpha, 0.f) << "still fading out";
    EXPECT_FALSE(main.cg->interactable);

    w.run(0.2f);  // 0.55 s: still fading
    EXPECT_FALSE(a.cg->interactable);
    EXPECT_FALSE(main.cg->interactable);

    w.run(0.1f);  // 0.65 s: the fades have ended
    expectOpen(a, Vec2(0.f), "after its fade");
    expectClosed(main, Vec2(kOutMain), "after its fade");
}

TEST(MenuSway, AMenuThatIsNotFadedIsMovedButItsAlphaAndSwitchesAreNeverTouched) {
    SwayWorld w;
    const Panel main = w.panel("Main"), plain = w.panel("Plain");
    plain.rect->anchoredPosition = Vec2(5.f, 5.f);
    plain.cg->alpha = 0.42f;
    plain.cg->interactable = false;
    plain.cg->blocksPointerHits = true;
    Menu plainMenu = SwayWorld::menu("Plain", plain, kOutB, true);
    plainMenu.b_SwayCG = false;
    plainMenu.v3_InPos = Vec3(-30.f, 40.f, 0.f);
    VQ_MenuManager& mm = w.begin({SwayWorld::menu("Main", main, kOutMain, false), plainMenu});
    // The position Plain had before creation, not its closed place, since a menu without a fade is
    // left where the scene put it.
    const PanelState untouched{Vec2(5.f, 5.f), 0.42f, false, true};
    EXPECT_EQ(stateOf(plain), untouched);

    mm.PVO_SwayMenu(w.find("Plain"), true, false, false);  // animated in
    // Checked halfway as well as at the end, so that a fade which restored the old alpha on
    // finishing would still be caught.
    w.run(0.3f);
    EXPECT_FLOAT_EQ(plain.cg->alpha, 0.42f);
    EXPECT_NE(plain.rect->anchoredPosition, Vec2(5.f, 5.f));
    w.run(0.5f);
    EXPECT_EQ(stateOf(plain), (PanelState{Vec2(-30.f, 40.f), 0.42f, false, true}));

    mm.PVO_SwayMenu(w.find("Main"), true, false, false);  // animated out
    w.run(1.f);
    EXPECT_EQ(stateOf(plain), (PanelState{Vec2(kOutB), 0.42f, false, true}));

    // The instant path sets values directly rather than through tweens, so it has to respect the
    // switch separately.
    mm.PVO_SwayMenu(w.find("Plain"), true, false, true);  // instant in
    EXPECT_EQ(stateOf(plain), (PanelState{Vec2(-30.f, 40.f), 0.42f, false, true}));
    mm.PVO_SwayMenu(w.find("Main"), true, false, true);  // instant out
    EXPECT_EQ(stateOf(plain), (PanelState{Vec2(kOutB), 0.42f, false, true}));
}

TEST(MenuSway, DurationsAndEasesOfTheMenuAreApplied) {
    SwayWorld w;
    const Panel main = w.panel("Main"), eased = w.panel("Eased"), linear = w.panel("Linear");
    Menu mainMenu = SwayWorld::menu("Main", main, Vec3(0.f, -1000.f, 0.f), false);
    mainMenu.f_OutDuration = 0.25f;
    // With 2 s for Main's fade, its alpha is still well above 0 at the last check on it, long
    // after its move has ended.
    mainMenu.f_CGSwayDuration = 2.f;  // the fade outlasts everything here
    Menu easedMenu = SwayWorld::menu("Eased", eased, Vec3(0.f, 1000.f, 0.f), true);
    easedMenu.ease_Sway = bd::Ease::InQuad;
    easedMenu.f_InDuration = 1.f;
    easedMenu.f_CGSwayDuration = 0.5f;
    Menu linearMenu =
        SwayWorld::menu("Linear", linear, Vec3(1000.f, 0.f, 0.f), true);  // a fresh record's ease and 0.6 s
    VQ_MenuManager& mm = w.begin({mainMenu, easedMenu, linearMenu});

    mm.PVO_SwayMenu(w.find("Eased"), true, false, false);
    // The second request leaves Eased in place and its tweens running, so two menus with different
    // eases can be measured at the same moments.
    mm.PVO_SwayMenu(w.find("Linear"), false, false, false);

    w.run(0.25f);
    // In-quad at a quarter of the fade (0.5 s) and of the move (1 s): 0.25 and 0.0625 of the way.
    EXPECT_NEAR(eased.cg->alpha, 0.25f, 0.03f);
    // The squared quarter is 0.0625, which leaves 937.5 units to go; a linear move would be at
    // 750, far outside the tolerance.
    EXPECT_NEAR(eased.rect->anchoredPosition.y, 1000.f * (1.f - 0.0625f), 15.f);
    EXPECT_NEAR(main.rect->anchoredPosition.y, -1000.f, 1e-3f) << "its out-move takes 0.25 s";
    // 0.25 of 0.6 s is about 0.417 of the way, so Linear stands near 583.
    EXPECT_NEAR(linear.rect->anchoredPosition.x, 1000.f * (1.f - 0.25f / 0.6f), 15.f) << "linear by default";

    w.run(0.25f);  // 0.5 s
    EXPECT_FLOAT_EQ(eased.cg->alpha, 1.f);
    // The fade belongs to Eased's own request and runs on after Linear became current; its end is
    // what switches this on.
    EXPECT_TRUE(eased.cg->interactable) << "its fade has ended";
    // Half of the move's time squared is 0.25, so a quarter of the 1000 units is done and 750
    // remain.
    EXPECT_NEAR(eased.rect->anchoredPosition.y, 750.f, 15.f);
    EXPECT_NEAR(linear.rect->anchoredPosition.x, 1000.f * (1.f - 0.5f / 0.6f), 15.f);
    EXPECT_NEAR(linear.cg->alpha, 0.5f / 0.6f, 0.03f);

    w.run(0.15f);  // 0.65 s
    EXPECT_EQ(linear.rect->anchoredPosition, Vec2(0.f));
    EXPECT_GT(eased.rect->anchoredPosition.y, 1.f) << "its move takes 1 s";
    EXPECT_GT(main.cg->alpha, 0.f) << "its fade takes 2 s";
    EXPECT_FALSE(main.cg->interactable) << "deaf from the request on";

    w.run(0.4f);  // 1.05 s
    EXPECT_EQ(eased.rect->anchoredPosition, Vec2(0.f));
}

TEST(MenuSway, RequestingTheCurrentMenuWithSwayOutRunsBothMovesOnOnePanel) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    CallbackProbe& probe = w.probe("Probe");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true)});
    const std::size_t base = VQ_MenuManager::PendingSwayInEndCallbacks();

    // Main is both the menu to take out and the one to bring in, so two moves and two fades are
    // asked of one panel.
    mm.PVO_SwayMenu(w.find("Main"), true, false, false, probe.callback());
    EXPECT_EQ(w.current(), "Main");
    w.run(1.f);
    EXPECT_EQ(probe.swayed, std::vector<std::string>{"Main"});
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base);
    EXPECT_EQ(w.current(), "Main");
    // Where it ends is open; it ends at one of its two places and nothing else moved.
    const Vec2 p = main.rect->anchoredPosition;
    // Either place is accepted, so code must not count on where the panel ends up after such an
    // animated request. The callback and the pending count are settled in both cases.
    EXPECT_TRUE(p == Vec2(0.f) || p == Vec2(kOutMain)) << p.x << ", " << p.y;
    EXPECT_EQ(stateOf(a), (PanelState{Vec2(kOutA), 0.f, false, false}));

    mm.PVO_SwayMenu(w.find("Main"), true, false, true, probe.callback());  // and instantly
    EXPECT_EQ(probe.swayed.size(), 2u);
    // An instant request finishes its out step before its in step, so here the outcome is certain:
    // the panel ends open.
    expectOpen(main, Vec2(0.f), "the instant in comes after the instant out");
}

TEST(MenuSway, AScreenLeftOpenBeneathANewOneIsDeafUntilItIsSwayedInAgain) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true)});

    mm.PVO_SwayMenu(w.find("A"), false, false, false);  // over Main, which stays where it is
    // Read before a frame runs: the request itself switches Main's input off and leaves its
    // position and alpha alone.
    EXPECT_EQ(stateOf(main), (PanelState{Vec2(0.f), 1.f, false, false})) << "open but deaf at once";
    w.run(1.f);
    expectOpen(a, Vec2(0.f), "in front");
    EXPECT_FALSE(main.cg->interactable) << "beneath the screen in front";

    // Main already stands in its open place at full alpha, but it needs this request to take input
    // again, which returns with the end of the fade.
    mm.PVO_SwayMenu(w.find("Main"), true, false, false);
    EXPECT_FALSE(a.cg->interactable);
    w.run(1.f);
    expectOpen(main, Vec2(0.f), "swayed in again");
    expectClosed(a, Vec2(kOutA), "swayed out");
}

TEST(MenuSway, ASwayThatReplacesARunningOneOnTheSamePanelWinsAndDropsTheOldRequestsCallback) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A");
    CallbackProbe& probe = w.probe("Probe");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true)});
    const std::size_t base = VQ_MenuManager::PendingSwayInEndCallbacks();

    mm.PVO_SwayMenu(w.find("A"), false, false, false, probe.callback());
    w.run(0.2f);                                          // A is on its way in
    // A is current and therefore the menu to take out. The new tweens replace those bringing it
    // in, and the callback tied to that sway-in is dropped at once rather than left waiting.
    mm.PVO_SwayMenu(w.find("Main"), true, false, false);  // and is sent back out from where it is
    EXPECT_EQ(VQ_MenuManager::PendingSwayInEndCallbacks(), base)
        << "the sway-in that never ends fires nothing";
    // One second, checked at each frame. The replaced fade would have ended 0.4 s into this loop,
    // and a single frame with input on would fail here.
    for (int i = 0; i < 60; ++i) {
        w.run(1.f / 60.f);
        EXPECT_FALSE(a.cg->interactable) << "the old sway-in's fade never switches A on";
    }
    expectClosed(a, Vec2(kOutA), "the later sway won");
    expectOpen(main, Vec2(0.f), "in front");
    // A caller cannot rely on a callback for a request that a later one cuts short.
    EXPECT_TRUE(probe.swayed.empty());
}

TEST(MenuSway, AnInstantRequestFirstFinishesEverySwayStillRunning) {
    SwayWorld w;
    const Panel main = w.panel("Main"), a = w.panel("A"), b = w.panel("B");
    CallbackProbe& probe = w.probe("Probe");
    VQ_MenuManager& mm =
        w.begin({SwayWorld::menu("Main", main, kOutMain, false), SwayWorld::menu("A", a, kOutA, true),
                 SwayWorld::menu("B", b, kOutB, true)});

    mm.PVO_SwayMenu(w.find("A"), true, false, false, probe.callback());
    w.run(0.1f);  // Main half way out, A half way in
    // About 0.5 s of both sways is still to go. They are first brought to their ends, which fires
    // A's callback; then A, the current menu, is taken out and B brought in, all before this call
    // returns.
    mm.PVO_SwayMenu(w.find("B"), true, false, true);
    EXPECT_EQ(probe.swayed, std::vector<std::string>{"A"}) << "A's sway-in ended, so its callback ran";
    expectClosed(main, Vec2(kOutMain), "finished going out, not frozen half way");
    expectClosed(a, Vec2(kOutA), "finished coming in, then taken out at once");
    expectOpen(b, Vec2(0.f), "in front at once");
    // Longer than what was left of the interrupted sways, so a tween that had survived would have
    // moved or faded a panel by now.
    w.run(1.f);
    expectClosed(main, Vec2(kOutMain), "nothing was left running");
    expectClosed(a, Vec2(kOutA), "nothing was left running");
    expectOpen(b, Vec2(0.f), "nothing was left running");
}

}  // namespace
