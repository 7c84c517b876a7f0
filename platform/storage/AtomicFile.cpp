#include "platform/storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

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

// Tells this process's temporary names from those of an earlier process that had the same id.
std::uint64_t processNonce() {
    static const std::uint64_t nonce = [] {
        try {
            std::random_device device;
            return (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } catch (const std::exception&) {
            return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }();
    return nonce;
}

constexpr std::size_t kNameSize = 256;  // a file name is at most 255 bytes

void tempName(char (&name)[kNameSize]) {
    static std::atomic<std::uint64_t> count{0};
    std::snprintf(name, sizeof name, "%.*s%ld-%llu-%016llx", static_cast<int>(kTempFilePrefix.size()),
                  kTempFilePrefix.data(), static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(count.fetch_add(1, std::memory_order_relaxed) + 1),
                  static_cast<unsigned long long>(processNonce()));
}

std::string reason(const char* step, int err) {
    return std::string(step) + ": " + std::generic_category().message(err);
}

}  // namespace

// The names are built in place, so that a save in play allocates nothing unless it fails.
bool writeFileAtomicallyAt(int dirFd, std::string_view name, std::string_view text, std::string& why) {
    char target[kNameSize];
    if (name.empty() || name.size() >= sizeof target || name.find('\0') != std::string_view::npos) {
        why = "the file name is empty, too long or holds a NUL byte";
        return false;
    }
    std::memcpy(target, name.data(), name.size());
    target[name.size()] = '\0';
    char temp[kNameSize];
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        tempName(temp);
        fd = ::openat(dirFd, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        why = reason("creating the temporary file", errno);
        return false;
    }
    // Held until after the rename: while the lock is held no save store opening the folder takes
    // the file for the leftover of a dead writer.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const char* step = nullptr;
    if (!writeAll(fd, text))
        step = "writing";
    else if (syncFd(fd) != 0)
        step = "flushing";
    else if (::renameat(dirFd, temp, dirFd, target) != 0)
        step = "replacing the file";
    const int err = errno;
    ::close(fd);
    if (step) {
        ::unlinkat(dirFd, temp, 0);
        why = reason(step, err);
        return false;
    }
    if (!syncFolder(dirFd)) {
        why = reason("syncing the folder", errno);
        return false;
    }
    // In the browser the folder lives in IndexedDB: copy it there.
    persistFinishedWrites();
    return true;
}

bool syncFolder(int dirFd) {
    return syncFd(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool writeFileAtomically(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                         std::string& why) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        why = reason("opening the folder", errno);
        return false;
    }
    const bool written = writeFileAtomicallyAt(dirFd, name, text, why);
    ::close(dirFd);
    return written;
}

}  // namespace bd
