// The API's endpoints by what they do. On the wire a request goes to the API address followed by
// the endpoint's name ("<api>/xdqfj?a=3&..."); the names are the protocol's and say nothing, so
// the code names them once, here. Standard library only, so that any program that speaks the
// protocol (the game, the operator server, a test) can include it.
#pragma once

#include <string_view>

namespace Endpoint {

// Registers a device; replies {"e": player id}.
inline constexpr std::string_view Register = "xdqfj";
// Play time and session count of one day.
inline constexpr std::string_view SessionLog = "jpqkv";
// A level passed or failed, with its attempts.
inline constexpr std::string_view LevelResult = "gqhni";
// The connectivity check; replies "OK".
inline constexpr std::string_view Ping = "ping";
// Where the level data lies and its version; replies {"d": version, "e": location}.
inline constexpr std::string_view LevelSource = "hveax";
// Named by the protocol; no request uses it.
inline constexpr std::string_view InGame = "InGame";

}  // namespace Endpoint
