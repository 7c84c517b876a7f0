// What reached the game from outside, frame by frame, as a compact byte stream: each frame's
// time step, the pointer and keys as the input source left them in Input, and the events that
// came with the frame (key presses and typed text for the window's hooks, the application
// pausing or resuming, the screen size being set). Written while a game runs (a replay's
// recording) and read back to play the same frames again.
//
// A frame's bytes say only what changed since the frame before (a flags byte, then the changed
// values), and a stretch of unchanged frames is one run. Pointer coordinates go on a grid of
// 1/16 pixel with the exact float's distance from its grid point beside them, so every value
// comes back bit for bit while whole-pixel mouse positions cost a byte or two.
//
// The writer appends into room reserved up front: recording a frame allocates nothing until that
// room is used up (then the buffer grows, rarely).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Math.h"
#include "platform/input/Input.h"

namespace bd {

struct TapeEvent {
    enum class Kind : std::uint8_t { Key = 1, Text, Backspace, Pause, Resume, ScreenSize };
    static constexpr std::size_t kMaxText = 32;  // bytes of one text event (SDL's own limit)

    Kind kind = Kind::Key;
    // True when it came while the input source ran (the window's key and text hooks), false when
    // it came before the frame began (pausing, resizing, hooks of a window whose input is
    // scripted).
    bool inInput = false;
    Key key = Key::Left;        // Key
    bool down = false;          // Key
    int width = 0, height = 0;  // ScreenSize, pixels
    std::uint8_t textLength = 0;
    char text[kMaxText] = {};
    std::string_view textView() const { return {text, textLength}; }

    static TapeEvent keyEvent(Key k, bool isDown, bool inInput);
    static TapeEvent textEvent(std::string_view utf8, bool inInput);  // cut to kMaxText bytes
    static TapeEvent simple(Kind kind, bool inInput);
    static TapeEvent screenSize(int w, int h);
};

// The input part of a frame.
struct TapeInput {
    float dt = 0.f;  // the frame's real time step as the engine got it, seconds
    // The pointer as the input source left it (see Input).
    bool held = false;
    Vec2 position{0.f};
    Vec2 delta{0.f};
    Vec2 pressPosition{0.f};
    std::uint16_t keys = 0;  // bit k: Key k held
    std::uint8_t touches = 0;

    // Reads the pointer, keys and touches from `input` (after the input source ran).
    void takeInput(const Input& input);
    // Writes them back into `input` (in place of an input source).
    void giveInput(Input& input) const;
};

struct TapeFrame : TapeInput {
    static constexpr std::size_t kMaxEvents = 64;
    std::size_t eventCount = 0;
    TapeEvent events[kMaxEvents];

    bool addEvent(const TapeEvent& e);  // false when the frame holds kMaxEvents already
};

class InputTapeWriter {
  public:
    // Reserves `reserveBytes` up front (about 2 bytes a frame of steady dragging).
    explicit InputTapeWriter(std::size_t reserveBytes = 256 * 1024);
    void append(const TapeFrame& frame);
    // The stream so far, every frame included (a pending run of unchanged frames is written out).
    const std::string& bytes();
    std::uint64_t frames() const { return frames_; }

  private:
    void flushRun();
    std::string out_;
    TapeInput last_;
    std::uint64_t frames_ = 0;
    std::uint64_t run_ = 0;  // unchanged frames not yet written
};

class InputTapeReader {
  public:
    explicit InputTapeReader(std::string_view bytes) : in_(bytes) {}
    // The next frame; false at the end of the stream or on bad data (then error() says what).
    bool next(TapeFrame& frame);
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::uint64_t framesRead() const { return frames_; }

    // Reads a whole stream: its frame count, or false with `error` when it is not a whole tape.
    static bool count(std::string_view bytes, std::uint64_t& frames, std::string& error);

  private:
    bool fail(const char* what);
    std::string_view in_;
    std::size_t pos_ = 0;
    TapeInput last_;
    std::uint64_t repeat_ = 0;  // frames of the current run still to hand out
    std::uint64_t frames_ = 0;
    bool ranOut_ = false;  // a read went past the end
    std::string error_;
};

}  // namespace bd
