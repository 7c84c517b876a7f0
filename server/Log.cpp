/*
 * Writes log lines to standard error, escaping control characters so that one message stays one
 * line. LogRepeated() sits on top and lets one line per key through each second, counting the rest
 * under a mutex.
 */
#include "server/Log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace server {
namespace {

std::mutex gRepeatMutex;

struct Repeat {
    std::chrono::steady_clock::time_point last;
    long left = 0;
};

}  // namespace

void LogLine(std::string_view line) {
    std::string out = "beltdrop-server: ";
    out.reserve(out.size() + line.size() + 1);
    for (const char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            // Four characters and the terminator: a newline becomes \x0a.
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += '\n';
    // One write per line: the kernel keeps a write to a pipe or file whole.
    for (std::size_t done = 0; done < out.size();) {
        // A write may take only part of the line, so the loop sends the rest; on an error the
        // remainder is dropped.
        const ssize_t n = ::write(2, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

void LogRepeated(const std::string& key, std::string_view line) {
    const auto now = std::chrono::steady_clock::now();
    long left = 0;
    {
        std::lock_guard<std::mutex> lock(gRepeatMutex);
        static std::unordered_map<std::string, Repeat> seen;
        if (seen.size() > 10000) seen.clear();  // keys are few; never let odd ones pile up
        auto [it, fresh] = seen.try_emplace(key);
        Repeat& r = it->second;
        if (!fresh && now - r.last < std::chrono::seconds(1)) {
            ++r.left;
            return;
        }
        // Five calls within a second print one line; the next call after that second reports 4
        // more.
        left = r.left;
        r.left = 0;
        r.last = now;
    }
    // Done after the lock is released, so a slow write does not hold up other callers.
    if (left == 0)
        LogLine(line);
    else
        LogLine(std::string(line) + " (and " + std::to_string(left) +
                " more like it since the last such line)");
}

}  // namespace server
