#include "server/LevelSetCheck.h"

#include "levels/LevelTextLoader.h"
#include "tools/LevelSetValidator.h"

namespace server {

std::vector<std::string> CheckLevelText(const std::string& text) {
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

}  // namespace server
