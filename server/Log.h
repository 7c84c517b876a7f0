// The server's log on stderr: one line per event, each written whole by one write, so lines
// from different threads never run together. An error that repeats (a full disk, a database that
// went away) is written once a second with the count of those left out.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Writes "beltdrop-server: <line>"; control characters in `line` are escaped.
void LogLine(std::string_view line);

// Like LogLine, but at most once a second per `key`; the next line written for the key says how
// many were left out in between.
void LogRepeated(const std::string& key, std::string_view line);

}  // namespace server
