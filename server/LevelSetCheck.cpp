/*
 * Decides whether a level text can be published and whether a player's report is plausible. Both
 * rest on the game's own loader: its refusal is a problem for publishing and a count of 0 for
 * LiveLevels, which keeps the highest level count seen and consults the store only when an id lies
 * beyond it.
 */
#include "server/LevelSetCheck.h"

#include "levels/LevelSetValidator.h"
#include "levels/LevelTextLoader.h"
#include "platform/storage/ResourceStore.h"

namespace server {

std::vector<std::string> CheckLevelText(const std::string& text) {
    // The cheap checks come first, so an oversized text is not parsed.
    if (text.size() > kMaxLevelTextBytes)
        return {"the level text is larger than " + std::to_string(kMaxLevelTextBytes) + " bytes"};
    if (text.find('\0') != std::string::npos) return {"the level text holds a NUL byte"};
    std::vector<Level> levels;
    std::vector<std::string> lines;
    const LevelTextLoadResult loaded = LevelTextLoader::Load(text, levels, lines);
    if (!loaded.ok) return {"the game's loader refuses it: " + loaded.error};
    LevelSetReport report = ValidateLevelSet(levels);
    return std::move(report.problems);
}

int LevelCount(const std::string& text) {
    std::vector<Level> levels;
    std::vector<std::string> lines;
    return LevelTextLoader::Load(text, levels, lines).ok ? static_cast<int>(levels.size()) : 0;
}

LiveLevels::LiveLevels(Store& store) : store_(store) {
    bd::ResourceStore resources;
    bd::addEmbeddedResources(resources);
    // Starts from the built-in set; without it the limit stays 0 until known() reads published
    // sets.
    if (const auto builtIn = resources.loadText("DefaultLevelData")) limit_ = LevelCount(builtIn->text);
}

bool LiveLevels::knownNow(int levelId) {
    std::lock_guard lock(mutex_);
    return levelId < limit_;
}

bool LiveLevels::known(int levelId) {
    std::lock_guard lock(mutex_);
    if (levelId < limit_) return true;
    for (int version : store_.levelSetVersions()) {
        if (counts_.count(version)) continue;
        const std::optional<LevelSet> set = store_.levelSet(version);
        // A missing or refused set is stored as 0, so it is not read again.
        counts_[version] = set ? LevelCount(set->text) : 0;
        // The limit only grows: with 30 built-in levels and a published set of 45, ids up to 44
        // pass.
        limit_ = std::max(limit_, counts_[version]);
    }
    return levelId < limit_;
}

namespace {

std::optional<std::string> refuseDay(int day, int today) {
    // Only days too far ahead are refused; past days pass.
    if (day > Store::AddDays(today, 1))
        return "parameter c is more than a day after the server's today (" + std::to_string(today) + ")";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> RefuseReport(const LevelResultReport& r, LiveLevels& live, int today) {
    if (auto why = refuseDay(r.day, today)) return why;
    if (!live.known(r.levelId)) return "parameter d names a level id outside every live level set";
    return std::nullopt;
}

std::optional<std::string> RefuseReport(const SessionReport& r, int today) {
    return refuseDay(r.day, today);
}

}  // namespace server
