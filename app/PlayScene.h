// Assembles the play scene: the camera, the backdrop, the block templates and their pools, the
// level builder, the ball, the screens and the controllers, with every per-scene value the game
// leaves to its scene. The values are the game's tuning and stand together in PlayTuning.h; one
// builder per concern puts them into the scene.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/DailyScreen.h"
#include "platform/engine/Engine.h"

class VQ_SceneManager;
class VQ_GameplayManager;
class VQ_LevelGenerator;
class VQ_MenuManagerInherited;
class VQ_AudioManager;
class VQ_DataServices;
class VQ_Ball;
class StandInRewardedOffer;
class Autopilot;
class DevPanelSwitch;
class VQ_TestParams;
class ScreenFit;
class DragHint;
class FloatingScores;
class StreakMeter;
class LevelEndBurst;
class GhostBall;
namespace bd {
class Camera;
class Canvas;
class Label;
class SceneObject;
}  // namespace bd

// What the stand-in for the outside rewarded-offer service answers when an offer is requested.
enum class OfferMode { Complete, Fail, Close, None };

struct PlaySceneOptions {
    OfferMode offer = OfferMode::Complete;
    bool autoplay = false;
    // Screen size in pixels (the camera and the canvas follow it).
    int width = 540, height = 960;
    // The developer tuning panel (window only, opened with F1 or a three-finger tap).
    bool devPanel = false;
    // A run of the daily challenge: the run starts by itself once the level is built, and no
    // second chance is offered (DailyScene.h).
    bool daily = false;
    // After a daily challenge run: the daily screen comes up as soon as the level is built.
    bool openDaily = false;
    // The ghost of the level's best run (GhostBall): kept and, as the player's setting says,
    // shown. Off in the sim and the tests unless asked for; the game's window turns it on.
    bool ghost = false;
};

// "Save replay" on the pause and failure screens. Their buttons show only where the run is
// recorded (enable()); a press only asks, and the recorder's owner saves once the frame is over
// (so the replay ends with a whole frame) and puts a line on both screens saying where it went.
struct ReplaySaveRequest {
    bool requested = false;
    bd::SceneObject* buttons[2] = {};
    bd::Label* notes[2] = {};
    void enable();
    // The line under the buttons ("" clears it).
    void show(const std::string& text);
    bool showing() const;
};

// The behaviours and objects that runners and tests reach.
struct PlayScene {
    VQ_SceneManager* sceneManager = nullptr;
    VQ_GameplayManager* gameplay = nullptr;
    VQ_LevelGenerator* levels = nullptr;
    VQ_MenuManagerInherited* menus = nullptr;
    VQ_AudioManager* audio = nullptr;
    VQ_DataServices* data = nullptr;
    VQ_Ball* ball = nullptr;
    StandInRewardedOffer* offer = nullptr;
    Autopilot* autopilot = nullptr;
    bd::Camera* camera = nullptr;
    bd::Canvas* canvas = nullptr;
    ScreenFit* fit = nullptr;  // fits the view to the screen's shape
    // The developer tuning panel (with PlaySceneOptions::devPanel): its root under the canvas,
    // inactive while closed, the behaviour behind its fields, and the switch that opens it.
    bd::SceneObject* devPanel = nullptr;
    VQ_TestParams* tuning = nullptr;
    DevPanelSwitch* devPanelSwitch = nullptr;
    // The drag hint of the first runs.
    DragHint* dragHint = nullptr;
    // The points of each pass floating up, and the streak shown near the score.
    FloatingScores* floatingScores = nullptr;
    StreakMeter* streakMeter = nullptr;
    // The confetti and the fanfare of a passed level.
    LevelEndBurst* levelEndBurst = nullptr;
    std::shared_ptr<ReplaySaveRequest> saveReplay;
    // The daily challenge's screen (not in a daily challenge's own scene).
    DailyScreen dailyScreen;
    GhostBall* ghost = nullptr;  // with PlaySceneOptions::ghost
};

// Builds the play scene into the engine's scene (before Engine::begin) and installs the embedded
// resources. The scene is created in the order the game needs: the data services before the level
// builder, whose level-data routine uses them at once.
PlayScene BuildPlayScene(bd::Engine& engine, const PlaySceneOptions& options);

// The home-screen icon's scene: the ball over a bar with a hole under it, in the game's own
// blocks, colours and sky, no text, framed by a square camera. A maskable icon keeps all of it
// inside the central circle (80 % of the side) that any launcher's mask leaves.
void BuildIconScene(bd::Scene& scene, bool maskable);

// The colour the window shows while the game starts: the sky at the top of the backdrop, which is
// what the first picture of the scene shows above the tower.
bd::Color LaunchColor();

// Esc (or a phone's back button): pause a run, or step back out of the pause or settings screen.
void PressEscape();

// Resizes the camera and the canvas to a new screen size.
void ResizePlayScene(PlayScene& scene, int width, int height);
