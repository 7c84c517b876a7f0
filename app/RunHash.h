// The digest of a run: after every frame, one 64-bit value of everything the next frames of play
// depend on (the game clock, the random generator, the physics bodies and colliders, the camera,
// the bars, the ball, the score and the run's counters, the screen that is up), folded into a
// running value. Two runs that agree on the running value after frame N computed the same play,
// bit for bit, through frame N; the first frame whose running values differ is where they parted.
// What is only drawn (particles, the UI's layout, the sound) stays out, and so does the network's
// plumbing (its routines, requests and replies: a replay plays offline), and so does the input,
// which shows in the state it moves; the screen's size in pixels stays out too, so that a run
// laid out for the same shape digests the same at any pixel size that plays the same.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "app/PlayScene.h"

namespace bd {
class Engine;
class StateHash;
}  // namespace bd

class RunHash {
  public:
    // How much of the physics a frame's digest takes: the whole world, or its bodies only (the
    // ball; not the hundreds of blocks' colliders, which follow the bars, whose places it takes):
    // about a thirtieth of the cost, for digesting every frame of every recorded run.
    enum class Scope { Whole, Bodies };

    // Adds the state after the frame that has just ended to `hash`.
    static void AddFrameState(bd::Engine& engine, const PlayScene& scene, bd::StateHash& hash,
                              Scope scope = Scope::Whole);
    // The digest of that state alone.
    static std::uint64_t FrameState(bd::Engine& engine, const PlayScene& scene);

    // Call once per frame, after it (an end-of-frame hook): folds the frame's state into the
    // running value and returns it.
    std::uint64_t observe(bd::Engine& engine, const PlayScene& scene, Scope scope = Scope::Whole);

    // The digest a replay file keeps (after its marked frames and its last one): a running value
    // of Scope::Bodies, folded with the whole state of the frame that has just ended.
    static constexpr const char* kReplayKind = "beltdrop-replay-1";
    std::uint64_t replayDigest(bd::Engine& engine, const PlayScene& scene) const;
    std::uint64_t value() const { return value_; }
    std::uint64_t frames() const { return frames_; }
    // The running value as 16 lower-case hexadecimal digits.
    static std::string Hex(std::uint64_t value);

  private:
    std::uint64_t value_ = 0;
    std::uint64_t frames_ = 0;
};

// Writes the running value of every frame to a file, 8 bytes each, least significant byte first,
// with no header: entry k (from 0) holds the value after frame k + 1. Two such files of the same
// run are the same bytes; the first 8-byte word that differs names the frame where they parted.
class RunHashFile {
  public:
    // Opens (truncates) the file; false when it cannot be written.
    bool open(const std::string& path);
    bool isOpen() const { return out_.is_open(); }
    // Folds the frame into `hash` and writes the new running value.
    void observe(bd::Engine& engine, const PlayScene& scene);
    // Flushes; false when a write failed.
    bool close();
    const RunHash& hash() const { return hash_; }

  private:
    RunHash hash_;
    std::ofstream out_;
};
