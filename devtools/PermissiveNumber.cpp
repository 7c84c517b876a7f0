/*
 * Parsing is one left-to-right pass: marks before the number, digits with separators, an optional
 * exponent, marks after it. The digits are copied into a plain string, which bd::floatFromChars
 * converts. One Marks value serves both mark passes, so a sign or currency symbol used in front
 * cannot come again behind. The position must end exactly at the end of the text, and a refusal
 * goes through fail(), which leaves 0 in the output. Printing swaps the decimal point for the
 * format's separator.
 */
#include "devtools/PermissiveNumber.h"

#include "platform/core/FloatChars.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Needs pos <= s.size(), because the unsigned subtraction would wrap otherwise. An empty token
// never matches, so an empty group separator cannot keep the digit loop standing still.
bool startsWith(std::string_view s, std::size_t pos, std::string_view token) {
    return !token.empty() && s.size() - pos >= token.size() && s.compare(pos, token.size(), token) == 0;
}

// Bytes taken by one white-space character at `pos`, 0 if there is none.
std::size_t whitespaceLength(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return 0;
    switch (s[pos]) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return 1;
        default:
            break;
    }
    static constexpr std::array<std::string_view, 3> kWide = {"\xC2\xA0", "\xE2\x80\x87", "\xE2\x80\xAF"};
    for (std::string_view w : kWide)
        if (startsWith(s, pos, w)) return w.size();
    return 0;
}

std::size_t skipWhitespace(std::string_view s, std::size_t pos) {
    while (std::size_t n = whitespaceLength(s, pos)) pos += n;
    return pos;
}

// Bytes taken by a currency symbol at `pos` (the longest that matches), 0 if there is none.
std::size_t currencyLength(std::string_view s, std::size_t pos, const NumberFormat& format) {
    static constexpr std::array<std::string_view, 4> kCommon = {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"};
    // The format's own symbol is tried first and a common one replaces it only when longer. With
    // the symbol "$b", the text "$b5" takes 2 bytes; stopping at "$" would leave the "b" and make
    // the text unreadable.
    std::size_t best = startsWith(s, pos, format.currencySymbol) ? format.currencySymbol.size() : 0;
    for (std::string_view c : kCommon)
        if (c.size() > best && startsWith(s, pos, c)) best = c.size();
    return best;
}

// The marks around the number; each may appear once.
struct Marks {
    bool sign = false;
    bool negative = false;
    bool openParen = false;
    bool closeParen = false;
    bool currency = false;
};

// Takes one mark at `pos` if one is allowed there; returns the bytes taken (0: none).
std::size_t takeMark(std::string_view s, std::size_t pos, const NumberFormat& format, Marks& m,
                     bool leading) {
    const char c = s[pos];
    if ((c == '+' || c == '-') && !m.sign) {
        m.sign = true;
        m.negative = c == '-';
        return 1;
    }
    if (leading && c == '(' && !m.openParen) {
        m.openParen = true;
        return 1;
    }
    if (!leading && c == ')' && m.openParen && !m.closeParen) {
        m.closeParen = true;
        return 1;
    }
    if (!m.currency) {
        if (std::size_t n = currencyLength(s, pos, format)) {
            m.currency = true;
            return n;
        }
    }
    return 0;
}

std::size_t takeMarks(std::string_view s, std::size_t pos, const NumberFormat& format, Marks& m,
                      bool leading) {
    // Marks and white space may come in any order, so "-$ 5" and "$-5" both stop at the 5. The
    // loop ends because a mark already recorded in m is not taken again.
    for (;;) {
        pos = skipWhitespace(s, pos);
        if (pos >= s.size()) return pos;
        const std::size_t n = takeMark(s, pos, format, m, leading);
        if (n == 0) return pos;
        pos += n;
    }
}

// Digits are no longer added once the exponent has reached this cap. 999,999 may still take one
// more digit, so the result stays below 10,000,000, which fits the 16-byte buffer further down.
constexpr std::int64_t kExponentCap = 1'000'000;

bool fail(float& out) {
    out = 0.f;
    return false;
}

}  // namespace

