// The game's settings: the API base address and access key, and the data folder. Each comes from
// its command-line flag, else its environment variable, else its default.
#pragma once

#include <filesystem>
#include <string>

struct GameSettings {
    std::string apiUri;
    std::string apiKey;
    std::filesystem::path dataDir;
};

// Fills what the flags left empty from BELTDROP_API_URI / BELTDROP_API_KEY and the defaults, and
// applies the API settings to the telemetry. The key itself is never logged.
GameSettings ResolveSettings(std::string apiUri, std::string apiKey, std::string dataDir);
void ApplySettings(const GameSettings& settings);

constexpr const char* kDefaultApiUri = "http://127.0.0.1:8080/standalone/api/";
constexpr const char* kDefaultApiKey = "QUIVERPLANKTON";
