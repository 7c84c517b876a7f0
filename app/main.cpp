// Entry point of the game binary: parses the command line and runs one subcommand. Each
// subcommand is registered by one small function below that only wires options to the code that
// does the work; the game itself lives in the libraries.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/DailyCommand.h"
#include "app/DailyVerify.h"
#include "app/LevelsCommand.h"
#include "app/ReplayCommand.h"
#include "app/SimCommand.h"
#if BELTDROP_WINDOW
#include "app/WindowCommand.h"
#endif

namespace {

// Stands in for CLI11's own error codes, which differ by kind of error, so a script sees one
// number for every command line that was not understood. The footer text in main() spells out the
// same 2.
constexpr int kUsageError = 2;

// beltdrop levels FILE
void addLevelsCommand(CLI::App& app, int& exitCode) {
    // The parser owns the subcommand, and its callback runs inside app.parse(), long after this
    // function has returned. The option's target therefore sits behind a shared_ptr that the
    // callback holds a copy of, while `exitCode` is main's own variable, captured by reference.
    // The other add functions follow the same pattern; a plain local in place of the shared_ptr
    // would dangle by the time the parser writes to it.
    CLI::App* cmd = app.add_subcommand("levels", LevelsCommand::kSummary);
    auto file = std::make_shared<std::string>();
    cmd->add_option("FILE", *file, "level-data text file to load")->required();
    cmd->footer(LevelsCommand::kHelp);
    cmd->callback([file, &exitCode] { exitCode = LevelsCommand::run(*file, std::cout); });
}

#if BELTDROP_WINDOW
// --size WxH, shared by the window mode and the shot.
void addSizeOption(CLI::App& cmd, int& width, int& height) {
    // One option fills two integers, so it needs a function rather than a bound variable. The
    // lambda keeps references to the caller's integers, which must live until parsing is over: the
    // callers pass fields of their shared options or of main's `play`.
    cmd.add_option_function<std::string>(
           "--size",
           [&width, &height](const std::string& text) {
               // ValidationError is a ParseError, so a bad size ends in main's catch with the
               // usage message and exit code 2, before any subcommand starts.
               if (!WindowCommand::parseSize(text, width, height))
                   throw CLI::ValidationError("--size", "expected WxH, e.g. 540x960");
           },
           "window size in pixels, WxH (default 540x960)")
        ->type_name("WxH");
}
#endif

// What a run plays against, the same for every command that plays (sim, shot and the window
// mode): the rewarded offer's answer (--offer), the level text (--level-file) and the API
// (--api-uri, --api-key). `prefix` leads each description.
template <class RunOptions>
void addRunSources(CLI::App& cmd, RunOptions& o, const std::string& prefix = "") {
    // RunOptions can be any type with the fields offer, levelFile, apiUri and apiKey; no common
    // base class is needed. Without --offer the function is not called and `offer` keeps the value
    // its type gave it.
    cmd.add_option_function<std::string>(
           "--offer",
           [&o](const std::string& name) {
               // The last branch takes every name not listed above it. The IsMember check below
               // runs before this function, so in practice that is just "complete". A name added
               // to that list needs its own branch here, or it would silently act as "complete".
               o.offer = name == "fail"    ? OfferMode::Fail
                         : name == "close" ? OfferMode::Close
                         : name == "none"  ? OfferMode::None
                                           : OfferMode::Complete;
           },
           prefix + "what the rewarded offer does: complete (the default), fail, close or none")
        ->check(CLI::IsMember({"complete", "fail", "close", "none"}));
    // The file's existence is checked while parsing, so a wrong path is a usage error (2) and not
    // a failed run (1).
    cmd.add_option("--level-file", o.levelFile, prefix + "a level text to play in place of the built-in one")
        ->check(CLI::ExistingFile);
    // The parser itself does not read the environment variables named in these two descriptions;
    // it stores only what the command line gives.
    cmd.add_option("--api-uri", o.apiUri, prefix + "API base address (or BELTDROP_API_URI)");
    cmd.add_option("--api-key", o.apiKey, prefix + "API access key (or BELTDROP_API_KEY)");
}

// beltdrop sim [options]
void addSimCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("sim", SimCommand::kSummary);
    auto o = std::make_shared<SimOptions>();
    cmd->add_flag("--autoplay", o->autoplay, "let the autopilot play");
    cmd->add_option("--levels", o->levels, "stop after N passed levels")->check(CLI::NonNegativeNumber);
    cmd->add_option("--frames", o->frames, "stop after N frames")->check(CLI::NonNegativeNumber);
    // The option is kept so that the callback can ask whether it was given at all.
    CLI::Option* seed = cmd->add_option("--seed", o->seed, "random seed (same seed, same run)");
    cmd->add_option("--data-dir", o->dataDir, "folder for saved progress (default: the per-user folder)");
    cmd->add_option("--daily", o->dailyDay, "play one attempt at the daily challenge of DAY (yyyymmdd)")
        ->type_name("DAY");
    addRunSources(*cmd, *o);
    cmd->add_flag("--realtime", o->realtime, "pace frames to the wall clock");
    // The range keeps zero out of the 1/N frame time. For example, --hz 50 makes each frame 0.02
    // s, and the limits 1 and 1000 are themselves accepted.
    cmd->add_option("--hz", o->hz, "frames per second: every frame is 1/N s of game time (default 60)")
        ->check(CLI::Range(1, 1000));
    // excludes() looks the other option up by name at once, so --autoplay has to be registered
    // before this line. Otherwise CLI11 throws while the parser is being built, outside main's try
    // block.
    cmd->add_option("--pointer", o->pointerFile, "a pointer path to play as the finger (see below)")
        ->check(CLI::ExistingFile)
        ->excludes("--autoplay");
    cmd->add_option("--record", o->recordFile, "write the run's replay to FILE when it ends");
    cmd->add_option("--hash-out", o->hashFile,
                    "write the state digest of every frame to FILE (8 bytes each)");
    cmd->add_flag("--ghost", o->ghost,
                  "keep each level's best run and move its ghost, as the window does (drawn only: the run "
                  "is the same)");
#if BELTDROP_WINDOW
    addSizeOption(*cmd, o->width, o->height);
#endif
    cmd->footer(SimCommand::kHelp);
    cmd->callback([o, seed, &exitCode] {
        // The count is zero until parsing has happened, so it can only be read here in the
        // callback. It tells "--seed 0" from no seed at all, which the number alone might not.
        o->seedGiven = seed->count() > 0;
        exitCode = SimCommand::run(*o, std::cout);
    });
}

