// The play scene's screens: the main menu, the play display, settings, pause, the failure screen
// with its second-chance offer, level passed, and the loading overlay over them all. Also the
// small UI kit they are made with (panels, labels, images, buttons, sliders, anchors, menu
// entries), which the play scene's other builders use as well. Private to those two files.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/PlayScene.h"
#include "app/PlayTuning.h"
#include "ui/VQ_MenuManager.h"

class VQ_MenuManagerInherited;
class VQ_GameplayManager;
class VQ_AudioManager;
namespace bd {
class Component;
class Image;
class Scene;
class Slider;
class UiRect;
}  // namespace bd

namespace play::screens {

using bd::SceneObject;

// --- UI kit ---

bd::UiRect& rectOn(SceneObject& o, Vec2 pos, Vec2 size);
SceneObject& panel(bd::Scene& scene, SceneObject& parent, const char* name);
bd::Label& label(bd::Scene& scene, SceneObject& parent, const char* name, std::string text,
                 const TextSpot& at, Color color = kText);
bd::Image& image(bd::Scene& scene, SceneObject& parent, const char* name, std::string sprite,
                 const UiSpot& at, Color color = Color::white());
// A button: an image that takes hits with a pointer target, and an optional caption.
SceneObject& button(bd::Scene& scene, SceneObject& parent, const char* name, std::string sprite,
                    const UiSpot& at, std::function<void()> onDown, std::string caption = {});
// Marks a button as its screen's main control: Space/Enter press it.
SceneObject& focus(SceneObject& buttonObject);
bd::Slider& slider(bd::Scene& scene, SceneObject& parent, const char* name, const char* caption, Vec2 pos);
// A full-screen dim under a panel's content that also swallows taps meant for the screens below.
void dimScreen(bd::Scene& scene, SceneObject& panelObject);

// Anchors a control to a point of its panel (fractions of the panel, as UI anchors are): its
// anchored position is then measured from that edge or corner.
constexpr Vec2 kTop{0.5f, 1.f};
constexpr Vec2 kTopLeft{0.f, 1.f};
constexpr Vec2 kTopRight{1.f, 1.f};
constexpr Vec2 kBottomLeft{0.f, 0.f};
void pin(bd::SceneObject& o, Vec2 anchor);
void pin(bd::Component& c, Vec2 anchor);

VQ_MenuManager::Menu menu(const char* name, SceneObject& panelObject, Vec3 out, bool closedAtInit);

// A full-screen image that takes the taps meant for what lies beneath it.
bd::Image& fullScreenImage(bd::Scene& scene, SceneObject& parent, const char* name, Color color);

// Handlers reach the controllers through their instances, which exist once the scene begins.
VQ_MenuManagerInherited* menus();
VQ_GameplayManager* gameplay();
VQ_AudioManager* sound();

// --- the screens, one a panel, in the order the panels lie on the canvas ---

struct MainScreen {
    SceneObject* panel = nullptr;
    bd::Image* clickArea = nullptr;
    bd::Label* bestScore = nullptr;
};

struct GameplayScreen {
    SceneObject* panel = nullptr;
    bd::Image* progressFill = nullptr;
    bd::Label* currentLevel = nullptr;
    bd::Label* nextLevel = nullptr;
    bd::Label* score = nullptr;
    bd::Label* percent = nullptr;
    bd::Label* levelIndex = nullptr;
};

// The two volume sliders of a screen (the settings and the pause screen each carry a pair).
struct VolumeSliders {
    bd::Slider* sfx = nullptr;
    bd::Slider* music = nullptr;
};

struct SettingsScreen {
    SceneObject* panel = nullptr;
    VolumeSliders sliders;
};

struct PauseScreen {
    SceneObject* panel = nullptr;
    VolumeSliders sliders;
};

struct FailScreen {
    SceneObject* panel = nullptr;
    bd::Label* title = nullptr;
    bd::Label* completionText = nullptr;
    bd::Label* completionPerc = nullptr;
    bd::Label* points = nullptr;
    bd::Label* newHighscore = nullptr;
    SceneObject* restart = nullptr;
    bd::Image* okButtonImage = nullptr;  // the restart control's image
    bd::Image* ring = nullptr;           // the second-chance countdown, a button itself
    SceneObject* secondChanceButton = nullptr;
};

struct PassScreen {
    SceneObject* panel = nullptr;
    bd::Label* newHighscore = nullptr;
    bd::Label* score = nullptr;
};

struct Screens {
    SceneObject* canvasObject = nullptr;
    bd::Canvas* canvas = nullptr;
    MainScreen main;
    GameplayScreen game;
    SettingsScreen settings;
    PauseScreen pause;
    FailScreen fail;
    PassScreen pass;
    SceneObject* loading = nullptr;
    std::shared_ptr<ReplaySaveRequest> saveReplay;
};

// The canvas and every screen on it, the replay controls of the pause and failure screens and the
// settings' ghost switch, created in the order the scene updates them.
Screens buildScreens(bd::Engine& engine, const PlaySceneOptions& options);

}  // namespace play::screens
