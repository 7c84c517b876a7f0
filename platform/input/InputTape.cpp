/*
 * Turns the outside input of successive frames into a compact byte stream and back. Writer and
 * reader each keep the frame before in last_ and compute the same predictions from it, so the
 * stream carries just what differs from them. append() and next() therefore have to change
 * together: the same flags, the same order of values, the same reference for each difference.
 * Frames that match their prediction are counted as a run, which goes out before the next changed
 * frame or when bytes() is called. The reader checks values as it decodes and stops for good at
 * the first bad one.
 */
#include "platform/input/InputTape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace bd {

namespace {

// Flags of a frame's first byte.
constexpr std::uint8_t kDt = 0x01;    // the time step follows (4 bytes, its float bits)
constexpr std::uint8_t kHeld = 0x02;  // the pointer went down or up
constexpr std::uint8_t kX = 0x04;     // the pointer's x follows
constexpr std::uint8_t kY = 0x08;     // the pointer's y follows
constexpr std::uint8_t kMore = 0x10;  // a second flags byte follows
constexpr std::uint8_t kRun = 0x80;   // alone: a run of unchanged frames, its length - 1 follows
constexpr std::uint8_t kFirstKnown = kDt | kHeld | kX | kY | kMore;
// Flags of the second byte.
constexpr std::uint8_t kDelta = 0x01;    // the movement is not the plain difference of positions
constexpr std::uint8_t kPress = 0x02;    // the press began elsewhere than the pointer is
constexpr std::uint8_t kKeys = 0x04;     // the held keys follow
constexpr std::uint8_t kTouches = 0x08;  // the number of touches follows
constexpr std::uint8_t kEvents = 0x10;   // the frame's events follow
constexpr std::uint8_t kSecondKnown = kDelta | kPress | kKeys | kTouches | kEvents;
constexpr std::uint8_t kInInput = 0x80;  // on an event's kind byte

constexpr float kMaxDt = 10.f;  // no frame is longer; a longer one is damage
// One bit per key. The cast to 16 bits, the width of TapeInput::keys, keeps the whole mask only
// while there are at most 16 keys.
constexpr std::uint16_t kKeyMask = static_cast<std::uint16_t>((1u << static_cast<unsigned>(Key::Count)) - 1u);
constexpr int kMaxScreen = 65535;
// More frames than 19 days at 60 a second (27 hours at 1,000) are damage, not a recording.
constexpr std::uint64_t kMaxFrames = 100'000'000;

// Comparing floats by their bits tells 0 from -0 and finds a NaN equal to itself, which == does
// not; values have to come back exactly.
std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

bool same(Vec2 a, Vec2 b) {
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y);
}

// What the frame's movement and press position are when nothing says otherwise (as Input's
// setPointer makes them).
Vec2 predictedDelta(const TapeInput& f, const TapeInput& last) {
    return f.held && last.held ? f.position - last.position : Vec2(0.f);
}
Vec2 predictedPress(const TapeInput& f, const TapeInput& last) {
    return f.held ? f.position : last.pressPosition;
}

// The grids values are coded on: pointer coordinates in 1/16 pixels, time steps in 1/65536 s
// (the window's real frame times are whole steps of it, see WindowApp).
constexpr double kPixelGrid = 16.0;
constexpr double kTimeGrid = 65536.0;

// A value's place on a grid (0 for values too large for it or not numbers).
std::int64_t grid(float v, double scale) {
    // The limit is 2^24 steps: 1,048,576 pixels or 256 seconds. A NaN fails the comparison too and
    // lands on 0; then putCoordinate's second number carries the value's bits alone.
    return std::fabs(v) * scale < 16777216.0 ? std::lround(static_cast<double>(v) * scale) : 0;
}

