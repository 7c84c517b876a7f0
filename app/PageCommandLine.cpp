/*
 * Reads the page's arguments in one pass from left to right, with a Reader as the cursor that the
 * parsing functions share. A leading "replay" hands all the remaining arguments to readReplay;
 * otherwise readPlay consumes one option at a time, along with its value. The first argument that
 * does not fit stops the parsing with a message in error, and what was read before it stays in the
 * output.
 */
#include "app/PageCommandLine.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

const char* const kPageCommandLineHelp =
    "beltdrop (browser build): the game in the page, or a recorded run shown again.\n"
    "  [--autoplay] [--seed N] [--size WxH] [--data-dir DIR] [--level-file FILE] [--api-uri URI]\n"
    "  [--api-key KEY] [--frames N] [--fixed-step] [--record FILE] [--frames-per-draw N]\n"
    "  [--hash-out FILE] [--daily]\n"
    "  replay FILE [--window | --hash-out FILE]\n";

namespace {

// Accepts the text only if the number uses all of it: "12x" stops at the x and fails, as do an
// empty text, a leading space or plus sign, and a value too large for Number. On failure out keeps
// its old value.
template <class Number>
bool readWhole(const std::string& text, Number& out) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return false;
    out = value;
    return true;
}

// Walks the arguments: "--name=value" is split, and a value is taken from the next argument.
struct Reader {
    const std::vector<std::string>& args;
    std::size_t next = 0;
    std::string name;                  // the option being read ("--seed"), or a plain argument
    std::optional<std::string> value;  // from "--name=value"

    bool more() const { return next < args.size(); }
    // Call only while more() is true. "--seed=5" gives the name "--seed" and the value "5", split
    // at the first equals sign, so later ones stay in the value. An argument without leading
    // dashes is never split, so a file name may contain an equals sign.
    void take() {
        const std::string& a = args[next++];
        value.reset();
        const std::size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else {
            name = a;
        }
    }
    // An inline value wins, even an empty one as in "--seed="; otherwise the next argument is
    // consumed, whatever it looks like.
    bool valueOf(std::string& out, std::string& error) {
        if (value) {
            out = *value;
            return true;
        }
        if (!more()) {
            error = name + ": a value is missing";
            return false;
        }
        out = args[next++];
        return true;
    }
    // Rejects "--daily=1", which would otherwise pass as if the value had a meaning.
    bool isFlag(std::string& error) const {
        if (!value) return true;
        error = name + ": takes no value";
        return false;
    }
};

bool readPlay(Reader& r, WindowRunOptions& o, std::string& error) {
    std::string v;
    const std::string& n = r.name;
    // Flags are matched before valueOf is called, since that would swallow the argument after
    // them.
    for (auto [flag, on] :
         {std::pair{"--autoplay", &o.autoplay}, {"--fixed-step", &o.fixedStep}, {"--daily", &o.daily}}) {
        if (n != flag) continue;
        if (!r.isFlag(error)) return false;
        *on = true;
        return true;
    }
    // Options below this point take a value; a branch that rejects it sets error and falls through
    // to the final return.
    if (!r.valueOf(v, error)) return false;
    if (n == "--seed") {
        if (readWhole(v, o.seed)) return true;
        error = "--seed: not a whole number: " + v;
    } else if (n == "--size") {
        if (WindowCommand::parseSize(v, o.width, o.height)) return true;
        error = "--size: expected WxH, e.g. 540x960";
    } else if (n == "--frames") {
        // Zero is allowed here, while --frames-per-draw must be at least 1.
        if (readWhole(v, o.frames) && o.frames >= 0) return true;
        error = "--frames: not a number of frames (0 or more): " + v;
    } else if (n == "--frames-per-draw") {
        if (readWhole(v, o.framesPerDraw) && o.framesPerDraw > 0) return true;
        error = "--frames-per-draw: not a positive whole number: " + v;
    } else if (n == "--data-dir") {
        o.dataDir = v;
        return true;
    } else if (n == "--level-file") {
        o.levelFile = v;
        return true;
    } else if (n == "--api-uri") {
        o.apiUri = v;
        return true;
    } else if (n == "--api-key") {
        o.apiKey = v;
        return true;
    } else if (n == "--record") {
        o.recordFile = v;
        return true;
    } else if (n == "--hash-out") {
        o.hashFile = v;
        return true;
    } else {
        error = n + ": not an option of the game in a page";
    }
    return false;
}

// Options and the file may come in any order, so the rules about combinations are checked after
// the loop.
bool readReplay(Reader& r, ReplayOptions& o, std::string& error) {
    while (r.more()) {
        r.take();
        if (r.name == "--window") {
            if (!r.isFlag(error)) return false;
            o.window = true;
        } else if (r.name == "--hash-out") {
            if (!r.valueOf(o.hashFile, error)) return false;
        } else if (r.name.rfind('-', 0) == 0) {
            error = "replay: " + r.name + ": not an option of replay";
            return false;
        } else if (o.file.empty()) {
            o.file = r.name;
        } else {
            error = "replay: one file only (" + r.name + " is a second)";
            return false;
        }
    }
    if (o.file.empty()) {
        error = "replay: FILE is required";
        return false;
    }
    if (o.window && !o.hashFile.empty()) {
        error = "replay: --hash-out excludes --window";
        return false;
    }
    return true;
}

}  // namespace

bool ParsePageCommandLine(const std::vector<std::string>& args, PageCommand& out, std::string& error) {
    // Starts from the defaults, so nothing from an earlier call remains in out.
    out = PageCommand{};
    out.play.ghost = true;  // the player's game shows the ghost of the level's best run, as natively
    Reader r{args, 0, {}, std::nullopt};
    while (r.more()) {
        r.take();
        if (r.name == "--help" || r.name == "-h") {
            out.mode = PageCommand::Mode::Help;
            return true;
        }
        // take() has already moved next on, so 1 means that this is the first argument. Anywhere
        // later the word goes to readPlay, which has no such option.
        if (r.name == "replay" && r.next == 1) {
            out.mode = PageCommand::Mode::Replay;
            out.replay.windowPlayer = &WindowCommand::playReplay;
            return readReplay(r, out.replay, error);
        }
        if (!readPlay(r, out.play, error)) return false;
    }
    return true;
}
