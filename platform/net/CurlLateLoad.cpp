// The libcurl functions the HTTP client calls, forwarding to libcurl opened at the first of them
// (see LateLibrary.h): a game that makes no request, or not yet, never maps libcurl, its TLS
// library and their dependencies. Without libcurl they fail the way libcurl does when it cannot
// set up (curl_global_init and the handle makers fail first, so the client logs once and fails
// its requests).
#define CURL_DISABLE_TYPECHECK  // plain function declarations, not the checking macros
#include <curl/curl.h>

#include <cstdarg>

#include "platform/core/LateLibrary.h"

namespace {

bd::LateLibrary& curlLibrary() {
    static bd::LateLibrary library(BELTDROP_CURL_SONAME);
    return library;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    BD_LATE_FUNCTION(curlLibrary(), curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

CURLM* curl_multi_init(void) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_init);
    return real ? real() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_cleanup);
    return real ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_add_handle);
    return real ? real(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_remove_handle);
    return real ? real(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_perform);
    return real ? real(multi, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_info_read);
    if (real) return real(multi, queued);
    if (queued) *queued = 0;
    return nullptr;
}

const char* curl_multi_strerror(CURLMcode code) {
    BD_LATE_FUNCTION(curlLibrary(), curl_multi_strerror);
    return real ? real(code) : "libcurl is not available";
}

CURL* curl_easy_init(void) {
    BD_LATE_FUNCTION(curlLibrary(), curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* easy) {
    BD_LATE_FUNCTION(curlLibrary(), curl_easy_cleanup);
    if (real) real(easy);
}

// curl.h declares the last named parameters of these two as enumerations, which clang warns
// va_start about (their values are plain ints, which is how they are passed).
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// Every option takes one argument, whose type the option's number range tells (curl.h's
// CURLOPTTYPE_* bases); it is passed on as that type.
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
    BD_LATE_FUNCTION(curlLibrary(), curl_easy_setopt);
    if (!real) return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(easy, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(easy, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using AnyFunction = void (*)();
        result = real(easy, option, va_arg(args, AnyFunction));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(easy, option, va_arg(args, curl_off_t));
    } else {
        result = real(easy, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every query takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
    BD_LATE_FUNCTION(curlLibrary(), curl_easy_getinfo);
    if (!real) return CURLE_FAILED_INIT;
    std::va_list args;
    va_start(args, info);
    void* answer = va_arg(args, void*);
    va_end(args);
    return real(easy, info, answer);
}

const char* curl_easy_strerror(CURLcode code) {
    BD_LATE_FUNCTION(curlLibrary(), curl_easy_strerror);
    return real ? real(code) : "libcurl is not available";
}

void curl_free(void* p) {
    BD_LATE_FUNCTION(curlLibrary(), curl_free);
    if (real) real(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    BD_LATE_FUNCTION(curlLibrary(), curl_slist_append);
    return real ? real(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    BD_LATE_FUNCTION(curlLibrary(), curl_slist_free_all);
    if (real) real(list);
}

CURLU* curl_url(void) {
    BD_LATE_FUNCTION(curlLibrary(), curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    BD_LATE_FUNCTION(curlLibrary(), curl_url_cleanup);
    if (real) real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    BD_LATE_FUNCTION(curlLibrary(), curl_url_set);
    return real ? real(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

// libcurl 8 takes the handle as const.
#if LIBCURL_VERSION_NUM >= 0x080000
CURLUcode curl_url_get(const CURLU* url, CURLUPart what, char** part, unsigned int flags) {
#else
CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
#endif
    BD_LATE_FUNCTION(curlLibrary(), curl_url_get);
    return real ? real(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
