// The request rules every HTTP client implementation applies before anything is sent: which
// header names and values, and which URLs, can go out as given, and how a form body is written.
// One place, so that the native and the browser clients refuse exactly the same requests.
#pragma once

#include <string>
#include <string_view>

#include "platform/net/HttpClient.h"

namespace bd::http {

// A header name is an HTTP token: letters, digits and !#$%&'*+-.^_`|~, at least one.
bool isValidHeaderName(std::string_view name);
// A header value may hold visible characters, spaces and tabs; no other control character.
bool isValidHeaderValue(std::string_view value);
// An escaped URL has no raw spaces or control bytes; one that does was built from unescaped data.
bool isValidUrl(std::string_view url);
// Only http and https are spoken: the URL starts with "http://" or "https://" (in any case).
bool isHttpUrl(std::string_view url);
// The error of a request refused by isHttpUrl, the same in every client.
inline constexpr const char* kNotHttpError = "unsupported protocol: only http and https URLs are fetched";
// The fields as an application/x-www-form-urlencoded body, in their order.
std::string formBody(const HttpForm& fields);

}  // namespace bd::http
