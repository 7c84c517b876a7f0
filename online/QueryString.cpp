/*
 * Appends each pair to both texts at once, plain and escaped, so they stay in the same order.
 */
#include "online/QueryString.h"

#include "platform/net/UriEscape.h"

QueryString& QueryString::add(std::string_view key, std::string_view value) {
    if (!text_.empty()) {
        text_ += '&';
        wire_ += '&';
    }
    text_.append(key).append("=").append(value);
    wire_ += bd::escapeUri(key);
    wire_ += '=';
    wire_ += bd::escapeQueryValue(value);
    return *this;
}
