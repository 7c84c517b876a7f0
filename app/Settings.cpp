#include "app/Settings.h"

#include <cstdlib>

#include "online/VQ_DataServices.h"
#include "platform/core/Log.h"
#include "platform/engine/DeviceInfo.h"

namespace {
std::string fromEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

GameSettings ResolveSettings(std::string apiUri, std::string apiKey, std::string dataDir) {
    GameSettings s;
    s.apiUri = !apiUri.empty() ? apiUri : fromEnv("BELTDROP_API_URI");
    if (s.apiUri.empty()) s.apiUri = kDefaultApiUri;
    if (s.apiUri.back() != '/') s.apiUri += '/';
    s.apiKey = !apiKey.empty() ? apiKey : fromEnv("BELTDROP_API_KEY");
    if (s.apiKey.empty()) s.apiKey = kDefaultApiKey;
    s.dataDir = !dataDir.empty() ? std::filesystem::path(dataDir) : bd::defaultUserFolder();
    if (s.dataDir.empty()) s.dataDir = std::filesystem::path("beltdrop-data");
    return s;
}

void ApplySettings(const GameSettings& settings) {
    VQ_DataServices::s_ApiUri = settings.apiUri;
    VQ_DataServices::s_EduKey = settings.apiKey;
    const bd::DeviceInfo device = bd::loadDeviceInfo(settings.dataDir);
    VQ_DataServices::s_DeviceUniqueIdentifier = device.uniqueId;
    VQ_DataServices::s_DeviceModel = device.model;
    VQ_DataServices::s_OperatingSystem = device.operatingSystem;
    VQ_DataServices::s_AppVersion = BELTDROP_VERSION_TEXT;
    bd::Log::info("API: " + settings.apiUri);
}
