// Benchmarks of the web build (figures for the README, not timed tests):
//   node tools/web/bench.mjs [--native BUILD_DIR] [--rounds N]
// - the bytes a first visit downloads, on the wire (gzip from the server) and decoded, and the
//   site's files raw and gzip -9;
// - time from navigation to the first frame of the game scene in headless Chromium, against the
//   minimal SDL2 + WebGL2 page (build-web/bench-site) in the same run (medians of N rounds);
// - time spent in the frame function per frame, browser against the native window (offscreen)
//   on the same level at the same size, both with the autopilot and a fixed frame step.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants as zlibConstants, gzipSync } from 'node:zlib';
import { gameState, launch, phoneContext, serve, siteDir, sourceRoot } from '../../tests/web/harness.mjs';

const argv = process.argv.slice(2);
const nativeDir = argv.includes('--native') ? argv[argv.indexOf('--native') + 1] : join(sourceRoot, 'build');
const rounds = argv.includes('--rounds') ? Number(argv[argv.indexOf('--rounds') + 1]) : 5;
const site = siteDir();
const benchSite = join(site, '..', 'bench-site');
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const kb = (n) => Math.round(n / 1024);
const report = {};

// Site files, raw and gzip -9.
report.files = {};
for (const name of readdirSync(site).sort()) {
  const path = join(site, name);
  if (!statSync(path).isFile() || /\.(br|gz)$/.test(name)) continue;  // the copies the server sends
  const bytes = readFileSync(path);
  report.files[name] = { raw: bytes.length, gzip9: gzipSync(bytes, { level: 9 }).length,
                         brotli11: brotliCompressSync(bytes, { params: { [zlibConstants.BROTLI_PARAM_QUALITY]: 11 } }).length };
}

const game = await serve(site);
const probe = await serve(benchSite);
const { browser, close } = await launch();
try {
  // ---- a first visit's bytes ----
  {
    const context = await phoneContext(browser);
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    let wire = 0, decoded = 0;
    const perFile = {};
    const urls = new Map();
    cdp.on('Network.responseReceived', (e) => urls.set(e.requestId, new URL(e.response.url).pathname));
    cdp.on('Network.dataReceived', (e) => { decoded += e.dataLength; });
    cdp.on('Network.loadingFinished', (e) => {
      wire += e.encodedDataLength;
      const name = urls.get(e.requestId) || '?';
      perFile[name] = (perFile[name] || 0) + e.encodedDataLength;
    });
    await page.goto(game.url + '?offline=1');
    await page.waitForFunction(() => window.__beltdrop && window.__beltdrop.firstFrameMs > 0, null, { timeout: 60000 });
    await page.waitForTimeout(3000);  // the service worker's copies come from the HTTP cache
    report.firstVisit = { wireBytes: wire, decodedBytes: decoded, wireByFile: perFile };
    await context.close();
  }

  // ---- first frame against the minimal page ----
  // One visit of each first, not counted: the server compresses a file on its first request.
  const gameTimes = [], probeTimes = [];
  for (let i = -1; i < rounds; ++i) {
    for (const [url, list] of [[game.url + '?offline=1', gameTimes], [probe.url, probeTimes]]) {
      const context = await phoneContext(browser);
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.__beltdrop && window.__beltdrop.firstFrameMs > 0, null, { timeout: 60000 });
      if (i >= 0) list.push(await page.evaluate(() => window.__beltdrop.firstFrameMs));
      await context.close();
    }
  }
  report.firstFrameMs = { game: median(gameTimes), minimal: median(probeTimes), ratio: median(gameTimes) / median(probeTimes),
                          gameRounds: gameTimes, minimalRounds: probeTimes };

  // ---- frame function time ----
  {
    const frames = 900;
    const context = await phoneContext(browser);
    const page = await context.newPage();
    await page.goto(game.url + `?autoplay=1&fixedstep=1&offline=1&seed=5&frames=${frames}`);
    await page.waitForFunction(() => window.__beltdrop.lines.some((l) => l.startsWith('{"frames"')), null, { timeout: 180000 });
    const state = await gameState(page);
    await context.close();
    const scratch = mkdtempSync(join(tmpdir(), 'beltdrop-bench-'));
    const run = spawnSync(join(nativeDir, 'beltdrop'),
                             ['--autoplay', '--fixed-step', '--frames', String(frames), '--seed', '5', '--size', '360x640',
                              '--api-uri', 'offline:', '--data-dir', join(scratch, 'data')],
                             { env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' },
                               encoding: 'utf8' });
    const log = run.stderr;
    rmSync(scratch, { recursive: true, force: true });
    const m = /WindowApp: ([0-9.]+) ms per frame/.exec(log);
    const native = m ? Number(m[1]) : NaN;
    report.frameMs = { browser: state.frameMs, native, ratio: state.frameMs / native, size: `${state.width}x${state.height}` };
  }
} finally {
  await close();
  await game.stop();
  await probe.stop();
}
const sum = (key) => Object.values(report.files).reduce((n, f) => n + f[key], 0);
console.log(JSON.stringify(report, null, 1));
console.log(`site: ${kb(sum('raw'))} KB raw, ${kb(sum('gzip9'))} KB gzip -9, ${kb(sum('brotli11'))} KB brotli; first visit: ${kb(report.firstVisit.wireBytes)} KB on the wire, ` +
            `${kb(report.firstVisit.decodedBytes)} KB decoded`);
console.log(`first frame: game ${report.firstFrameMs.game.toFixed(0)} ms, minimal ${report.firstFrameMs.minimal.toFixed(0)} ms, ` +
            `ratio ${report.firstFrameMs.ratio.toFixed(2)}`);
console.log(`frame function: browser ${report.frameMs.browser.toFixed(2)} ms, native ${report.frameMs.native.toFixed(2)} ms, ` +
            `ratio ${report.frameMs.ratio.toFixed(2)}`);
