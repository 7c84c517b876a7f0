#include "platform/storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/storage/SaveStore.h"
#include "platform/storage/WritePersistence.h"

namespace bd {

namespace {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int syncFd(int fd) {
    int rc;
    do rc = ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

std::string tempName() {
    std::uint64_t nonce = 0;
    try {
        std::random_device device;
        nonce = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (const std::exception&) {
        nonce = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char name[96];
    std::snprintf(name, sizeof name, "%.*s%ld-a-%016llx", static_cast<int>(SaveStore::kTempPrefix.size()),
                  SaveStore::kTempPrefix.data(), static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(nonce));
    return name;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                         std::string& why) {
    const auto fail = [&](const char* step, int err) {
        why = std::string(step) + ": " + std::generic_category().message(err);
        return false;
    };
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fail("opening the folder", errno);
    const std::string target(name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = tempName();
        fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int err = errno;
        ::close(dirFd);
        return fail("creating the temporary file", err);
    }
    // Held until after the rename, so that a store opening the folder meanwhile leaves it alone.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const char* step = nullptr;
    if (!writeAll(fd, text))
        step = "writing";
    else if (syncFd(fd) != 0)
        step = "flushing";
    else if (::renameat(dirFd, temp.c_str(), dirFd, target.c_str()) != 0)
        step = "replacing the file";
    const int err = errno;
    ::close(fd);
    if (step) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        ::close(dirFd);
        return fail(step, err);
    }
    // Makes the rename durable; file systems that cannot sync a folder say EINVAL.
    const bool synced = syncFd(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP;
    const int syncErr = errno;
    ::close(dirFd);
    if (!synced) return fail("syncing the folder", syncErr);
    // In the browser the folder lives in IndexedDB: copy it there like every other save.
    persistFinishedWrites();
    return true;
}

}  // namespace bd
