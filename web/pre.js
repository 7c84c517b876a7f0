// Runs inside the game's module before main(). In a browser the save folder (SDL's per-user
// folder) is an IndexedDB mount, read in before main() starts so that the first load sees the
// saved values; each save writes it back (platform/storage). Under node the folder stays in
// memory, as in a fresh browser profile.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function mountSaves() {
  if (typeof window !== 'object') return;
  const folder = '/libsdl/beltdrop/beltdrop';
  let path = '';
  for (const part of folder.split('/').filter(Boolean)) {
    path += '/' + part;
    try { FS.mkdir(path); } catch (e) { /* already there */ }
  }
  FS.mount(IDBFS, {}, folder);
  addRunDependency('beltdrop-saves');
  FS.syncfs(true, function (error) {
    if (error) console.warn('beltdrop: saved values could not be read: ' + error);
    removeRunDependency('beltdrop-saves');
  });
});
