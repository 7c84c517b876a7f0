// The fetch step of the level-data source: when the level-data query names a location and a
// version, this brings that level text. A copy kept in the save folder for the same location and
// version is used without a download; otherwise the text is fetched (numeric 200 only, no access
// key: the location may be another origin) and kept. A text the game's loader refuses, or that
// holds no level, is remembered as refused for that location and version, so it is not fetched
// or tried again until the query names another version. Every failure yields no text, and the
// caller falls back to the built-in one.
#pragma once

#include <memory>
#include <string>

#include "platform/routine/Routine.h"
#include "platform/storage/TextResource.h"

namespace bd {
class HttpClient;
class SaveStore;
}  // namespace bd

class LiveLevelText {
  public:
    // Save-store keys: the kept copy [{"location","version","text"}] and the refused version
    // [{"location","version"}].
    static constexpr const char* kKeptKey = "bd_liveLevels";
    static constexpr const char* kRefusedKey = "bd_liveLevelsRefused";

    struct Result {
        std::shared_ptr<const bd::TextResource> text;  // null: use the built-in text
        bool fromKeptCopy = false;
    };

    // The caller's engine gives the save store (kept and refused copies; may be null: nothing is
    // kept) and the HTTP client (may be null: nothing is fetched).
    //
    // True for a location and version worth asking for: an http(s) location, a version above 0,
    // and not the version refused before.
    static bool Wanted(const bd::SaveStore* saves, const std::string& location, int version);
    // Fills `*out` once it ends. Runs as a routine of the level builder; `out` is shared so that
    // a fetch outliving a stopped caller still has somewhere to write (and still keeps its copy).
    static bd::Routine CO_Fetch(bd::SaveStore* saves, bd::HttpClient* http, std::string location, int version,
                                std::shared_ptr<Result> out);
    // Loads `text` with the game's loader into scratch records: true when it loads with levels.
    static bool Loads(const std::string& text);
    static void MarkRefused(bd::SaveStore* saves, const std::string& location, int version);
};
