/*
 * Percent-encodes text one byte at a time, under two sets of rules. The URI functions share one
 * loop over a table built at compile time, and a flag decides whether query delimiters stay raw.
 * The form function has its own smaller kept set and writes a space as '+'. Input is taken as
 * unescaped: '%' is itself escaped, so "%20" becomes "%2520".
 */
#include "platform/net/UriEscape.h"

#include <array>

namespace bd {

namespace {

enum class Keep : unsigned char { Escape, Uri, Reserved };

// Per byte: whether escapeUri keeps it, and whether it is one of the characters that delimit
// query parameters (which a single value must not carry raw).
constexpr std::array<Keep, 256> makeUriTable() {
    // Zero-filled entries mean Escape because it is the first enumerator; keep it first. Spaces,
    // '%', control bytes and bytes from 0x80 up stay that way.
    std::array<Keep, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = Keep::Uri;
    for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = Keep::Uri;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = Keep::Uri;
    for (char c : std::string_view("'()*,-./:;!$@_~")) table[static_cast<unsigned char>(c)] = Keep::Uri;
    for (char c : std::string_view("&=?#+")) table[static_cast<unsigned char>(c)] = Keep::Reserved;
    return table;
}
constexpr std::array<Keep, 256> kUriTable = makeUriTable();

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char byte) {
    out.push_back('%');
    // High four bits first: 0xC3 gives 12 and 3, written "%C3".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

void appendEscapedWith(std::string& out, std::string_view text, bool keepReserved) {
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        const Keep k = kUriTable[byte];
        if (k == Keep::Uri || (k == Keep::Reserved && keepReserved))
            out.push_back(ch);
        else
            appendEscaped(out, byte);
    }
}

std::string escapeWith(std::string_view text, bool keepReserved) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    appendEscapedWith(out, text, keepReserved);
    return out;
}

// Narrower than the URI table: '~' and '/', for example, are escaped in forms.
bool isFormKept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string escapeUri(std::string_view text) {
    return escapeWith(text, true);
}

void appendEscapedUri(std::string& out, std::string_view text) {
    appendEscapedWith(out, text, true);
}

// Escapes the delimiters too, so a value cannot end its parameter: "a b&c" gives "a%20b%26c",
// where escapeUri gives "a%20b&c".
std::string escapeQueryValue(std::string_view value) {
    return escapeWith(value, false);
}

std::string escapeFormComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (isFormKept(byte))
            out.push_back(ch);
        else if (ch == ' ')
            out.push_back('+');
        else
            appendEscaped(out, byte);
    }
    return out;
}

}  // namespace bd
