// Leak suppressions for the device number-format test under AddressSanitizer: glibc keeps the
// search path of a locale loaded from LOCPATH (and the locale's data) for the rest of the
// process, by design. The symbol is LeakSanitizer's documented hook, unused in builds without it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n"
           "leak:_nl_find_locale\n";
}
