// The web build draws through WebGL2, reached with the GL ES 3.0 headers: this stands in for
// libepoxy's header and answers its two context queries for that context.
#pragma once

#include <GLES3/gl3.h>

inline int epoxy_gl_version() {
    return 30;
}
inline bool epoxy_is_desktop_gl() {
    return false;
}
