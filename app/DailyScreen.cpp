/*
 * Builds the daily challenge's panel and keeps its text current. BuildDailyScreen makes the
 * service, the button on the main menu, the panel and its menu entry, and puts a view behaviour
 * beside the service. Opening the screen sways the menu in and asks the service for the challenge
 * and the board; the view then copies the service's state into the labels in each update while
 * "Daily" is the current menu. Play starts nothing itself: it raises a flag in a request object
 * shared with the game's owner. The name "Daily" ties the menu entry, the opener and the view
 * together.
 */
#include "app/DailyScreen.h"

#include <ctime>

#include "app/PlayTuning.h"
#include "levels/VQ_LevelGenerator.h"
#include "online/DailyService.h"
#include "platform/engine/Engine.h"
#include "platform/scene/Behaviour.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"
#include "platform/storage/SaveStore.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/PointerTarget.h"
#include "platform/ui/UiRect.h"
#include "ui/VQ_MenuManagerInherited.h"

using namespace play;

namespace {

using bd::SceneObject;

// Sizes the view's label arrays as well as the rows built, so both loops over the rows stay in
// step.
constexpr int kRows = 10;
constexpr UiSpot kDailyOpenButton{{-120.f, -120.f}, {200.f, 110.f}};  // from the top-right corner
constexpr UiSpot kDailyShade{{0.f, -50.f}, {1000.f, 1620.f}};         // clear of the corner buttons
constexpr TextSpot kDailyTitle{{0.f, 680.f}, {900.f, 110.f}, 80.f};
constexpr TextSpot kDailyDay{{0.f, 600.f}, {940.f, 56.f}, 40.f};
constexpr TextSpot kDailyNote{{0.f, 548.f}, {940.f, 50.f}, 32.f};
constexpr TextSpot kDailyRun{{0.f, 478.f}, {940.f, 90.f}, 36.f};
// Row i sits at 385 - 60 * i, so the tenth lands at -155, still above the player's own line at
// -260. More rows or a larger step would run into that line.
constexpr float kRowTop = 385.f, kRowStep = 60.f, kRowFont = 42.f;
constexpr TextSpot kDailyYou{{0.f, -260.f}, {940.f, 100.f}, 40.f};
constexpr UiSpot kDailyNameField{{-130.f, -370.f}, {560.f, 90.f}};
constexpr UiSpot kDailyNameButton{{300.f, -370.f}, {250.f, 90.f}};
constexpr TextSpot kDailyNameNote{{0.f, -450.f}, {940.f, 50.f}, 32.f};
constexpr UiSpot kDailyPlayButton{{0.f, -580.f}, {560.f, 120.f}};
constexpr UiSpot kDailyBackButton{{0.f, -730.f}, {400.f, 100.f}};

VQ_MenuManagerInherited* menus() {
    return VQ_MenuManagerInherited::instance;
}

bd::UiRect& rectAt(SceneObject& o, const UiSpot& at) {
    auto& r = o.add<bd::UiRect>();
    r.anchoredPosition = at.pos;
    r.sizeDelta = at.size;
    return r;
}

// Makes a child object for the label and returns the label itself. The view and DailyScreen::lines
// keep its address, so the scene must outlive their use of it.
bd::Label& text(bd::Scene& scene, SceneObject& parent, const char* name, const TextSpot& at,
                bd::Color color = kLightText, bd::TextAlign align = bd::TextAlign::MiddleCenter) {
    SceneObject& o = scene.create(name, &parent);
    rectAt(o, UiSpot{at.pos, at.size});
    auto& l = o.add<bd::Label>();
    l.fontSize = at.fontSize;
    l.color = color;
    l.alignment = align;
    l.richText = false;  // names come from players
    return l;
}

SceneObject& pressable(bd::Scene& scene, SceneObject& parent, const char* name, const UiSpot& at,
                       const char* caption, std::function<void()> onDown) {
    SceneObject& o = scene.create(name, &parent);
    rectAt(o, at);
    auto& img = o.add<bd::Image>();
    img.sprite = "rounded";
    img.color = kButtonColor;
    img.receivesPointerHits = true;
    // The action runs on the press, not on the release.
    o.add<bd::PointerTarget>().onPointerDown = std::move(onDown);
    text(scene, o, "Caption", TextSpot{bd::Vec2(0.f), at.size, at.size.y * kButtonCaptionShare});
    // The caption is child 0 because it is the first child made under this new object; creating
    // another child before it would break this lookup.
    o.child(0)->get<bd::Label>()->text = caption;
    return o;
}

std::string dayText(int day) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    // The day is a number in year, month, day order: 20250314 gives 202503, then month 3, and
    // reads "14 March 2025 (UTC)". A month outside 1 to 12 would index past the table, so such a
    // number is shown as it is.
    const int m = day / 100 % 100;
    if (m < 1 || m > 12) return std::to_string(day);
    return std::to_string(day % 100) + " " + kMonths[m - 1] + " " + std::to_string(day / 10000) + " (UTC)";
}

