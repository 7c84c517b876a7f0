#include "server/WireRequest.h"

#include <charconv>

namespace server {
namespace {

// Field sizes that no real device comes near; anything longer is refused, not cut.
constexpr std::size_t kMaxGameId = 16;
constexpr std::size_t kMaxDeviceId = 128;
constexpr std::size_t kMaxDeviceModel = 256;
constexpr std::size_t kMaxShortText = 32;
constexpr std::int64_t kMaxPlayerId = 2147483647;
constexpr std::int64_t kMaxLevelId = 1000000;
// What one report may carry: generous, but no more than a device can gather. The game sends its
// log merged by day, and a report is dated by the day it is sent, so a report covers about a day
// (two, to leave room for a stretch that began the day before); a result merges at most the
// game's queue of 1,000 records, and even a death every 5 s all day gives fewer than 20,000.
constexpr std::int64_t kMaxSessionsPerReport = 10000;
constexpr std::int64_t kMaxSecondsPerReport = 2LL * 24 * 3600;
constexpr std::int64_t kMaxAttemptsPerReport = 20000;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Plain decimal, no sign, no spaces, within [lo, hi].
std::optional<std::int64_t> number(std::string_view s, std::int64_t lo, std::int64_t hi) {
    // Twelve digits always fit 64 bits, so the conversion cannot overflow. Leading zeros are
    // accepted within that length: "007" reads as 7.
    if (s.empty() || s.size() > 12) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops quietly at the first character that is not a digit, so "12x" would pass as
    // 12 without the comparison of end. It also accepts a minus sign, which the separate test
    // refuses even for "-0".
    if (ec != std::errc() || end != s.data() + s.size() || s[0] == '-' || s[0] == '+') return std::nullopt;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// Text without control characters.
bool printable(std::string_view s) {
    // The unsigned type matters: where char is signed, UTF-8 bytes such as 0xC3 would be negative
    // and count as below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// The pointer refers into p and is null for a missing name, which lets callers tell a missing
// parameter from an empty one.
const std::string* find(const WireParams& p, std::string_view name) {
    auto it = p.values.find(name);
    return it == p.values.end() ? nullptr : &it->second;
}

// Reads a required text parameter; returns the reason on failure.
std::string text(const WireParams& p, const char* name, std::size_t maxLen, bool allowEmpty,
                 std::string& out) {
    const std::string* v = find(p, name);
    if (!v) return std::string("missing parameter ") + name;
    if (!allowEmpty && v->empty()) return std::string("empty parameter ") + name;
    if (v->size() > maxLen) return std::string("parameter ") + name + " is too long";
    if (!ValidUtf8(*v)) return std::string("parameter ") + name + " is not UTF-8 text";
    if (!printable(*v)) return std::string("parameter ") + name + " holds control characters";
    out = *v;
    return {};
}

std::string integer(const WireParams& p, const char* name, std::int64_t lo, std::int64_t hi,
                    std::int64_t& out) {
    const std::string* v = find(p, name);
    if (!v) return std::string("missing parameter ") + name;
    const auto n = number(*v, lo, hi);
    if (!n) return std::string("parameter ") + name + " is not a number in range";
    out = *n;
    return {};
}

std::string gameId(const WireParams& p, std::string& out) {
    if (std::string why = text(p, "a", kMaxGameId, false, out); !why.empty()) return why;
    for (char c : out)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
              c == '-'))
            return "parameter a is not a game id";
    return {};
}

// The numeric range only limits the value to eight digits; IsDayNumber() then refuses numbers such
// as 20230230 that are no calendar day.
std::string day(const WireParams& p, int& out) {
    std::int64_t d = 0;
    if (std::string why = integer(p, "c", 0, 99999999, d); !why.empty()) return why;
    if (!IsDayNumber(d)) return "parameter c is not a yyyymmdd date";
    out = static_cast<int>(d);
    return {};
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while "%4"
        // has size 2 and is refused.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not decoded again, so "%2541"
        // becomes the text "%41".
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Splits at "&" and "=" before decoding, so an escaped "%26" or "%3D" stays part of its value. On
// an error the values read so far remain in the result.
WireParams ParseWireQuery(std::string_view query) {
    WireParams p;
    // A retry carries the whole first query behind "ed=".
    if (query.substr(0, 3) == "ed=") query.remove_prefix(3);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        // Only the first "=" separates, so "c=x=y" gives c the value "x=y".
        const auto eq = part.find('=');
        const auto name = PercentDecode(part.substr(0, eq));
        const auto value =
            PercentDecode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
        if (!name || !value) {
            p.error = "broken percent escape";
            return p;
        }
        // A token without "=" is the tail of a value that held "&" (the game does not escape
        // values); it names no parameter and is left out.
        if (eq == std::string_view::npos) continue;
        // emplace() does not replace an existing entry, so a failed insert is what reveals a
        // repeated name.
        if (!p.values.emplace(*name, *value).second) {
            p.error = "parameter " + *name + " given twice";
            return p;
        }
    }
    return p;
}

bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;  // a continuation byte first, an overlong lead, or past U+10FFFF
        }
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past the last one.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool IsDayNumber(std::int64_t d) {
    const int year = static_cast<int>(d / 10000), month = static_cast<int>(d / 100 % 100),
              dayOfMonth = static_cast<int>(d % 100);
    if (year < 2000 || year > 2199 || month < 1 || month > 12 || dayOfMonth < 1) return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 and 2000 are leap years, 2100 is not. 20240229 is therefore accepted
    // and 21000229 refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return dayOfMonth <= last;
}

Checked<Registration> ReadRegistration(const WireParams& p) {
    Registration r;
    // The list is built completely, from left to right, before the loop starts. Every check runs,
    // and the first failure in this order is the reason returned. The device model may be empty
    // but has to be present.
    for (std::string why : {gameId(p, r.gameId), text(p, "b", kMaxDeviceId, false, r.deviceId),
                            text(p, "c", kMaxDeviceModel, true, r.deviceModel),
                            text(p, "d", kMaxShortText, false, r.deviceType)})
        if (!why.empty()) return why;
    return r;
}

Checked<SessionReport> ReadSessionReport(const WireParams& p) {
    SessionReport s;
    std::int64_t count = 0, seconds = 0;
    for (std::string why : {gameId(p, s.gameId), integer(p, "b", 0, kMaxPlayerId, s.playerId), day(p, s.day),
                            integer(p, "d", 0, kMaxSessionsPerReport, count),
                            integer(p, "e", 0, kMaxSecondsPerReport, seconds)})
        if (!why.empty()) return why;
    s.sessions = static_cast<int>(count);
    s.playSeconds = static_cast<int>(seconds);
    return s;
}

Checked<LevelResultReport> ReadLevelResult(const WireParams& p) {
    LevelResultReport l;
    std::int64_t attempts = 0;
    std::string label;
    for (std::string why :
         {gameId(p, l.gameId), integer(p, "b", 0, kMaxPlayerId, l.playerId), day(p, l.day),
          text(p, "d", kMaxShortText, false, label), integer(p, "e", 1, kMaxAttemptsPerReport, attempts)})
        if (!why.empty()) return why;
    constexpr std::string_view kFail = "LevelFail: ", kPass = "LevelSuccess: ";
    std::string_view rest;
    if (label.rfind(kFail, 0) == 0) {
        l.passed = false;
        rest = std::string_view(label).substr(kFail.size());
    } else if (label.rfind(kPass, 0) == 0) {
        l.passed = true;
        rest = std::string_view(label).substr(kPass.size());
    } else {
        return std::string("parameter d is not \"LevelFail: N\" or \"LevelSuccess: N\"");
    }
    const auto level = number(rest, 0, kMaxLevelId);
    if (!level) return std::string("parameter d names no level id");
    l.levelId = static_cast<int>(*level);
    l.attempts = static_cast<int>(attempts);
    return l;
}

Checked<LevelDataQuery> ReadLevelDataQuery(const WireParams& p) {
    LevelDataQuery q;
    std::string slot;
    // Parameter b must be present and printable, though it may be empty; its value is checked and
    // then dropped, as the record has no field for it.
    for (std::string why : {gameId(p, q.gameId), text(p, "b", kMaxShortText, true, slot),
                            text(p, "c", kMaxShortText, true, q.appVersion)})
        if (!why.empty()) return why;
    return q;
}

}  // namespace server
