// The input tape: every frame comes back bit for bit (pointer floats off the pixel grid, the
// movement and press position a source set against the usual rules, keys, touches, every kind
// of event), unchanged stretches cost next to nothing, and damaged streams are refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "platform/input/InputTape.h"

namespace {

std::uint32_t bits(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

void expectSame(const bd::TapeFrame& a, const bd::TapeFrame& b, std::size_t at) {
    EXPECT_EQ(bits(a.dt), bits(b.dt)) << at;
    EXPECT_EQ(a.held, b.held) << at;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(bits(a.position[k]), bits(b.position[k])) << at;
        EXPECT_EQ(bits(a.delta[k]), bits(b.delta[k])) << at;
        EXPECT_EQ(bits(a.pressPosition[k]), bits(b.pressPosition[k])) << at;
    }
    EXPECT_EQ(a.keys, b.keys) << at;
    EXPECT_EQ(a.touches, b.touches) << at;
    ASSERT_EQ(a.eventCount, b.eventCount) << at;
    for (std::size_t i = 0; i < a.eventCount; ++i) {
        const bd::TapeEvent &x = a.events[i], &y = b.events[i];
        EXPECT_EQ(x.kind, y.kind) << at;
        EXPECT_EQ(x.inInput, y.inInput) << at;
        if (x.kind == bd::TapeEvent::Kind::Key) {
            EXPECT_EQ(x.key, y.key) << at;
            EXPECT_EQ(x.down, y.down) << at;
        }
        if (x.kind == bd::TapeEvent::Kind::Text) {
            EXPECT_EQ(x.textView(), y.textView()) << at;
        }
        if (x.kind == bd::TapeEvent::Kind::ScreenSize) {
            EXPECT_EQ(x.width, y.width) << at;
            EXPECT_EQ(x.height, y.height) << at;
        }
    }
}

// Frames as sources make them: mostly a finger that goes down, moves (on and off the pixel
// grid) and lifts, with held stretches, rests, odd time steps, keys and events now and then.
std::vector<bd::TapeFrame> someFrames(unsigned seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::vector<bd::TapeFrame> frames(n);
    bd::TapeFrame last;
    for (std::size_t i = 0; i < n; ++i) {
        bd::TapeFrame f;
        static_cast<bd::TapeInput&>(f) = last;
        f.eventCount = 0;
        const float r = unit(rng);
        f.dt = r < 0.9f ? 1.f / 60.f : unit(rng) * 0.1f;
        if (r < 0.05f) f.held = !f.held;
        if (f.held && r < 0.6f) {
            // Whole pixels (a mouse), sixteenths, or arbitrary floats (a touch panel's).
            const float step = r < 0.2f   ? std::round(unit(rng) * 20.f)
                               : r < 0.4f ? std::round(unit(rng) * 64.f) / 16.f
                                          : unit(rng) * 13.7f;
            f.position += bd::Vec2(step - 6.f, r < 0.3f ? 0.f : unit(rng) * 3.f - 1.5f);
        }
        f.delta = f.held && last.held ? f.position - last.position : bd::Vec2(0.f);
        f.pressPosition = f.held ? f.position : last.pressPosition;
        if (r > 0.97f) f.delta = bd::Vec2(unit(rng) * 5.f, -0.f);  // a source's own rule
        if (r > 0.98f) f.pressPosition = bd::Vec2(-3.25f, 1e-7f);
        if (r > 0.95f) f.keys = static_cast<std::uint16_t>(rng() & 0x7FF);
        if (r > 0.96f) f.touches = static_cast<std::uint8_t>(rng() % 4);
        if (r > 0.985f) {
            f.addEvent(bd::TapeEvent::keyEvent(bd::Key::F1, true, true));
            f.addEvent(bd::TapeEvent::textEvent("0,1\xc3\xa9", true));
            f.addEvent(bd::TapeEvent::simple(bd::TapeEvent::Kind::Backspace, false));
            f.addEvent(bd::TapeEvent::simple(bd::TapeEvent::Kind::Pause, false));
            f.addEvent(bd::TapeEvent::simple(bd::TapeEvent::Kind::Resume, true));
            f.addEvent(bd::TapeEvent::screenSize(1080, 2340));
        }
        frames[i] = f;
        last = f;
    }
    return frames;
}

}  // namespace