// A verifier's reason for a player: "rules: the recording..." reads "the recording...".
std::string readable(const std::string& reason) {
    // Only a colon within the first 13 characters counts as the end of a class word; a later one
    // belongs to the sentence and the reason stays whole. In "rules: the level" the colon is at 5,
    // so the text from 7 on is kept.
    const auto colon = reason.find(": ");
    return colon == std::string::npos || colon > 12 ? reason : reason.substr(colon + 2);
}

// Keeps the screen's lines in step with the service, and the board fresh while runs are checked.
class DailyScreenView : public bd::Behaviour {
  public:
    // The builder fills in the service and the labels before the first update. A null service
    // makes update do nothing, but the labels are used without a check.
    DailyService* service = nullptr;
    bd::Label *day = nullptr, *note = nullptr, *run = nullptr, *you = nullptr, *nameNote = nullptr;
    bd::Label* names[kRows] = {};
    bd::Label* scores[kRows] = {};
    bd::InputField* nameField = nullptr;
    bd::SceneObject* nameObject = nullptr;
    bool openAtStart = false;

    // Opening at the start and hiding the name field come before the early return, since both have
    // to work while the screen is not up.
    void update() override {
        if (!service) return;
        VQ_MenuManagerInherited* m = menus();
        const bool up = m && m->GetCurrentMenu() && m->GetCurrentMenu()->s_MenuName == "Daily";
        // The menu manager is part of the condition because OpenDailyScreen returns silently
        // without one, and the request would be used up for nothing. `up` was read before this, so
        // the lines are filled from a later update on.
        if (openAtStart && VQ_LevelGenerator::instance && VQ_LevelGenerator::instance->b_LevelPrepRdy && m) {
            // Cleared so that the screen opens by itself once and does not come back after the
            // player leaves it.
            openAtStart = false;
            OpenDailyScreen();
        }
        // The name field is drawn only while the screen is up (a closed panel draws nothing of it).
        if (nameObject && nameObject->activeSelf() != up) nameObject->setActive(up);
        if (!up) return;
        // While a run is on its way or being checked, the board is asked again every two seconds.
        const DailyService::Board& b = service->GetBoard();
        // Counts unscaled time, so a slowed or stopped game clock does not hold up the refresh. It
        // advances only while the screen is up.
        sinceRefresh_ += static_cast<double>(services().clock->unscaledDeltaTime());
        // A board not known yet counts as waiting, so the question is repeated until an answer
        // arrives.
        const bool waiting = service->QueuedRuns() > 0 || b.pending > 0 || !b.known;
        // The count goes on while a request is under way: if that takes three seconds, the next
        // one goes out in the first free frame.
        if (waiting && sinceRefresh_ > 2.0 && !service->BoardBusy()) {
            sinceRefresh_ = 0.0;
            service->PVO_RefreshBoard();
        }
        const DailyService::Challenge& c = service->GetChallenge();
        // Until the challenge is known its day is 0, and today's date stands in.
        day->text = dayText(c.day ? c.day : DailyService::Today());
        note->text = service->GetNote();
        // The newest run comes first: with one run queued and an older one verified, the line
        // speaks of the queued run.
        if (service->QueuedRuns() > 0)
            run->text = "Your run waits to be sent (" + std::to_string(service->QueuedRuns()) + ")";
        else if (b.pending > 0)
            run->text = "Your run is being checked...";
        else if (b.latestStatus == "verified")
            run->text = "Your last run: " + std::to_string(b.latestScore) + ", verified";
        else if (b.latestStatus == "rejected")
            run->text = "Your last run was not counted: " + readable(b.latestReason);
        else
            run->text = "";
        for (int i = 0; i < kRows; ++i) {
            const bool has = i < static_cast<int>(b.top.size());
            // The player's row is found by rank, not by nickname.
            const bool mine = has && b.yourRank == b.top[static_cast<std::size_t>(i)].rank;
            // Rows past the end of the board are blanked, so old entries do not linger. An empty
            // board that is known puts its message in the first row; an unknown one leaves it
            // blank.
            names[i]->text = has ? std::to_string(b.top[static_cast<std::size_t>(i)].rank) + ". " +
                                       b.top[static_cast<std::size_t>(i)].name
                                 : (i == 0 && b.known ? "No verified run yet today" : "");
            scores[i]->text = has ? std::to_string(b.top[static_cast<std::size_t>(i)].score) : "";
            // Set again in each update, because the player's rank can move to another row.
            names[i]->color = scores[i]->color = mine ? kHighlightText : kLightText;
        }
        // "No board offline" appears only once the challenge is settled as unranked; while it is
        // still being asked for, or when it is ranked, the line stays empty until the board
        // arrives. A rank of 0 means the player has no place yet.
        if (!b.known)
            you->text = c.ranked || service->GetAsk() != DailyService::Ask::Ready ? "" : "No board offline";
        else if (b.yourRank > 0)
            you->text = "You: #" + std::to_string(b.yourRank) + " of " + std::to_string(b.players) +
                        ", best " + std::to_string(b.yourBest) + " as " + b.yourName;
        else
            you->text = "You are not on today's board yet (as " + b.yourName + ")";
        nameNote->text = service->GetNameNote();
    }

