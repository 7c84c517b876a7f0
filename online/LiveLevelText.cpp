/*
 * Supplies the level text for a location and version, first from the kept copy and otherwise by
 * download. CO_Fetch leaves the text null when the download fails, and stores a downloaded text
 * once Loads accepts it. The kept and the refused entry are one-element arrays compared by
 * sameEntry, so each holds one location and version at a time.
 */
#include "online/LiveLevelText.h"

#include <vector>

#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"
#include "platform/net/HttpClient.h"
#include "platform/storage/SaveStore.h"

namespace {

// Both fields must match in the first element. The version's type is checked before it is read, so
// a float or string version is simply a mismatch.
bool sameEntry(const nlohmann::ordered_json& list, const std::string& location, int version) {
    if (!list.is_array() || list.empty() || !list[0].is_object()) return false;
    const auto& e = list[0];
    return e.value("location", "") == location && e.contains("version") && e["version"].is_number_integer() &&
           e["version"].get<long long>() == version;
}

}  // namespace

bool LiveLevelText::Wanted(const bd::SaveStore* saves, const std::string& location, int version) {
    if (version <= 0) return false;
    // rfind with position 0 tests the prefix alone, without searching the rest.
    if (location.rfind("http://", 0) != 0 && location.rfind("https://", 0) != 0) return false;
    if (saves &&
        sameEntry(saves->loadJson(kRefusedKey, nlohmann::ordered_json::array()), location, version)) {
        bd::Log::info("Level data version " + std::to_string(version) +
                      " was refused before; using the built-in data");
        return false;
    }
    return true;
}

bool LiveLevelText::Loads(const std::string& text) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    const LevelTextLoadResult r = LevelTextLoader::Load(text, levels, lines);
    if (!r.ok) bd::Log::warning("Downloaded level data does not load: " + r.error);
    return r.ok && !levels.empty();
}

// Writes a one-element array under a fixed key, so refusing a second version forgets the first.
void LiveLevelText::MarkRefused(bd::SaveStore* saves, const std::string& location, int version) {
    if (saves)
        saves->saveJson(kRefusedKey,
                        nlohmann::ordered_json::array({{{"location", location}, {"version", version}}}));
}

bd::Routine LiveLevelText::CO_Fetch(bd::SaveStore* saves, bd::HttpClient* http, std::string location,
                                    int version, std::shared_ptr<Result> out) {
    if (saves) {
        const nlohmann::ordered_json kept = saves->loadJson(kKeptKey, nlohmann::ordered_json::array());
        // sameEntry goes first because it proves that kept[0] exists and is an object.
        if (sameEntry(kept, location, version) && kept[0].contains("text") && kept[0]["text"].is_string()) {
            out->text =
                std::make_shared<bd::TextResource>(bd::TextResource{"LevelTest1.txt", kept[0]["text"]});
            out->fromKeptCopy = true;
            bd::Log::info("Level data version " + std::to_string(version) + " taken from the kept copy");
            co_return;
        }
    }
    if (!http) co_return;
    // No key header: the level text is public, and its location need not be the API's origin.
    const std::shared_ptr<bd::HttpRequest> request = http->get(location);
    co_await bd::waitFor(request);
    if (!request->hasResponse()) {
        bd::Log::warning("Level data download failed: " + request->error());
        co_return;
    }
    if (request->statusCode() != 200) {
        bd::Log::warning("Level data download answered " + request->statusLine());
        co_return;
    }
    // The text is handed over even when Loads refuses it; the store gets it only if it loads, so a
    // refused download does not become the kept copy.
    out->text = std::make_shared<bd::TextResource>(bd::TextResource{"LevelTest1.txt", request->body()});
    if (saves && Loads(request->body()))
        saves->saveJson(kKeptKey,
                        nlohmann::ordered_json::array(
                            {{{"location", location}, {"version", version}, {"text", request->body()}}}));
}
