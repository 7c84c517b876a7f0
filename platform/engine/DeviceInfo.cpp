/*
 * Gathers the device facts and finds the per-user folder. The identifier is read from a small file
 * in the given folder; if that yields nothing valid, a random one is made and written back, so
 * later starts find the same value. A failed write costs only that persistence: the caller still
 * gets a usable identifier.
 */
#include "platform/engine/DeviceInfo.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/core/Log.h"
#include "platform/storage/AtomicFile.h"

namespace bd {

namespace {

constexpr const char* kIdFile = "beltdrop-device-id";

// Accepts exactly what makeId produces: 32 lowercase hex digits.
bool validId(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string makeId() {
    std::random_device rd;
    std::string id;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) id += hex[rd() % 16];
    return id;
}

}  // namespace

DeviceInfo loadDeviceInfo(const std::filesystem::path& folder) {
    DeviceInfo info;
    const std::filesystem::path file = folder / kIdFile;
    {
        // The inner scope closes the file before it may be replaced below.
        std::ifstream in(file);
        std::string id;
        // Extraction stops at whitespace, so the trailing newline is not part of the checked text.
        // A missing or malformed file leaves uniqueId empty.
        if (in >> id && validId(id)) info.uniqueId = id;
    }
    if (info.uniqueId.empty()) {
        info.uniqueId = makeId();
        std::error_code ec;
        // The error_code overload reports failure without throwing, so startup goes on.
        std::filesystem::create_directories(folder, ec);
        // Like every saved value: whole or not at all, never an empty or half-written file.
        std::string why;
        if (!writeFileAtomically(folder, kIdFile, info.uniqueId + "\n", why))
            Log::warning("The device identifier could not be kept (" + why +
                         "); a new one is made next start");
    }
    struct utsname u {};
    if (uname(&u) == 0) {
        info.model = std::string("Desktop ") + u.machine;
        info.operatingSystem = std::string(SDL_GetPlatform()) + " " + u.release;
    } else {
        info.model = "Desktop";
        info.operatingSystem = SDL_GetPlatform();
    }
    return info;
}

std::filesystem::path defaultUserFolder() {
    char* path = SDL_GetPrefPath("beltdrop", "beltdrop");
    if (!path) return {};
    std::filesystem::path p(path);
    // The path object has its own copy of the text by now, so SDL's buffer can be freed.
    SDL_free(path);
    return p;
}

}  // namespace bd
