// The daily challenge's calendar and its generated tower: every UTC day (yyyymmdd) has a seed and
// a one-level text made from it with the level generator's recipe, the same on the game (which
// plays it offline) and on the server (which hands it out and checks runs against it), and the
// rules a submitted run keeps. An operator may publish another text for a day; the seed stays the
// day's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace daily {

// The challenge's bars: as many as a late level of the shipped set, of the kind of level 11 of 32
// (two holes in a hard row, moving reds).
constexpr int kBars = 30;
constexpr int kRecipeLevel = 10;
constexpr int kRecipeLevels = 32;

// Whether `day` is a calendar day written yyyymmdd (years 2000 to 9999).
bool IsDay(int day);
// The UTC day of a moment (seconds since 1970).
int UtcDay(std::int64_t unixSeconds);
// Seconds since 1970 at 00:00 UTC of `day` (which must be a day).
std::int64_t DayStart(int day);
// The day before / after.
int PreviousDay(int day);
int NextDay(int day);

// The day's random seed (the engine's, for every run of the day's challenge).
std::uint64_t SeedOf(int day);
// The day's generated level text (one level).
std::string GeneratedLevelText(int day);

}  // namespace daily

// The rules of a submitted daily run, which the game's verifier checks and the operator server holds
// to before it takes a run in.
namespace dailyrules {
// Frame times the game ever hands its engine: the window clamps a frame to 0.1 s, and no display
// or --hz gives frames shorter than a millisecond.
constexpr float kMinStep = 0.001f;
constexpr float kMaxStep = 0.1f;
// The longest run taken: 15 minutes of frames, at most 300 frames a second (the window never
// runs faster than that), and a file of at most 512 KB (a quarter of an hour of the busiest
// finger packs to about 170 KB).
constexpr double kMaxRunSeconds = 15.0 * 60.0;
constexpr std::uint64_t kMaxFrames = 15 * 60 * 300;
constexpr std::size_t kMaxReplayBytes = 512 * 1024;
}  // namespace dailyrules
