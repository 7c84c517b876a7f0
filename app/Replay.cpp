/*
 * Turns a recorded run into one self-checking byte string and back, and moves that string to and
 * from disk. Encoding writes the magic, version, JSON header and packed tape in a fixed order,
 * then a checksum over them; decoding walks the same order with a view that shrinks from the front
 * as parts are taken. Each decoding step returns a reason, empty when it passes, and fills a local
 * Replay that reaches the caller only after the last step, so a refused file leaves the caller's
 * object as it was. A field added to encode needs its counterpart in readHeader and, where its
 * range matters, in checkHeader.
 */
#include "app/Replay.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "levels/DailyChallenge.h"
#include "platform/core/Packing.h"
#include "platform/core/Sha256.h"
#include "platform/input/InputTape.h"
#include "platform/storage/AtomicFile.h"

namespace {

// Larger parts are damage (a 10-minute run packs to a few tens of kB; an hour's tape unpacked is
// a few MB).
constexpr std::uint32_t kMaxHeader = 4u << 20;  // a level text rides in it
// Held against the unpacked size the file claims, before UnpackBytes is given that size, so a
// damaged length is refused early.
constexpr std::uint32_t kMaxTape = 64u << 20;

// Shifts instead of copying memory, so the bytes come out the same on any machine: 0x01020304 is
// written as 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// On fewer than four bytes it returns false and leaves both the view and v untouched.
bool takeU32(std::string_view& in, std::uint32_t& v) {
    if (in.size() < 4) return false;
    v = 0;
    // The inner cast matters where char is signed: a byte of 0xFF would otherwise widen to
    // 0xFFFFFFFF and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

// Hands out a view into the same buffer, not a copy, so that buffer must outlive `out`. A length
// of 0 succeeds with an empty view.
bool takeBytes(std::string_view& in, std::uint32_t n, std::string_view& out) {
    if (in.size() < n) return false;
    out = in.substr(0, n);
    in.remove_prefix(n);
    return true;
}

// Upper case is refused, in keeping with the digits hex64 writes. An empty text passes, so callers
// check the length themselves.
bool isHex(std::string_view s) {
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isHexDigest(const std::string& s) {
    return s.size() == 64 && isHex(s);
}

// Fills from the last digit backwards and keeps leading zeros: 0x2f becomes fourteen zeros and
// then "2f". The fixed width is what lets readMarks split joined values without a separator.
std::string hex64(std::uint64_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 0xf];
    return out;
}

// 16 lower-case hexadecimal digits per value, most significant first.
bool readMarks(std::string_view text, std::vector<std::uint64_t>& out) {
    // An empty text passes and gives no marks; a length such as 40 is refused, since it would end
    // in half a value.
    if (text.size() % 16 != 0 || !isHex(text)) return false;
    out.clear();
    for (std::size_t at = 0; at < text.size(); at += 16) {
        std::uint64_t v = 0;
        // After isHex a character is either a digit or a to f, and digits sort first, so one
        // comparison tells them apart. The digits "2f" give 2, then 2 * 16 + 15 = 47.
        for (std::size_t i = at; i < at + 16; ++i)
            v = (v << 4) | static_cast<std::uint64_t>(text[i] <= '9' ? text[i] - '0' : text[i] - 'a' + 10);
        out.push_back(v);
    }
    return true;
}

// The inverse of OfferName. The flag is needed because the value returned for an unknown name,
// Complete, is also a valid answer.
OfferMode offerFromName(const std::string& name, bool& ok) {
    ok = true;
    if (name == "complete") return OfferMode::Complete;
    if (name == "fail") return OfferMode::Fail;
    if (name == "close") return OfferMode::Close;
    if (name == "none") return OfferMode::None;
    ok = false;
    return OfferMode::Complete;
}

}  // namespace

// These words are stored in the file, so a change here must be matched in offerFromName, and old
// files would still hold the old words.
const char* Replay::OfferName(OfferMode mode) {
    switch (mode) {
        case OfferMode::Fail:
            return "fail";
        case OfferMode::Close:
            return "close";
        case OfferMode::None:
            return "none";
        case OfferMode::Complete:
            break;
    }
    return "complete";
}

// Checks nothing itself: `frames` must already equal the number of frames on the tape, or decode
// will refuse the result.
std::string Replay::encode() const {
    nlohmann::ordered_json h;
    h["game"] = gameVersion;
    h["levelDigest"] = levelDigest;
    if (!levelText.empty()) h["levelText"] = levelText;
    h["seed"] = seed;
    h["start"] = {{"levelIndex", levelIndex},
                  {"bestScore", bestScore},
                  {"difficulty", difficulty},
                  {"countForSameLevel", countForSameLevel},
                  {"lastPreparedLevel", lastPreparedLevel}};
    h["screen"] = {{"width", width}, {"height", height}, {"shape", {shapeWidth, shapeHeight}}};
    h["offer"] = OfferName(offer);
    h["devPanel"] = devPanel;
    h["keyboardDrag"] = keyboardDrag;
    h["levelLoadFrame"] = levelLoadFrame;
    h["frames"] = frames;
    h["summary"] = summary;
    // Assigns the whole object, so the interval and marks have to be added after it; set earlier,
    // they would be replaced.
    if (stateHash) h["stateHash"] = {{"kind", stateHashKind}, {"value", *stateHash}};
    if (dailyDay != 0) h["daily"] = {{"day", dailyDay}};
    // Marks are kept only beside a final digest, because they live in its object. They are joined
    // into one string, so three marks take 48 characters.
    if (stateHash && stateHashEvery > 0) {
        std::string marks;
        for (const std::uint64_t m : stateHashMarks) marks += hex64(m);
        h["stateHash"]["every"] = stateHashEvery;
        h["stateHash"]["marks"] = marks;
    }
    const std::string header = h.dump();
    const std::string packed = bd::PackBytes(tape);

    std::string out;
    // The five u32 fields take 20 bytes, so the 24 covers them and the text is appended without
    // regrowing.
    out.reserve(kMagic.size() + 24 + header.size() + packed.size());
    out.append(kMagic);
    putU32(out, formatVersion);
    putU32(out, static_cast<std::uint32_t>(header.size()));
    out.append(header);
    putU32(out, static_cast<std::uint32_t>(tape.size()));
    putU32(out, static_cast<std::uint32_t>(packed.size()));
    out.append(packed);
    // The argument is evaluated before putU32 appends to `out`, so the checksum covers everything
    // up to itself and not its own bytes.
    putU32(out, bd::Crc32(out));
    return out;
}

namespace {

// What the framing holds past the format version: the header's text, the packed tape and its
// unpacked size.
struct ReplayParts {
    // Both views point into the bytes given to decode and are valid only as long as those are.
    std::string_view headerText, packed;
    std::uint32_t tapeSize = 0;
};

std::string versionRefusal(std::uint32_t version) {
    return "the replay has format version " + std::to_string(version) + "; this build of beltdrop reads " +
           (Replay::kFormatVersion == 1 ? std::string("version 1")
                                        : "versions 1 to " + std::to_string(Replay::kFormatVersion)) +
           (version > Replay::kFormatVersion ? " (it was made by a newer beltdrop)" : "");
}

// The steps of decoding, each returning why the file is damaged (empty when it is not).

// The sections after the version, `in` being what follows it in `bytes`. Every length is
// checked before anything is read, then the whole file against its CRC.
std::string readParts(std::string_view bytes, std::string_view in, ReplayParts& parts) {
    std::uint32_t headerSize = 0, packedSize = 0, crc = 0;
    // The order within the condition matters: the length is read, then bounded, and only then used
    // to take bytes.
    if (!takeU32(in, headerSize) || headerSize > kMaxHeader || !takeBytes(in, headerSize, parts.headerText))
        return "it is cut short in its header";
    // The packed size needs no limit of its own, since takeBytes refuses more than the file still
    // holds.
    if (!takeU32(in, parts.tapeSize) || parts.tapeSize > kMaxTape || !takeU32(in, packedSize) ||
        !takeBytes(in, packedSize, parts.packed))
        return "it is cut short in its recorded input";
    // What has been consumed so far is where the checksum starts, so this must come before it is
    // taken. With 100 bytes in all and 4 left, it is 96, and bytes 0 to 95 are summed.
    const std::size_t crcAt = bytes.size() - in.size();
    if (!takeU32(in, crc)) return "it is cut short before its checksum";
    if (!in.empty()) return "it has bytes after its end";
    if (bd::Crc32(bytes.substr(0, crcAt)) != crc) return "its checksum does not match (the file is damaged)";
    return {};
}

// The header's fields. A missing or mistyped field is damage: every field of this version is
// required.
std::string readHeader(const nlohmann::ordered_json& h, Replay& r) {
    // Both `at` on a missing key and `get` on a wrong type throw, and the one handler below turns
    // either into a reason, so the reads need no checks of their own.
    try {
        r.gameVersion = h.at("game").get<std::string>();
        r.levelDigest = h.at("levelDigest").get<std::string>();
        // Fields that encode leaves out in some runs are asked for with `contains`; without that,
        // a replay of the built-in level text would be refused as damaged.
        if (h.contains("levelText")) r.levelText = h.at("levelText").get<std::string>();
        r.seed = h.at("seed").get<std::uint64_t>();
        const nlohmann::ordered_json& s = h.at("start");
        r.levelIndex = s.at("levelIndex").get<int>();
        r.bestScore = s.at("bestScore").get<int>();
        r.difficulty = s.at("difficulty").get<int>();
        r.countForSameLevel = s.at("countForSameLevel").get<int>();
        r.lastPreparedLevel = s.at("lastPreparedLevel").get<int>();
        const nlohmann::ordered_json& sc = h.at("screen");
        r.width = sc.at("width").get<int>();
        r.height = sc.at("height").get<int>();
        r.shapeWidth = sc.at("shape").at(0).get<double>();
        r.shapeHeight = sc.at("shape").at(1).get<double>();
        bool offerOk = false;
        r.offer = offerFromName(h.at("offer").get<std::string>(), offerOk);
        if (!offerOk) return "its rewarded-offer answer is not one the game knows";
        r.devPanel = h.at("devPanel").get<bool>();
        r.keyboardDrag = h.at("keyboardDrag").get<bool>();
        r.levelLoadFrame = h.at("levelLoadFrame").get<std::int64_t>();
        r.frames = h.at("frames").get<std::uint64_t>();
        r.summary = h.at("summary");
        if (h.contains("stateHash")) {
            r.stateHashKind = h.at("stateHash").at("kind").get<std::string>();
            r.stateHash = h.at("stateHash").at("value").get<std::string>();
            // An interval without marks throws at the next read and counts as damage; the two come
            // together or not at all.
            if (h.at("stateHash").contains("every")) {
                r.stateHashEvery = h.at("stateHash").at("every").get<std::uint32_t>();
                if (!readMarks(h.at("stateHash").at("marks").get<std::string>(), r.stateHashMarks))
                    return "its state digests are not digests";
            }
        }
        if (h.contains("daily")) r.dailyDay = h.at("daily").at("day").get<int>();
    } catch (const nlohmann::json::exception& e) {
        return std::string("its header lacks a field or holds a wrong one (") + e.what() + ")";
    }
    return {};
}

// The read fields' values: each within what the game could have written.
std::string checkHeader(const nlohmann::ordered_json& h, const Replay& r) {
    if (!isHexDigest(r.levelDigest)) return "its level digest is not a SHA-256";
    if (r.width < 16 || r.height < 16 || r.width > 16384 || r.height > 16384)
        return "its screen size is not a screen's";
    if (r.levelIndex < 0 || r.bestScore < 0 || r.difficulty < 0 || r.difficulty > 2)
        return "its saved progress is not the game's";
    if (!r.summary.is_object()) return "its summary is not a JSON object";
    // Asks the header instead of testing dailyDay for 0, so that a day of 0 written in the file is
    // put to IsDay too and does not pass as an ordinary run.
    if (h.contains("daily") && !daily::IsDay(r.dailyDay)) return "its daily challenge's day is not a day";
    if (r.stateHash && (r.stateHash->size() != 16 || !isHex(*r.stateHash)))
        return "its state digest is not a digest";
    // The first test also keeps the division from dividing by zero. With 605 frames and a mark
    // every 60, at most 10 marks are accepted.
    if (r.stateHashEvery > 0 && r.stateHashMarks.size() > r.frames / r.stateHashEvery)
        return "it holds more state digests than frames";
    // When no text is carried there is nothing to hash here; levelTextFor then holds the digest
    // against the built-in text.
    if (!r.levelText.empty() && bd::Sha256Hex(r.levelText) != r.levelDigest)
        return "the level text it carries does not match its digest";
    return {};
}

// The recorded input, unpacked into r.tape: it reads, and holds as many frames as the header says.
std::string readTape(const ReplayParts& parts, Replay& r) {
    if (!bd::UnpackBytes(parts.packed, parts.tapeSize, r.tape)) return "its recorded input is cut short";
    std::uint64_t frames = 0;
    std::string tapeError;
    if (!bd::InputTapeReader::count(r.tape, frames, tapeError))
        return "its recorded input does not read: " + tapeError;
    // The counts must agree because ReplayPlayer takes its final digest at exactly the frame
    // number the header gives.
    if (frames != r.frames)
        return "it holds " + std::to_string(frames) + " frames of input, its header says " +
               std::to_string(r.frames);
    // Runs after the count is confirmed, so the limit is the real number of frames. For 600
    // frames, -1 to 600 is accepted.
    if (r.levelLoadFrame < -1 || r.levelLoadFrame > static_cast<std::int64_t>(r.frames))
        return "its level loads outside its frames";
    return {};
}

}  // namespace

bool Replay::decode(std::string_view bytes, Replay& out, std::string& error, Refusal& refusal) {
    const auto damaged = [&](const std::string& why) {
        error = "the file is not a whole replay: " + why;
        refusal = Refusal::Damaged;
        return false;
    };
    // Reset at the start, so a caller's earlier value does not survive a success; `error` is
    // written only on refusal.
    refusal = Refusal::None;
    std::string_view in = bytes;
    // On a file shorter than the magic, substr gives what there is and the comparison fails
    // without throwing.
    if (in.substr(0, kMagic.size()) != kMagic) return damaged("it does not start as one");
    in.remove_prefix(kMagic.size());
    std::uint32_t version = 0;
    if (!takeU32(in, version)) return damaged("it ends before its format version");
    // Judged before the rest is looked at, because a later format may be laid out differently and
    // would otherwise be reported as damaged instead of too new.
    if (version == 0 || version > kFormatVersion) {
        error = versionRefusal(version);
        refusal = Refusal::Version;
        return false;
    }
    ReplayParts parts;
    if (const std::string why = readParts(bytes, in, parts); !why.empty()) return damaged(why);
    // The last argument turns parse exceptions off; bad JSON comes back as a discarded value,
    // tested next.
    const nlohmann::ordered_json h = nlohmann::ordered_json::parse(parts.headerText, nullptr, false);
    if (h.is_discarded() || !h.is_object()) return damaged("its header is not a JSON object");
    Replay r;
    r.formatVersion = version;
    if (const std::string why = readHeader(h, r); !why.empty()) return damaged(why);
    if (const std::string why = checkHeader(h, r); !why.empty()) return damaged(why);
    if (const std::string why = readTape(parts, r); !why.empty()) return damaged(why);
    out = std::move(r);
    return true;
}

// A carried text is returned without hashing it again, since decode has already matched it to the
// digest. `error` is set only when nothing is returned.
std::optional<std::string> Replay::levelTextFor(std::string_view builtIn, std::string& error) const {
    if (!levelText.empty()) return levelText;
    if (bd::Sha256Hex(builtIn) == levelDigest) return std::string(builtIn);
    error = "the replay was played on a level text (SHA-256 " + levelDigest.substr(0, 16) +
            "...) that is not this build's built-in one, and it does not carry that text";
    return std::nullopt;
}

bool LoadReplayFile(const std::string& path, Replay& out, std::string& error, Replay::Refusal& refusal) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        refusal = Replay::Refusal::Damaged;
        return false;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Replay::decode(bytes, out, error, refusal);
}

bool SaveReplayFile(const std::string& path, const Replay& replay, std::string& error) {
    const std::filesystem::path p(path);
    std::filesystem::path folder = p.parent_path();
    // A bare file name has no parent path, so it is written to the current folder.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    // The error code form does not throw, and its result is not looked at: whether the file can be
    // written is decided by the write below.
    std::filesystem::create_directories(folder, ec);
    if (!bd::writeFileAtomically(folder, p.filename().string(), replay.encode(), error)) {
        error = "cannot write " + path + ": " + error;
        return false;
    }
    return true;
}