TEST(InputTape, EveryFrameComesBackBitForBit) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<bd::TapeFrame> frames = someFrames(seed, 5000);
        bd::InputTapeWriter writer(64);  // room runs out: the buffer grows and nothing is lost
        for (const bd::TapeFrame& f : frames) writer.append(f);
        EXPECT_EQ(writer.frames(), frames.size());
        const std::string bytes = writer.bytes();
        bd::InputTapeReader reader(bytes);
        bd::TapeFrame back;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(reader.next(back)) << i << " " << reader.error();
            expectSame(frames[i], back, i);
        }
        EXPECT_FALSE(reader.next(back));
        EXPECT_FALSE(reader.failed()) << reader.error();
    }
}

TEST(InputTape, RestingAndWholePixelDragsCostLittle) {
    bd::InputTapeWriter writer;
    bd::TapeFrame f;
    f.dt = 1.f / 60.f;
    for (int i = 0; i < 36000; ++i) writer.append(f);  // ten minutes of a finger away
    EXPECT_LT(writer.bytes().size(), 16u);
    f.held = true;
    for (int i = 0; i < 600; ++i) {  // ten seconds of a mouse drag, a few pixels a frame
        const bd::Vec2 step(static_cast<float>(i % 5), 0.f);
        f.position += step;
        f.delta = i == 0 ? bd::Vec2(0.f) : step;  // as Input makes it: nothing in the press frame
        f.pressPosition = f.position;
        writer.append(f);
    }
    EXPECT_LT(writer.bytes().size(), 16u + 600u * 3u);
}

TEST(InputTape, TheInputGoesBackAsTheSourceLeftIt) {
    bd::Input in;
    in.beginFrame();
    in.setPointer(true, bd::Vec2(10.f, 20.f), bd::Vec2(4.f, 5.f));
    in.setKey(bd::Key::Right, true);
    in.setTouchCount(2);
    bd::TapeFrame f;
    f.takeInput(in);
    bd::Input out;
    out.beginFrame();
    f.giveInput(out);
    EXPECT_TRUE(out.pointerDown());
    EXPECT_EQ(out.pointerPosition(), bd::Vec2(10.f, 20.f));
    EXPECT_EQ(out.pointerPressPosition(), bd::Vec2(4.f, 5.f));
    EXPECT_TRUE(out.keyPressed(bd::Key::Right));
    EXPECT_FALSE(out.keyHeld(bd::Key::Left));
    EXPECT_EQ(out.touchCount(), 2);
}

TEST(InputTape, DamagedStreamsAreRefusedWithTheirFrame) {
    bd::InputTapeWriter writer;
    for (const bd::TapeFrame& f : someFrames(9, 400)) writer.append(f);
    const std::string good = writer.bytes();
    std::uint64_t frames = 0;
    std::string error;
    ASSERT_TRUE(bd::InputTapeReader::count(good, frames, error)) << error;
    EXPECT_EQ(frames, 400u);
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"cut inside a frame", good.substr(0, 3), "ends inside a frame"},
        {"unknown flags", std::string("\x60", 1), "unknown frame flags"},
        {"an empty frame byte", std::string("\x00", 1), "an empty frame"},
        {"a negative time step", std::string("\x01\x00\x00\x80\xbf", 5), "time step"},
        {"a key beyond the game's", std::string("\x10\x04\x80\x80\x01", 5), "keys"},
        {"a screen size inside the input step", std::string("\x10\x10\x01\x86\x10\x10", 6), "screen size"},
        {"an event of no kind", std::string("\x10\x10\x01\x0e", 4), "no known kind"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(bd::InputTapeReader::count(c.bytes, frames, error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("frame 1"), std::string::npos) << c.what << ": " << error;
    }
}
