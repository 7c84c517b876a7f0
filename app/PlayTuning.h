// The play scene's tuning: every per-scene value the game leaves to its scene, one named line
// each, with its unit. World values are in world units (one block is one unit before the pools
// scale it to the screen), times in seconds, angles in degrees; the screen layout is in canvas
// units of the 1080 × 1920 reference screen.
#pragma once

#include "platform/core/Math.h"
#include "platform/tween/Ease.h"

namespace play {

using bd::Color;
using bd::Vec2;
using bd::Vec3;

// Camera and view
constexpr float kFieldOfView = 60.f;  // vertical, degrees
constexpr float kClipNear = 0.3f;     // world units in front of the camera
constexpr float kClipFar = 200.f;
constexpr Vec3 kCamBasePosition{0.f, 1.0f, 0.f};  // x and y of the camera base (z is −7)
// The view fit (ScreenFit) moves the camera back from its base and up or down so that all of this
// shows below the play display on every screen shape:
constexpr float kBounceTop = 3.25f;      // the ball's top at the height of a bounce (2.87 + radius + room)
constexpr float kBounceBottom = -3.65f;  // the next bar below, with room (bars are ~2.9 apart)
constexpr float kBlocksAcross = 5.f;     // a bar's five blocks across
constexpr float kBeltHalfWidth = 6.2f;   // a sliding bar always covers this far either side of the ball
constexpr float kCurtainDepth = -0.6f;   // the side curtains hang just in front of the bars
constexpr float kCurtainWidth = 40.f;
constexpr Vec3 kBallStart{0.f, 2.5f, 0.f};  // where the ball starts a level, above the first bar

// Ball: bounces about one bar spacing high (v = sqrt(2 g h) with g = 19.6, h ≈ 2.9)
constexpr float kBallRadius = 0.2f;  // world units
constexpr float kBallMass = 1.f;
constexpr float kBallGravityScale = 2.f;     // 19.6 units/s² downward
constexpr float kBallBounceImpulse = 10.6f;  // upward impulse at each contact

// Blocks and bars
constexpr float kBlockScreenShare = 1.f;          // one block = a fifth of the screen width
constexpr float kBarDistanceMultiplier = 0.5f;    // bar spacing = visible height at 10 × 0.5²
constexpr float kBarMovementSpeed = 0.1f;         // drag pixels × this / 10 = world units
constexpr float kBarInterpolationSpeed = 1000.f;  // blocks reach their target within the frame, up to 1000 Hz
constexpr float kBarMoveSpeed = 1.f;              // copied into every bar (not read)
constexpr Vec3 kBlockBodyScale{0.94f, 0.32f, 0.9f};  // visible slab inside its slot
constexpr Vec3 kBlockColliderSize{1.f, 0.32f, 1.f};  // solid part of a block, in block units
constexpr Vec3 kHoleTriggerSize{0.9f, 0.32f, 1.f};   // the hole's trigger volume
constexpr float kMovingRedBobHeight = 0.08f;         // moving red blocks bob their body this high
constexpr float kMovingRedBobPeriod = 0.9f;          // seconds per bob
constexpr Vec3 kLevelEndSize{12.4f, 0.4f, 1.f};      // the floor below the last bar, as wide as a belt

// Pools: enough copies for the longest shipped level, so play never creates a block
constexpr int kFlatPool = 720;
constexpr int kRedPool = 260;
constexpr int kRedMovingPool = 140;
constexpr int kHolePool = 200;
constexpr int kSecondSetPool = 20;  // the second block set is not in use

// Drag, in reference pixels (the default 540 × 960 window's, fitted to the screen)
constexpr float kSwipeDeadZone = 1.5f;  // per 1/60 s (a frame at 60 Hz)
constexpr float kMaxSwipe = 60.f;       // per 1/60 s

// Scoring and streaks
constexpr int kBaseScorePerBar = 10;
constexpr int kOnTheFlyBonus = 5;
constexpr int kStreakToTrail = 3;        // a streak of 3 lights the fire look
constexpr int kStreakToBreakNormal = 4;  // a streak of 4 smashes a plain bar
constexpr int kStreakToBreakRed = 5;     // red blocks need one more
constexpr float kScorePunch = 30.f;      // UI units
constexpr float kScorePunchDuration = 0.3f;
constexpr float kCamShakeSmall = 1.5f;  // degrees
constexpr float kCamShakeBig = 5.f;
constexpr float kCamShakeDuration = 0.35f;

// Death and second chance
constexpr int kSecondChancePercent = 50;  // offered past half of the level
constexpr float kSecondChanceSeconds = 5.f;
constexpr float kCompletionTextsDuration = 0.5f;
constexpr bd::Ease kCompletionTextsEase = bd::Ease::OutBack;

// Telemetry
constexpr int kPollIntervalSeconds = 60;

// Start-up
constexpr float kLoadingCaptionDelay = 1.f;  // seconds of loading before "Loading..." shows
constexpr float kLoadingCaptionFade = 0.3f;  // seconds it takes to show

// Main menu: the time a press on the click area may last and still start a run
constexpr float kClickAreaTimeLimit = 0.5f;  // seconds

// Backdrop
constexpr float kBackdropTop = 8.f;            // world y of its top edge (above the view)
constexpr float kBackdropDepth = 3.f;          // behind the bars
constexpr float kBackdropWidth = 60.f;         // wider than any view, landscape included
constexpr float kBackdropHeightPerBar = 3.2f;  // world units per bar (bars are ~2.9 apart)
constexpr float kBackdropBaseHeight = 1000.f;  // world units below the top: deeper than any level
constexpr float kBackdropSkyHeight = 40.f;     // world units above the top
constexpr float kBackdropFillBehind = 0.5f;    // the base and the sky hang this far behind the gradient

// Colours
constexpr Color kBackdropBottom{0.99f, 0.74f, 0.62f};  // deep in the level: warm
constexpr Color kBackdropUpper{0.70f, 0.87f, 1.0f};    // at the top: sky
constexpr Color kFlatColor{0.25f, 0.55f, 0.95f};
constexpr Color kRedColor{0.92f, 0.16f, 0.22f};
// Moving red blocks are as deadly as plain ones: a deeper red of the same family, told apart by
// their dots (plain red blocks are striped), so the pattern reads without colour vision too.
constexpr Color kRedMovingColor{0.84f, 0.07f, 0.16f};
constexpr Color kHoleColor{1.f, 1.f, 1.f, 0.18f};
constexpr Color kFlatColor2{0.35f, 0.8f, 0.45f};
constexpr Color kLevelEndColor{0.25f, 0.8f, 0.45f};
constexpr Color kBallNormal{1.0f, 0.86f, 0.2f};
constexpr Color kBallFire{1.0f, 0.35f, 0.08f};
// The ghost of the level's best run: the ball's colour, faint, a little behind the ball.
constexpr Color kGhostColor{1.0f, 0.86f, 0.2f, 0.32f};
constexpr float kGhostBehind = 0.25f;  // world units farther from the camera than the ball
// A panel hides what lies beneath it so only its own text reads; the screen around it is dimmed.
constexpr Color kPanelShade{0.12f, 0.14f, 0.23f, 1.f};
constexpr Color kScreenDim{0.03f, 0.04f, 0.08f, 0.6f};
// The score flashes white and green over the sky and the warm backdrop: an outline keeps it legible.
constexpr Color kScoreOutline{0.05f, 0.06f, 0.14f, 0.92f};
constexpr float kScoreOutlineWidth = 6.f;  // canvas units
constexpr Color kButtonColor{0.15f, 0.45f, 0.95f};
constexpr Color kText{0.08f, 0.08f, 0.12f};
constexpr Color kLightText{1.f, 1.f, 1.f};
constexpr Color kHighlightText{1.f, 0.85f, 0.2f};  // new high scores and the second-chance ring
constexpr Color kProgressBack{1.f, 1.f, 1.f, 0.6f};
constexpr Color kBarActive{1.f, 1.f, 1.f};  // the bar the ball is over
constexpr Color kBarInactive{0.6f, 0.6f, 0.6f, 1.f};

// The play display's band at the top edge: the progress bar, the score and the percent
// (canvas units of the 1080 × 1920 reference screen)
constexpr float kHudHeight = 440.f;

// Menus (canvas units of the 1080 × 1920 reference screen)
constexpr float kSwayDuration = 0.45f;
constexpr bd::Ease kSwayEase = bd::Ease::OutCubic;
constexpr Vec3 kOutAbove{0.f, 2300.f, 0.f};
constexpr Vec3 kOutBelow{0.f, -2300.f, 0.f};
constexpr Vec3 kOutRight{1400.f, 0.f, 0.f};
constexpr Vec3 kRestartOut{0.f, -1400.f, 0.f};
constexpr Vec3 kRestartShown{0.f, -640.f, 0.f};
constexpr Vec3 kCompletionTextOut{-1400.f, 430.f, 0.f};
constexpr Vec3 kCompletionPercOut{-1400.f, 300.f, 0.f};

// ---------------------------------------------------------------------------------------------
// Screen layout: where each control sits on its panel. Positions are anchored positions and
// sizes are rectangle sizes, both in canvas units of the 1080 × 1920 reference screen; font sizes
// are in canvas units too. A control is placed about its panel's centre unless its builder pins
// it to an edge or a corner.
// ---------------------------------------------------------------------------------------------

// A control's place: its anchored position and its size.
struct UiSpot {
    Vec2 pos;
    Vec2 size;
};
// A text's place and its font size.
struct TextSpot {
    Vec2 pos;
    Vec2 size;
    float fontSize;
};

constexpr Vec2 kFullScreen{1080.f, 1920.f};   // full-screen images (stretched to the screen anyway)
constexpr float kButtonCaptionShare = 0.42f;  // a button caption's font size, as a share of its height

// A volume slider: its caption above it, then the bar.
constexpr Vec2 kSliderCaptionOffset{0.f, 70.f};
constexpr Vec2 kSliderCaptionSize{800.f, 70.f};
constexpr float kSliderCaptionFont = 48.f;
constexpr Vec2 kSliderSize{760.f, 60.f};

// Main
constexpr TextSpot kMainTitle{{0.f, 560.f}, {1000.f, 220.f}, 150.f};
constexpr TextSpot kMainBestCaption{{0.f, 360.f}, {600.f, 70.f}, 54.f};
constexpr TextSpot kMainBestScore{{0.f, 270.f}, {600.f, 110.f}, 96.f};
constexpr TextSpot kMainTapToPlay{{0.f, -640.f}, {900.f, 110.f}, 72.f};  // between the first two bars
constexpr UiSpot kMainSettingsButton{{110.f, -120.f}, {130.f, 130.f}};   // from the top-left corner

// Gameplay: the play display from the top edge, the pause button from the top-right corner, the
// level index from the bottom-left corner
constexpr UiSpot kGameProgress{{0.f, -140.f}, {640.f, 34.f}};  // its back and its fill
constexpr TextSpot kGameCurrentLevel{{-380.f, -140.f}, {100.f, 80.f}, 56.f};
constexpr TextSpot kGameNextLevel{{380.f, -140.f}, {100.f, 80.f}, 56.f};
constexpr TextSpot kGameScore{{0.f, -280.f}, {700.f, 150.f}, 120.f};
constexpr TextSpot kGamePercent{{0.f, -390.f}, {400.f, 70.f}, 52.f};
constexpr TextSpot kGameLevelIndex{{70.f, 50.f}, {120.f, 50.f}, 30.f};
constexpr UiSpot kGamePauseButton{{-70.f, -280.f}, {110.f, 110.f}};

// Settings
constexpr UiSpot kSettingsShade{{0.f, 0.f}, {940.f, 1100.f}};
constexpr TextSpot kSettingsTitle{{0.f, 420.f}, {800.f, 120.f}, 96.f};
constexpr Vec2 kSettingsSfxSlider{0.f, 160.f};
constexpr Vec2 kSettingsMusicSlider{0.f, -80.f};
constexpr UiSpot kSettingsOkButton{{0.f, -380.f}, {360.f, 130.f}};
constexpr UiSpot kSettingsGhostButton{{0.f, -215.f}, {560.f, 100.f}};  // "Ghost ball: on/off"

// Pause
constexpr UiSpot kPauseShade{{0.f, 0.f}, {940.f, 1300.f}};
constexpr TextSpot kPauseTitle{{0.f, 520.f}, {800.f, 120.f}, 96.f};
constexpr UiSpot kPauseContinueButton{{0.f, 300.f}, {560.f, 130.f}};
constexpr UiSpot kPauseMenuButton{{0.f, 130.f}, {560.f, 130.f}};
constexpr Vec2 kPauseSfxSlider{0.f, -160.f};
constexpr Vec2 kPauseMusicSlider{0.f, -400.f};
constexpr UiSpot kPauseSaveReplay{{0.f, -540.f}, {520.f, 90.f}};          // "Save replay" (window runs)
constexpr TextSpot kPauseReplayNote{{0.f, -615.f}, {900.f, 44.f}, 30.f};  // where it went

// SecondChance (the failure screen); the completion texts start out at kCompletionTextOut and
// kCompletionPercOut, and the restart control at kRestartOut
constexpr UiSpot kFailShade{{0.f, 60.f}, {980.f, 1640.f}};
constexpr TextSpot kFailTitle{{0.f, 690.f}, {960.f, 130.f}, 96.f};
constexpr Vec2 kFailCompletionTextSize{900.f, 80.f};
constexpr float kFailCompletionTextFont = 52.f;
constexpr Vec2 kFailCompletionPercSize{400.f, 110.f};
constexpr float kFailCompletionPercFont = 90.f;
constexpr TextSpot kFailPoints{{0.f, 160.f}, {600.f, 100.f}, 80.f};
constexpr TextSpot kFailNewHighscore{{0.f, 50.f}, {800.f, 80.f}, 60.f};
constexpr Vec2 kFailRestartSize{200.f, 200.f};
constexpr UiSpot kFailRing{{0.f, -230.f}, {380.f, 380.f}};                // the second-chance countdown
constexpr UiSpot kFailRingIcon{{0.f, 0.f}, {150.f, 150.f}};               // on the ring
constexpr TextSpot kFailRingCaption{{0.f, -250.f}, {500.f, 70.f}, 50.f};  // below the ring's centre
constexpr UiSpot kFailSecondChanceButton{{0.f, -230.f}, {10.f, 10.f}};    // a marker at the ring
constexpr UiSpot kFailSaveReplay{{285.f, -640.f}, {260.f, 90.f}};         // "Save replay", beside restart
constexpr TextSpot kFailReplayNote{{0.f, 585.f}, {900.f, 44.f}, 30.f};    // where it went, under the title

// LevelPassed
constexpr UiSpot kPassShade{{0.f, 60.f}, {940.f, 1300.f}};
constexpr TextSpot kPassTitle{{0.f, 560.f}, {900.f, 130.f}, 96.f};
constexpr TextSpot kPassNewHighscore{{0.f, 380.f}, {800.f, 90.f}, 64.f};
constexpr TextSpot kPassScore{{0.f, 200.f}, {700.f, 160.f}, 130.f};
constexpr UiSpot kPassContinueButton{{0.f, -420.f}, {220.f, 220.f}};

// Loading
constexpr TextSpot kLoadingCaption{{0.f, 0.f}, {800.f, 100.f}, 72.f};

// The drag hint of the first runs (on the Gameplay panel): its place in the world below the ball,
// its parts about its own centre, and how it moves
constexpr float kDragHintDepth = 1.45f;                       // world units below the ball's lowest point
constexpr UiSpot kDragHintShade{{0.f, 0.f}, {620.f, 180.f}};  // the whole hint
constexpr UiSpot kDragHintTrack{{0.f, 40.f}, {360.f, 12.f}};
constexpr UiSpot kDragHintFinger{{0.f, 40.f}, {56.f, 56.f}};
constexpr UiSpot kDragHintRing{{0.f, 0.f}, {88.f, 88.f}};  // around the finger
constexpr UiSpot kDragHintArrowLeft{{-240.f, 40.f}, {44.f, 44.f}};
constexpr UiSpot kDragHintArrowRight{{240.f, 40.f}, {44.f, 44.f}};
constexpr TextSpot kDragHintCaption{{0.f, -45.f}, {580.f, 70.f}, 52.f};
constexpr float kDragHintSwing = 150.f;       // canvas units either side of the middle
constexpr float kDragHintSwingPeriod = 1.6f;  // seconds there and back
constexpr float kDragHintBallMargin = 24.f;   // canvas units kept clear around the ball
constexpr Color kDragHintBack{0.12f, 0.14f, 0.23f, 0.55f};
constexpr Color kDragHintRingColor{1.f, 1.f, 1.f, 0.45f};

// The points of each pass floating up beside the ball, and the streak's pips under the progress
// bar (the play display, from the top edge)
constexpr Vec3 kFloatingScoreOffset{1.0f, 0.25f, 0.f};  // world units from the ball: over the next block
constexpr float kFloatingScoreRise = 170.f;             // canvas units
constexpr float kFloatingScoreLife = 0.9f;              // seconds
constexpr TextSpot kFloatingScoreText{{0.f, 0.f}, {300.f, 80.f}, 56.f};
constexpr float kStreakPipsY = -181.f;     // between the progress bar and the score
constexpr float kStreakPipSpacing = 40.f;  // canvas units between pip centres
constexpr Vec2 kStreakPipSize{26.f, 26.f};

// The moment of a passed level: confetti up from the ball over the screens, and a fanfare
constexpr int kBurstPieces = 48;
constexpr Vec2 kBurstPieceSize{26.f, 40.f};  // canvas units; every other piece is a round one
constexpr Vec2 kBurstRoundSize{30.f, 30.f};
constexpr float kBurstLife = 1.4f;        // seconds
constexpr float kBurstSpeedMin = 2200.f;  // canvas units per second at the start
constexpr float kBurstSpeedMax = 3800.f;
constexpr float kBurstSpread = 60.f;     // degrees either side of straight up
constexpr float kBurstGravity = 3200.f;  // canvas units per second²

}  // namespace play
