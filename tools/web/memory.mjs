// The web page's memory while the game plays (a figure for docs/performance.md, run by hand, not a
// test): the page plays with the autopilot in headless Chromium's phone context for a while (five
// minutes unless told), and every 30 s prints the JavaScript heap in use (DevTools'
// Runtime.getHeapUsage, after a collection) and the size of the game's wasm memory, then the
// figures at the start (first frame) and at the end.
//   node tools/web/memory.mjs [--seconds N] [--site DIR]
import { launch, phoneContext, serve, siteDir } from '../../tests/web/harness.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? argv[argv.indexOf(name) + 1] : fallback);
const seconds = Number(option('--seconds', 300));
const site = option('--site', siteDir());
const mib = (n) => (n / (1024 * 1024)).toFixed(1);

const game = await serve(site);
const { browser, close } = await launch();
try {
  const context = await phoneContext(browser);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.enable');
  await page.goto(game.url + '?autoplay=1&offline=1&seed=3');
  await page.waitForFunction(() => window.__beltdrop && window.__beltdrop.firstFrameMs > 0 && window.__beltdrop.module,
                             null, { timeout: 60000 });
  const sample = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const game = await page.evaluate(() => {
      const m = window.__beltdrop.module;
      const s = JSON.parse(m.ccall('beltdrop_state', 'string', [], []));
      return { wasm: m.HEAPU8.byteLength, frames: s.frames, levels: s.levelsPassed, deaths: s.deaths };
    });
    return { jsUsed: heap.usedSize, jsTotal: heap.totalSize, ...game };
  };
  const rows = [{ at: 0, ...(await sample()) }];
  const print = (r) => console.log(`${String(r.at).padStart(4)} s: JS heap ${mib(r.jsUsed)} MiB used of ${mib(r.jsTotal)}, ` +
                                   `wasm memory ${mib(r.wasm)} MiB; ${r.frames} frames, ${r.levels} levels passed, ${r.deaths} deaths`);
  print(rows[0]);
  const start = Date.now();
  while ((Date.now() - start) / 1000 < seconds) {
    await page.waitForTimeout(Math.min(30000, Math.max(0, seconds * 1000 - (Date.now() - start))));
    rows.push({ at: Math.round((Date.now() - start) / 1000), ...(await sample()) });
    print(rows[rows.length - 1]);
  }
  const first = rows[0], last = rows[rows.length - 1];
  console.log(JSON.stringify({ seconds: last.at, jsHeapUsed: { start: first.jsUsed, end: last.jsUsed, max: Math.max(...rows.map((r) => r.jsUsed)) },
                               wasmMemory: { start: first.wasm, end: last.wasm }, frames: last.frames }));
  await context.close();
} finally {
  await close();
  await game.stop();
}
