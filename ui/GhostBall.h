// The ghost: the player's best run of the level in play, drawn as a faint ball that falls as the
// ball fell then, at the same time since the run's start. It is drawn only: no body, no collider,
// no draw from the game's random generator, nothing the game reads, so play is the same with it
// or without it. It lies a little farther from the camera than the ball and is see-through, so
// the ball always hides it where they meet and it never hides the ball.
//
// Every run of a level (from its start to its pass or death, on through a second chance) keeps
// the ball's height 30 times a second of play; when a run ends better than the level's kept
// best (a pass beats a death, then the higher score, then the quicker run), it becomes the best,
// kept in the save folder's ghosts/ folder (one small file a level, level-N.bdghost). Whether it
// shows is the player's setting (s_ShowID in the save folder; on unless switched off); the runs
// are kept either way, so switching it on shows a best already.
//
// All room is taken at the start: a frame, a run's end and the file written then allocate
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Behaviour.h"

namespace bd {
class MeshRenderer;
class SaveStore;
class SceneObject;
}  // namespace bd

class VQ_GameplayManager;
class VQ_LevelGenerator;
class VQ_SceneManager;

// One run's track of the ball's height, and how the run ended.
struct GhostTrack {
    static constexpr float kSampleRate = 30.f;               // heights per second of play
    static constexpr std::size_t kMaxSamples = 30 * 60 * 5;  // five minutes of play
    static constexpr std::string_view kMagic = "BDGHOST1";

    int level = -1;
    int bars = 0;  // the level's bar count when it was played (another count: another level)
    bool passed = false;
    int score = 0;
    std::vector<float> heights;  // the ball's world height after 0, 1/30, 2/30 ... s of play

    float seconds() const { return static_cast<float>(heights.size()) / kSampleRate; }
    // Better than `other` (a pass beats a death, then the higher score, then the quicker run).
    bool betterThan(const GhostTrack& other) const;
    // The height at `seconds` of play (between samples, on the line between them); false past
    // the track's end.
    bool heightAt(float seconds, float& height) const;

    // The file's bytes: kMagic, level, bars, passed, score, count (u32 each, little-endian), the
    // heights (IEEE floats, little-endian), a CRC-32 of all before it. Appends to `out`.
    void encode(std::string& out) const;
    // False (and `out` unchanged) for bytes that are not a whole track.
    static bool decode(std::string_view bytes, GhostTrack& out);
};

class GhostBall : public bd::Behaviour {
  public:
    // The save key of the player's setting (a bool; no key: shown).
    static inline std::string s_ShowID = "beltdrop_ghostball";
    static inline GhostBall* instance = nullptr;

    bd::SceneObject* t_Ball = nullptr;     // the real ball
    bd::MeshRenderer* mr_Ghost = nullptr;  // the ghost's sphere; its object is moved
    VQ_GameplayManager* _Gameplay = nullptr;
    VQ_SceneManager* _Scenes = nullptr;
    VQ_LevelGenerator* _Levels = nullptr;
    float f_Behind = 0.2f;  // world units farther from the camera than the ball

    ~GhostBall() override;
    void awake() override;
    void update() override;
    void onDestroy() override;

    // The setting: shows the ghost or not (and keeps the choice in the save folder).
    void SetShown(bool shown);
    bool Shown() const { return b_Shown; }
    // Whether the ghost is drawn this frame, and the time into the run it was placed for (the
    // same in every run: game time of play since the run's start).
    bool Drawn() const;
    float RunSeconds() const { return placedAt_; }
    // The run being played and the best of its level (level -1: none).
    const GhostTrack& CurrentRun() const { return current_; }
    const GhostTrack& Best() const { return best_; }
    // Writes a track where the game keeps that level's best (tests, and the run's end).
    bool Keep(const GhostTrack& track);
    // The setting as the save folder holds it (on when it holds none).
    static bool ShownSetting(const bd::SaveStore& saves);

  private:
    void startRun(int level);
    void endRun();
    void loadBest(int level);
    void place(float seconds);  // at that time of the run (below 0: hidden)
    const char* fileName(int level);

    int dirFd_ = -1;  // the ghosts/ folder
    bool b_Shown = true;
    bool wasActive_ = false;
    float playSeconds_ = 0.f;  // of the run being played, while it is in play
    float placedAt_ = -1.f;
    GhostTrack current_, best_, read_;
    std::string bytes_;  // room for one file
    char name_[40] = {};
};
