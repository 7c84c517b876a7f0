// The web build compiles stb's font rasteriser and PNG writer itself (natively they come from
// Debian's libstb).
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
