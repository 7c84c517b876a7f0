// The command line of the game in a browser page: the window mode's options and 'replay', the
// only things the page asks of the game. The page's own build reads it with this small reader
// instead of the full command line of the binary, whose other commands (sim, levels, daily, shot,
// ...) a page never runs: leaving them and the command-line library out makes the page's
// download about 133 KB (gzip) smaller.
#pragma once

#include <string>
#include <vector>

#include "app/ReplayCommand.h"
#include "app/WindowCommand.h"

struct PageCommand {
    enum class Mode { Play, Replay, Help } mode = Mode::Play;
    WindowRunOptions play;  // Mode::Play
    ReplayOptions replay;   // Mode::Replay
};

// Reads `args` (without the program's name) into `out`, with the names, forms (--name VALUE or
// --name=VALUE) and checks of the binary's own options. False with `error` (naming the option)
// for anything else.
bool ParsePageCommandLine(const std::vector<std::string>& args, PageCommand& out, std::string& error);

// What --help prints.
extern const char* const kPageCommandLineHelp;