  private:
    double sinceRefresh_ = 10.0;
};

}  // namespace

// Reads the labels as they are now and leaves out empty ones. A board row gives two entries, the
// ranked name and then the score.
std::vector<std::string> DailyScreen::texts() const {
    std::vector<std::string> out;
    for (const bd::Label* l : lines)
        if (l && !l->text.empty()) out.push_back(l->text);
    return out;
}

// Does nothing when the menu manager or its "Daily" entry is absent. Without a service the panel
// still opens, but nothing is asked. Each opening asks again for the challenge and the board.
void OpenDailyScreen() {
    VQ_MenuManagerInherited* m = menus();
    if (!m) return;
    VQ_MenuManager::Menu* daily = m->FindMenu("Daily");
    if (!daily) return;
    m->PVO_SwayMenu(*daily, false, false, false);
    if (DailyService* s = DailyService::instance) {
        s->PVO_Ask();
        s->PVO_RefreshBoard();
    }
}

namespace {

// The screen's panel over the main menu, which stays open beneath: the blocker keeps taps off its
// click area.
SceneObject& buildDailyPanel(bd::Scene& scene, SceneObject& canvasObject) {
    SceneObject& p = scene.create("Daily", &canvasObject);
    p.add<bd::UiRect>().stretchToParent();
    // dailyMenu looks up this group and the rect above as the targets it sways, so the panel needs
    // both before the entry is made.
    p.add<bd::PanelGroup>();
    SceneObject& blocker = scene.create("Blocker", &p);
    blocker.add<bd::UiRect>().stretchToParent();
    auto& dim = blocker.add<bd::Image>();
    dim.color = kScreenDim;
    dim.receivesPointerHits = true;
    SceneObject& shade = scene.create("Shade", &p);
    rectAt(shade, kDailyShade);
    auto& shadeImage = shade.add<bd::Image>();
    shadeImage.sprite = "rounded";
    shadeImage.color = kPanelShade;
    return p;
}

// The title, the day, the note, the run's line, the board's rows and the player's own line.
void addBoardLines(bd::Scene& scene, SceneObject& p, DailyScreenView& view, DailyScreen& out) {
    bd::Label& title = text(scene, p, "Title", kDailyTitle);
    title.text = "Daily challenge";
    view.day = &text(scene, p, "Day", kDailyDay);
    view.note = &text(scene, p, "Note", kDailyNote, kLightText);
    view.run = &text(scene, p, "Run", kDailyRun, kHighlightText);
    // Assigns the whole list, so this must run before addNameField, which appends to it. With ten
    // rows the finished list has 4 + 20 + 1 + 1 = 26 labels.
    out.lines = {&title, view.day, view.note, view.run};
    for (int i = 0; i < kRows; ++i) {
        const float y = kRowTop - kRowStep * static_cast<float>(i);
        view.names[i] = &text(scene, p, "Row Name", TextSpot{{-90.f, y}, {700.f, 60.f}, kRowFont}, kLightText,
                              bd::TextAlign::MiddleLeft);
        view.scores[i] = &text(scene, p, "Row Score", TextSpot{{350.f, y}, {200.f, 60.f}, kRowFont},
                               kLightText, bd::TextAlign::MiddleRight);
        out.lines.push_back(view.names[i]);
        out.lines.push_back(view.scores[i]);
    }
    view.you = &text(scene, p, "You", kDailyYou, kHighlightText);
    out.lines.push_back(view.you);
}

// The nickname's field (shown while the service asks for one), its button and the line under it.
void addNameField(bd::Engine& engine, SceneObject& p, DailyScreenView& view, DailyScreen& out) {
    bd::Scene& scene = engine.scene();
    SceneObject& field = scene.create("Name Field", &p);
    rectAt(field, kDailyNameField);
    auto& box = field.add<bd::Image>();  // the field's white box, which also takes the press
    box.color = bd::Color::white();
    box.receivesPointerHits = true;
    auto& input = field.add<bd::InputField>();
    input.placeholder = "your nickname";
    input.characterLimit = 16;
    // Fills in the saved nickname, or empty text when none is saved, without raising the field's
    // change notice.
    input.setTextWithoutNotify(engine.saves().loadString(DailyService::s_NameKey, ""));
    out.nameField = &input;
    view.nameField = &input;
    view.nameObject = &field;
    // Starts hidden; the view shows it whenever the daily menu is current.
    field.setActive(false);
    // The button's action copies these pointers because `out` is a local of the builder and is
    // gone by the time of a press.
    DailyService* service = out.service;
    bd::InputField* inputPtr = &input;
    pressable(scene, p, "Name Button", kDailyNameButton, "Set name", [service, inputPtr] {
        // A press with an empty field sends nothing.
        if (!inputPtr->text().empty()) service->PVO_SetName(inputPtr->text());
    });
    view.nameNote = &text(scene, p, "Name Note", kDailyNameNote);
    out.lines.push_back(view.nameNote);
}

// "Play" (the screen's main control: it asks for the run once the challenge is known) and "Back".
void addDailyButtons(bd::Scene& scene, SceneObject& p, const DailyScreen& out) {
    DailyService* service = out.service;
    // A plain pointer into the shared request: a holder of DailyScreen::play must keep it alive
    // for as long as the button can be pressed.
    DailyPlayRequest* play = out.play.get();
    SceneObject& playButton = pressable(scene, p, "Play Button", kDailyPlayButton, "Play", [play, service] {
        // Ignored until the challenge is known, so the owner does not start a game without one.
        // The flag is only raised here, not cleared.
        if (service->GetAsk() == DailyService::Ask::Ready) play->requested = true;
    });
    if (auto* t = playButton.get<bd::PointerTarget>()) t->focused = true;
    pressable(scene, p, "Back Button", kDailyBackButton, "Back", [] {
        VQ_MenuManagerInherited* m = menus();
        // The menu is looked up at the press, so the action holds no pointer into the manager's
        // list, which can move its entries as it grows.
        if (m)
            if (VQ_MenuManager::Menu* main = m->FindMenu("Main")) m->PVO_SwayMenu(*main, true, false, false);
    });
}

// The menu controller's entry: closed at the start, it sways in from the right.
VQ_MenuManager::Menu dailyMenu(SceneObject& p) {
    VQ_MenuManager::Menu daily;
    // FindMenu and the view's check use this exact name; a change here must be made there too.
    daily.s_MenuName = "Daily";
    daily.rt_Target = p.get<bd::UiRect>();
    daily.cg_Target = p.get<bd::PanelGroup>();
    daily.b_SwayCG = true;
    daily.b_ClosedAtInit = true;
    daily.v3_InPos = bd::Vec3(0.f);
    daily.v3_OutPos = kOutRight;
    daily.f_CGSwayDuration = daily.f_InDuration = daily.f_OutDuration = kSwayDuration;
    daily.ease_Sway = kSwayEase;
    return daily;
}

}  // namespace

