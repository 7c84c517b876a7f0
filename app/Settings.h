// The game's settings: the API base address and access key, and the data folder. Each comes from
// its command-line flag, else its environment variable, else its default.
#pragma once

#include <filesystem>
#include <string>

struct GameSettings {
    std::string apiUri;
    std::string apiKey;
    std::filesystem::path dataDir;
    // Where the address and the key came from, for messages: the flag, the variable or "default".
    std::string apiUriSource = "default";
    std::string apiKeySource = "default";
};

// Fills what the flags left empty from BELTDROP_API_URI / BELTDROP_API_KEY and the defaults, and
// applies the API settings to the telemetry. The key itself is never logged.
GameSettings ResolveSettings(std::string apiUri, std::string apiKey, std::string dataDir);
void ApplySettings(const GameSettings& settings);

// Why the API address or the key cannot be sent as given, naming the setting and where it came
// from (never the key's value); empty when both can. The address must be an http or https URL
// with a host, no query or fragment, and no spaces or control characters; the key must hold no
// control characters or line breaks and no white space at either end.
std::string SettingsProblem(const GameSettings& settings);

// The exit code of a command that refuses its settings.
constexpr int kBadSettingExitCode = 3;

constexpr const char* kDefaultApiUri = "http://127.0.0.1:8080/standalone/api/";
// The API address that plays with no API traffic: every request ends at once without a reply.
constexpr const char* kOfflineApiUri = "offline:";
constexpr const char* kDefaultApiKey = "QUIVERPLANKTON";
