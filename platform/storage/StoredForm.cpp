#include "platform/storage/StoredForm.h"

#include "platform/core/FloatChars.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace bd {

namespace {

constexpr std::string_view kNotJson = "not JSON (empty, cut short or garbled)";

// Parses without throwing: a text that is not exactly one JSON value comes back discarded.
template <typename Json>
Json parse(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

// The text of a JSON number without the whitespace (and byte-order mark) the parser allows
// around it, so that it can be handed to from_chars.
std::string_view bareNumber(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    constexpr std::string_view kSpace = " \t\n\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// Deeper than this a record list is refused: the game's records are flat, and callers that walk
// or print a value do so recursively. Level 1 is the list, level 2 a record.
constexpr int kMaxNesting = 32;

// How deeply arrays and objects nest in a JSON text (brackets inside strings do not count).
int nestingDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

bool isRecordList(const nlohmann::ordered_json& value) {
    if (!value.is_array()) return false;
    for (const auto& element : value)
        if (!element.is_object()) return false;
    return true;
}

}  // namespace

std::string StoredForm::encodeInt(int value) {
    return std::to_string(value);
}

StoredForm::Result<std::string> StoredForm::encodeFloat(float value) {
    if (!std::isfinite(value)) return {{}, "not a finite number"};
    char buffer[32];
    // Without a precision to_chars gives the shortest text that reads back to the same float.
    const auto [end, ec] = floatToChars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return {{}, "no decimal form"};
    return {std::string(buffer, end), {}};
}

std::string StoredForm::encodeBool(bool value) {
    return value ? "true" : "false";
}

StoredForm::Result<std::string> StoredForm::encodeString(std::string_view value) {
    try {
        return {nlohmann::json(std::string(value)).dump(), {}};
    } catch (const nlohmann::json::type_error&) {
        return {{}, "not valid UTF-8"};
    }
}

StoredForm::Result<std::string> StoredForm::encodeRecords(const nlohmann::ordered_json& records) {
    if (!isRecordList(records)) return {{}, "not a list of records (an array of objects)"};
    try {
        return {records.dump(), {}};
    } catch (const nlohmann::json::type_error&) {
        return {{}, "holds a string that is not valid UTF-8"};
    }
}

StoredForm::Result<int> StoredForm::decodeInt(std::string_view text) {
    const auto json = parse<nlohmann::json>(text);
    if (json.is_discarded()) return {{}, kNotJson};
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (json.is_number_unsigned()) {
        const auto v = json.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(kMax)) return {{}, "out of int range"};
        return {static_cast<int>(v), {}};
    }
    if (json.is_number_integer()) {
        const auto v = json.get<std::int64_t>();
        if (v < kMin || v > kMax) return {{}, "out of int range"};
        return {static_cast<int>(v), {}};
    }
    if (json.is_number_float()) {
        const double v = json.get<double>();
        if (v != std::trunc(v)) return {{}, "not a whole number"};
        if (v < kMin || v > kMax) return {{}, "out of int range"};
        return {static_cast<int>(v), {}};
    }
    return {{}, "not a number"};
}

StoredForm::Result<float> StoredForm::decodeFloat(std::string_view text) {
    const auto json = parse<nlohmann::json>(text);
    if (json.is_discarded()) return {{}, kNotJson};
    if (!json.is_number()) return {{}, "not a number"};
    // Reading the decimal straight to float avoids the double rounding of going through double.
    const std::string_view number = bareNumber(text);
    float value = 0.f;
    const auto [end, ec] = floatFromChars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc() && end == number.data() + number.size()) return {value, {}};
    const double wide = json.get<double>();
    if (ec == std::errc::result_out_of_range && std::fabs(wide) < 1.0)
        return {static_cast<float>(wide), {}};  // underflow: the nearest float is zero or subnormal
    if (ec == std::errc::result_out_of_range || std::fabs(wide) > std::numeric_limits<float>::max())
        return {{}, "out of float range"};
    // from_chars could not take the text whole; the parser's double is the next best reading.
    return {static_cast<float>(wide), {}};
}

StoredForm::Result<bool> StoredForm::decodeBool(std::string_view text) {
    const auto json = parse<nlohmann::json>(text);
    if (json.is_discarded()) return {{}, kNotJson};
    if (!json.is_boolean()) return {{}, "not true or false"};
    return {json.get<bool>(), {}};
}

StoredForm::Result<std::string> StoredForm::decodeString(std::string_view text) {
    auto json = parse<nlohmann::json>(text);
    if (json.is_discarded()) return {{}, kNotJson};
    if (!json.is_string()) return {{}, "not a string"};
    return {std::move(json.get_ref<std::string&>()), {}};
}

StoredForm::Result<nlohmann::ordered_json> StoredForm::decodeRecords(std::string_view text) {
    if (nestingDepth(text) > kMaxNesting) return {{}, "nested too deeply"};
    auto json = parse<nlohmann::ordered_json>(text);
    if (json.is_discarded()) return {{}, kNotJson};
    if (!json.is_array()) return {{}, "not a list"};
    if (!isRecordList(json)) return {{}, "a list element is not a record (object)"};
    return {std::move(json), {}};
}

}  // namespace bd
