// A shared library opened at its first use rather than when the process starts. The game's HTTP
// and sound libraries (libcurl, SDL_mixer) bring about sixty further libraries with them; mapped
// at start-up, they and their initialisers delay the window's first frame, and every library
// loaded after them (the GL driver's) resolves its symbols through a longer list. The functions
// of those libraries that the game calls are defined once more in the game (CurlLateLoad.cpp,
// MixerLateLoad.cpp) and forward to the real ones, found here when first called.
//
// The library is opened with RTLD_LOCAL, so its symbols stay out of the global scope. When it
// cannot be opened, symbol() gives null and the forwarding functions answer as the library
// does when it fails (an error code, a null handle), with the reason in error().
#pragma once

#include <mutex>
#include <string>

namespace bd {

class LateLibrary {
  public:
    explicit LateLibrary(const char* soname) : soname_(soname) {}
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // The address of a function of the library, opening the library first; null when the
    // library or the function is missing.
    void* symbol(const char* name);
    // Why the library could not be opened (empty when it was, or has not been tried yet).
    const std::string& error() const { return error_; }
    const char* soname() const { return soname_; }

  private:
    const char* soname_;
    std::once_flag opened_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace bd

// Inside a forwarding function: `real` becomes the library's own function of the same name, of
// the type the library's header declares, or null.
#define BD_LATE_FUNCTION(library, name) \
    static const auto real = reinterpret_cast<decltype(&::name)>((library).symbol(#name))
