// The proxies whose forwarding headers are believed: X-Forwarded-For and X-Forwarded-Proto from a
// connection of one of these name the real client and its scheme; from anyone else they are
// ignored, so a client cannot choose its own rate-limit key or pass itself off as https.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "server/Http.h"

namespace server {

class TrustedProxies {
  public:
    // Adds "ADDRESS" or "ADDRESS/BITS" (IPv4 or IPv6); false for anything else.
    bool add(const std::string& cidr);
    bool empty() const { return nets_.empty(); }
    bool trusts(const std::string& address) const;

    // Sets req.client and req.secure from a trusted peer's forwarding headers: the client is the
    // nearest address in X-Forwarded-For that is not itself a trusted proxy; the scheme is the
    // last one X-Forwarded-Proto names. A request from any other peer is left as it came.
    void resolve(HttpRequest& req) const;

  private:
    struct Net {
        std::array<unsigned char, 16> bytes{};
        int bits = 0;
        bool v6 = false;
    };
    std::vector<Net> nets_;
};

// An IPv4 or IPv6 address in its usual text form, into 16 bytes (IPv4 in the first 4).
bool ParseAddress(const std::string& text, std::array<unsigned char, 16>& bytes, bool& v6);

}  // namespace server
