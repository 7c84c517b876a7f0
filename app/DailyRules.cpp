/*
 * Decides whether a recorded run counts for a given day's challenge: an empty string accepts it,
 * otherwise the text gives the first rule it breaks, behind a short class word and a colon. The
 * replay's stored fields are checked first, then the tape is read frame by frame to add up game
 * time, which is held against a fixed limit and the limit passed in with the day's facts.
 */
#include "app/DailyVerify.h"

#include "app/Replay.h"
#include "platform/input/InputTape.h"

namespace {

std::string frameText(std::uint64_t frame) {
    return "frame " + std::to_string(frame);
}

std::string seconds(double s) {
    // Rounds to tenths for values that are not negative: 12.36 becomes 124 tenths and prints as
    // 12.4 s.
    const long long tenths = static_cast<long long>(s * 10.0 + 0.5);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

}  // namespace

std::string CheckDailyReplay(const Replay& r, const DailyFacts& f, double* frameSeconds) {
    using namespace dailyrules;
    if (r.dailyDay == 0) return "challenge: not a run of the daily challenge";
    if (r.dailyDay != f.day)
        return "challenge: a run of the challenge of " + std::to_string(r.dailyDay) + ", not of " +
               std::to_string(f.day);
    if (r.levelDigest != f.levelDigest) return "challenge: played on another level text than the day's";
    if (r.seed != f.seed) return "challenge: played with another seed than the day's";
    if (r.levelIndex != 0 || r.bestScore != 0 || r.difficulty != 2 || r.countForSameLevel != 0 ||
        r.lastPreparedLevel != 0)
        return "challenge: it does not start where every player starts (first level, no best, hard rows)";
    if (r.offer != OfferMode::None) return "rules: the rewarded offer was in play";
    if (r.devPanel) return "rules: the developer tuning panel was in the scene";
    if (r.levelLoadFrame < 0) return "unfinished: the level never loaded";
    if (r.frames > kMaxFrames)
        return "rules: " + std::to_string(r.frames) + " frames, more than a run may have (" +
               std::to_string(kMaxFrames) + ")";
    bd::InputTapeReader reader(r.tape);
    bd::TapeFrame frame;
    double total = 0.0;
    while (reader.next(frame)) {
        // framesRead already counts the frame just read, so the first one is reported as frame 0.
        const std::uint64_t n = reader.framesRead() - 1;
        // Negated so that a NaN step, for which >= is false, is refused too.
        if (!(frame.dt >= kMinStep))
            return "frame-time: " + frameText(n) + " is " + std::to_string(frame.dt * 1000.f) +
                   " ms, shorter than any frame the game takes (1 ms)";
        if (!(frame.dt <= kMaxStep))
            return "frame-time: " + frameText(n) + " is " + std::to_string(frame.dt) +
                   " s, longer than any frame the game takes (0.1 s)";
        total += static_cast<double>(frame.dt);
    }
    if (reader.failed()) return "damaged: its recorded input does not read: " + reader.error();
    // Written only once the tape has been read to its end, but before the two limits below, so a
    // run refused for its length still reports it.
    if (frameSeconds) *frameSeconds = total;
    if (total > kMaxRunSeconds)
        return "rules: " + seconds(total) + " of frames, longer than a run may last (" +
               seconds(kMaxRunSeconds) + ")";
    if (total > f.maxGameSeconds)
        return "wall-time: " + seconds(total) + " of frames, more than the " + seconds(f.maxGameSeconds) +
               " between the challenge being handed out and the run's arrival";
    return {};
}
