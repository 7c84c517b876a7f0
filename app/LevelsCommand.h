// The `levels` command of the game binary: loads a level-data text file with the game's own loader
// and reports the records and the loader's log lines as one JSON object, so a level file can be
// checked (and its bars inspected) without starting the game.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class LevelsCommand {
  public:
    // One-line summary and the long help shown by `beltdrop levels --help`.
    static const char* const kSummary;
    static const char* const kHelp;

    // Reads `path` (a UTF-8 byte-order mark at its start is dropped), loads it and writes the
    // report as one line of JSON to `out`.
    // Returns the exit code: 0 the load succeeded, 1 it failed at a line or the file is unreadable.
    static int run(const std::string& path, std::ostream& out);

    // The report for a text already in memory:
    //   {"ok", "error" (string or null), "levels": [{"index", "name", "bars": [{"barIndex",
    //    "easy", "med", "hard"}]}], "log": [{"level", "message"}]}
    static nlohmann::ordered_json report(std::string_view text);
};
