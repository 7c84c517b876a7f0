#include "levels/LevelTextLoader.h"

#include <algorithm>
#include <cstring>

#include "levels/BlockCodes.h"
#include "platform/core/Log.h"

namespace {

enum class Section { None, A, B, C };

enum class LineKind { Level, A, B, C, End, Row };

bool IsSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Substring test; memchr on the first character keeps long lines linear.
bool HasWord(std::string_view line, std::string_view word) {
    const char* p = line.data();
    const char* const end = line.data() + line.size();
    while (static_cast<std::size_t>(end - p) >= word.size()) {
        p = static_cast<const char*>(std::memchr(p, word[0], (end - p) - word.size() + 1));
        if (!p) return false;
        if (std::memcmp(p + 1, word.data() + 1, word.size() - 1) == 0) return true;
        ++p;
    }
    return false;
}

// Bytes that may belong to a marker; a number row usually holds none, so one pass over the
// line settles it.
enum : std::uint8_t { kHasL = 1, kHasA = 2, kHasB = 4, kHasC = 8, kHasE = 16 };

struct MarkerTable {
    std::uint8_t bits[256] = {};
    constexpr MarkerTable() {
        bits[static_cast<unsigned char>('L')] = kHasL;
        bits[static_cast<unsigned char>('A')] = kHasA;
        bits[static_cast<unsigned char>('B')] = kHasB;
        bits[static_cast<unsigned char>('C')] = kHasC;
        bits[static_cast<unsigned char>('e')] = kHasE;
    }
};
constexpr MarkerTable kMarkers;

// The first matching rule, in the order LEVEL, A, B, C, end, number row.
LineKind Classify(std::string_view line) {
    unsigned seen = 0;
    for (const char c : line) seen |= kMarkers.bits[static_cast<unsigned char>(c)];
    if (seen == 0) return LineKind::Row;
    if ((seen & kHasL) && HasWord(line, "LEVEL")) return LineKind::Level;
    if (seen & kHasA) return LineKind::A;
    if (seen & kHasB) return LineKind::B;
    if (seen & kHasC) return LineKind::C;
    if ((seen & kHasE) && HasWord(line, "end")) return LineKind::End;
    return LineKind::Row;
}

// The line feeds in `text`, from `from` on; memchr keeps this at memory speed.
const char* NextLineFeed(const char* from, const char* end) {
    return from < end
               ? static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)))
               : nullptr;
}

// Fills `lines` with the lines of `text`. Strings already in `lines` are overwritten in place,
// so loading again into the same list reuses their storage.
void SplitLines(std::string_view text, std::vector<std::string>& lines) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t total = 1;
    for (const char* nl = NextLineFeed(begin, end); nl; nl = NextLineFeed(nl + 1, end)) ++total;
    lines.reserve(total);

    std::size_t count = 0;
    const auto put = [&](const char* from, const char* to) {
        const std::string_view line(from, static_cast<std::size_t>(to - from));
        if (count < lines.size())
            lines[count].assign(line);
        else
            lines.emplace_back(line);
        ++count;
    };
    const char* p = begin;
    for (const char* nl = NextLineFeed(p, end); nl; nl = NextLineFeed(p, end)) {
        put(p, nl);
        p = nl + 1;
    }
    put(p, end);
    lines.resize(count);
}

// Reads one token starting at p and leaves p on the comma that ends it (or at end). White space
// around the number and one sign are allowed; anything else, no digits, or a magnitude beyond
// the int32 range gives 0.
inline std::int32_t ReadToken(const char*& p, const char* const end) {
    // Fast path for the usual token, one digit followed by a comma or the end of the line.
    if (end - p >= 2 && p[1] == ',' && static_cast<unsigned>(*p - '0') <= 9) {
        const std::int32_t code = *p - '0';
        ++p;
        return code;
    }
    if (end - p == 1 && static_cast<unsigned>(*p - '0') <= 9) return *p++ - '0';
    while (p < end && IsSpace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // 2^31 is the largest magnitude that can still fit (as INT32_MIN); past it the value stays
    // pinned above the limit so that long digit runs cannot overflow the accumulator.
    constexpr std::uint64_t kLimit = 2147483648ull;
    std::uint64_t value = 0;
    const char* const digits = p;
    while (p < end) {
        const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit > 9) break;
        if (value <= kLimit) value = value * 10 + digit;
        ++p;
    }
    bool valid = p != digits;
    while (p < end && IsSpace(static_cast<unsigned char>(*p))) ++p;
    if (p < end && *p != ',') {
        valid = false;
        const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
        p = comma ? static_cast<const char*>(comma) : end;
    }
    if (!valid || value > kLimit) return 0;
    if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    return value == kLimit ? 0 : static_cast<std::int32_t>(value);
}