void putVarint(std::string& out, std::uint64_t v) {
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::uint64_t zigzag(std::int64_t v) {
    // Small differences of either sign become small numbers, which stay short as varints: 0, -1,
    // 1, -2 turn into 0, 1, 2, 3.
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// `v` against `reference`: the grid step between them, and the bits that part `v` from its grid
// point (0 for whole and sixteenth pixels).
void putCoordinate(std::string& out, float v, float reference, double scale = kPixelGrid) {
    const std::int64_t k = grid(v, scale);
    const auto onGrid = static_cast<float>(static_cast<double>(k) / scale);
    // The distance is taken between the bit patterns, modulo 2^32, so adding it back in the reader
    // involves no rounding.
    const auto rest = static_cast<std::int32_t>(bits(v) - bits(onGrid));
    // The lowest bit says whether a second number follows. From 100 to 101.5 pixels the steps go
    // from 1600 to 1624; the 24 is zigzagged to 48 and shifted to 96, which fits one byte.
    putVarint(out, zigzag(k - grid(reference, scale)) << 1 | (rest != 0 ? 1u : 0u));
    if (rest != 0) putVarint(out, zigzag(rest));
}

}  // namespace

TapeEvent TapeEvent::keyEvent(Key k, bool isDown, bool input) {
    TapeEvent e;
    e.kind = Kind::Key;
    e.key = k;
    e.down = isDown;
    e.inInput = input;
    return e;
}

TapeEvent TapeEvent::textEvent(std::string_view utf8, bool input) {
    TapeEvent e;
    e.kind = Kind::Text;
    e.inInput = input;
    e.textLength = static_cast<std::uint8_t>(std::min(utf8.size(), kMaxText));
    std::memcpy(e.text, utf8.data(), e.textLength);
    return e;
}

TapeEvent TapeEvent::simple(Kind kind, bool input) {
    TapeEvent e;
    e.kind = kind;
    e.inInput = input;
    return e;
}

TapeEvent TapeEvent::screenSize(int w, int h) {
    TapeEvent e;
    e.kind = Kind::ScreenSize;
    e.width = w;
    e.height = h;
    return e;
}

void TapeInput::takeInput(const Input& input) {
    held = input.pointerHeld();
    position = input.pointerPosition();
    delta = input.pointerDelta();
    pressPosition = input.pointerPressPosition();
    keys = 0;
    for (unsigned k = 0; k < static_cast<unsigned>(Key::Count); ++k)
        if (input.keyHeld(static_cast<Key>(k))) keys = static_cast<std::uint16_t>(keys | (1u << k));
    touches = static_cast<std::uint8_t>(std::clamp(input.touchCount(), 0, 255));
}

void TapeInput::giveInput(Input& input) const {
    input.restorePointer(held, position, delta, pressPosition);
    // Each key is set, up as well as down, so a key held in `input` before does not stay held.
    for (unsigned k = 0; k < static_cast<unsigned>(Key::Count); ++k)
        input.setKey(static_cast<Key>(k), (keys >> k) & 1u);
    input.setTouchCount(touches);
}

bool TapeFrame::addEvent(const TapeEvent& e) {
    if (eventCount >= kMaxEvents) return false;
    events[eventCount++] = e;
    return true;
}

InputTapeWriter::InputTapeWriter(std::size_t reserveBytes) {
    out_.reserve(reserveBytes);
}

void InputTapeWriter::flushRun() {
    if (run_ == 0) return;
    out_.push_back(static_cast<char>(kRun));
    // Storing the length less 1 keeps a run of 128 frames to one length byte: 0x80 0x7F.
    putVarint(out_, run_ - 1);
    run_ = 0;
}

const std::string& InputTapeWriter::bytes() {
    // Asking in the middle of a run splits it in two, which reads back as the same frames.
    flushRun();
    return out_;
}

void InputTapeWriter::append(const TapeFrame& f) {
    std::uint8_t first = 0, second = 0;
    if (bits(f.dt) != bits(last_.dt)) first |= kDt;
    if (f.held != last_.held) first |= kHeld;
    if (bits(f.position.x) != bits(last_.position.x)) first |= kX;
    if (bits(f.position.y) != bits(last_.position.y)) first |= kY;
    // The predictions use this frame's position and held state, which the reader has decoded by
    // the time it repeats them.
    const Vec2 delta = predictedDelta(f, last_);
    const Vec2 press = predictedPress(f, last_);
    if (!same(f.delta, delta)) second |= kDelta;
    if (!same(f.pressPosition, press)) second |= kPress;
    if (f.keys != last_.keys) second |= kKeys;
    if (f.touches != last_.touches) second |= kTouches;
    if (f.eventCount > 0) second |= kEvents;
    // With this, first == 0 means that the second byte is empty too.
    if (second) first |= kMore;
    ++frames_;
    if (first == 0) {
        ++run_;
        // The other fields already equal last_, but these may not: after a held move from 100 to
        // 110 the delta was 10, and an unchanged next frame has 0.
        last_.delta = delta;
        last_.pressPosition = press;
        return;
    }
    flushRun();
    out_.push_back(static_cast<char>(first));
    if (second) out_.push_back(static_cast<char>(second));
    // From here on the values go out in the order next() reads them. Position precedes movement
    // because the movement's reference is derived from it.
    if (first & kDt) putCoordinate(out_, f.dt, last_.dt, kTimeGrid);
    if (first & kX) putCoordinate(out_, f.position.x, last_.position.x);
    if (first & kY) putCoordinate(out_, f.position.y, last_.position.y);
    if (second & kDelta) {
        putCoordinate(out_, f.delta.x, delta.x);
        putCoordinate(out_, f.delta.y, delta.y);
    }
    if (second & kPress) {
        putCoordinate(out_, f.pressPosition.x, f.position.x);
        putCoordinate(out_, f.pressPosition.y, f.position.y);
    }
    if (second & kKeys) putVarint(out_, f.keys);
    if (second & kTouches) putVarint(out_, f.touches);
    if (second & kEvents) {
        putVarint(out_, f.eventCount);
        for (std::size_t i = 0; i < f.eventCount; ++i) {
            const TapeEvent& e = f.events[i];
            // The kinds stay below 0x80, leaving the top bit free for inInput. A key's byte below
            // carries its down state the same way.
            out_.push_back(static_cast<char>(static_cast<std::uint8_t>(e.kind) | (e.inInput ? kInInput : 0)));
            switch (e.kind) {
                case TapeEvent::Kind::Key:
                    out_.push_back(static_cast<char>(static_cast<std::uint8_t>(e.key) | (e.down ? 0x80 : 0)));
                    break;
                case TapeEvent::Kind::Text:
                    out_.push_back(static_cast<char>(e.textLength));
                    out_.append(e.text, e.textLength);
                    break;
                case TapeEvent::Kind::ScreenSize:
                    putVarint(out_, static_cast<std::uint64_t>(std::clamp(e.width, 0, kMaxScreen)));
                    putVarint(out_, static_cast<std::uint64_t>(std::clamp(e.height, 0, kMaxScreen)));
                    break;
                // Backspace, Pause and Resume are complete with their kind byte.
                default:
                    break;
            }
        }
    }
    last_ = f;  // NOLINT(cppcoreguidelines-slicing): the input part only
}

bool InputTapeReader::fail(const char* what) {
    // A read past the end reaches the callers as a value that does not read, so the true cause
    // replaces their text.
    if (ranOut_) what = "the stream ends inside a frame";
    error_ =
        std::string(what) + " (frame " + std::to_string(frames_ + 1) + ", byte " + std::to_string(pos_) + ")";
    return false;
}

// After false the contents of `f` are not a frame: a failure can come when some of its events are
// already replaced and its input part is still the old one.
bool InputTapeReader::next(TapeFrame& f) {
    if (failed()) return false;
    const auto byte = [this](std::uint8_t& b) {
        if (pos_ >= in_.size()) {
            ranOut_ = true;
            return false;
        }
        b = static_cast<std::uint8_t>(in_[pos_++]);
        return true;
    };
    const auto varint = [&](std::uint64_t& v) {
        v = 0;
        // Ten bytes at most, with shifts 0 to 63; a tenth byte that still asks for more is
        // refused.
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    };
    const auto coordinate = [&](float& v, float reference, double scale = kPixelGrid) {
        std::uint64_t code = 0, rest = 0;
        if (!varint(code)) return false;
        if ((code & 1u) && !varint(rest)) return false;
        // Undoes putCoordinate: a code of 96 with reference 100 pixels gives 48, then 24, then
        // step 1624, which is 101.5.
        const std::int64_t k = grid(reference, scale) + unzigzag(code >> 1);
        // grid() yields steps up to 2^24 either way, so 2^25 lets written values through and stops
        // differences that lead far off.
        if (k < -(std::int64_t(1) << 25) || k > (std::int64_t(1) << 25)) return false;
        const auto onGrid = static_cast<float>(static_cast<double>(k) / scale);
        v = std::bit_cast<float>(
            static_cast<std::uint32_t>(bits(onGrid) + static_cast<std::uint32_t>(unzigzag(rest))));
        return std::isfinite(v);
    };

    if (repeat_ > 0) {
        --repeat_;
    } else {
        if (pos_ >= in_.size()) return false;  // the end
        std::uint8_t first = 0, second = 0;
        byte(first);
        if (first == kRun) {
            std::uint64_t n = 0;
            // The run holds n + 1 frames, which must fit in what is left: after 99,999,990 frames
            // an n of 9 passes and 10 fails.
            if (!varint(n) || n >= kMaxFrames - frames_)
                return fail("a run of frames longer than any recording");
            // This call hands out the first frame itself, so n remain.
            repeat_ = n;
        } else {
            if (first & ~kFirstKnown) return fail("unknown frame flags");
            if (first == 0) return fail("an empty frame");
            if ((first & kMore) && !byte(second)) return fail("the stream ends inside a frame");
            if ((first & kMore) && (second == 0 || (second & ~kSecondKnown)))
                return fail("unknown frame flags");
            // Decoding goes into a copy, because last_ stays the reference for the differences
            // until the whole frame has been read.
            TapeInput g = last_;
            f.eventCount = 0;
            if (first & kDt) {
                if (!coordinate(g.dt, last_.dt, kTimeGrid) || !(g.dt >= 0.f && g.dt <= kMaxDt))
                    return fail("a time step that is no frame's");
            }
            if (first & kHeld) g.held = !g.held;
            if ((first & kX) && !coordinate(g.position.x, last_.position.x))
                return fail("a pointer position that does not read");
            if ((first & kY) && !coordinate(g.position.y, last_.position.y))
                return fail("a pointer position that does not read");
            // These need the new held state and position, and have to stand before the
            // corrections: they are the final values when no flag is set, and the movement's
            // reference when one is.
            g.delta = predictedDelta(g, last_);
            g.pressPosition = predictedPress(g, last_);
            if (second & kDelta) {
                const Vec2 d = g.delta;
                if (!coordinate(g.delta.x, d.x) || !coordinate(g.delta.y, d.y))
                    return fail("a pointer movement that does not read");
            }
            if (second & kPress) {
                if (!coordinate(g.pressPosition.x, g.position.x) ||
                    !coordinate(g.pressPosition.y, g.position.y))
                    return fail("a press position that does not read");
            }
            std::uint64_t v = 0;
            if (second & kKeys) {
                if (!varint(v) || (v & ~std::uint64_t(kKeyMask))) return fail("keys that are not the game's");
                g.keys = static_cast<std::uint16_t>(v);
            }
            if (second & kTouches) {
                if (!varint(v) || v > 255) return fail("a touch count that does not read");
                g.touches = static_cast<std::uint8_t>(v);
            }
            if (second & kEvents) {
                // The upper bound keeps the writes to f.events inside the array; 0 is refused
                // because the writer leaves the flag off then.
                if (!varint(v) || v == 0 || v > TapeFrame::kMaxEvents)
                    return fail("an event count that does not read");
                for (std::uint64_t i = 0; i < v; ++i) {
                    std::uint8_t kind = 0;
                    if (!byte(kind)) return fail("the stream ends inside an event");
                    TapeEvent e;
                    e.inInput = (kind & kInInput) != 0;
                    kind &= static_cast<std::uint8_t>(~kInInput);
                    if (kind < static_cast<std::uint8_t>(TapeEvent::Kind::Key) ||
                        kind > static_cast<std::uint8_t>(TapeEvent::Kind::ScreenSize))
                        return fail("an event of no known kind");
                    e.kind = static_cast<TapeEvent::Kind>(kind);
                    std::uint8_t b = 0;
                    switch (e.kind) {
                        case TapeEvent::Kind::Key:
                            if (!byte(b) || (b & 0x7F) >= static_cast<std::uint8_t>(Key::Count))
                                return fail("a key that is not the game's");
                            e.key = static_cast<Key>(b & 0x7F);
                            e.down = (b & 0x80) != 0;
                            break;
                        case TapeEvent::Kind::Text:
                            // pos_ does not pass the end, so the subtraction cannot wrap. The
                            // length has to fit both the event's buffer and the bytes left before
                            // anything is copied.
                            if (!byte(b) || b == 0 || b > TapeEvent::kMaxText || in_.size() - pos_ < b)
                                return fail("a text event that does not read");
                            e.textLength = b;
                            std::memcpy(e.text, in_.data() + pos_, b);
                            pos_ += b;
                            break;
                        case TapeEvent::Kind::ScreenSize: {
                            std::uint64_t w = 0, h = 0;
                            if (!varint(w) || !varint(h) || w == 0 || h == 0 || w > kMaxScreen ||
                                h > kMaxScreen)
                                return fail("a screen size that does not read");
                            e.width = static_cast<int>(w);
                            e.height = static_cast<int>(h);
                            if (e.inInput) return fail("a screen size set inside the input step");
                            break;
                        }
                        default:
                            break;
                    }
                    f.events[f.eventCount++] = e;
                }
            }
            last_ = g;
            ++frames_;
            static_cast<TapeInput&>(f) = last_;
            return true;
        }
    }
    // One frame of a run: nothing changed but what follows from the frame before.
    TapeInput g = last_;
    // The same step as the writer's for an unchanged frame: with position and held state kept, the
    // movement becomes 0.
    g.delta = predictedDelta(g, last_);
    g.pressPosition = predictedPress(g, last_);
    last_ = g;
    ++frames_;
    static_cast<TapeInput&>(f) = last_;
    // `f` may still hold the events of an earlier frame.
    f.eventCount = 0;
    return true;
}

// Decodes the stream to check it, so a tape passes by the same rules as in playback. `frames` is
// set only on success and `error` only on failure.
bool InputTapeReader::count(std::string_view bytes, std::uint64_t& frames, std::string& error) {
    InputTapeReader reader(bytes);
    TapeFrame f;
    while (reader.next(f)) {
        // The rest of a run is the same frame again: counted at once.
        reader.frames_ += reader.repeat_;
        // Otherwise the loop would hand out and count those frames again. A run of 1,000 takes one
        // next() and adds 999.
        reader.repeat_ = 0;
    }
    if (reader.failed()) {
        error = reader.error();
        return false;
    }
    frames = reader.framesRead();
    return true;
}

}  // namespace bd
