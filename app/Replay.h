// A recorded run of the game, as a small file a player can keep and share: what the run began
// from (game version, level text, seed, saved progress, screen), and every frame's input (an
// InputTape, packed). Played again on the same build it gives the same run.
//
// The file, little-endian throughout:
//   "BDREPLAY"                8 bytes
//   format version            u32 (kFormatVersion)
//   header length, header     u32, compact JSON (the fields below by name)
//   tape length               u32, bytes of the unpacked input tape
//   packed length, packed     u32, the tape packed (PackBytes)
//   CRC-32                    u32, of every byte before it
// A reader of version N reads every version up to N and refuses later ones; fields it does not
// know are ignored, so a later version adds fields without a new number when older readers may
// play the file without them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/PlayScene.h"

struct Replay {
    static constexpr std::uint32_t kFormatVersion = 1;
    static constexpr std::string_view kMagic = "BDREPLAY";
    // The file extension the game saves under, and the type a browser downloads it as.
    static constexpr std::string_view kExtension = ".bdreplay";

    std::uint32_t formatVersion = kFormatVersion;
    std::string gameVersion;  // BELTDROP_VERSION_TEXT of the build that recorded it
    std::string levelDigest;  // SHA-256 (hex) of the level text played
    std::string levelText;    // that text, when it is not the build's built-in one (else empty)
    std::uint64_t seed = 1;
    // The saved progress the run began with, and the level builder's difficulty state then.
    int levelIndex = 0;
    int bestScore = 0;
    int difficulty = 2;  // LevelDiff of the builder: 0 Easy, 1 Med, 2 Hard
    int countForSameLevel = 0;
    int lastPreparedLevel = 0;
    // The screen at the start: pixels, and its shape in reference units (see kReferenceScreen).
    int width = 540, height = 960;
    double shapeWidth = 540.0, shapeHeight = 960.0;
    OfferMode offer = OfferMode::Complete;
    bool devPanel = false;      // the tuning panel was in the scene (window runs)
    bool keyboardDrag = false;  // Left/Right dragged the bars (window runs without the autopilot)
    // The frame in which the level data loaded (the network of the run decided when; 0 is the
    // start-up); -1: not within the recorded frames.
    std::int64_t levelLoadFrame = -1;
    std::uint64_t frames = 0;        // frames on the tape
    nlohmann::ordered_json summary;  // the run's summary after its last frame, as it printed it
    // The simulation's state digest after the last frame, when the recording build had one
    // (hex, with the name of the digest it is); a build that has the same digest checks it.
    std::optional<std::string> stateHash;
    std::string stateHashKind;
    // A run of the daily challenge: its UTC day (yyyymmdd), 0 for any other run. Its scene starts
    // the run by itself and offers no second chance (PlaySceneOptions::daily).
    int dailyDay = 0;
    // The running digest after every `stateHashEvery` frames too (after frame k * every, k from
    // 1), so a run that plays otherwise tells about where it parted; empty in older files.
    std::uint32_t stateHashEvery = 0;
    std::vector<std::uint64_t> stateHashMarks;
    std::string tape;  // the InputTape bytes, unpacked

    // Why a file is refused, as the replay command's exit codes tell them apart.
    enum class Refusal { None = 0, Damaged = 4, Version = 5, LevelText = 6 };

    std::string encode() const;
    // Reads a whole file: every check passes or nothing is taken (`error` says why, `refusal`
    // which kind of reason it is). The level text is checked against its digest, the tape read
    // to its end and its frames counted; the built-in text is not looked at here (see
    // LevelTextFor).
    static bool decode(std::string_view bytes, Replay& out, std::string& error, Refusal& refusal);
    // The level text this replay plays: its own, or the built-in one when the digest is that
    // one's; nothing, with the reason, when neither fits.
    std::optional<std::string> levelTextFor(std::string_view builtIn, std::string& error) const;

    static const char* OfferName(OfferMode mode);
};

// Reads a replay file from disk (refusing as decode does; a file that cannot be read is Damaged).
bool LoadReplayFile(const std::string& path, Replay& out, std::string& error, Replay::Refusal& refusal);
// Writes it atomically; false with `error` when it cannot be written.
bool SaveReplayFile(const std::string& path, const Replay& replay, std::string& error);
