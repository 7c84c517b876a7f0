// The daily challenge's calendar and its generated tower: every UTC day (yyyymmdd) has a seed and
// a one-level text made from it with the level generator's recipe, the same on the game (which
// plays it offline) and on the server (which hands it out and checks runs against it). An
// operator may publish another text for a day; the seed stays the day's.
#pragma once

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
