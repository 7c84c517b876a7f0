// The block codes of a level text's rows, the kind each one is built as and what that kind does:
// the one place that everything reading a code goes through. The loader frames every row with
// the flat code; the level builder takes the pool of a code's kind; the play scene builds each
// kind's template (its look, and the behaviours the kind's row asks for); the level-set checker
// counts holes and reds; the level generators write the codes. A new code is one more row of
// kBlockCodes (and, for a new kind, a row of kBlockKinds, its pool and its look).
#pragma once

#include <cstddef>
#include <iterator>

// What a block is built as: every kind has a pool of its own, whose template gives the look
// (drawn) and the behaviours (a hole's trigger, a red block's rules, a moving block's bob).
enum class BlockKind { Hole, Flat, Red, RedMoving };

namespace blockcode {
inline constexpr int Hole = 0;
inline constexpr int Flat = 1;
inline constexpr int Red = 2;
inline constexpr int RedMoving = 3;
inline constexpr int RedMovingAlt = 4;  // the same block as 3: the level texts use both
}  // namespace blockcode

// What a kind of block does in play.
struct BlockKindInfo {
    BlockKind kind;
    bool hole;    // the ball drops through it
    bool red;     // touched with a short streak, it ends the run
    bool moving;  // it bobs up and down
};

// Indexed by kind.
inline constexpr BlockKindInfo kBlockKinds[] = {
    {BlockKind::Hole, true, false, false},
    {BlockKind::Flat, false, false, false},
    {BlockKind::Red, false, true, false},
    {BlockKind::RedMoving, false, true, true},
};

constexpr const BlockKindInfo& KindInfo(BlockKind kind) {
    return kBlockKinds[static_cast<std::size_t>(kind)];
}

struct BlockCodeInfo {
    int code;
    BlockKind kind;
    constexpr const BlockKindInfo& info() const { return KindInfo(kind); }
};

// Indexed by code.
inline constexpr BlockCodeInfo kBlockCodes[] = {
    {blockcode::Hole, BlockKind::Hole},
    {blockcode::Flat, BlockKind::Flat},
    {blockcode::Red, BlockKind::Red},
    {blockcode::RedMoving, BlockKind::RedMoving},
    {blockcode::RedMovingAlt, BlockKind::RedMoving},
};

// One past the last code: the first value that names no block.
inline constexpr int kBlockCodeEnd = static_cast<int>(std::size(kBlockCodes));

// The row of `code`, or null for a value that names no block.
constexpr const BlockCodeInfo* FindBlockCode(int code) {
    return code >= 0 && code < kBlockCodeEnd ? &kBlockCodes[static_cast<std::size_t>(code)] : nullptr;
}

static_assert(
    [] {
        for (int c = 0; c < kBlockCodeEnd; ++c)
            if (kBlockCodes[static_cast<std::size_t>(c)].code != c) return false;
        for (std::size_t k = 0; k < std::size(kBlockKinds); ++k)
            if (static_cast<std::size_t>(kBlockKinds[k].kind) != k) return false;
        return true;
    }(),
    "kBlockCodes is indexed by code, kBlockKinds by kind");
