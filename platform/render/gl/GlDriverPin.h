// Keeps the GL driver libraries that are loaded now (Mesa's EGL and GLX front ends, the DRI
// driver, LLVM) in memory until the process ends, even after SDL closes them. llvmpipe keeps a
// little one-time memory to the end of the process; with the driver still mapped, LeakSanitizer
// finds it through the driver's globals (or names the driver, which its suppressions
// suppresses) instead of reporting leaks in an unloaded, nameless module. Call it once a GL
// context exists.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace bd {

inline void pinGlDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) -> int {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            const bool driver = name.find("_dri.so") != std::string_view::npos ||
                                name.find("libEGL_mesa") != std::string_view::npos ||
                                name.find("libGLX_mesa") != std::string_view::npos ||
                                name.find("libgallium") != std::string_view::npos ||
                                name.find("libLLVM") != std::string_view::npos;
            // Already loaded: this only marks it never to be unloaded.
            if (driver) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace bd
