// Writing a whole small file so that a crash or a full disk at any moment leaves either the old
// content or the new one, never a part or an empty file: the text goes to a temporary file beside
// the target (named with kTempFilePrefix, so a save store opening the folder clears leftovers),
// which is flushed to disk and then renamed over the target; on any failure the temporary file is
// removed and the target is left as it was. The save store writes every value this way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bd {

// How the temporary files of unfinished writes are named; no target may start with it.
inline constexpr std::string_view kTempFilePrefix = ".savetmp-";

// True once `text` is on disk as `folder`/`name`; false with the reason in `why` otherwise.
bool writeFileAtomically(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                         std::string& why);

// The same in a folder already open as `dirFd` (which stays open). `why` reads "step: reason",
// e.g. "flushing: No space left on device".
bool writeFileAtomicallyAt(int dirFd, std::string_view name, std::string_view text, std::string& why);

// Makes the renames and removals done in the open folder `dirFd` durable. True on file systems
// that cannot sync a folder (they say EINVAL or ENOTSUP): their renames are as durable as they get.
bool syncFolder(int dirFd);

}  // namespace bd
