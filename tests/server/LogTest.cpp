// The server's log: lines from many threads never run together, and an error that repeats is
// written once a second with the count of those left out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "server/Log.h"

using namespace server;

namespace {

// Runs `f` with stderr sent to a file and returns what was written there.
template <class F>
std::string capturedStderr(F f) {
    // The file lives in a temporary folder of this call, so its text is read into the returned
    // string before that folder object goes out of scope.
    servertest::TempDir dir;
    const auto file = dir.path() / "err";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Keeps a second descriptor for the real stderr; without it there would be nothing to put back
    // after `f`.
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    // `f` has to join its threads before it returns: a line written after the restore would miss
    // the file.
    f();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    return servertest::ReadFile(file);
}

// The newline that ends the text adds no empty last element, so the size is the number of lines
// written.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(ServerLog, LinesFromManyThreadsStayWholeAndControlCharactersAreEscaped) {
    const std::string out = capturedStderr([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 200; ++i)
                    LogLine("thread " + std::to_string(t) + " " + std::string(400, 'a' + t));
            });
        for (auto& th : threads) th.join();
        LogLine("a\nforged line\x1b[31m");
    });
    const auto all = lines(out);
    ASSERT_EQ(all.size(), 8u * 200 + 1);
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        const std::string& l = all[i];
        ASSERT_EQ(l.rfind("beltdrop-server: thread ", 0), 0u) << l.substr(0, 80);
        const char c = l.back();
        // Thread t pads its lines with 400 copies of one letter, so a different character in the
        // last 400 means two lines were mixed.
        EXPECT_EQ(l.find_first_not_of(c, l.size() - 400), std::string::npos) << "lines ran together";
    }
    EXPECT_EQ(all.back(), "beltdrop-server: a\\x0aforged line\\x1b[31m");
}

TEST(ServerLog, ARepeatingErrorIsWrittenOnceASecondWithItsCount) {
    const std::string out = capturedStderr([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                // All 4000 calls share the key "disk": the first is written and the other 3999 are
                // only counted.
                for (int i = 0; i < 1000; ++i) LogRepeated("disk", "storage error: disk full");
            });
        for (auto& th : threads) th.join();
        // Another key has its own count, so this line is written at once.
        LogRepeated("other", "another error");
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        LogRepeated("disk", "storage error: disk full");
    });
    const auto all = lines(out);
    ASSERT_EQ(all.size(), 3u) << out;
    EXPECT_EQ(all[0], "beltdrop-server: storage error: disk full");
    EXPECT_EQ(all[1], "beltdrop-server: another error");
    EXPECT_EQ(all[2],
              "beltdrop-server: storage error: disk full (and 3999 more like it since the last such line)");
}

}  // namespace
