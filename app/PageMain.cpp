// Entry point of the game in a browser page: the window mode, or 'replay' of a recorded run (see
// PageCommandLine.h). The headless commands are in the full binary, main.cpp, which the web build
// also links, for node.
#include <iostream>
#include <string>
#include <vector>

#include "app/PageCommandLine.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    PageCommand command;
    std::string error;
    if (!ParsePageCommandLine(args, command, error)) {
        std::cerr << "beltdrop: " << error << "\n" << kPageCommandLineHelp;
        return 2;  // the command line was not understood, as the full binary says it
    }
    switch (command.mode) {
        case PageCommand::Mode::Help:
            std::cout << kPageCommandLineHelp;
            return 0;
        case PageCommand::Mode::Replay:
            return ReplayCommand::run(command.replay, std::cout);
        case PageCommand::Mode::Play:
            break;
    }
    return WindowCommand::runWindow(command.play, std::cout);
}
