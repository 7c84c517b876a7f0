/*
 * Decides whose forwarding headers count and takes the client and scheme from them. add() stores
 * networks as bytes with a prefix length, trusts() compares an address with them, and resolve()
 * asks trusts() about the peer first and then about the hops. Addresses on both sides go through
 * ParseAddress, so they share one byte layout.
 */
#include "server/TrustedProxies.h"

#include <arpa/inet.h>

#include <charconv>

namespace server {

bool ParseAddress(const std::string& text, std::array<unsigned char, 16>& bytes, bool& v6) {
    bytes.fill(0);
    if (text.empty() || text.size() > 45) return false;
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
        v6 = false;
        return true;
    }
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        // An IPv4 address in IPv6 dress is the IPv4 address.
        static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::equal(kMapped, kMapped + 12, bytes.begin())) {
            std::copy(bytes.begin() + 12, bytes.end(), bytes.begin());
            // Clears what is left of the IPv6 form, so the bytes equal those of the same address
            // written as plain IPv4.
            std::fill(bytes.begin() + 4, bytes.end(), 0);
            v6 = false;
        } else {
            v6 = true;
        }
        return true;
    }
    return false;
}

bool TrustedProxies::add(const std::string& cidr) {
    const auto slash = cidr.find('/');
    Net n;
    if (!ParseAddress(cidr.substr(0, slash), n.bytes, n.v6)) return false;
    const int maxBits = n.v6 ? 128 : 32;
    // Without a slash the full length stays, so just that one address matches.
    n.bits = maxBits;
    if (slash != std::string::npos) {
        const std::string b = cidr.substr(slash + 1);
        const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), n.bits);
        if (b.empty() || ec != std::errc() || end != b.data() + b.size() || n.bits < 0 || n.bits > maxBits)
            return false;
    }
    nets_.push_back(n);
    return true;
}

bool TrustedProxies::trusts(const std::string& address) const {
    std::array<unsigned char, 16> a{};
    bool v6 = false;
    if (!ParseAddress(address, a, v6)) return false;
    for (const Net& n : nets_) {
        if (n.v6 != v6) continue;
        int bits = n.bits;
        bool match = true;
        // A /20 compares bytes 0 and 1 whole and byte 2 under 0xf0, then bits is -4 and the loop
        // ends. With /0 it never runs, so the whole family matches.
        for (std::size_t i = 0; bits > 0 && match; ++i, bits -= 8) {
            const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
            match = (a[i] & mask) == (n.bytes[i] & mask);
        }
        if (match) return true;
    }
    return false;
}

namespace {

std::vector<std::string> listItems(const HttpRequest& req, std::string_view name) {
    std::vector<std::string> items;
    for (const auto& [k, v] : req.headers) {
        if (!EqualsIgnoreCase(k, name)) continue;
        std::size_t at = 0;
        // With <= a value ending in a comma still gives its empty last item.
        while (at <= v.size()) {
            const std::size_t end = std::min(v.find(',', at), v.size());
            std::string item = v.substr(at, end - at);
            item.erase(0, item.find_first_not_of(" \t"));
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
            items.push_back(item);
            at = end + 1;
        }
    }
    return items;
}

}  // namespace

void TrustedProxies::resolve(HttpRequest& req) const {
    if (!trusts(req.peer)) return;
    const std::vector<std::string> hops = listItems(req, "X-Forwarded-For");
    std::array<unsigned char, 16> scratch{};
    bool v6 = false;
    // Read from the right, where the nearest proxy appends. With P trusted and C not, the list "X,
    // C, P" sets client to P, then to C, and stops before X. If every hop is trusted, the leftmost
    // one stays.
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        if (!ParseAddress(*it, scratch, v6)) break;  // a hop that is no address ends what is believed
        req.client = *it;
        if (!trusts(*it)) break;
    }
    const std::vector<std::string> protos = listItems(req, "X-Forwarded-Proto");
    if (!protos.empty()) {
        if (EqualsIgnoreCase(protos.back(), "https")) req.secure = true;
        if (EqualsIgnoreCase(protos.back(), "http")) req.secure = false;
    }
}

}  // namespace server
