/*
 * Passes each log line to the current sink: one set through setSink, or a stderr sink when none is
 * set. A LogCapture is itself such a sink. It installs itself on construction and puts its
 * predecessor back on destruction, so the lines in between land in its own list for queries. The
 * current sink is a plain pointer shared by the whole process and not owned here.
 */
#include "platform/core/Log.h"

#include <cstdio>

namespace bd {

namespace {

class StderrSink : public LogSink {
  public:
    void write(LogLevel level, std::string_view message) override {
        std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level), static_cast<int>(message.size()),
                     message.data());
    }
};

StderrSink& stderrSink() {
    // Built on first use, so code that logs during static initialization still finds a working
    // sink.
    static StderrSink sink;
    return sink;
}

LogSink* g_sink = nullptr;

}  // namespace

const char* logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "info";
}

void Log::write(LogLevel level, std::string_view message) {
    sink()->write(level, message);
}

LogSink* Log::setSink(LogSink* sink) {
    LogSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

LogSink* Log::sink() {
    return g_sink ? g_sink : &stderrSink();
}

LogCapture::LogCapture() : previous_(Log::setSink(this)) {}

// Captures must end in the reverse order of their start, because each one restores the sink it
// found.
LogCapture::~LogCapture() {
    Log::setSink(previous_);
}

void LogCapture::write(LogLevel level, std::string_view message) {
    entries_.push_back({level, std::string(message)});
}

bool LogCapture::contains(std::string_view message) const {
    return count(message) > 0;
}

bool LogCapture::contains(LogLevel level, std::string_view message) const {
    for (const auto& e : entries_)
        if (e.level == level && e.message == message) return true;
    return false;
}

int LogCapture::count(std::string_view message) const {
    int n = 0;
    for (const auto& e : entries_)
        if (e.message == message) ++n;
    return n;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.message);
    return out;
}

}  // namespace bd