// beltdrop replay FILE [--window]
void addReplayCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("replay", ReplayCommand::kSummary);
    auto o = std::make_shared<ReplayOptions>();
    // No ExistingFile check here: a path that cannot be read reaches ReplayCommand::run, which
    // decides the exit code, instead of ending as a usage error.
    cmd->add_option("FILE", o->file, "replay file to play")->required();
    cmd->add_flag("--window", o->window, "show the run in a window at the speed it was played");
    cmd->add_option("--hash-out", o->hashFile,
                    "write the state digest of every frame to FILE (8 bytes each), headless only")
        ->excludes("--window");
    cmd->footer(ReplayCommand::kHelp);
#if BELTDROP_WINDOW
    // The window player is handed over as a function pointer, so the replay command can be built
    // without the window code. In a build without a window the field keeps the value ReplayOptions
    // gives it.
    o->windowPlayer = &WindowCommand::playReplay;
#endif
    cmd->callback([o, &exitCode] { exitCode = ReplayCommand::run(*o, std::cout); });
}

// beltdrop daily-verify FILE --day D --seed S --level-digest HEX [--max-game-seconds W]
void addDailyVerifyCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("daily-verify", DailyVerifyCommand::kSummary);
    auto file = std::make_shared<std::string>();
    auto facts = std::make_shared<DailyFacts>();
    // Left unchecked on purpose of the output's form: a file that cannot be opened still yields a
    // JSON verdict, with exit code 1, as the callback below shows.
    cmd->add_option("FILE", *file, "replay file of the run")->required();
    cmd->add_option("--day", facts->day, "the challenge's day, yyyymmdd")->required();
    cmd->add_option("--seed", facts->seed, "the challenge's seed")->required();
    cmd->add_option("--level-digest", facts->levelDigest, "SHA-256 (hex) of the challenge's level text")
        ->required();
    cmd->add_option("--max-game-seconds", facts->maxGameSeconds,
                    "the most seconds the run's frames may add up to");
    cmd->footer(DailyVerifyCommand::kHelp);
    cmd->callback([file, facts, &exitCode] {
        // Binary mode keeps the bytes exactly as stored; text mode would translate line ends on
        // some platforms.
        std::ifstream in(*file, std::ios::binary);
        std::string bytes;
        const bool opened = in.is_open();
        if (opened) {
            // No more than one byte past the largest replay taken is read.
            bytes.resize(dailyrules::kMaxReplayBytes + 1);
            // A file shorter than the buffer sets the stream's fail state, which is expected here:
            // gcount() still tells how much arrived. A 10-byte file is cut back to 10 bytes, an
            // empty one to none. A file over the limit leaves exactly one byte too many, enough to
            // show that it is too large without loading the rest.
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
        }
        // The branch for an unopened file sets the reason alone, so it relies on a fresh
        // DailyVerdict being unverified.
        DailyVerdict v;
        if (opened)
            v = VerifyDailyReplay(bytes, *facts);
        else
            v.reason = "damaged: cannot read " + *file;
        // ordered_json prints the keys in the order written, so "verdict" comes first on the line.
        nlohmann::ordered_json j;
        if (v.verified) {
            j = {{"verdict", "verified"},
                 {"score", v.score},
                 {"gameSeconds", v.gameSeconds},
                 {"frames", v.frames},
                 {"input", v.inputDigest}};
        } else {
            // A list of pairs that each start with a string becomes a JSON object, not an array of
            // arrays.
            j = {{"verdict", "rejected"}, {"reason", v.reason}};
        }
        // Both verdicts go to standard output as a single line, so a caller can parse it whatever
        // the exit code is.
        std::cout << j.dump() << std::endl;
        exitCode = v.verified ? 0 : 1;
    });
}

