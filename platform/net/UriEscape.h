// Percent-escaping for the URLs and form bodies the game sends. escapeUri escapes a whole URL the
// way the game's API expects it; escapeQueryValue escapes one parameter value so that it cannot
// split or forge parameters; escapeFormComponent escapes one name or value of a URL-encoded form.
#pragma once

#include <string>
#include <string_view>

namespace bd {

// Keeps A-Z a-z 0-9 and & ' ( ) * + , - . / : ; ! # $ = ? @ _ ~; writes every other byte (the text
// is UTF-8 already) as "%" and two upper-case hex digits: a space becomes %20, "%" becomes %25.
std::string escapeUri(std::string_view text);
// escapeUri's result appended to `out` (a kept buffer: nothing is allocated when it has the room).
void appendEscapedUri(std::string& out, std::string_view text);

// Like escapeUri, but "&", "=", "?", "#", "+" (and "%", as always) become %26 %3D %3F %23 %2B %25.
// Callers escape each parameter value with it and join the pieces without escaping them again.
std::string escapeQueryValue(std::string_view value);

// application/x-www-form-urlencoded: keeps A-Z a-z 0-9 * - . _, a space becomes "+", every other
// byte "%" and two upper-case hex digits.
std::string escapeFormComponent(std::string_view text);

}  // namespace bd
