/*
 * Makes and checks a signed session value of the form expiry.signature, and picks a cookie out of
 * a request header. Checking recomputes the signature from the expiry text it was given, so the
 * value carries what is needed apart from the admin token.
 */
#include "server/AdminSession.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "server/Hex.h"

namespace server {
namespace {

std::string signature(const std::string& adminToken, const std::string& expiry) {
    const std::string message = "beltdrop admin session until " + expiry;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), adminToken.data(), static_cast<int>(adminToken.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), md, &n);
    return LowerHex(md, n);
}

}  // namespace

// With now = 1000 the expiry is 1000 + 43200, so the value is "44200." followed by the signature
// of "44200".
std::string MakeSessionValue(const std::string& adminToken, std::int64_t now) {
    const std::string expiry = std::to_string(now + kSessionSeconds);
    return expiry + "." + signature(adminToken, expiry);
}

bool SessionValueValid(const std::string& adminToken, const std::string& value, std::int64_t now) {
    if (adminToken.empty()) return false;
    const auto dot = value.find('.');
    // One to twelve digits keep std::stoll below from throwing on empty or overflowing text.
    if (dot == std::string::npos || dot == 0 || dot > 12) return false;
    const std::string expiry = value.substr(0, dot);
    for (char c : expiry)
        if (c < '0' || c > '9') return false;
    const std::int64_t until = std::stoll(expiry);
    // An expiry further out than a fresh session's was not made here.
    if (until <= now || until > now + kSessionSeconds) return false;
    const std::string expected = signature(adminToken, expiry);
    const std::string given = value.substr(dot + 1);
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::string CookieValue(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        // For the last pair find gives npos, which min turns into the header's end.
        const std::size_t end = std::min(header.find(';', at), header.size());
        const std::string pair = header.substr(at, end - at);
        const auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        at = end;
    }
    return "";
}

}  // namespace server
