/*
 * Does calendar arithmetic on yyyymmdd numbers and derives each day's seed and level text. The
 * calendar functions go through a count of days since 1970, using two private converters that undo
 * each other. The text depends on the day alone: one random stream, seeded by SeedOf, supplies the
 * bars in order, so a change in how many draws a bar takes alters the bars after it.
 */
#include "levels/DailyChallenge.h"

#include <vector>

#include "levels/LevelMaker.h"
#include "platform/core/Random.h"

namespace daily {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(int y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<int>((y + (m <= 2)) * 10000 + m * 100 + d);
}

}  // namespace

bool IsDay(int day) {
    const int y = day / 10000, m = day / 100 % 100, d = day % 100;
    if (y < 2000 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    // The round trip rejects days the month lacks: 20230230 comes back as 20230302.
    return civilFromDays(daysFromCivil(y, m, d)) == day;
}

int UtcDay(std::int64_t unixSeconds) {
    // Rounds down before 1970 too: second -1 gives day -1, 19691231, where plain division would
    // give day 0.
    const std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
    return civilFromDays(days);
}

std::int64_t DayStart(int day) {
    return daysFromCivil(day / 10000, day / 100 % 100, day % 100) * 86400;
}

int PreviousDay(int day) {
    // Stepping through seconds carries over month and year ends: 20240301 gives 20240229.
    return UtcDay(DayStart(day) - 86400);
}

int NextDay(int day) {
    return UtcDay(DayStart(day) + 86400);
}

std::uint64_t SeedOf(int day) {
    // SplitMix64 of the day: neighbouring days get unrelated seeds.
    std::uint64_t z = static_cast<std::uint64_t>(day) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Zero is replaced by 1, so a seed is never 0.
    return z == 0 ? 1 : z;
}

std::string GeneratedLevelText(int day) {
    bd::Random rnd(SeedOf(day));
    std::vector<levelmaker::Rows> bars;
    for (int b = 0; b < kBars; ++b) bars.push_back(levelmaker::MakeBar(rnd, kRecipeLevel, kRecipeLevels));
    return levelmaker::LevelBlock(1, bars) + "end\n";
}

}  // namespace daily
