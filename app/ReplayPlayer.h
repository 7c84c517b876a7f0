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
#include "app/RunHash.h"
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
    // Call at the end of every frame: digests its state and compares it with the recorded marks.
    void endFrame();
    // After the last frame: what the state digest says of the run, "" when it played as recorded
    // or the file has no digest this build computes (then `note` says so); else why not.
    std::string digestProblem(std::string& note) const;
    std::uint64_t framesPlayed() const { return reader_.framesRead(); }
    std::uint64_t frames() const { return replay_.frames; }

  private:
    void play(const bd::TapeEvent& e);
    bd::Engine& engine_;
    PlayScene scene_;
    const Replay& replay_;
    bd::InputTapeReader reader_;
    bd::TapeFrame frame_;
    PlayKeys keys_;
    RunHash hash_;
    std::uint64_t last_ = 0;        // the replay digest after the last frame
    std::uint64_t lastAgreed_ = 0;  // the last frame whose digest matched the recorded one
    std::int64_t partedBy_ = -1;    // the first marked frame whose digest did not
};
