/*
 * Converts floats to and from text with printf and strtof, and chooses at compile time whether the
 * public pair uses that or the standard library. Writing searches for the fewest digits that
 * round-trip, lays them out in both fixed and scientific form and keeps one. Reading walks the
 * accepted grammar by hand first, so strtof only sees text already checked. No state is kept
 * between calls.
 */
#include "platform/core/FloatChars.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bd {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Tests for a prefix only, so "infx" matches "inf"; the caller moves its own pointer on. `word`
// must be lower case, since only the text is folded.
bool matchNoCase(const char* p, const char* last, const char* word) {
    for (; *word; ++p, ++word) {
        if (p == last) return false;
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *word) return false;
    }
    return true;
}

// Writes `text` if it fits.
std::to_chars_result put(char* first, char* last, const char* text, std::size_t length) {
    if (static_cast<std::size_t>(last - first) < length) return {last, std::errc::value_too_large};
    std::memcpy(first, text, length);
    return {first + length, std::errc()};
}

}  // namespace

std::to_chars_result portableFloatToChars(char* first, char* last, float value) {
    if (std::isnan(value))
        return std::signbit(value) ? put(first, last, "-nan", 4) : put(first, last, "nan", 3);
    if (std::isinf(value)) return value < 0 ? put(first, last, "-inf", 4) : put(first, last, "inf", 3);
    std::string out;
    // signbit rather than value < 0, so that negative zero comes out as "-0".
    if (std::signbit(value)) out.push_back('-');
    if (value == 0.f) {
        out.push_back('0');
        return put(first, last, out.data(), out.size());
    }
    // The fewest significant digits that read back to the same float; printf rounds the exact
    // value, so at that length it gives the nearest candidate, as to_chars does.
    char buf[48];
    int digitsWanted = 1;
    // Nine significant digits identify any float, so 9 is accepted untested. 0.1f stops at one
    // digit ("1e-01"), 16777216 needs eight.
    for (; digitsWanted < 9; ++digitsWanted) {
        std::snprintf(buf, sizeof buf, "%.*e", digitsWanted - 1, static_cast<double>(value));
        if (std::strtof(buf, nullptr) == value) break;
    }
    std::snprintf(buf, sizeof buf, "%.*e", digitsWanted - 1, static_cast<double>(value));
    // buf is "[-]d[.ddd]e[+-]XX": split into digits and a decimal exponent.
    std::string digits;
    const char* p = buf;
    if (*p == '-') ++p;
    for (; *p && *p != 'e'; ++p)
        if (isDigit(*p)) digits.push_back(*p);
    const int exponent = std::atoi(p + 1);  // value = 0.d1d2... * 10^(exponent + 1)
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = static_cast<int>(digits.size());

    std::string scientific(1, digits[0]);
    if (n > 1) scientific += "." + digits.substr(1);
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    scientific += exp;

    std::string fixed;
    // 1234.5 has digits "12345" and exponent 3, so point is 4 and splits them as "1234.5". 0.00123
    // has exponent -3, so point is -2 and two zeros go in front of "123".
    const int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        fixed = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= n) {
        // A whole number: fixed notation spells its exact value (same length as the digits
        // padded with zeros), as printf's %.0f does.
        char whole[64];
        // fabs because `out` already holds the sign. The largest float has 39 digits here, so 64
        // bytes are enough.
        std::snprintf(whole, sizeof whole, "%.0f", std::fabs(static_cast<double>(value)));
        fixed = whole;
    } else {
        fixed = digits.substr(0, static_cast<std::size_t>(point)) + "." +
                digits.substr(static_cast<std::size_t>(point));
    }
    // 10000 ties with "1e+04" at five characters and stays fixed; 100000 is longer than "1e+05"
    // and turns scientific.
    out += fixed.size() <= scientific.size() ? fixed : scientific;
    return put(first, last, out.data(), out.size());
}

std::from_chars_result portableFloatFromChars(const char* first, const char* last, float& value) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    if (matchNoCase(p, last, "inf")) {
        p += 3;
        // The longer word is optional: "infinite" reads as infinity and leaves "inite" unread.
        if (matchNoCase(p, last, "inity")) p += 5;
        value = negative ? -INFINITY : INFINITY;
        return {p, std::errc()};
    }
    if (matchNoCase(p, last, "nan")) {
        p += 3;
        // "nan(n-char-sequence)" takes the parenthesised part when it is closed.
        if (p != last && *p == '(') {
            const char* q = p + 1;
            while (q != last &&
                   (isDigit(*q) || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_'))
                ++q;
            // Without the closing parenthesis p stays just after "nan", so "nan(1" consumes three
            // characters.
            if (q != last && *q == ')') p = q + 1;
        }
        value = negative ? -NAN : NAN;
        return {p, std::errc()};
    }
    const char* start = p;
    int digits = 0;
    while (p != last && isDigit(*p)) ++p, ++digits;
    if (p != last && *p == '.') {
        ++p;
        while (p != last && isDigit(*p)) ++p, ++digits;
    }
    // Digits on either side of the point count, so ".5" and "5." pass while "." and "-" fail. A
    // leading '+' fails too. `value` is left untouched.
    if (digits == 0) return {first, std::errc::invalid_argument};
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        // An exponent is taken only if it has a digit; "1e+" reads as 1 and the result points at
        // the 'e'.
        if (q != last && isDigit(*q)) {
            while (q != last && isDigit(*q)) ++q;
            p = q;
        }
    }
    // strtof on a NUL-terminated copy of exactly the accepted text.
    std::string text(negative ? "-" : "");
    text.append(start, p);
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be mistaken for a new one.
    errno = 0;
    const float parsed = std::strtof(text.c_str(), nullptr);
    // ERANGE may also come with a usable subnormal, which is kept. Only overflow to infinity or
    // underflow to zero is an error, and then `value` is unchanged.
    if (errno == ERANGE && (std::isinf(parsed) || parsed == 0.f)) return {p, std::errc::result_out_of_range};
    value = parsed;
    return {p, std::errc()};
}

#if defined(__cpp_lib_to_chars) || (defined(__GLIBCXX__) && !defined(__EMSCRIPTEN__))
std::to_chars_result floatToChars(char* first, char* last, float value) {
    return std::to_chars(first, last, value);
}
std::from_chars_result floatFromChars(const char* first, const char* last, float& value) {
    return std::from_chars(first, last, value);
}
#else
std::to_chars_result floatToChars(char* first, char* last, float value) {
    return portableFloatToChars(first, last, value);
}
std::from_chars_result floatFromChars(const char* first, const char* last, float& value) {
    return portableFloatFromChars(first, last, value);
}
#endif

}  // namespace bd
