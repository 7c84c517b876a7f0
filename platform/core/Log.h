// Diagnostic log at three levels. Every line goes to one sink; the default sink writes to stderr,
// tests swap in a LogCapture to assert on the exact lines the game writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bd {

enum class LogLevel { Info, Warning, Error };

const char* logLevelName(LogLevel level);

// Receives every log line. Implementations must not log themselves.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view message) = 0;
};

class Log {
  public:
    static void info(std::string_view message) { write(LogLevel::Info, message); }
    static void warning(std::string_view message) { write(LogLevel::Warning, message); }
    static void error(std::string_view message) { write(LogLevel::Error, message); }
    static void write(LogLevel level, std::string_view message);

    // Replaces the sink; returns the previous one. nullptr restores the stderr sink.
    static LogSink* setSink(LogSink* sink);
    static LogSink* sink();
};

struct LogEntry {
    LogLevel level;
    std::string message;
    bool operator==(const LogEntry&) const = default;
};

// Records every line while it lives (and forwards nothing). Nests: the previous sink comes back
// when it goes out of scope.
class LogCapture : public LogSink {
  public:
    LogCapture();
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void write(LogLevel level, std::string_view message) override;

    const std::vector<LogEntry>& entries() const { return entries_; }
    bool contains(std::string_view message) const;
    bool contains(LogLevel level, std::string_view message) const;
    int count(std::string_view message) const;
    std::vector<std::string> messages() const;
    void clear() { entries_.clear(); }

  private:
    std::vector<LogEntry> entries_;
    LogSink* previous_;
};

}  // namespace bd