// beltdrop daily [options]
void addDailyCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("daily", DailyCommand::kSummary);
    auto o = std::make_shared<DailyCommandOptions>();
    cmd->add_flag("--autoplay", o->autoplay, "let the autopilot play the attempt");
    cmd->add_option("--pointer", o->pointerFile, "a pointer path to play the attempt (see 'sim --help')")
        ->check(CLI::ExistingFile)
        ->excludes("--autoplay");
    cmd->add_option("--data-dir", o->dataDir, "folder for saved progress (default: the per-user folder)");
    cmd->add_option("--api-uri", o->apiUri, "API base address (or BELTDROP_API_URI)");
    cmd->add_option("--api-key", o->apiKey, "API access key (or BELTDROP_API_KEY)");
    cmd->add_option("--hz", o->hz, "frames per second of the attempt")->check(CLI::Range(1, 1000));
    cmd->add_option("--wait", o->waitSeconds, "seconds to wait for the run to be sent and checked");
    // Nothing here makes --no-play exclude the options for playing, so the parser accepts them
    // together.
    cmd->add_flag("--no-play", o->noPlay, "only open the daily screen: send what is queued, show the board");
    cmd->add_flag("--realtime", o->realtime, "pace the attempt to the wall clock");
    cmd->add_option("--record", o->recordFile, "also write the attempt's replay to FILE");
    cmd->footer(DailyCommand::kHelp);
    cmd->callback([o, &exitCode] { exitCode = DailyCommand::run(*o, std::cout); });
}

