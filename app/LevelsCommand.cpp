/*
 * Reads a level file, runs it through LevelTextLoader and writes the outcome as a single JSON
 * object. Control goes from run through ReadFile and Decoded to report, which loads the text while
 * capturing the log and hands both to the JSON builders. A file that cannot be read skips the load
 * but goes through the same Envelope, so readers of the output find the same four keys either way.
 * The exit code is taken from the finished object's "ok" value, so the two cannot disagree.
 */
#include "app/LevelsCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "levels/LevelTextLoader.h"
#include "levels/VQ_LevelData.h"
#include "platform/core/Log.h"

const char* const LevelsCommand::kSummary =
    "Load a level-data text with the game's loader and print it as JSON";

// This text describes the keys built by LevelsJson, LogJson and Envelope, so a change there has to
// be made here too. Of the exit codes listed, run itself returns only 0 and 1.
const char* const LevelsCommand::kHelp =
    "Loads FILE exactly as the game loads its level data and prints one JSON object on stdout:\n"
    "  {\"ok\":bool, \"error\":string|null,\n"
    "   "
    "\"levels\":[{\"index\",\"name\",\"bars\":[{\"barIndex\",\"easy\":[..],\"med\":[..],\"hard\":[..]}]}],\n"
    "   \"log\":[{\"level\":\"info|warning|error\",\"message\"}]}\n"
    "What it checks:\n"
    "  - lines with LEVEL / A / B / C / end markers (case-sensitive, anywhere in the line) and the\n"
    "    comma-separated number rows between them; a token that is not a 32-bit decimal integer\n"
    "    reads as 0 (a hole block);\n"
    "  - a B or C row for a bar that its level does not have, or a row in a section before the\n"
    "    first LEVEL line: the load fails at that line (ok false, error names the line);\n"
    "  - bars whose easy/med/hard rows differ in length: one error line each in \"log\"; the load\n"
    "    still succeeds.\n"
    "After a successful load every row is shown framed with a flat block (code 1) at both ends, as\n"
    "the game lays it out. After a failed load \"levels\" holds what the lines before the failing\n"
    "line produced, unframed.\n"
    "Exit codes: 0 the load succeeded; 1 the load failed or FILE could not be read; 2 usage error.";

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the whole file as bytes; on failure returns false with a message in `error`.
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    // Cleared first so that a message built below cannot show an error left over from an earlier
    // call.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    while (true) {
        // A short count means end of file or an error, and ferror after the loop tells which. A
        // file of 70000 bytes comes in as 65536 and then 4464; one of exactly 65536 needs a second
        // read, which returns 0.
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, n);
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

// The text is UTF-8; a byte-order mark belongs to the encoding, not to the first line.
std::string_view Decoded(std::string_view bytes) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // substr stops at the end of the view, so a text shorter than the three-byte mark is compared
    // without reading past it. At most one mark is removed.
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    return bytes;
}

nlohmann::ordered_json LevelsJson(const std::vector<Level>& levels) {
    // Starting from an explicit array makes an empty list print as [] and not as null. The ordered
    // type prints keys in the order they are assigned, so the assignments below fix the layout of
    // the output.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Level& level : levels) {
        nlohmann::ordered_json bars = nlohmann::ordered_json::array();
        for (const Bar& bar : level._AllBars) {
            nlohmann::ordered_json b;
            b["barIndex"] = bar.i_BarIndex;
            b["easy"] = bar._BarOrder;
            b["med"] = bar._BarOrderAlt1;
            b["hard"] = bar._BarOrderAlt2;
            bars.push_back(std::move(b));
        }
        nlohmann::ordered_json l;
        l["index"] = level.i_Index;
        l["name"] = level.s_Name;
        l["bars"] = std::move(bars);
        out.push_back(std::move(l));
    }
    return out;
}

nlohmann::ordered_json LogJson(const std::vector<bd::LogEntry>& entries) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Because out is an array, the braced list of two key-value pairs is appended as one object
    // with both keys.
    for (const bd::LogEntry& e : entries)
        out.push_back({{"level", bd::logLevelName(e.level)}, {"message", e.message}});
    return out;
}

nlohmann::ordered_json Envelope(bool ok, const std::string& error, nlohmann::ordered_json levels,
                                nlohmann::ordered_json log) {
    nlohmann::ordered_json out;
    out["ok"] = ok;
    // On success any text in error is ignored and null is written. Both branches are wrapped in
    // the JSON type since the conditional operator needs a common type.
    out["error"] = ok ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(error);
    out["levels"] = std::move(levels);
    out["log"] = std::move(log);
    return out;
}

}  // namespace

nlohmann::ordered_json LevelsCommand::report(std::string_view text) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    // The capture has to exist before Load runs, or the loader's lines would be missed, and it
    // must last until its entries are converted below.
    bd::LogCapture capture;
    const LevelTextLoadResult result = LevelTextLoader::Load(text, levels, lines);
    return Envelope(result.ok, result.error, LevelsJson(levels), LogJson(capture.entries()));
}

int LevelsCommand::run(const std::string& path, std::ostream& out) {
    std::string bytes;
    std::string error;
    nlohmann::ordered_json json;
    if (ReadFile(path, bytes, error))
        json = report(Decoded(bytes));
    else
        json = Envelope(false, error, nlohmann::ordered_json::array(), nlohmann::ordered_json::array());
    // A path or a log line need not be valid UTF-8; replace bad bytes rather than throw.
    out << json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    out.flush();
    // Only "ok" decides the code: error lines in "log" alone, as for bars with rows of unequal
    // length, still give 0.
    return json["ok"].get<bool>() ? 0 : 1;
}
