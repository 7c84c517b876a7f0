// The digest that names level texts (SHA-256 against the standard's own examples) and the packing
// of recorded input: what goes in comes out, small, and a stream cut short is told apart.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/core/Packing.h"
#include "platform/core/Sha256.h"

TEST(Sha256, MatchesTheStandardsExamplesAcrossBlockEdges) {
    EXPECT_EQ(bd::Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(bd::Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(bd::Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(bd::Sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // 55, 56 and 64 bytes: the length still fits the last block, just does not, a whole block.
    EXPECT_EQ(bd::Sha256Hex(std::string(55, 'a')),
              "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
    EXPECT_EQ(bd::Sha256Hex(std::string(56, 'a')),
              "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
    EXPECT_EQ(bd::Sha256Hex(std::string(64, 'a')),
              "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(Crc32, IsTheIeeeCheckValue) {
    EXPECT_EQ(bd::Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(bd::Crc32(""), 0u);
    EXPECT_EQ(bd::Crc32("56789", bd::Crc32("1234")), 0xCBF43926u) << "a CRC goes on from an earlier one";
}

TEST(Packing, EveryStreamComesBackAndRepetitiveOnesShrink) {
    std::mt19937 rng(7);
    std::string noise(5000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string frames;  // a recorded-input look: the same few bytes with small changes
    for (int i = 0; i < 20000; ++i)
        frames += std::string("\x04\x06", 2) + static_cast<char>(i % 7 == 0 ? 3 : 2);
    for (const std::string& raw :
         {std::string(), std::string("x"), std::string(70000, '\xff'), noise, frames}) {
        const std::string packed = bd::PackBytes(raw);
        std::string back;
        ASSERT_TRUE(bd::UnpackBytes(packed, raw.size(), back)) << raw.size();
        EXPECT_EQ(back, raw);
    }
    EXPECT_LT(bd::PackBytes(frames).size(), frames.size() / 10);
    EXPECT_LT(bd::PackBytes(noise).size(), noise.size() + noise.size() / 50)
        << "noise costs little more than itself";
}

TEST(Packing, AStreamCutShortIsRefused) {
    std::mt19937 rng(3);
    std::string raw(4000, '\0');
    for (char& c : raw) c = static_cast<char>(rng() % 5);
    const std::string packed = bd::PackBytes(raw);
    std::string back;
    EXPECT_FALSE(bd::UnpackBytes(packed.substr(0, packed.size() / 2), raw.size(), back));
    EXPECT_FALSE(bd::UnpackBytes("", raw.size(), back));
    EXPECT_FALSE(bd::UnpackBytes(packed, raw.size() * 4, back)) << "more bytes asked for than packed";
}
