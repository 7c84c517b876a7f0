// A writer killed at random moments must leave every key holding one of the values it was
// switching between: never a torn file, never a default caused by a broken file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/core/Log.h"
#include "platform/storage/CrashValues.h"
#include "platform/storage/SaveStore.h"
#include "platform/storage/TempFolder.h"

extern char** environ;

namespace cv = crash_values;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kKills = 250;

// The writer is built beside this test.
std::filesystem::path writerPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return self.parent_path() / "savestore_crash_writer";
}

struct Writer {
    pid_t pid = -1;
    int readyFd = -1;
};

// Starts the writer with its stdout on a pipe; returns once it has opened its store.
Writer startWriter(const std::filesystem::path& exe, const std::filesystem::path& folder, int first) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const std::string exeText = exe.string(), folderText = folder.string(), firstText = std::to_string(first);
    char* argv[] = {const_cast<char*>(exeText.c_str()), const_cast<char*>(folderText.c_str()),
                    const_cast<char*>(firstText.c_str()), nullptr};
    Writer w;
    const int rc = ::posix_spawn(&w.pid, exeText.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    w.readyFd = fds[0];
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << exeText << ": " << std::strerror(rc);
        w.pid = -1;
        return w;
    }
    pollfd p{w.readyFd, POLLIN, 0};
    char byte = 0;
    if (::poll(&p, 1, 10000) != 1 || ::read(w.readyFd, &byte, 1) != 1)
        ADD_FAILURE() << "the writer did not get ready";
    return w;
}

}  // namespace

TEST(SaveStoreCrash, AWriterKilledAtAnyMomentLeavesEachKeyOldOrNew) {
    const auto exe = writerPath();
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    TempFolder folder;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);

    const std::string strings[2] = {cv::stringValue(0), cv::stringValue(1)};
    const Json records[2] = {cv::recordsValue(0), cv::recordsValue(1)};
    bd::SaveStore store(folder.path());
    const auto saveAll = [&](int which) {
        return store.saveInt(cv::kIntKey, cv::intValue(which)) &&
               store.saveString(cv::kStringKey, strings[which]) &&
               store.saveFloat(cv::kFloatKey, cv::floatValue(which)) &&
               store.saveJson(cv::kRecordsKey, records[which]) &&
               store.saveBool(cv::kBoolKey, cv::boolValue(which));
    };
    // One round of the writer on this disk, timed here, sets how long a writer may live: up to a
    // few rounds, so the kills land anywhere in a round however fast or slow the disk is.
    ASSERT_TRUE(saveAll(1));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveAll(0));
    const auto round =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const int maxDelayUs = static_cast<int>(std::clamp<std::int64_t>(3 * round.count(), 2000, 40000));
    const std::set<std::string> keys = {cv::kIntKey, cv::kFloatKey, cv::kBoolKey, cv::kStringKey,
                                        cv::kRecordsKey};

    // For each key: how often each of its two values was found after a kill.
    std::map<std::string, std::array<int, 2>> seen;
    int killsMidSave = 0;
    std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(::testing::Message() << "kill " << kill);
        const Writer w = startWriter(exe, folder.path(), static_cast<int>(rng() & 1));
        ASSERT_GT(w.pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        ::close(w.readyFd);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself, exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

        bool tempPresent = false;
        for (const auto& name : namesIn(folder.path())) {
            if (name.rfind(bd::SaveStore::kTempPrefix, 0) == 0)
                tempPresent = true;
            else
                EXPECT_TRUE(keys.count(name)) << "unexpected file " << name;
        }
        killsMidSave += tempPresent;

        bd::LogCapture log;
        // Defaults no writer ever writes, so a load that fell back shows.
        const int i = store.loadInt(cv::kIntKey, -99);
        const float f = store.loadFloat(cv::kFloatKey, -99.f);
        const std::string s = store.loadString(cv::kStringKey, "default");
        const Json l = store.loadJson(cv::kRecordsKey, Json::array());
        // A bool has no third value; its file must still read without a warning.
        const bool b = store.loadBool(cv::kBoolKey, false);
        ASSERT_TRUE(log.entries().empty()) << log.entries().front().message;

        const auto which = [&](const std::string& key, bool isFirst, bool isSecond) {
            EXPECT_TRUE(isFirst || isSecond) << key << " holds neither value";
            if (isFirst) ++seen[key][0];
            if (isSecond) ++seen[key][1];
        };
        which(cv::kIntKey, i == cv::intValue(0), i == cv::intValue(1));
        which(cv::kFloatKey, f == cv::floatValue(0), f == cv::floatValue(1));
        which(cv::kStringKey, s == strings[0], s == strings[1]);
        which(cv::kRecordsKey, l == records[0], l == records[1]);
        which(cv::kBoolKey, b == cv::boolValue(0), b == cv::boolValue(1));
        if (::testing::Test::HasFailure()) return;
    }

    // The writer really was switching the values while it was killed, and the kills landed in
    // the middle of saves, not only between them.
    for (const auto& key : keys) {
        EXPECT_GT(seen[key][0], 0) << key;
        EXPECT_GT(seen[key][1], 0) << key;
    }
    EXPECT_GT(killsMidSave, 0);
    ::testing::Test::RecordProperty("kills_mid_save", killsMidSave);
    ::testing::Test::RecordProperty("max_delay_us", maxDelayUs);

    // The next start clears what the dead writers left.
    bd::SaveStore next(folder.path());
    EXPECT_EQ(namesIn(folder.path()), keys);
}
