// Facts about the device for telemetry: an identifier made at random once and kept in the
// per-user folder (never a hardware or machine identifier), the model and operating-system text.
#pragma once

#include <filesystem>
#include <string>

namespace bd {

struct DeviceInfo {
    std::string uniqueId;
    std::string model;
    std::string operatingSystem;
};

// Reads the identifier kept in `folder`, or makes and keeps a new one.
DeviceInfo loadDeviceInfo(const std::filesystem::path& folder);

// The per-user data folder of the game (SDL's preference path), or "" if there is none.
std::filesystem::path defaultUserFolder();

}  // namespace bd
