// The daily challenge's screen in the play scene: a "Daily" button on the main menu opens it over
// the menu; it shows the day's challenge (ranked, or unranked and why), the day's top ten, the
// player's rank and best, what became of the latest run (checking, verified, rejected and why),
// a field for the nickname, and Play and Back. Play only asks: the game's owner (the window or the
// daily command) ends this game and starts the challenge's own, a fresh one, so that every run
// of the day starts alike and can be played again on the server; afterwards it comes back here.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bd {
class Engine;
class SceneObject;
class Label;
class InputField;
}  // namespace bd
class DailyService;
class VQ_MenuManagerInherited;

// What the screen asks of the game's owner.
struct DailyPlayRequest {
    bool requested = false;
};

struct DailyScreen {
    bd::SceneObject* panel = nullptr;
    bd::SceneObject* openButton = nullptr;  // on the main menu
    DailyService* service = nullptr;
    std::shared_ptr<DailyPlayRequest> play;
    bd::InputField* nameField = nullptr;
    // Every line the screen shows now, top to bottom (tests and the daily command read them).
    std::vector<const bd::Label*> lines;
    std::vector<std::string> texts() const;
};

// Builds the screen's panel under the canvas, its button on the main menu and the service, and
// adds the "Daily" menu to `menus`. With `openAtStart` the screen comes up as soon as the level is
// built (after a challenge run) and shows the board.
DailyScreen BuildDailyScreen(bd::Engine& engine, bd::SceneObject& canvasObject, bd::SceneObject& mainPanel,
                             VQ_MenuManagerInherited& menus, bool openAtStart);

// Opens the screen over the main menu (the "Daily" button's press).
void OpenDailyScreen();
