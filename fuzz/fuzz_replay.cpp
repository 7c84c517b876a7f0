// Fuzz target: replay files. The first byte picks what the rest is: a whole file as a player
// might hand one over; a header and an input tape put into a file with its lengths and checksum
// right (so the header's fields and the tape are reached past the checksum); or an input tape
// alone. Whatever the bytes, reading must refuse or accept without crashing, and what was
// accepted must come out the same when written and read again. An accepted file also goes through
// the daily challenge verifier's checks (against the challenge it claims, so that they go as far
// as they can), which must give a reason or pass without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/DailyVerify.h"
#include "app/Replay.h"
#include "platform/core/Packing.h"
#include "platform/input/InputTape.h"

namespace {

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void check(bool ok) {
    if (!ok) std::abort();
}

void readFile(std::string_view bytes) {
    Replay r;
    std::string error;
    Replay::Refusal refusal{};
    if (!Replay::decode(bytes, r, error, refusal)) {
        check(!error.empty() && refusal != Replay::Refusal::None);
        return;
    }
    Replay again;
    check(Replay::decode(r.encode(), again, error, refusal));
    check(again.tape == r.tape && again.summary == r.summary && again.levelDigest == r.levelDigest &&
          again.frames == r.frames && again.seed == r.seed && again.dailyDay == r.dailyDay);
    const DailyFacts facts{r.dailyDay, r.seed, r.levelDigest, 60.0};
    double seconds = -1.0;
    const std::string why = CheckDailyReplay(r, facts, &seconds);
    check(why.empty() ? seconds >= 0.0 && seconds <= 60.0 : why.find(':') != std::string::npos);
}

void readTape(std::string_view bytes) {
    bd::InputTapeReader reader(bytes);
    bd::InputTapeWriter writer(1024);
    bd::TapeFrame f;
    // A tape may hold millions of frames in a few bytes; a million are enough to look at.
    while (writer.frames() < 1'000'000 && reader.next(f)) writer.append(f);
    if (writer.frames() >= 1'000'000) return;
    // The frames read, written again, read back as the same number of frames.
    std::uint64_t frames = 0;
    std::string error;
    check(bd::InputTapeReader::count(writer.bytes(), frames, error));
    check(frames == reader.framesRead());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            readFile(rest);
            break;
        case 1: {
            const std::size_t cut = rest.find('\n');
            const std::string_view header = rest.substr(0, cut);
            const std::string_view tape =
                cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            std::string file(Replay::kMagic);
            putU32(file, 1);
            putU32(file, static_cast<std::uint32_t>(header.size()));
            file.append(header);
            putU32(file, static_cast<std::uint32_t>(tape.size()));
            const std::string packed = bd::PackBytes(tape);
            putU32(file, static_cast<std::uint32_t>(packed.size()));
            file.append(packed);
            putU32(file, bd::Crc32(file));
            readFile(file);
            break;
        }
        default:
            readTape(rest);
            break;
    }
    return 0;
}
