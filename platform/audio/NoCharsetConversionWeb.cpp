// The web build's C library would bring its character-set converter (iconv) with the tables of
// every legacy Chinese, Japanese and Korean encoding it knows: about 150 KB of the .wasm that a
// phone downloads before the first frame (140 KB of it left after gzip). Nothing of the game
// converts character sets; the only caller is SDL_mixer, which reads the text of ID3 tags in music
// files through SDL_iconv_string, and the game plays no music files (its sounds are made in code).
// So the converter here takes no conversion: SDL_iconv_string then gives no text, as for an
// encoding it does not know, and SDL_mixer goes on without the tag's text.
//
// Measured on the page's build: beltdrop.wasm 2,485,274 -> 2,343,975 bytes, gzip -9 903,930 -> 774,627,
// brotli 696,795 -> 591,314.
#include <cerrno>
#include <cstddef>

#include <iconv.h>

extern "C" {

iconv_t iconv_open(const char* /*to*/, const char* /*from*/) {
    errno = EINVAL;  // "the conversion is not supported", as the standard names it
    return reinterpret_cast<iconv_t>(-1);
}

std::size_t iconv(iconv_t /*cd*/, char** /*in*/, std::size_t* /*inLeft*/, char** /*out*/,
                  std::size_t* /*outLeft*/) {
    errno = EBADF;  // no descriptor was ever opened
    return static_cast<std::size_t>(-1);
}

int iconv_close(iconv_t /*cd*/) {
    errno = EBADF;
    return -1;
}
}
