// The device identifier: made once at random and kept in the data folder, written whole or not at
// all (a full disk is played by the file-size limit).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/engine/DeviceInfo.h"

namespace {

// A fresh temporary folder for one test, removed with all its contents when the object goes.
// Starting empty is what lets files() be compared with exact counts.
class Folder {
  public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "beltdrop-device-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string, and pattern then holds
        // the real path.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~Folder() {
        // With an error_code, remove_all reports a file system failure there instead of throwing
        // out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // A file that cannot be opened reads as an empty string.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t files() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
        return n;
    }

  private:
    std::filesystem::path path_;
};

bool isId(const std::string& s) {
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(DeviceInfo, TheIdentifierIsMadeOnceAndKept) {
    Folder dir;
    const bd::DeviceInfo first = bd::loadDeviceInfo(dir.path());
    ASSERT_TRUE(isId(first.uniqueId)) << first.uniqueId;
    EXPECT_EQ(dir.read("beltdrop-device-id"), first.uniqueId + "\n");
    // The identifier is random, so a second load can only match by reading the kept file.
    EXPECT_EQ(bd::loadDeviceInfo(dir.path()).uniqueId, first.uniqueId);
    EXPECT_EQ(dir.files(), 1u);
    EXPECT_FALSE(first.model.empty());
}

TEST(DeviceInfo, AFullDiskLeavesNoEmptyFileAndSaysSo) {
    Folder dir;
    bd::LogCapture log;
    bd::DeviceInfo info;
    {
        // By default SIGXFSZ ends the process when a write passes the size limit. Once it is
        // ignored, the write fails with an error that the code under test can handle.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit full = old;
        // Only the soft limit drops to zero. The hard limit stays, so the process may raise the
        // soft one again afterwards.
        full.rlim_cur = 0;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        info = bd::loadDeviceInfo(dir.path());
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_TRUE(isId(info.uniqueId)) << "the run still has an identifier";
    EXPECT_EQ(dir.files(), 0u) << "neither an empty identifier file nor a temporary one";
    bool warned = false;
    // Only the start of the message is compared, so the text after it is free to vary.
    for (const auto& e : log.entries())
        warned |= e.level == bd::LogLevel::Warning &&
                  e.message.rfind("The device identifier could not be kept", 0) == 0;
    EXPECT_TRUE(warned);
    // The next start, with room again, keeps one.
    const bd::DeviceInfo next = bd::loadDeviceInfo(dir.path());
    EXPECT_EQ(dir.read("beltdrop-device-id"), next.uniqueId + "\n");
}

}  // namespace
