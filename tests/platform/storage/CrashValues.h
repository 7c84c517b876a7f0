// The keys the crash test's writer keeps rewriting, and the two values each key alternates
// between. Shared by the writer and the test that checks what survives a kill.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace crash_values {

inline constexpr const char* kIntKey = "zelKRT_lastlvl";
inline constexpr const char* kFloatKey = "qomtr_sfx";
inline constexpr const char* kBoolKey = "krt_ds_krt_rD";
inline constexpr const char* kStringKey = "krt_ds_";
inline constexpr const char* kRecordsKey = "krt_ds_krt_lD";

inline int intValue(int which) {
    return which == 0 ? 7 : 1234567890;
}
inline float floatValue(int which) {
    return which == 0 ? 0.1f : 0.75f;
}
inline bool boolValue(int which) {
    return which != 0;
}

// Long values of different lengths, so a file cut short or mixed from the two cannot pass.
inline std::string stringValue(int which) {
    return which == 0 ? std::string(20000, 'a') + "\"\\\n end" : "short " + std::string(3000, 'b');
}

inline nlohmann::ordered_json recordsValue(int which) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const int count = which == 0 ? 400 : 1;
    for (int i = 0; i < count; ++i)
        list.push_back({{"date", 20261223 + which}, {"pID", -1}, {"count", i}, {"duration", 60 * i}});
    return list;
}

}  // namespace crash_values
