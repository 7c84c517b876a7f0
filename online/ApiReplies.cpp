/*
 * Turns raw answers from the online services into typed results, and makes text fit for one log
 * line. Status codes and status lines map to enums, while JSON bodies are parsed without
 * exceptions into reply structs whose fields keep their defaults when a key is missing or has
 * another type. The player id passes through a stricter text parser on its way into the register
 * reply. The functions share no state and can be called in any order.
 */
#include "online/ApiReplies.h"

#include <charconv>
#include <climits>
#include <cstdio>

#include <nlohmann/json.hpp>

ApiStatus ClassifyStatusLine(std::string_view line) {
    if (line.empty()) return ApiStatus::NoStatus;
    // The code is searched for anywhere in the line and the first match wins, so the order of
    // these tests decides a line that holds several.
    if (line.find("200") != std::string_view::npos) return ApiStatus::Ok;
    if (line.find("403") != std::string_view::npos) return ApiStatus::Forbidden;
    if (line.find("420") != std::string_view::npos) return ApiStatus::RateLimited;
    return ApiStatus::Other;
}

ReportVerdict ReadReportVerdict(int statusCode) {
    switch (statusCode) {
        case 200:
            return ReportVerdict::Delivered;
        case 400:  // malformed
        case 413:  // too large
        case 414:  // query too long
        case 422:  // well formed but not acceptable
            return ReportVerdict::Refused;
        case 404:
            return ReportVerdict::PlayerUnknown;
        // Only exactly 200 counts as delivered; 204 and 500 both land here.
        default:
            return ReportVerdict::NotDelivered;
    }
}

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // stray continuation byte such as 0x80 matches no pattern and gives 0, which fails the
        // check below.
        const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 0x2) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

bool ParsePlayerId(std::string_view s, int& out) {
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    // std::from_chars accepts no leading plus sign, so it is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be consumed: "12a" fails although out already holds 12, so callers must
    // not use out after false.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

RegisterReply ReadRegisterReply(std::string_view body) {
    RegisterReply out;
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return out;
    std::string e;
    if (auto it = reply.find("e"); it != reply.end()) {
        if (it->is_string())
            e = it->get<std::string>();
        else if (it->is_number_integer())
            e = it->dump();
    }
    int id = 0;
    // A missing key leaves e empty, which fails to parse and ends here too.
    if (!ParsePlayerId(e, id) || id < 0) {
        out.kind = RegisterReply::Kind::BadPlayerId;
        return out;
    }
    out.kind = RegisterReply::Kind::PlayerId;
    out.playerId = id;
    return out;
}

std::optional<LevelDownloadReply> ReadLevelDownloadReply(std::string_view body) {
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) return std::nullopt;
    LevelDownloadReply data;
    if (auto it = reply.find("ex"); it != reply.end() && it->is_string()) data.ex = it->get<std::string>();
    if (auto it = reply.find("d"); it != reply.end() && it->is_number_integer()) {
        const auto d = it->get<std::int64_t>();
        // Read as 64 bits first so the range can be tested before narrowing; 3000000000 becomes 0.
        data.d = d < INT32_MIN || d > INT32_MAX ? 0 : static_cast<int>(d);
    }
    if (auto it = reply.find("e"); it != reply.end() && it->is_string()) data.e = it->get<std::string>();
    return data;
}

std::string LogSafe(std::string_view text, std::size_t maxBytes) {
    std::string out;
    AppendLogSafe(out, text, maxBytes);
    return out;
}

void AppendLogSafe(std::string& out, std::string_view text, std::size_t maxBytes) {
    std::size_t keep = std::min(text.size(), maxBytes);
    // Do not split a UTF-8 sequence: back up over continuation bytes.
    if (keep < text.size())
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    if (keep > 0) out.reserve(out.size() + keep + 16);
    for (std::size_t i = 0; i < keep; ++i) {
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b == 0xC2 && i + 1 < keep && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            // C1 controls (U+0080..U+009F), NEL among them.
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += escape;
            ++i;
        } else if (b == 0xE2 && i + 2 < keep && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // The Unicode line and paragraph separators.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (b < 0x20 || b == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    // The limit counts input bytes, so escapes and this suffix can make the output longer than
    // maxBytes.
    if (keep < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
}
