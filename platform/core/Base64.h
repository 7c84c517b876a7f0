// Base64 in the URL-safe alphabet (RFC 4648 section 5), without padding: daily runs travel and are
// kept in this form, which a form field carries unescaped and any text column holds.
#pragma once

#include <string>
#include <string_view>

namespace bd {

std::string Base64UrlEncode(std::string_view bytes);
// False for text that is not that form (a padded text is taken too).
bool Base64UrlDecode(std::string_view text, std::string& out);

}  // namespace bd