#if BELTDROP_WINDOW
// beltdrop shot --out FILE.png [options]
void addShotCommand(CLI::App& app, int& exitCode, std::chrono::steady_clock::time_point mainEntry) {
    CLI::App* cmd = app.add_subcommand("shot", WindowCommand::kShotSummary);
    auto o = std::make_shared<ShotOptions>();
    // Copied into the options because the callback runs later, during parsing; time spent building
    // the parser is thus part of what can be measured.
    o->mainEntry = mainEntry;
    cmd->add_option("--out", o->out, "PNG file to write")->required();
    // Counted in game time: the default 240 frames at 1/60 s are 4 seconds of play before the
    // picture.
    cmd->add_option("--frames", o->frames, "frames of 1/60 s to run first (default 240)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_flag("--autoplay", o->autoplay, "let the autopilot play");
    cmd->add_option("--seed", o->seed, "random seed (same seed, same picture)");
    addSizeOption(*cmd, o->width, o->height);
    cmd->add_option("--data-dir", o->dataDir, "folder for saved progress (default: the per-user folder)");
    addRunSources(*cmd, *o);
    cmd->add_option("--record", o->recordFile, "write the run's replay to FILE");
    cmd->add_flag("--daily", o->daily, "open the daily challenge's screen (its board from the API)");
    cmd->footer(WindowCommand::kShotHelp);
    cmd->callback([o, &exitCode] { exitCode = WindowCommand::runShot(*o, std::cout); });
}

// beltdrop icon --out FILE.png [--size N] [--maskable]
void addIconCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("icon", WindowCommand::kIconSummary);
    auto o = std::make_shared<IconOptions>();
    cmd->add_option("--out", o->out, "PNG file to write")->required();
    // Both ends are accepted: 16 and 4096 pass, 15 and 4097 are usage errors.
    cmd->add_option("--size", o->size, "side in pixels (default 512)")->check(CLI::Range(16, 4096));
    cmd->add_flag("--maskable", o->maskable, "keep everything inside a launcher's safe circle");
    cmd->footer(WindowCommand::kIconHelp);
    cmd->callback([o, &exitCode] { exitCode = WindowCommand::runIcon(*o); });
}

// beltdrop sandbox [--frames N] [--shot FILE.png] [--size WxH]
void addSandboxCommand(CLI::App& app, int& exitCode) {
    CLI::App* cmd = app.add_subcommand("sandbox", WindowCommand::kSandboxSummary);
    auto o = std::make_shared<SandboxOptions>();
    cmd->add_option("--frames", o->frames, "run N frames of 1/60 s offscreen instead of a window")
        ->check(CLI::NonNegativeNumber);
    // The 300 frames named here come to 5 seconds at 1/60 s each.
    cmd->add_option("--shot", o->shot, "PNG file for the last frame (offscreen; 300 frames unless --frames)");
    addSizeOption(*cmd, o->width, o->height);
    cmd->add_option("--data-dir", o->dataDir, "folder for the save store (default: the per-user folder)");
    cmd->footer(WindowCommand::kSandboxHelp);
    cmd->callback([o, &exitCode] { exitCode = WindowCommand::runSandbox(*o, std::cout); });
}
#endif

}  // namespace

// LeakSanitizer's documented hook, unused in builds without it: Mesa's llvmpipe keeps a little
// memory from its shader compiler to the end of the process (the window keeps the driver loaded,
// so that it can be named here).
extern "C" const char* __lsan_default_suppressions() {
    // The literals join into one string, and each rule needs its own line end. LeakSanitizer
    // matches the text after "leak:" against the module, function and source names in an
    // allocation's stack.
    return "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n";
}

