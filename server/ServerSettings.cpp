/*
 * Checks the listen address and prepares what the server keeps in its data folder.
 * PrepareDataDir() has to run before ResolveAdminToken(), which reads or creates its file there
 * without making the folder. Bad addresses are reported through `error`, folder and token failures
 * by exception.
 */
#include "server/ServerSettings.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace server {

bool ParseListen(const std::string& text, std::string& host, int& port, std::string& error) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        error = "--listen wants HOST:PORT, got \"" + text + "\"";
        return false;
    }
    const std::string p = text.substr(colon + 1);
    // The length check comes first and keeps std::stoi() in range: five digits reach 99999 at
    // most, and 70000 is then refused by value. `host` and `port` are written only on success.
    if (p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 65535) {
        error = "--listen: \"" + p + "\" is not a port number (0-65535)";
        return false;
    }
    host = text.substr(0, colon);
    port = std::stoi(p);
    return true;
}

void PrepareDataDir(const std::string& dataDir) {
    std::error_code ec;
    if (!fs::exists(dataDir, ec)) {
        fs::create_directories(dataDir, ec);
        if (ec) throw std::runtime_error("cannot make the data folder " + dataDir + ": " + ec.message());
        // Only a folder made here gets owner-only permissions; an existing one keeps its own.
        fs::permissions(dataDir, fs::perms::owner_all, fs::perm_options::replace, ec);
    }
    if (!fs::is_directory(dataDir, ec))
        throw std::runtime_error("the data folder " + dataDir + " is not a folder");
}

std::string ResolveAdminToken(const std::string& configured, const std::string& dataDir, bool& made) {
    made = false;
    if (!configured.empty()) return configured;
    const fs::path file = fs::path(dataDir) / "admin-token";
    std::error_code ec;
    if (fs::exists(file, ec)) {
        std::ifstream in(file);
        std::string token;
        std::getline(in, token);
        if (token.empty()) throw std::runtime_error("the admin token file " + file.string() + " is empty");
        return token;
    }
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for an admin token");
    std::string token;
    char hex[3];
    // Each byte becomes two hex digits, so 24 bytes give a 48-character token; hex[3] leaves room
    // for the terminating null.
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    // Created owner-only from the start: the token is never readable by others, not even briefly.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // O_EXCL makes the open fail if the file appeared since the check above, so another process's
    // token is not overwritten.
    if (fd < 0) throw std::runtime_error("cannot write the admin token file " + file.string());
    const std::string line = token + "\n";
    const bool ok =
        ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write the admin token file " + file.string());
    made = true;
    return token;
}

}  // namespace server
