/*
 * PackBytes and UnpackBytes run in lockstep: both start from a fresh ByteModel and a previous byte
 * of 0, and walk the same tree nodes in the same order. Encoder::bit and Decoder::bit must
 * therefore split the range and adapt the probability identically, or every later bit decodes
 * wrongly. The packed bytes hold neither length nor checksum, so the caller supplies the raw size.
 * Crc32 stands apart from the coder.
 */
#include "platform/core/Packing.h"

#include <array>
#include <vector>

namespace bd {

namespace {

// Probabilities of a 0 bit, 12-bit fixed point, adapted by 1/32 of the miss after each bit.
constexpr int kProbBits = 11;
constexpr std::uint16_t kProbHalf = 1u << (kProbBits - 1);
constexpr int kAdapt = 5;
constexpr std::uint32_t kTop = 1u << 24;

// One bit-tree of 255 nodes per previous byte value.
struct ByteModel {
    // Nodes are numbered from 1, so slot 0 of each 256-entry tree stays unused.
    std::vector<std::uint16_t> probs = std::vector<std::uint16_t>(256 * 256, kProbHalf);
    std::uint16_t* tree(std::uint8_t previous) { return probs.data() + 256 * previous; }
};

class Encoder {
  public:
    explicit Encoder(std::string& out) : out_(out) {}
    // Splits the range in proportion to p: the lower part codes 0, the upper part 1. From 1024, a
    // 0 moves p to 1056 and a 1 to 992. The shift rounds down, which keeps p within 31..2017, so
    // neither part is ever empty.
    void bit(std::uint16_t& p, unsigned b) {
        const std::uint32_t bound = (range_ >> kProbBits) * p;
        if (b == 0) {
            range_ = bound;
            p = static_cast<std::uint16_t>(p + (((1u << kProbBits) - p) >> kAdapt));
        } else {
            low_ += bound;
            range_ -= bound;
            p = static_cast<std::uint16_t>(p - (p >> kAdapt));
        }
        while (range_ < kTop) {
            range_ <<= 8;
            shiftLow();
        }
    }
    // Five shifts push out the cached byte and the four bytes left in low_; even empty input thus
    // packs to five bytes.
    void finish() {
        for (int i = 0; i < 5; ++i) shiftLow();
    }

  private:
    // A later addition may still carry into bytes already produced, so the newest is held in
    // cache_ and any 0xFF bytes after it are only counted in cacheSize_. Once the carry is settled
    // they go out together: with a carry, 0x12 0xFF becomes 0x13 0x00.
    void shiftLow() {
        if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const auto carry = static_cast<std::uint8_t>(low_ >> 32);
            std::uint8_t temp = cache_;
            do {
                out_.push_back(static_cast<char>(static_cast<std::uint8_t>(temp + carry)));
                temp = 0xFF;
            } while (--cacheSize_ != 0);
            cache_ = static_cast<std::uint8_t>(low_ >> 24);
        }
        ++cacheSize_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }
    std::string& out_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
    std::uint8_t cache_ = 0;
    std::uint64_t cacheSize_ = 1;
};

class Decoder {
  public:
    explicit Decoder(std::string_view in) : in_(in) {
        // The encoder's first byte is always 0 and shifts out of the 32-bit code_, leaving four
        // useful bytes.
        for (int i = 0; i < 5; ++i) code_ = (code_ << 8) | next();
    }
    unsigned bit(std::uint16_t& p) {
        const std::uint32_t bound = (range_ >> kProbBits) * p;
        unsigned b;
        if (code_ < bound) {
            range_ = bound;
            p = static_cast<std::uint16_t>(p + (((1u << kProbBits) - p) >> kAdapt));
            b = 0;
        } else {
            code_ -= bound;
            range_ -= bound;
            p = static_cast<std::uint16_t>(p - (p >> kAdapt));
            b = 1;
        }
        while (range_ < kTop) {
            range_ <<= 8;
            code_ = (code_ << 8) | next();
        }
        return b;
    }
    // Reading went past the end of the input (the stream was cut short).
    bool overrun() const { return pos_ > in_.size(); }

  private:
    std::uint32_t next() {
        if (pos_ < in_.size()) return static_cast<std::uint8_t>(in_[pos_++]);
        // Counting past the end lets overrun() tell a missing byte from input used up exactly.
        ++pos_;
        return 0;
    }
    std::string_view in_;
    std::size_t pos_ = 0;
    std::uint32_t code_ = 0;
    std::uint32_t range_ = 0xFFFFFFFFu;
};

}  // namespace

std::string PackBytes(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() / 2 + 16);
    ByteModel model;
    Encoder enc(out);
    std::uint8_t previous = 0;
    for (const char c : raw) {
        const auto byte = static_cast<std::uint8_t>(c);
        std::uint16_t* tree = model.tree(previous);
        unsigned node = 1;
        for (int i = 7; i >= 0; --i) {
            const unsigned b = (byte >> i) & 1u;
            enc.bit(tree[node], b);
            // The leading 1 marks the depth: 0x41 ends at node 321, which is 256 + 65.
            node = (node << 1) | b;
        }
        previous = byte;
    }
    enc.finish();
    return out;
}

bool UnpackBytes(std::string_view packed, std::size_t rawSize, std::string& out) {
    out.clear();
    out.reserve(rawSize);
    ByteModel model;
    Decoder dec(packed);
    std::uint8_t previous = 0;
    for (std::size_t n = 0; n < rawSize; ++n) {
        std::uint16_t* tree = model.tree(previous);
        unsigned node = 1;
        while (node < 256) node = (node << 1) | dec.bit(tree[node]);
        previous = static_cast<std::uint8_t>(node - 256);
        out.push_back(static_cast<char>(previous));
        if (dec.overrun()) return false;
    }
    return !dec.overrun();
}

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Undoes the final inversion of an earlier call, so passing that result as crc continues the
    // checksum over the next piece.
    crc = ~crc;
    for (const char ch : bytes) crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

}  // namespace bd