bool parsePermissiveFloat(std::string_view s, const NumberFormat& format, float& out) {
    Marks marks;
    std::size_t pos = takeMarks(s, 0, format, marks, /*leading=*/true);

    // The number itself, rewritten as plain "[-]digits[.digits][e[-]digits]" for std::from_chars.
    std::string clean;
    clean.reserve(s.size() + 16);
    clean.push_back('-');  // dropped again below unless the number is negative
    int intDigits = 0;
    int fracDigits = 0;
    int firstSignificant = 0;  // decimal exponent of the first non-zero digit
    bool nonZero = false;
    // If both separators are the same text, it is read as the decimal one and grouping is off.
    const std::string_view group = format.groupSeparator == format.decimalSeparator
                                       ? std::string_view{}
                                       : std::string_view{format.groupSeparator};
    while (pos < s.size()) {
        if (isDigit(s[pos])) {
            if (!nonZero && s[pos] != '0') {
                nonZero = true;
                firstSignificant = -1;
            }
            // Leading zeros do not count: in "0120" the value goes 0, 1, 2 over the last three
            // digits, and 2 is the power of ten of the 1.
            if (nonZero) ++firstSignificant;
            clean.push_back(s[pos++]);
            ++intDigits;
            continue;
        }
        if (intDigits > 0 && startsWith(s, pos, group) && pos + group.size() < s.size() &&
            isDigit(s[pos + group.size()])) {
            pos += group.size();
            continue;
        }
        break;
    }
    if (startsWith(s, pos, format.decimalSeparator)) {
        pos += format.decimalSeparator.size();
        clean.push_back('.');
        while (pos < s.size() && isDigit(s[pos])) {
            ++fracDigits;
            if (!nonZero && s[pos] != '0') {
                nonZero = true;
                // In "0.005" the third decimal is the first non-zero digit, which gives -3.
                firstSignificant = -fracDigits;
            }
            clean.push_back(s[pos++]);
        }
    }
    if (intDigits + fracDigits == 0) return fail(out);

    std::int64_t exponent = 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        std::size_t p = pos + 1;
        bool expNegative = false;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) expNegative = s[p++] == '-';
        if (p < s.size() && isDigit(s[p])) {
            for (; p < s.size() && isDigit(s[p]); ++p)
                if (exponent < kExponentCap) exponent = exponent * 10 + (s[p] - '0');
            if (expNegative) exponent = -exponent;
            pos = p;
        }
        // Otherwise the "e" is no exponent; what follows must then be a mark (or it fails).
    }

    pos = takeMarks(s, pos, format, marks, /*leading=*/false);
    if (pos != s.size()) return fail(out);
    if (marks.openParen != marks.closeParen) return fail(out);
    // This also refuses "(3)-", since the marks record that a sign was seen, not where.
    if (marks.openParen && marks.sign) return fail(out);
    const bool negative = marks.negative || marks.openParen;

    if (exponent != 0) {
        char buf[16];
        clean.push_back('e');
        const auto r = std::to_chars(buf, buf + sizeof buf, exponent);
        clean.append(buf, r.ptr);
    }
    // A sign behind the number is known only now, which is why the "-" was stored in advance and
    // is skipped here for a positive number.
    const char* first = clean.data() + (negative ? 0 : 1);
    const char* last = clean.data() + clean.size();
    float value = 0.f;
    const auto [ptr, ec] = bd::floatFromChars(first, last, value);
    // One error code covers both ends of the range, so the first non-zero digit's power of ten
    // tells them apart: "1e40" gives 0 + 40 and fails, "0.001e-50" gives -3 - 50 and becomes zero.
    if (ec == std::errc::result_out_of_range) {
        // Too large for a float does not read; too small reads as zero.
        if (nonZero && firstSignificant + exponent >= 0) return fail(out);
        out = negative ? -0.f : 0.f;
        return true;
    }
    if (ec != std::errc{} || ptr != last) return fail(out);
    out = value;
    return true;
}

std::string formatShortestFloat(float value, const NumberFormat& format) {
    char buf[64];
    const auto r = bd::floatToChars(buf, buf + sizeof buf, value);
    std::string text;
    text.reserve(static_cast<std::size_t>(r.ptr - buf) + format.decimalSeparator.size());
    // With a comma as separator, 2.5 becomes "2,5". "inf" and "nan" contain no point and pass
    // through unchanged.
    for (const char* p = buf; p != r.ptr; ++p) {
        if (*p == '.')
            text += format.decimalSeparator;
        else
            text.push_back(*p);
    }
    return text;
}
