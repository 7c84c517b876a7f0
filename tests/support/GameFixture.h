// A headless game for tests: a fresh save folder, an engine, the real play scene, and helpers to
// run frames, press the pointer on screen controls and wait for conditions. Log lines are
// captured. The API points at a loopback port nobody listens on unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayScene.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/input/PointerScript.h"

namespace bdtest {

// A temporary folder removed at the end of its life.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    // The content of a file in the folder ("" when missing).
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  private:
    std::filesystem::path path_;
};

// The text of one level whose bars have the same rows at every difficulty.
std::string oneLevelText(const std::vector<std::string>& rows);
// Rows for such a level. Holes under the ball in the first three bars and a red bar below: the
// ball dies with 75% of the level behind it, which offers the second chance.
inline const std::vector<std::string> kDeathPastHalf = {"1,1,0,1,1", "1,1,0,1,1", "1,1,0,1,1", "2,2,2,2,2"};
// Two bars with holes under the ball: it drops onto the floor and passes the level.
inline const std::vector<std::string> kStraightDown = {"1,1,0,1,1", "1,1,0,1,1"};

struct GameOptions {
    PlaySceneOptions scene;
    std::uint64_t seed = 1;
    std::string apiUri;  // empty: a loopback port that refuses connections
    std::string apiKey = "QUIVERPLANKTON";
    std::string levelText;          // replaces the built-in level text when not empty
    std::filesystem::path dataDir;  // empty: a fresh temporary folder
    // HTTP time-outs (wall clock); tests that run game time fast shorten them.
    long httpTimeoutMs = 0;  // 0: the client's defaults
};

class Game {
  public:
    explicit Game(GameOptions options = {});
    ~Game();

    bd::Engine& engine() { return *engine_; }
    PlayScene& scene() { return scene_; }
    bd::LogCapture& log() { return log_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::string savedFile(const std::string& key) const;

    // Runs frames (1/60 s each).
    void frames(int n);
    // Runs frames until `done` holds or `maxFrames` pass; returns whether it held.
    bool until(const std::function<bool()>& done, int maxFrames = 60 * 30);
    // The level is built and the loading overlay has gone.
    bool waitUntilReady();

    // Pointer input for the coming frames (a script), or a tap on the centre of a UI object found
    // by panel and name (e.g. "Main", "Click Area").
    bd::PointerScript& pointer() { return script_; }
    bool tap(const std::string& panel, const std::string& control);
    bd::SceneObject* ui(const std::string& panel, const std::string& control = "") const;
    // Current menu's name ("" when none).
    std::string currentMenu() const;
    // Starts a run from the main menu by tapping the click area, and waits for it.
    bool startRun();

  private:
    bd::LogCapture log_;
    std::unique_ptr<TempDir> temp_;
    std::filesystem::path dataDir_;
    std::unique_ptr<bd::Engine> engine_;
    PlayScene scene_;
    bd::PointerScript script_;
};

}  // namespace bdtest
