// The moment of a passed level: the frame the ball lands on the floor below the last bar (the
// level-passed screen has only begun its way in from below), confetti bursts up from the ball and
// a short fanfare plays. The pieces fly on a layer over the screens, so the panel rises beneath
// them, and take no pointer hits; they move on game time, so a held clock holds them. The pieces
// are pooled images and the burst's random numbers its own, so it allocates nothing and never
// changes the game's random draws.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/Math.h"
#include "platform/scene/Behaviour.h"

namespace bd {
class AudioPlayer;
class Camera;
class Canvas;
class Image;
class SceneObject;
class SoundClip;
}  // namespace bd

class LevelEndBurst : public bd::Behaviour {
  public:
    static constexpr std::size_t kMaxPieces = 48;

    // The pooled pieces, on the burst's layer (at most kMaxPieces are used), and their colours.
    std::vector<bd::Image*> _Pieces;
    std::vector<bd::Color> _Colors;
    bd::Camera* _Camera = nullptr;
    bd::Canvas* _Canvas = nullptr;
    bd::SceneObject* t_Ball = nullptr;
    // The effects player (its volume is the effects volume) and the fanfare.
    bd::AudioPlayer* as_Sound = nullptr;
    const bd::SoundClip* ac_LevelPassed = nullptr;
    // --- scene values (canvas units and game seconds) ---
    float f_Life = 1.3f;
    float f_SpeedMin = 1100.f, f_SpeedMax = 1900.f;
    float f_Spread = 55.f;  // degrees either side of straight up
    float f_Gravity = 2600.f;

    // Bursts since the start, and pieces in the air now.
    int Bursts() const { return i_Bursts; }
    int LiveCount() const;

    // Bursts now from the ball and plays the fanfare (the level end does it by itself).
    void PVO_Burst();

    void awake() override;
    void update() override;

  private:
    struct Piece {
        bd::Vec2 pos{0.f}, vel{0.f};  // canvas units, per second
        float angle = 0.f, spin = 0.f;
        float age = 0.f;
        bool live = false;
    };
    float VO_Random01();
    void VO_Show(std::size_t i);

    std::array<Piece, kMaxPieces> _State{};
    bool b_WasPassed = false;  // the level-passed screen was in front last frame
    int i_Bursts = 0;
    std::uint32_t i_Seed = 0x2f6b1d37u;
};
