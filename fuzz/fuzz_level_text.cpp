// libFuzzer entry: any bytes as a level-data text. The load must not crash, must keep every line
// of the text, and must either frame every row with code 1 or name a line that exists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"

namespace {

class NullSink : public bd::LogSink {
  public:
    void write(bd::LogLevel, std::string_view) override {}
};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NullSink sink;
    static const bool installed = (bd::Log::setSink(&sink), true);
    (void)installed;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<Level> levels;
    std::vector<std::string> lines;
    const LevelTextLoadResult result = LevelTextLoader::Load(text, levels, lines);

    std::size_t joined = 0;
    for (const std::string& line : lines) joined += line.size() + 1;
    check(joined == size + 1);

    for (std::size_t i = 0; i < levels.size(); ++i) check(levels[i].i_Index == static_cast<std::int32_t>(i));
    if (result.ok) {
        check(result.failedLine == 0 && result.error.empty());
        for (const Level& level : levels)
            for (const Bar& bar : level._AllBars)
                for (const auto* row : {&bar._BarOrder, &bar._BarOrderAlt1, &bar._BarOrderAlt2})
                    check(row->size() >= 2 && row->front() == 1 && row->back() == 1);
    } else {
        check(result.failedLine >= 1 && static_cast<std::size_t>(result.failedLine) <= lines.size());
        check(!result.error.empty());
    }

    // A second load of the same text gives the same records.
    std::vector<Level> again;
    const LevelTextLoadResult second = LevelTextLoader::Load(text, again, lines);
    check(second.ok == result.ok && second.failedLine == result.failedLine && again == levels);
    return 0;
}
