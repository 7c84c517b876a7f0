// A recorded primary-pointer path: timed press, move and release events, read from a text of one
// event a line,
//     SECONDS down|move|up X Y
// SECONDS counted from the first frame (never decreasing), X and Y in reference pixels of the
// default 540 × 960 window (see kReferenceScreen) with the origin at its top-left and y down, as a
// window's events give them. Blank lines and lines starting with '#' are skipped.
//
// A headless run plays the path through the same PointerEvents as the window's SDL events, so a
// path moves the game exactly as the finger that made it: every frame, before the input is
// read, feedUntil() hands over the events whose time falls in that frame. On a screen of another
// size the reference area is fitted to it as a whole and centred, as drags are read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"
#include "platform/input/PointerEvents.h"

namespace bd {

class PointerPath {
  public:
    enum class Kind : std::uint8_t { Down, Move, Up };
    struct Event {
        double seconds = 0.0;
        Kind kind = Kind::Move;
        Vec2 at{0.f};  // reference pixels, top-left origin, y down
    };

    // Reads a path text; false with `error` naming the line and what is wrong.
    static bool parse(std::string_view text, PointerPath& out, std::string& error);
    // Reads a path file; false with `error` when it cannot be read or parsed.
    static bool load(const std::filesystem::path& file, PointerPath& out, std::string& error);

    // Adds an event (times must not decrease; an earlier one is taken at the last event's time).
    PointerPath& add(double seconds, Kind kind, Vec2 at);

    // Hands every event not handed yet whose time is before `seconds` to `events`, as a finger
    // on a screen of `screen` pixels (positions origin bottom-left, y up).
    void feedUntil(double seconds, Vec2 screen, PointerEvents& events);
    // Where a reference position lies on a screen of `screen` pixels.
    static Vec2 toScreen(Vec2 reference, Vec2 screen);

    const std::vector<Event>& events() const { return events_; }
    bool finished() const { return next_ >= events_.size(); }
    void restart() { next_ = 0; }

  private:
    std::vector<Event> events_;
    std::size_t next_ = 0;
};

}  // namespace bd