// The order is register, parse, then choose. Parsing also runs the chosen subcommand through its
// callback, so by the time parse() returns the subcommand's work is done and its result is in
// `exitCode`.
int main(int argc, char** argv) {
#if BELTDROP_WINDOW
    const auto mainEntry = std::chrono::steady_clock::now();  // the shot's start-up time counts from here
#endif
    CLI::App app{"beltdrop: an arcade game where a ball drops down a tower of sliding bars."};
    app.footer(
        "Without a subcommand the game plays in a window (drag with the mouse or a finger).\n"
        "Run 'beltdrop SUBCOMMAND --help' for what a subcommand checks, prints and returns.\n"
        "Exit codes: 0 success; 1 the subcommand's check failed (e.g. a level file that does not\n"
        "load); 2 the command line was not understood; 3 the API address or access key (--api-uri,\n"
        "--api-key, BELTDROP_API_URI, BELTDROP_API_KEY) cannot be used as given: not an http or\n"
        "https URL, a malformed one, or control characters or line breaks (the message names it).\n"
        "The API address \"offline:\" plays with no API traffic at all.");
    // None or one subcommand: none leads to the window game below, and the upper limit means a
    // single callback sets `exitCode`.
    app.require_subcommand(0, 1);

    int exitCode = 0;
    addLevelsCommand(app, exitCode);
    addSimCommand(app, exitCode);
    addReplayCommand(app, exitCode);
    addDailyVerifyCommand(app, exitCode);
    addDailyCommand(app, exitCode);
#if BELTDROP_WINDOW
    addShotCommand(app, exitCode, mainEntry);
    addSandboxCommand(app, exitCode);
    addIconCommand(app, exitCode);
    // Without a subcommand the game plays in a window; these options are for that.
    WindowRunOptions play;
    // Set before parsing, and no option registered below changes it.
    play.ghost = true;  // the player's game shows the ghost of the level's best run (a setting)
    // These options belong to the top level even where a subcommand has one of the same name. In
    // "beltdrop --seed 5 sim" the 5 goes to `play`, and sim sees no seed; it has to follow the
    // word "sim" to count there.
    app.add_flag("--autoplay", play.autoplay, "window mode: let the autopilot play");
    app.add_option("--seed", play.seed, "window mode: random seed");
    addSizeOption(app, play.width, play.height);
    app.add_option("--data-dir", play.dataDir,
                   "window mode: folder for saved progress (default: the per-user folder)");
    addRunSources(app, play, "window mode: ");
    app.add_option("--frames", play.frames, "window mode: stop after N frames and print the run's summary")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--fixed-step", play.fixedStep, "window mode: every frame is 1/60 s of game time");
    app.add_option("--record", play.recordFile, "window mode: write the run's replay to FILE when it ends");
    // Must be at least 1. With --fixed-step and N = 4, each drawn frame moves the game on by 4/60
    // s.
    app.add_option("--frames-per-draw", play.framesPerDraw,
                   "window mode with --fixed-step: run N frames for every frame drawn")
        ->check(CLI::PositiveNumber);
    app.add_option("--hash-out", play.hashFile, "window mode: write the state digest of every frame to FILE");
    app.add_flag("--daily", play.daily,
                 "window mode: open the daily challenge's screen at start (with --autoplay: play it once)");
#endif

    try {
        // Only parse errors are caught below; another exception thrown by a subcommand's work
        // passes through.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help or the error message and returns CLI11's code. Asking for --help
        // also arrives here as an exception, with code 0, and stays a success; any other code,
        // such as the one for a missing required option, becomes 2.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    // Lists the subcommands found on the command line, not those registered, so empty means that
    // none was named.
    if (app.get_subcommands().empty()) {
#if BELTDROP_WINDOW
        // No subcommand: the game in a window.
        return WindowCommand::runWindow(play, std::cout);
#else
        std::cout << app.help();
        return 0;
#endif
    }
    return exitCode;
}
