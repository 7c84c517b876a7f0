// Throughput of the level-text loader: a generated 5 MB text shaped like real level data (into
// fresh records, and reloading into the same records), one 10 MB row, and 5 MB of random bytes
// (the last two must stay linear).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "levels/LevelTextLoader.h"
#include "platform/core/Log.h"

namespace {

// Drops log lines so that size-check errors of the garbage inputs cost nothing to print.
class NullSink : public bd::LogSink {
  public:
    void write(bd::LogLevel, std::string_view) override {}
};

// Levels of 8–40 bars, rows of 5–11 codes, equal lengths within a bar, CR LF line ends on every
// other level, until the text reaches `bytes`.
std::string makeLevelText(std::size_t bytes) {
    std::mt19937 rng(7);
    std::string text;
    text.reserve(bytes + 4096);
    for (int level = 1; text.size() < bytes; ++level) {
        const char* eol = level % 2 ? "\n" : "\r\n";
        const int bars = 8 + static_cast<int>(rng() % 33);
        std::vector<int> widths(bars);
        for (int& w : widths) w = 5 + static_cast<int>(rng() % 7);
        text += "LEVEL " + std::to_string(level) + eol;
        for (const char* section : {"A", "B", "C"}) {
            text += section;
            text += eol;
            for (int w : widths) {
                for (int j = 0; j < w; ++j) {
                    if (j) text += ',';
                    text += static_cast<char>('0' + rng() % 5);
                }
                text += eol;
            }
        }
    }
    text += "end\n";
    return text;
}

std::string makeLongRow(std::size_t bytes) {
    std::string text = "LEVEL\nA\n";
    while (text.size() < bytes) text += "1,0,2,";
    return text + "1\nB\n1\nC\n1\nend\n";
}

std::string makeGarbage(std::size_t bytes) {
    std::mt19937 rng(11);
    std::string text(bytes, '\0');
    for (char& c : text) c = static_cast<char>(rng() & 0xff);
    return text;
}

// Loads `text` once per iteration. With `reuse`, every load refills the same vectors, as a
// second load in the game does, so it also pays for freeing the records of the load before;
// without it each load fills fresh vectors and their teardown is left out of the timing.
void runLoad(benchmark::State& state, const std::string& text, bool reuse) {
    NullSink sink;
    bd::LogSink* previous = bd::Log::setSink(&sink);
    std::vector<Level> levels;
    std::vector<std::string> lines;
    std::size_t levelCount = 0;
    std::size_t lineCount = 0;
    for (auto _ : state) {
        if (!reuse) {
            state.PauseTiming();
            std::vector<Level>().swap(levels);
            std::vector<std::string>().swap(lines);
            state.ResumeTiming();
        }
        const LevelTextLoadResult result = LevelTextLoader::Load(text, levels, lines);
        benchmark::DoNotOptimize(result.ok);
        benchmark::DoNotOptimize(levels.data());
        levelCount = levels.size();
        lineCount = lines.size();
    }
    bd::Log::setSink(previous);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["levels"] = static_cast<double>(levelCount);
    state.counters["lines"] = static_cast<double>(lineCount);
}

const std::string& levelText5MB() {
    static const std::string text = makeLevelText(5u << 20);
    return text;
}

void BM_LevelText5MB(benchmark::State& state) {
    runLoad(state, levelText5MB(), false);
}

void BM_LevelText5MB_Reload(benchmark::State& state) {
    runLoad(state, levelText5MB(), true);
}

void BM_SingleRow10MB(benchmark::State& state) {
    static const std::string text = makeLongRow(10u << 20);
    runLoad(state, text, true);
}

void BM_Garbage5MB(benchmark::State& state) {
    static const std::string text = makeGarbage(5u << 20);
    runLoad(state, text, true);
}

void BM_ParseCode(benchmark::State& state) {
    const std::string_view tokens[] = {"0", "1", " 2", "3\r", "-4", "2147483647", "abc", ""};
    std::int64_t sum = 0;
    for (auto _ : state)
        for (std::string_view t : tokens) sum += LevelTextLoader::ParseCode(t);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 8);
}

}  // namespace

BENCHMARK(BM_LevelText5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LevelText5MB_Reload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleRow10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Garbage5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCode);

BENCHMARK_MAIN();
