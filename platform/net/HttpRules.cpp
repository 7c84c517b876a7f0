/*
 * Checks header names, header values and URLs byte by byte, and joins form fields into a body. The
 * functions keep no state and report a refusal by returning false, leaving the reaction to the
 * caller.
 */
#include "platform/net/HttpRules.h"

#include <algorithm>

#include "platform/net/UriEscape.h"

namespace bd::http {

namespace {

bool isTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool isValidHeaderName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// An empty value passes. The unsigned cast matters: where char is signed, bytes from 0x80 up would
// compare as negative, fall below 0x20 and be refused.
bool isValidHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

bool isValidUrl(std::string_view url) {
    return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

bool isHttpUrl(std::string_view url) {
    const auto startsNoCase = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

std::string formBody(const HttpForm& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // Every field adds at least '=', so an empty body means the first field. {"a","1 2"} and
        // {"","x"} give "a=1+2&=x".
        if (!body.empty()) body.push_back('&');
        body += escapeFormComponent(name);
        body.push_back('=');
        body += escapeFormComponent(value);
    }
    return body;
}

}  // namespace bd::http
