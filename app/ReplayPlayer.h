// Plays a replay's frames into an engine whose play scene was built for it (see ReplayPlayer::
// prepare): before each frame the events that came before it (screen size, pausing, keys of
// a window whose input was scripted), then the frame with its recorded time step, its input
// handed to Input in place of a source and the keys that came with it handed to the play keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/PlayInput.h"
#include "app/PlayScene.h"
#include "app/Replay.h"
#include "platform/input/InputTape.h"

class ReplayPlayer {
  public:
    // Checks what the file cannot tell by itself (the game version, the level text) and makes
    // the save folder the run starts from: false with the reason and its kind.
    static bool check(const Replay& replay, std::string& levelText, std::string& error,
                      Replay::Refusal& refusal);
    // Writes the saved progress the run began with into `folder`.
    static bool writeStart(const Replay& replay, const std::filesystem::path& folder);
    // The scene options of the recorded run.
    static PlaySceneOptions sceneOptions(const Replay& replay);

    // After BuildPlayScene, before Engine::begin(): the level text, its load frame, the input.
    ReplayPlayer(bd::Engine& engine, const PlayScene& scene, const Replay& replay,
                 const std::string& levelText);
    ~ReplayPlayer();
    ReplayPlayer(const ReplayPlayer&) = delete;
    ReplayPlayer& operator=(const ReplayPlayer&) = delete;

    // After Engine::begin(): false with the reason when the game did not start as the recorded
    // run did (then no frame has played).
    bool started(std::string& error) const;
    // Reads the next frame and applies what came before it; false at the end. `dt` is its time step.
    bool beforeFrame(float& dt);
    std::uint64_t framesPlayed() const { return reader_.framesRead(); }
    std::uint64_t frames() const { return replay_.frames; }

  private:
    bd::Engine& engine_;
    PlayScene scene_;
    const Replay& replay_;
    bd::InputTapeReader reader_;
    bd::TapeFrame frame_;
    PlayKeys keys_;
};
