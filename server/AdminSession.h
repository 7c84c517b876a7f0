// The dashboard's sign-in: a browser that gave the admin token once holds a session cookie that
// proves it until the cookie expires. The cookie holds an expiry time and an HMAC of it keyed by
// the admin token, never the token itself: it needs no server-side state (several server
// processes on one database accept each other's cookies), and a new admin token ends every
// session at once.
#pragma once

#include <cstdint>
#include <string>

namespace server {

inline constexpr const char* kSessionCookie = "beltdrop_admin";
inline constexpr std::int64_t kSessionSeconds = 12 * 3600;

// The cookie value for a session that starts at `now` (seconds since 1970).
std::string MakeSessionValue(const std::string& adminToken, std::int64_t now);
// Whether `value` was made with this admin token and has not expired at `now`.
bool SessionValueValid(const std::string& adminToken, const std::string& value, std::int64_t now);
// The value of cookie `name` in a Cookie request header ("" if absent).
std::string CookieValue(const std::string& cookieHeader, const std::string& name);

}  // namespace server
