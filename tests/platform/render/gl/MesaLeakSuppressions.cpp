// Leak suppressions for test programs that draw with Mesa's GL drivers under AddressSanitizer:
// the llvmpipe driver keeps a little memory from its shader compiler to the end of the process.
// The programs keep the drivers loaded (platform/render/gl/GlDriverPin.h), so LeakSanitizer can
// name them here; the game binary carries the same list (app/main.cpp).
// The symbol is LeakSanitizer's documented hook, unused in builds without it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n";
}
