// The text a save-store file holds for each kind of value, and the reading of such text back.
// Encoding gives compact JSON (no whitespace, UTF-8); decoding accepts any JSON text of the right
// type and says why when the text is not one. Pure functions: no files, no logging.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bd {

class StoredForm {
  public:
    // An encoded text or a decoded value, or, when there is none, a short reason for the log line.
    template <typename T>
    struct Result {
        std::optional<T> value;
        std::string_view problem;  // empty when value is set; otherwise points at a literal
    };

    // A JSON integer, e.g. "-1".
    static std::string encodeInt(int value);
    // The shortest decimal that reads back to exactly this float ("0.1", "1e+20"); NaN and
    // infinities have no JSON form and are refused.
    static Result<std::string> encodeFloat(float value);
    // "true" or "false".
    static std::string encodeBool(bool value);
    // A JSON string with the UTF-8 kept as is; text that is not valid UTF-8 is refused.
    static Result<std::string> encodeString(std::string_view value);
    // A list of records: a JSON array of objects, members in the order the value holds them.
    // Anything else, or a string inside that is not valid UTF-8, is refused.
    static Result<std::string> encodeRecords(const nlohmann::ordered_json& records);

    // A JSON integer in 32-bit range. A JSON number with a fraction part of zero ("3.0", "1e2") is
    // the same number and is accepted; a fractional or out-of-range number is not.
    static Result<int> decodeInt(std::string_view text);
    // Any JSON number that fits a float. It is read straight from its decimal text to the nearest
    // float, so every text encodeFloat writes reads back bit for bit. Numbers too small for a
    // float read as the nearest one (zero or a subnormal); numbers too large are refused.
    static Result<float> decodeFloat(std::string_view text);
    // JSON true or false only (no 0/1, no strings).
    static Result<bool> decodeBool(std::string_view text);
    // A JSON string.
    static Result<std::string> decodeString(std::string_view text);
    // A JSON array whose every element is an object. Member order is kept as stored. Values
    // nested more than 32 levels deep (the list being level 1) are refused, so that callers can
    // walk what they get without running out of stack.
    static Result<nlohmann::ordered_json> decodeRecords(std::string_view text);
};

}  // namespace bd
