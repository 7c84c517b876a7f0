/*
 * Reads a pointer gesture from text and plays it back as press, move and release events. parse()
 * turns lines of a time, an event word and a position into a list ordered by time; load() does the
 * same for a file, and add() appends one event from code. feedUntil() walks that list once,
 * converts positions from reference to screen pixels and passes them to PointerEvents, whose own
 * rules decide what a frame sees.
 */
#include "platform/input/PointerPath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bd {

namespace {

// The next white-space separated word of `line` from `pos`.
std::string_view nextWord(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r') ++pos;
    // An empty result means the line has no more words. Since '\r' counts as space, lines ending
    // in CR LF read alike.
    return line.substr(start, pos - start);
}

// A finite decimal number and nothing else (the C locale's format, whatever the device's).
bool readNumber(std::string_view word, double& out) {
    if (word.empty() || word.size() > 64) return false;
    char buffer[65];
    word.copy(buffer, word.size());
    buffer[word.size()] = '\0';
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(buffer, &end);
    // strtod also takes a number with a tail, as in 1.5x, and the words inf and nan; these tests
    // refuse them.
    if (end != buffer + word.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool PointerPath::parse(std::string_view text, PointerPath& out, std::string& error) {
    // Filled apart from `out`, which stays untouched when a line fails.
    PointerPath path;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        ++lineNo;
        std::size_t pos = 0;
        const std::string_view first = nextWord(line, pos);
        if (first.empty() || first.front() == '#') continue;
        const auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        double seconds = 0.0, x = 0.0, y = 0.0;
        if (!readNumber(first, seconds) || seconds < 0.0)
            return fail("the time is not a number of seconds from 0 on");
        const std::string_view kindWord = nextWord(line, pos);
        Kind kind;
        if (kindWord == "down")
            kind = Kind::Down;
        else if (kindWord == "move")
            kind = Kind::Move;
        else if (kindWord == "up")
            kind = Kind::Up;
        else
            return fail("expected down, move or up after the time");
        if (!readNumber(nextWord(line, pos), x) || !readNumber(nextWord(line, pos), y))
            return fail("expected the position X Y in reference pixels");
        if (!nextWord(line, pos).empty()) return fail("more than SECONDS, the event and X Y");
        // Tested here because add() would quietly raise the earlier time instead. Equal times
        // pass.
        if (!path.events_.empty() && seconds < path.events_.back().seconds)
            return fail("the time goes back before the line above");
        path.add(seconds, kind, Vec2(static_cast<float>(x), static_cast<float>(y)));
    }
    out = std::move(path);
    return true;
}

bool PointerPath::load(const std::filesystem::path& file, PointerPath& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), out, error)) {
        error = file.string() + ", " + error;
        return false;
    }
    return true;
}

PointerPath& PointerPath::add(double seconds, Kind kind, Vec2 at) {
    // feedUntil() stops at the first event not yet due, so times must not fall: 0.5 added after
    // 1.0 is stored as 1.0.
    if (!events_.empty()) seconds = std::max(seconds, events_.back().seconds);
    events_.push_back({seconds, kind, at});
    return *this;
}

Vec2 PointerPath::toScreen(Vec2 reference, Vec2 screen) {
    // The smaller ratio fits the whole reference screen in, centred, and y is flipped. On a screen
    // 2 times as wide and 3 times as high, fit is 2, half a reference height stays free above and
    // below, and reference y 0 lands at 2.5 heights.
    const float fit = std::min(screen.x / kReferenceScreen.x, screen.y / kReferenceScreen.y);
    const Vec2 offset = (screen - kReferenceScreen * fit) * 0.5f;
    return {offset.x + reference.x * fit, screen.y - (offset.y + reference.y * fit)};
}

void PointerPath::feedUntil(double seconds, Vec2 screen, PointerEvents& events) {
    using Source = PointerEvents::Source;
    // An event at exactly `seconds` waits for a later call. next_ is kept between calls, so an
    // event is not fed twice.
    for (; next_ < events_.size() && events_[next_].seconds < seconds; ++next_) {
        const Event& e = events_[next_];
        const Vec2 at = toScreen(e.at, screen);
        switch (e.kind) {
            case Kind::Down:
                events.press(Source::Finger, 0, at);
                break;
            case Kind::Move:
                events.move(Source::Finger, 0, at);
                break;
            case Kind::Up:
                events.release(Source::Finger, 0, at);
                break;
        }
    }
}

}  // namespace bd
