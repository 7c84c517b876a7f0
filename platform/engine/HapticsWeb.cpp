// The browser's variant: the page's vibrate action, which honours the player's setting and uses
// navigator.vibrate where the browser has it.
#include "platform/engine/Haptics.h"

#include <emscripten.h>

namespace bd {

void vibrate(int milliseconds) {
    // clang-format off
    EM_ASM({
        const page = typeof window === "object" ? window.__beltdrop : null;
        if (page && page.vibrate) page.vibrate($0);
    }, milliseconds);
    // clang-format on
}

}  // namespace bd
