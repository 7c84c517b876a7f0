// Whole-file writes that a full disk cannot leave empty or half-written. A full disk is played by
// the file-size limit (RLIMIT_FSIZE), under which a write fails with EFBIG.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "TempFolder.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/SaveStore.h"

namespace {

// Files the process writes may not grow past `bytes` while this lives.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit low = old_;
        low.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    ~FileSizeLimit() {
        if (ok_) ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    bool ok_ = false;
    sighandler_t oldHandler_ = SIG_DFL;
};

std::size_t fileCount(const std::filesystem::path& dir) {
    return namesIn(dir).size();
}

TEST(AtomicFile, WritesTheWholeTextAndReplacesTheOld) {
    TempFolder dir;
    std::string why;
    ASSERT_TRUE(bd::writeFileAtomically(dir.path(), "id", "first\n", why)) << why;
    ASSERT_TRUE(bd::writeFileAtomically(dir.path(), "id", "second\n", why)) << why;
    EXPECT_EQ(readFileBytes(dir.path() / "id"), "second\n");
    EXPECT_EQ(fileCount(dir.path()), 1u);  // no temporary file left
}

TEST(AtomicFile, AFullDiskLeavesTheOldContentOrNoFileAndNoTemporaryFile) {
    TempFolder dir;
    std::string why;
    ASSERT_TRUE(bd::writeFileAtomically(dir.path(), "kept", "old value\n", why)) << why;
    {
        FileSizeLimit full(4);
        ASSERT_TRUE(full.ok());
        EXPECT_FALSE(bd::writeFileAtomically(dir.path(), "kept", "a much longer new value\n", why));
        EXPECT_NE(why.find("writing"), std::string::npos) << why;
        EXPECT_FALSE(bd::writeFileAtomically(dir.path(), "fresh", "a much longer new value\n", why));
    }
    EXPECT_EQ(readFileBytes(dir.path() / "kept"), "old value\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "fresh"));
    EXPECT_EQ(fileCount(dir.path()), 1u);
}

TEST(AtomicFile, AMissingFolderIsAFailureWithAReason) {
    TempFolder dir;
    std::string why;
    EXPECT_FALSE(bd::writeFileAtomically(dir.path() / "nope", "x", "y", why));
    EXPECT_NE(why.find("folder"), std::string::npos) << why;
}

}  // namespace
