// Writing a whole small file so that a crash or a full disk at any moment leaves either the old
// content or the new one, never a part or an empty file: the text goes to a temporary file beside
// the target (named with SaveStore::kTempPrefix, so a store opening the folder clears leftovers),
// which is flushed to disk and then renamed over the target; on any failure the temporary file is
// removed and the target is left as it was. The save store writes its values the same way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace bd {

// True once `text` is on disk as `folder`/`name`; false with the reason in `why` otherwise.
bool writeFileAtomically(const std::filesystem::path& folder, std::string_view name, std::string_view text,
                         std::string& why);

}  // namespace bd