// Appends the codes of one number row to `out`, through `scratch` so that `out` is allocated
// once per row, with room left for the two framing codes. Capacity grows at least geometrically
// (a bar's row receives several rows when a section is opened again).
void AppendRow(std::string_view line, std::vector<std::int32_t>& out, std::vector<std::int32_t>& scratch) {
    scratch.clear();
    const char* p = line.data();
    const char* const end = p + line.size();
    while (true) {
        scratch.push_back(ReadToken(p, end));
        if (p == end) break;
        ++p;  // the comma
    }
    const std::size_t needed = out.size() + scratch.size() + 2;
    if (needed > out.capacity()) out.reserve(std::max(needed, out.capacity() * 2));
    out.insert(out.end(), scratch.begin(), scratch.end());
}

// A flat block at both ends of every row.
void Frame(std::vector<std::int32_t>& row) {
    row.push_back(blockcode::Flat);
    row.insert(row.begin(), blockcode::Flat);
}

LevelTextLoadResult Fail(std::size_t lineIndex, std::string what) {
    LevelTextLoadResult result;
    result.ok = false;
    result.failedLine = static_cast<int>(std::min<std::size_t>(lineIndex + 1, INT32_MAX));
    result.error = "line " + std::to_string(lineIndex + 1) + ": " + what;
    return result;
}

const char* SectionName(Section s) {
    switch (s) {
        case Section::A:
            return "A";
        case Section::B:
            return "B";
        case Section::C:
            return "C";
        case Section::None:
            break;
    }
    return "none";
}

}  // namespace

std::int32_t LevelTextLoader::ParseCode(std::string_view token) {
    const char* p = token.data();
    const char* const end = p + token.size();
    const std::int32_t code = ReadToken(p, end);
    return p == end ? code : 0;  // stopped at a comma: not one token
}

LevelTextLoadResult LevelTextLoader::Load(std::string_view text, std::vector<Level>& levels,
                                          std::vector<std::string>& lines) {
    levels.clear();
    SplitLines(text, lines);

    std::int32_t levelIndex = -1;
    Section section = Section::None;
    std::int32_t rowCounter = -1;
    std::vector<std::int32_t> scratch;
    scratch.reserve(64);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const LineKind kind = Classify(line);
        if (kind == LineKind::Level) {
            ++levelIndex;
            // Levels tend to be alike: room for as many bars as the level before has saves
            // most regrowth of the bar list.
            const std::size_t expectedBars = levels.empty() ? 0 : levels.back()._AllBars.size();
            levels.emplace_back(levelIndex)._AllBars.reserve(expectedBars);
            continue;
        }
        if (kind == LineKind::A || kind == LineKind::B || kind == LineKind::C) {
            section = kind == LineKind::A ? Section::A : kind == LineKind::B ? Section::B : Section::C;
            rowCounter = 0;
            continue;
        }
        if (kind == LineKind::End) break;

        // A number row.
        if (section == Section::None) continue;
        if (levels.empty())
            return Fail(i, std::string("number row in section ") + SectionName(section) +
                               " before the first LEVEL line");
        Level& level = levels.back();
        if (section == Section::A) {
            Bar& bar = level._AllBars.emplace_back(rowCounter);
            AppendRow(line, bar._BarOrder, scratch);
            continue;
        }
        if (rowCounter < 0 || static_cast<std::size_t>(rowCounter) >= level._AllBars.size())
            return Fail(i, std::string("section ") + SectionName(section) + " row for bar index " +
                               std::to_string(rowCounter) + ", but level " + std::to_string(level.i_Index) +
                               " has only " + std::to_string(level._AllBars.size()) + " bar(s)");
        Bar& bar = level._AllBars[static_cast<std::size_t>(rowCounter)];
        AppendRow(line, section == Section::B ? bar._BarOrderAlt1 : bar._BarOrderAlt2, scratch);
        ++rowCounter;
    }

    for (std::size_t l = 0; l < levels.size(); ++l) {
        const std::vector<Bar>& bars = levels[l]._AllBars;
        for (std::size_t b = 0; b < bars.size(); ++b) {
            const Bar& bar = bars[b];
            if (bar._BarOrder.size() != bar._BarOrderAlt1.size() ||
                bar._BarOrder.size() != bar._BarOrderAlt2.size())
                bd::Log::error("ALTERNATIVES HAVE DIFFERENT SIZES! LevelIndex: " + std::to_string(l) +
                               " Bar Index: " + std::to_string(b));
        }
    }

    for (Level& level : levels) {
        for (Bar& bar : level._AllBars) {
            Frame(bar._BarOrder);
            Frame(bar._BarOrderAlt1);
            Frame(bar._BarOrderAlt2);
        }
    }
    return {};
}