// The order matters: the request and the service come first because the button actions copy their
// pointers, and the panel must exist before its lines and its menu entry.
DailyScreen BuildDailyScreen(bd::Engine& engine, SceneObject& canvasObject, SceneObject& mainPanel,
                             VQ_MenuManagerInherited& menuManager, bool openAtStart) {
    bd::Scene& scene = engine.scene();
    DailyScreen out;
    out.play = std::make_shared<DailyPlayRequest>();
    SceneObject& serviceObject = scene.create("Daily Service");
    out.service = &serviceObject.add<DailyService>();

    out.openButton =
        &pressable(scene, mainPanel, "Daily Button", kDailyOpenButton, "Daily", [] { OpenDailyScreen(); });
    // Anchored to the parent's top-right corner, which is where the button's offset of -120, -120
    // is measured from.
    if (auto* r = out.openButton->get<bd::UiRect>()) r->anchorMin = r->anchorMax = bd::Vec2(1.f, 1.f);

    SceneObject& p = buildDailyPanel(scene, canvasObject);
    out.panel = &p;
    // Lives on the service's object rather than on the panel, so opening at the start does not
    // depend on the closed panel being updated.
    auto& view = serviceObject.add<DailyScreenView>();
    view.service = out.service;
    view.openAtStart = openAtStart;
    addBoardLines(scene, p, view, out);
    addNameField(engine, p, view, out);
    addDailyButtons(scene, p, out);
    menuManager._AllMenus.push_back(dailyMenu(p));
    return out;
}
