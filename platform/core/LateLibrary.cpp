/*
 * Opens the library once, at the first symbol() call; concurrent callers wait, and a failed dlopen
 * is remembered, not retried.
 */
#include "platform/core/LateLibrary.h"

#include <dlfcn.h>

namespace bd {

void* LateLibrary::symbol(const char* name) {
    std::call_once(opened_, [this] {
        handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = dlerror();
            error_ = std::string(soname_) + " cannot be loaded: " + (why ? why : "unknown reason");
        }
    });
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace bd
