/*
 * Merges flag values, environment variables and defaults into one GameSettings, checks it, then
 * copies it into the static fields of VQ_DataServices. The order matters: ResolveSettings, then
 * SettingsProblem, then ApplySettings, which checks nothing itself. The checks return a reason as
 * text, and an empty string means no objection. The refusal message and the log line both print
 * the address through shown().
 */
#include "app/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "online/ApiReplies.h"
#include "online/VQ_DataServices.h"
#include "platform/core/Log.h"
#include "platform/engine/DeviceInfo.h"

namespace {

// getenv returns null for an unset name, and a std::string must not be built from null. Unset and
// set-but-empty variables therefore look alike, and both lead to the default.
std::string fromEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool isControl(char c) {
    // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up could turn negative and
    // pass for control characters.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Why `uri` is no usable base address; empty when it is.
std::string addressProblem(std::string_view uri) {
    // "offline:" plays with no API traffic at all: every request ends at once without a reply, the
    // same way on every platform (runs that are compared across builds use it).
    if (uri == kOfflineApiUri || uri == std::string(kOfflineApiUri) + "/") return {};
    if (std::any_of(uri.begin(), uri.end(), isControl)) return "it holds a control character or line break";
    if (uri.find(' ') != std::string_view::npos) return "it holds a space";
    const std::size_t sep = uri.find("://");
    if (sep == std::string_view::npos) return "it is not a URL (no scheme such as http://)";
    const std::string scheme = lower(uri.substr(0, sep));
    if (scheme != "http" && scheme != "https")
        return "its scheme \"" + LogSafe(scheme, 20) + "\" is not http or https";
    if (uri.find_first_of("?#") != std::string_view::npos)
        return "it holds a query or fragment (\"?\" or \"#\"), which the endpoint names cannot follow";
    const std::string_view rest = uri.substr(sep + 3);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    // The last "@" ends the user information, so one inside a password does not cut the host
    // short.
    const std::size_t at = authority.rfind('@');
    std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    std::string_view port;
    // An IPv6 host holds colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" has close = 4 and its port starts at index 6. "[]" gives close = 1 and is
    // refused.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos || close == 1) return "its IPv6 host is malformed";
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != ':') return "its host is malformed";
            port = hostPort.substr(close + 2);
            if (port.empty()) return "its port is empty";
        }
        hostPort = hostPort.substr(0, close + 1);
    } else if (const std::size_t colon = hostPort.find(':'); colon != std::string_view::npos) {
        // The split is at the first colon, so an unbracketed "a:b:c" yields the port "b:c", which
        // the digit test refuses.
        port = hostPort.substr(colon + 1);
        hostPort = hostPort.substr(0, colon);
        if (port.empty()) return "its port is empty";
    }
    if (hostPort.empty()) return "it names no host";
    if (!port.empty()) {
        // Five digits at most keep the value within the range of long, so strtol cannot overflow
        // before the range test.
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return "its port is not a number";
        const long p = std::strtol(std::string(port).c_str(), nullptr, 10);
        if (p < 1 || p > 65535) return "its port is not between 1 and 65535";
    }
    return {};
}

// The address for messages and the log: user information ("user:password@") is masked.
std::string shown(std::string_view uri) {
    const std::size_t sep = uri.find("://");
    if (sep != std::string_view::npos) {
        const std::size_t hostStart = sep + 3;
        const std::size_t end = std::min(uri.find('/', hostStart), uri.size());
        const std::size_t at = uri.substr(0, end).rfind('@');
        if (at != std::string_view::npos && at >= hostStart)
            return LogSafe(std::string(uri.substr(0, hostStart)) + "***" + std::string(uri.substr(at)), 200);
    }
    return LogSafe(uri, 200);
}

std::string keyProblem(std::string_view key) {
    if (std::any_of(key.begin(), key.end(), isControl)) return "it holds a control character or line break";
    // An empty key passes, and the test for it must come first because front() and back() need a
    // character. Spaces inside the key are accepted.
    if (!key.empty() && (std::isspace(static_cast<unsigned char>(key.front())) ||
                         std::isspace(static_cast<unsigned char>(key.back()))))
        return "it begins or ends with white space, which does not survive a request header";
    return {};
}

}  // namespace

GameSettings ResolveSettings(std::string apiUri, std::string apiKey, std::string dataDir) {
    GameSettings s;
    if (!apiUri.empty()) {
        s.apiUri = apiUri;
        s.apiUriSource = "--api-uri";
    } else if (s.apiUri = fromEnv("BELTDROP_API_URI"); !s.apiUri.empty()) {
        s.apiUriSource = "BELTDROP_API_URI";
    } else {
        s.apiUri = kDefaultApiUri;
    }
    if (s.apiUri.back() != '/') s.apiUri += '/';
    if (!apiKey.empty()) {
        s.apiKey = apiKey;
        s.apiKeySource = "--api-key";
    } else if (s.apiKey = fromEnv("BELTDROP_API_KEY"); !s.apiKey.empty()) {
        s.apiKeySource = "BELTDROP_API_KEY";
    } else {
        s.apiKey = kDefaultApiKey;
    }
    s.dataDir = !dataDir.empty() ? std::filesystem::path(dataDir) : bd::defaultUserFolder();
    // With no per-user folder to use, the data goes to a folder relative to the working directory.
    if (s.dataDir.empty()) s.dataDir = std::filesystem::path("beltdrop-data");
    return s;
}

std::string SettingsProblem(const GameSettings& settings) {
    // The address is tested first, so when both settings are bad only the address is reported.
    if (std::string why = addressProblem(settings.apiUri); !why.empty())
        return "the API address (" + settings.apiUriSource + ") \"" + shown(settings.apiUri) +
               "\" cannot be used: " + why;
    if (std::string why = keyProblem(settings.apiKey); !why.empty())
        return "the API access key (" + settings.apiKeySource + ") cannot be sent as given: " + why;
    return {};
}

void ApplySettings(const GameSettings& settings) {
    VQ_DataServices::s_ApiUri = settings.apiUri;
    VQ_DataServices::s_EduKey = settings.apiKey;
    const bd::DeviceInfo device = bd::loadDeviceInfo(settings.dataDir);
    VQ_DataServices::s_DeviceUniqueIdentifier = device.uniqueId;
    VQ_DataServices::s_DeviceModel = device.model;
    VQ_DataServices::s_OperatingSystem = device.operatingSystem;
    VQ_DataServices::s_AppVersion = BELTDROP_VERSION_TEXT;
    bd::Log::info("API: " + shown(settings.apiUri));
}
