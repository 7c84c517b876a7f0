/*
 * Builds the play scene's canvas and lays every screen on it as a sibling panel, so the order of
 * the build calls decides what covers what. Small helpers each create one scene object with its
 * rect and parts; the screen builders combine them and keep plain pointers to the controls whose
 * text, fill or place can change later. Presses leave through pointer handlers, which call the
 * menu, gameplay or audio controller if it exists at that moment, set the shared replay request,
 * or flip the saved ghost setting. Positions, sizes and most colours come from PlayTuning.h, in
 * reference units.
 */
#include "app/PlayScreens.h"

#include <functional>
#include <memory>
#include <string>

#include "platform/storage/SaveStore.h"
#include "platform/tween/TweenManager.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanelGroup.h"
#include "platform/ui/PointerTarget.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/UiSystem.h"
#include "platform/ui/UiTweens.h"
#include "session/VQ_GameplayManager.h"
#include "ui/GhostBall.h"
#include "ui/VQ_AudioManager.h"
#include "ui/VQ_MenuManagerInherited.h"

namespace play::screens {

// Adds a new rect and doesn't look for an existing one, so it is meant for objects that have just
// been created.
bd::UiRect& rectOn(SceneObject& o, Vec2 pos, Vec2 size) {
    auto& r = o.add<bd::UiRect>();
    r.anchoredPosition = pos;
    r.sizeDelta = size;
    return r;
}

// The rect and the PanelGroup added here are the two parts menu() looks up later. A panel made
// without them would give its menu entry null targets.
SceneObject& panel(bd::Scene& scene, SceneObject& parent, const char* name) {
    SceneObject& o = scene.create(name, &parent);
    o.add<bd::UiRect>().stretchToParent();
    o.add<bd::PanelGroup>();
    return o;
}

bd::Label& label(bd::Scene& scene, SceneObject& parent, const char* name, std::string text,
                 const TextSpot& at, Color color) {
    SceneObject& o = scene.create(name, &parent);
    rectOn(o, at.pos, at.size);
    auto& l = o.add<bd::Label>();
    l.text = std::move(text);
    l.fontSize = at.fontSize;
    l.color = color;
    return l;
}

// Pictures start out deaf to the pointer, so shades and icons don't take taps from the controls
// they cover. button(), fullScreenImage() and the second-chance ring turn hits back on for
// themselves.
bd::Image& image(bd::Scene& scene, SceneObject& parent, const char* name, std::string sprite,
                 const UiSpot& at, Color color) {
    SceneObject& o = scene.create(name, &parent);
    rectOn(o, at.pos, at.size);
    auto& img = o.add<bd::Image>();
    img.sprite = std::move(sprite);
    img.color = color;
    img.receivesPointerHits = false;
    return img;
}

// The image and the pointer target share one object, so the picture's rect is also the area that
// can be pressed.
SceneObject& button(bd::Scene& scene, SceneObject& parent, const char* name, std::string sprite,
                    const UiSpot& at, std::function<void()> onDown, std::string caption) {
    bd::Image& img = image(scene, parent, name, std::move(sprite), at, kButtonColor);
    img.receivesPointerHits = true;
    auto& target = img.object().add<bd::PointerTarget>();
    target.onPointerDown = std::move(onDown);
    // The caption is a child centred on the button, so it moves and hides with it, and its font
    // follows the height: a 130-unit button gets 130 × 0.42 = 54.6. It is the button's first
    // child, which ghostSwitch() relies on to find it.
    if (!caption.empty())
        label(scene, img.object(), "Caption", std::move(caption),
              TextSpot{Vec2(0.f), at.size, at.size.y * kButtonCaptionShare}, kLightText);
    return img.object();
}

// Does nothing on an object without a pointer target. Returns the same object, so it can wrap a
// button() call.
SceneObject& focus(SceneObject& buttonObject) {
    if (auto* t = buttonObject.get<bd::PointerTarget>()) t->focused = true;
    return buttonObject;
}

// The caption is a sibling of the slider, not its child, so moving the slider later leaves the
// caption behind. For the settings' sound slider at y 160 the caption sits at 160 + 70 = 230: its
// lower edge at 195 just clears the bar's upper edge at 190.
bd::Slider& slider(bd::Scene& scene, SceneObject& parent, const char* name, const char* caption, Vec2 pos) {
    label(scene, parent, "Caption", caption,
          TextSpot{pos + kSliderCaptionOffset, kSliderCaptionSize, kSliderCaptionFont}, kLightText);
    SceneObject& o = scene.create(name, &parent);
    rectOn(o, pos, kSliderSize);
    auto& s = o.add<bd::Slider>();
    s.setRange(0.f, 1.f);
    return s;
}

void dimScreen(bd::Scene& scene, SceneObject& panelObject) {
    SceneObject& o = scene.create("Dim", &panelObject);
    o.add<bd::UiRect>().stretchToParent();
    auto& img = o.add<bd::Image>();
    // No pointer target is added, so a tap that lands on the dim is taken and leads to nothing.
    // The dim has to be made before the panel's other controls, or it would cover them.
    img.color = kScreenDim;
    img.receivesPointerHits = true;
}

void pin(bd::SceneObject& o, Vec2 anchor) {
    // Setting both anchors to one point keeps the control's size fixed while its place follows
    // that point. The position must then be given from there: the pause button's (-70, -280) means
    // 70 left of and 280 below the top-right corner.
    if (auto* r = o.get<bd::UiRect>()) r->anchorMin = r->anchorMax = anchor;
}
void pin(bd::Component& c, Vec2 anchor) {
    pin(c.object(), anchor);
}

// Describes how a panel slides in and out; panelObject must come from panel(), which provides both
// targets. The panel rests at zero, its stretched place, and waits at out. An offset has to exceed
// the screen to hide it: kOutAbove's 2300 clears the 1920-unit reference height by 380.
VQ_MenuManager::Menu menu(const char* name, SceneObject& panelObject, Vec3 out, bool closedAtInit) {
    VQ_MenuManager::Menu m;
    m.s_MenuName = name;
    m.rt_Target = panelObject.get<bd::UiRect>();
    m.cg_Target = panelObject.get<bd::PanelGroup>();
    m.b_SwayCG = true;
    m.b_ClosedAtInit = closedAtInit;
    m.v3_InPos = Vec3(0.f);
    m.v3_OutPos = out;
    m.f_CGSwayDuration = kSwayDuration;
    m.f_InDuration = kSwayDuration;
    m.f_OutDuration = kSwayDuration;
    m.ease_Sway = kSwayEase;
    return m;
}

bd::Image& fullScreenImage(bd::Scene& scene, SceneObject& parent, const char* name, Color color) {
    bd::Image& img = image(scene, parent, name, "", UiSpot{Vec2(0.f), kFullScreen}, color);
    // Replaces the fixed reference size given just above, so the image covers its panel on other
    // screen shapes too. The rect is there without a check because image() always adds one.
    img.object().get<bd::UiRect>()->stretchToParent();
    img.receivesPointerHits = true;
    return img;
}

// Handlers call these three getters when pressed, not while the screens are built, so the screens
// can be made before the controllers. The result may be null and has to be tested at each use.
VQ_MenuManagerInherited* menus() {
    return VQ_MenuManagerInherited::instance;
}
VQ_GameplayManager* gameplay() {
    return VQ_GameplayManager::instance;
}
VQ_AudioManager* sound() {
    return VQ_AudioManager::instance;
}

namespace {

MainScreen buildMainScreen(bd::Scene& scene, SceneObject& canvasObject) {
    MainScreen out;
    out.panel = &panel(scene, canvasObject, "Main");
    // Fully transparent but still takes hits. It is made first, so the settings button lies above
    // it and gets its own taps instead of starting a press on the click area.
    out.clickArea = &fullScreenImage(scene, *out.panel, "Click Area", Color(0, 0, 0, 0));
    auto& clickTarget = out.clickArea->object().add<bd::PointerTarget>();
    clickTarget.focused = true;  // Space/Enter press each screen's main control
    // Press and release are reported separately because the length of the press matters: only one
    // within kClickAreaTimeLimit may start a run.
    clickTarget.onPointerDown = [] {
        if (menus()) menus()->PVO_ClickAreaDown();
    };
    clickTarget.onPointerUp = [] {
        if (menus()) menus()->PVO_ClickAreaUp();
    };
    label(scene, *out.panel, "Title", "<b>beltdrop</b>", kMainTitle);
    label(scene, *out.panel, "Best Caption", "BEST", kMainBestCaption);
    out.bestScore = &label(scene, *out.panel, "Best Score", "0", kMainBestScore);
    label(scene, *out.panel, "Tap To Play", "tap to play", kMainTapToPlay);
    pin(button(scene, *out.panel, "Settings Button", "gear", kMainSettingsButton,
               [] {
                   if (menus()) menus()->PVO_SettingsButtonDown();
               }),
        kTopLeft);
    return out;
}

// The play display is pinned to the top edge, the pause button to the top-right corner and the
// level index to the bottom-left, whatever the screen's shape.
GameplayScreen buildGameplayScreen(bd::Scene& scene, SceneObject& canvasObject) {
    GameplayScreen out;
    out.panel = &panel(scene, canvasObject, "Gameplay");
    SceneObject& p = *out.panel;
    pin(image(scene, p, "Progress Back", "bar", kGameProgress, kProgressBack), kTop);
    // Lies exactly over the back image, using the same spot, and grows across it from an empty
    // fill. Both must keep the same position, size and anchor to stay aligned.
    out.progressFill = &image(scene, p, "Progress Fill", "bar", kGameProgress, kButtonColor);
    pin(*out.progressFill, kTop);
    out.progressFill->fillMethod = bd::FillMethod::Horizontal;
    out.progressFill->setFillAmount(0.f);
    // The bar is 640 wide and ends at ±320. The level numbers at ±380 are 100 wide, so their inner
    // edges at ±330 leave 10 units on either side.
    out.currentLevel = &label(scene, p, "Current Level", "1", kGameCurrentLevel);
    out.nextLevel = &label(scene, p, "Next Level", "2", kGameNextLevel);
    out.score = &label(scene, p, "Score", "0", kGameScore, Color::black());
    out.score->outlineWidth = kScoreOutlineWidth;
    out.score->outlineColor = kScoreOutline;
    out.percent = &label(scene, p, "Percent", "0%", kGamePercent);
    for (bd::Component* c :
         {static_cast<bd::Component*>(out.currentLevel), static_cast<bd::Component*>(out.nextLevel),
          static_cast<bd::Component*>(out.score), static_cast<bd::Component*>(out.percent)})
        pin(*c, kTop);
    out.levelIndex = &label(scene, p, "Level Index", "1", kGameLevelIndex);
    pin(*out.levelIndex, kBottomLeft);
    pin(button(scene, p, "Pause Button", "pause", kGamePauseButton,
               [] {
                   if (menus()) menus()->PVO_PauseButtonDown();
               }),
        kTopRight);
    return out;
}

SettingsScreen buildSettingsScreen(bd::Scene& scene, SceneObject& canvasObject) {
    SettingsScreen out;
    out.panel = &panel(scene, canvasObject, "Settings");
    SceneObject& p = *out.panel;
    // Settings open over "Main", which stays open: a full-screen blocker keeps taps off the
    // click area beneath.
    fullScreenImage(scene, p, "Blocker", kScreenDim);
    image(scene, p, "Shade", "rounded", kSettingsShade, kPanelShade);
    label(scene, p, "Title", "Settings", kSettingsTitle, kLightText);
    out.sliders.sfx = &slider(scene, p, "SFX Slider", "Sound effects", kSettingsSfxSlider);
    out.sliders.music = &slider(scene, p, "Music Slider", "Music", kSettingsMusicSlider);
    // The audio manager hears that settings closed before the menu manager is told to leave the
    // screen; both exits of the pause screen use the same order.
    focus(button(
        scene, p, "OK Button", "rounded", kSettingsOkButton,
        [] {
            if (sound()) sound()->SettingsMenuClosed();
            if (menus()) menus()->PVO_SettingsOKDown();
        },
        "OK"));
    return out;
}

// The "Save replay" button of a screen and the line under it, off until a recorder enables them.
void replayControls(bd::Scene& scene, SceneObject& panelObject, const UiSpot& at, const TextSpot& noteAt,
                    ReplaySaveRequest& request, int index) {
    // The handler keeps a plain pointer, so the request must outlive the button;
    // Screens::saveReplay holds it. A press only raises the flag, and since both screens share one
    // request, the flag doesn't tell which button raised it.
    ReplaySaveRequest* r = &request;
    SceneObject& b = button(
        scene, panelObject, "Save Replay Button", "rounded", at, [r] { r->requested = true; }, "Save replay");
    b.setActive(false);
    // Each screen needs its own index, or the later call would overwrite the earlier one's button
    // and note: pause uses 0 and failure 1.
    request.buttons[index] = &b;
    // Unlike the button, the note stays active; it starts with empty text.
    request.notes[index] = &label(scene, panelObject, "Replay Note", "", noteAt, kLightText);
}

PauseScreen buildPauseScreen(bd::Scene& scene, SceneObject& canvasObject) {
    PauseScreen out;
    out.panel = &panel(scene, canvasObject, "Pause");
    SceneObject& p = *out.panel;
    dimScreen(scene, p);
    image(scene, p, "Shade", "rounded", kPauseShade, kPanelShade);
    label(scene, p, "Title", "Paused", kPauseTitle, kLightText);
    // The pause screen carries the second pair of volume sliders, so leaving it closes settings too.
    focus(button(
        scene, p, "Continue Button", "rounded", kPauseContinueButton,
        [] {
            if (sound()) sound()->SettingsMenuClosed();
            if (menus()) menus()->PVO_ContinueButtonFromPauseDown();
        },
        "Continue"));
    // Not focused: Continue is this screen's main control, so a key press resumes the run and
    // doesn't leave it.
    button(
        scene, p, "Menu Button", "rounded", kPauseMenuButton,
        [] {
            if (sound()) sound()->SettingsMenuClosed();
            if (menus()) menus()->PVO_GoBackToMenuFromPauseDown();
        },
        "Main menu");
    out.sliders.sfx = &slider(scene, p, "SFX Slider 2", "Sound effects", kPauseSfxSlider);
    out.sliders.music = &slider(scene, p, "Music Slider 2", "Music", kPauseMusicSlider);
    return out;
}

// The second-chance ring: a radial countdown that takes the offer when pressed.
bd::Image& buildSecondChanceRing(bd::Scene& scene, SceneObject& failPanel) {
    // The ring image is itself the button. Its icon and caption are children, placed from the
    // ring's centre: the caption's y of -250 on a ring at -230 comes to -480 on the panel.
    bd::Image& ring = image(scene, failPanel, "Second Chance Ring", "ring", kFailRing, kHighlightText);
    ring.fillMethod = bd::FillMethod::Radial360;
    ring.receivesPointerHits = true;
    auto& ringTarget = ring.object().add<bd::PointerTarget>();
    ringTarget.onPointerDown = [] {
        if (gameplay()) gameplay()->PVO_SecondChancePressed();
    };
    ringTarget.focused = true;
    image(scene, ring.object(), "Play Icon", "play", kFailRingIcon, kLightText);
    label(scene, ring.object(), "Caption", "continue?", kFailRingCaption, kLightText);
    return ring;
}

FailScreen buildFailScreen(bd::Scene& scene, SceneObject& canvasObject) {
    FailScreen out;
    out.panel = &panel(scene, canvasObject, "SecondChance");
    SceneObject& p = *out.panel;
    dimScreen(scene, p);
    // Kept by name because its rect also serves as the clipping area for the two completion lines.
    const bd::Image& shade = image(scene, p, "Shade", "rounded", kFailShade, kPanelShade);
    out.title = &label(scene, p, "Title", "", kFailTitle, kLightText);
    // Starts well outside the shade: centred at x -1400 and 900 wide, its right edge is at -950,
    // while the shade's left edge is at -490.
    out.completionText = &label(
        scene, p, "Completion Text", "",
        TextSpot{Vec2(kCompletionTextOut), kFailCompletionTextSize, kFailCompletionTextFont}, kLightText);
    out.completionPerc = &label(
        scene, p, "Completion Percent", "",
        TextSpot{Vec2(kCompletionPercOut), kFailCompletionPercSize, kFailCompletionPercFont}, kLightText);
    // The two lines slide in from off screen: they show only on the panel, never over its edge.
    out.completionText->clipTo = out.completionPerc->clipTo = shade.object().get<bd::UiRect>();
    out.points = &label(scene, p, "Points", "", kFailPoints, kLightText);
    out.newHighscore = &label(scene, p, "New Highscore", "", kFailNewHighscore, kHighlightText);
    // Starts below the reference screen: at y -1400 and 200 high, its top is at -1300, past the
    // lower edge at -960. kRestartShown is its place when visible.
    out.restart = &button(scene, p, "Restart", "tryagain", UiSpot{Vec2(kRestartOut), kFailRestartSize}, [] {
        if (gameplay()) gameplay()->PVO_CancelSecondChance();
    });
    focus(*out.restart);  // Space/Enter press the offer while it shows (made later, so on top), else this
    out.okButtonImage = out.restart->get<bd::Image>();
    out.ring = &buildSecondChanceRing(scene, p);
    // An empty object with only a rect, at the same position as the ring. It has no image or
    // pointer target, so presses go to the ring.
    out.secondChanceButton = &scene.create("Second Chance Button", &p);
    rectOn(*out.secondChanceButton, kFailSecondChanceButton.pos, kFailSecondChanceButton.size);
    return out;
}

PassScreen buildPassScreen(bd::Scene& scene, SceneObject& canvasObject) {
    PassScreen out;
    out.panel = &panel(scene, canvasObject, "LevelPassed");
    SceneObject& p = *out.panel;
    dimScreen(scene, p);
    image(scene, p, "Shade", "rounded", kPassShade, kPanelShade);
    label(scene, p, "Title", "Level passed!", kPassTitle, kLightText);
    out.newHighscore = &label(scene, p, "New Highscore", "", kPassNewHighscore, kHighlightText);
    out.score = &label(scene, p, "Score", "0", kPassScore, kLightText);
    focus(button(scene, p, "Continue Button", "ok", kPassContinueButton, [] {
        if (menus()) menus()->PVO_LevelEndPass();
    }));
    return out;
}

// The loading overlay, on top of everything. In the launch frame's colour, so that start-up shows
// one steady picture until the level is built; the caption comes up only if that takes a while.
SceneObject& buildLoadingOverlay(bd::Engine& engine, SceneObject& canvasObject) {
    bd::Scene& scene = engine.scene();
    SceneObject& loading = panel(scene, canvasObject, "Loading");
    fullScreenImage(scene, loading, "Shade", kBackdropUpper);
    bd::Label& caption = label(scene, loading, "Caption", "Loading...", kLoadingCaption, kText);
    // The caption starts invisible and the tween brings it in: nothing for the first second, then
    // a 0.3 s fade, so it is fully readable 1.3 s after this call.
    caption.color.a = 0.f;
    bd::tweenAlpha(engine.tweens(), caption, 1.f, kLoadingCaptionFade).delay(kLoadingCaptionDelay);
    return loading;
}

// "Ghost ball: on" / "off" on the settings screen: the player's setting (GhostBall::s_ShowID),
// kept in the save folder; the ghost, when the scene has one, follows it at once.
void ghostSwitch(bd::Engine& engine, SceneObject& settingsPanel) {
    // The handler holds on to this pointer, so the save store must outlive the button.
    bd::SaveStore* saves = &engine.saves();
    const auto caption = [](bool on) { return std::string(on ? "Ghost ball: on" : "Ghost ball: off"); };
    // The handler has to be passed to button() before the caption label exists. This shared slot
    // starts null and is filled after the button is made, so the handler finds the label through
    // it. Within this function the name hides the label() helper.
    auto label = std::make_shared<bd::Label*>(nullptr);
    SceneObject& b = button(
        engine.scene(), settingsPanel, "Ghost Button", "rounded", kSettingsGhostButton,
        [saves, label, caption] {
            // The setting is read again at each press and not remembered here, so a change made
            // elsewhere is respected.
            const bool on = !GhostBall::ShownSetting(*saves);
            // With a ghost in the scene the change goes through it, so it takes effect at once;
            // without one, the value is written straight to the save under the same ID.
            if (GhostBall::instance)
                GhostBall::instance->SetShown(on);
            else
                saves->saveBool(GhostBall::s_ShowID, on);
            if (*label) (*label)->text = caption(on);
        },
        caption(GhostBall::ShownSetting(*saves)));
    if (b.childCount() > 0) *label = b.child(0)->get<bd::Label>();
}

}  // namespace

// Panels are added back to front, with loading last so that it covers the others. The replay and
// ghost controls come afterwards but go inside their own panels, so they don't rise above the
// loading overlay.
Screens buildScreens(bd::Engine& engine, const PlaySceneOptions& options) {
    bd::Scene& scene = engine.scene();
    Screens out;
    out.canvasObject = &scene.create("Canvas");
    out.canvas = &out.canvasObject->add<bd::Canvas>();
    // The canvas gets the actual screen size, while the layout values stay in units of the 1080 ×
    // 1920 reference screen.
    out.canvas->setScreenSize(Vec2(static_cast<float>(options.width), static_cast<float>(options.height)));
    out.canvasObject->add<bd::UiRect>()
        .stretchToParent();  // the whole screen, so that full-screen panels cover it
    engine.ui().setCanvas(out.canvas);
    out.main = buildMainScreen(scene, *out.canvasObject);
    out.game = buildGameplayScreen(scene, *out.canvasObject);
    out.settings = buildSettingsScreen(scene, *out.canvasObject);
    out.pause = buildPauseScreen(scene, *out.canvasObject);
    out.fail = buildFailScreen(scene, *out.canvasObject);
    out.pass = buildPassScreen(scene, *out.canvasObject);
    out.loading = &buildLoadingOverlay(engine, *out.canvasObject);
    // Must exist before the replayControls() calls, which store the two buttons and notes in it
    // and leave its address in their handlers.
    out.saveReplay = std::make_shared<ReplaySaveRequest>();
    replayControls(scene, *out.pause.panel, kPauseSaveReplay, kPauseReplayNote, *out.saveReplay, 0);
    replayControls(scene, *out.fail.panel, kFailSaveReplay, kFailReplayNote, *out.saveReplay, 1);
    ghostSwitch(engine, *out.settings.panel);
    return out;
}

}  // namespace play::screens
