// The browser's variant: FS.syncfs(false) writes the mounted save folder to IndexedDB. A sync
// started while another runs is run once after it ends, so the last save always reaches the
// database and syncs never overlap (overlapping ones are refused by the file system).
#include "platform/storage/WritePersistence.h"

#include <emscripten.h>

namespace {

// clang-format off
EM_JS(void, bd_persist_saves, (), {
    if (typeof FS === "undefined" || !FS.syncfs) return;
    const state = globalThis.__bdPersist || (globalThis.__bdPersist = { running: false, again: false });
    if (state.running) { state.again = true; return; }
    const run = () => {
        state.running = true;
        state.again = false;
        FS.syncfs(false, (error) => {
            state.running = false;
            if (error) console.warn("beltdrop: saving to IndexedDB failed: " + error);
            if (state.again) run();
            else if (globalThis.__bdPersisted) globalThis.__bdPersisted();
        });
    };
    run();
});
// clang-format on

}  // namespace

namespace bd {

void persistFinishedWrites() {
    bd_persist_saves();
}

}  // namespace bd
