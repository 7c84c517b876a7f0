// Browser tests of the web build in headless Chromium, in a phone context with touch:
//   node tests/web/browser.test.mjs [--native BUILD_DIR]
// With --native, the main menu's picture is also compared with the native renderer's shot of the
// same size, and a long run's state digests with the native sim's, frame for frame.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gameState, launch, phoneContext, serve, siteDir, sourceRoot, waitFor, webCliDir } from './harness.mjs';
import { decodePng } from './png.mjs';

const argv = process.argv.slice(2);
const nativeDir = argv.includes('--native') ? argv[argv.indexOf('--native') + 1] : null;
const site = siteDir();
const scratch = mkdtempSync(join(tmpdir(), 'beltdrop-web-test-'));
const results = [];

async function test(name, body) {
  const started = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`[  OK  ] ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (e) {
    results.push({ name, ok: false });
    console.log(`[FAILED] ${name}: ${e && e.stack || e}`);
  }
}

// Opens the page; page errors and aborts fail the test that made them.
async function open(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await page.goto(url);
  return page;
}

function noErrors(page) {
  assert.deepEqual(page.errors, [], 'page errors');
}

async function screenshot(page) {
  return decodePng(await page.screenshot({ type: 'png' }));
}

// Mean absolute difference per channel of two pictures of the same size (0..255).
function meanDifference(a, b) {
  assert.equal(a.width, b.width);
  assert.equal(a.height, b.height);
  let sum = 0;
  for (let i = 0; i < a.rgba.length; i += 4)
    for (let c = 0; c < 3; ++c) sum += Math.abs(a.rgba[i + c] - b.rgba[i + c]);
  return sum / (a.width * a.height * 3);
}

function colours(picture) {
  const seen = new Set();
  for (let i = 0; i < picture.rgba.length; i += 4 * 7) seen.add((picture.rgba[i] << 16) | (picture.rgba[i + 1] << 8) | picture.rgba[i + 2]);
  return seen.size;
}

function nodeSim(args) {
  const out = execFileSync(process.execPath, [join(sourceRoot, 'tools/web/run-node.mjs'), webCliDir(), 'sim', ...args],
                           { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  return JSON.parse(out.trim().split('\n').pop());
}

// The running state digest after the last frame of a digest file (8 bytes a frame, least
// significant first), as 16 hexadecimal digits.
function lastDigest(file) {
  const bytes = readFileSync(file);
  return bytes.readBigUInt64LE(bytes.length - 8).toString(16).padStart(16, '0');
}

// The first frame (from 1) whose digests differ in two digest files, or null when they agree.
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length) / 8;
  for (let i = 0; i < n; ++i) if (a.readBigUInt64LE(8 * i) !== b.readBigUInt64LE(8 * i)) return i + 1;
  return a.length === b.length ? null : n + 1;
}

async function touchDrag(cdp, x, y, dx, steps) {
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
  for (let i = 1; i <= steps; ++i) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x + (dx * i) / steps, y }] });
    await new Promise((r) => setTimeout(r, 16));
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
}

const server = await serve(site);
const { browser, close } = await launch();
try {
  await test('the page loads and draws the main menu', async () => {
    const context = await phoneContext(browser);
    const page = await open(context, server.url);
    const state = await waitFor(page, 'the main menu over a built level', (s) => s.levelReady && s.menu === 'Main');
    assert.equal(state.gameplayActive, false);
    // The canvas fills the phone's screen at the (capped) pixel ratio.
    assert.deepEqual([state.width, state.height], [720, 1280]);
    await page.waitForTimeout(1500);  // the menu's panels have swayed in
    const shot = await screenshot(page);
    assert.deepEqual([shot.width, shot.height], [1080, 1920]);
    // Not a blank or one-colour page: sky, tower, blocks and text.
    assert.ok(colours(shot) > 40, `only ${colours(shot)} colours on the page`);
    if (nativeDir) {
      const png = join(scratch, 'native-menu.png');
      execFileSync(join(nativeDir, 'beltdrop'), ['shot', '--out', png, '--size', '360x640', '--frames', '240',
                                                 '--data-dir', join(scratch, 'native-data')],
                   { env: { ...process.env, SDL_VIDEODRIVER: 'offscreen' }, stdio: 'ignore' });
      const native = decodePng(readFileSync(png));
      // The page shows the picture at 3 device pixels per CSS pixel: compare at the native size.
      const scaled = { width: native.width, height: native.height, rgba: new Uint8Array(native.rgba.length) };
      const fx = shot.width / native.width, fy = shot.height / native.height;
      for (let y = 0; y < native.height; ++y)
        for (let x = 0; x < native.width; ++x) {
          const src = (Math.floor(y * fy) * shot.width + Math.floor(x * fx)) * 4;
          scaled.rgba.set(shot.rgba.subarray(src, src + 4), (y * native.width + x) * 4);
        }
      const diff = meanDifference(scaled, native);
      console.log(`         mean difference from the native menu picture: ${diff.toFixed(2)} of 255`);
      assert.ok(diff < 20, `the browser's menu differs from the native one by ${diff.toFixed(2)} on average`);
    }
    noErrors(page);
    await context.close();
  });

  if (nativeDir) {
    await test('the web build\'s cut-down fonts draw the menu exactly as the full faces do', async () => {
      const fonts = join(site, '..', 'fonts');
      const shot = (name, env) => {
        const png = join(scratch, name);
        execFileSync(join(nativeDir, 'beltdrop'), ['shot', '--out', png, '--frames', '240', '--data-dir', join(scratch, 'd-' + name)],
                     { env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', ...env }, stdio: 'ignore' });
        return readFileSync(png);
      };
      const full = shot('full.png', {});
      const cut = shot('cut.png', { BELTDROP_FONT: join(fonts, 'DejaVuSans.ttf'), BELTDROP_FONT_BOLD: join(fonts, 'DejaVuSans-Bold.ttf') });
      assert.ok(existsSync(join(fonts, 'DejaVuSans.ttf')), 'no cut-down font');
      assert.ok(full.equals(cut), 'the menu drawn with the cut-down fonts differs');
    });
  }

  await test('a tap starts a run and a touch drag slides the bars until the ball passes one', async () => {
    // A drag may bring a red block under the ball first: then the run ends and a fresh page with
    // another level layout tries again.
    let state = null;
    for (const seed of [11, 12, 13, 14]) {
      const context = await phoneContext(browser);
      const page = await open(context, server.url + `?seed=${seed}&offline=1`);
      await waitFor(page, 'the main menu', (s) => s.levelReady && s.menu === 'Main');
      await page.waitForTimeout(800);
      await page.touchscreen.tap(180, 420);
      await waitFor(page, 'the run to start', (s) => s.gameplayActive && s.menu === 'Gameplay', 10000);
      const before = await screenshot(page);
      const cdp = await context.newCDPSession(page);
      state = await gameState(page);
      const deadline = Date.now() + 30000;
      while (state.passedBars < 1 && state.menu === 'Gameplay' && Date.now() < deadline) {
        await touchDrag(cdp, 180, 450, 40, 5);
        state = await gameState(page);
      }
      if (state.passedBars >= 1) {
        assert.ok(state.score > 0, 'a passed bar scores');
        const after = await screenshot(page);
        assert.ok(meanDifference(before, after) > 1, 'the picture moved');
        noErrors(page);
      }
      await context.close();
      if (state.passedBars >= 1) return;
      console.log(`         seed ${seed}: ${state.menu === 'Gameplay' ? 'no pass in time' : 'a death'}, next seed`);
    }
    assert.fail(`no bar passed in four runs: ${JSON.stringify(state)}`);
  });

  await test('a run whose page is hidden comes back on the Pause screen, its sound held while hidden', async () => {
    const context = await phoneContext(browser);
    const page = await open(context, server.url + '?seed=11&offline=1');
    await waitFor(page, 'the main menu', (s) => s.levelReady && s.menu === 'Main');
    await page.waitForTimeout(800);
    await page.touchscreen.tap(180, 420);
    await waitFor(page, 'the run to start', (s) => s.gameplayActive && s.menu === 'Gameplay', 10000);
    const visibility = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { value: h, configurable: true });
      Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await visibility(true);
    let state = await gameState(page);
    assert.equal(state.menu, 'Pause', 'the page going hidden pauses the run at once');
    assert.equal(state.soundHeld, true, 'no sound while hidden');
    await visibility(false);
    await page.waitForTimeout(300);
    state = await gameState(page);
    assert.equal(state.menu, 'Pause', 'the player comes back to the Pause screen');
    assert.equal(state.soundHeld, false);
    noErrors(page);
    await context.close();
  });

  await test('in a landscape phone the game fills the width, with no dark line at an edge', async () => {
    const context = await phoneContext(browser, { width: 915, height: 412 });
    const page = await open(context, server.url + '?offline=1');
    const state = await waitFor(page, 'the main menu', (s) => s.levelReady && s.menu === 'Main');
    // The canvas and its drawing buffer: the whole width at the capped ratio of 2.
    assert.deepEqual([state.width, state.height], [915 * 2, 412 * 2]);
    await page.waitForTimeout(1500);
    const shot = await screenshot(page);
    if (process.env.BELTDROP_SHOT_DIR) {
      const { writeFileSync } = await import('node:fs');
      writeFileSync(join(process.env.BELTDROP_SHOT_DIR, 'landscape.png'), await page.screenshot({ type: 'png' }));
    }
    // The edge columns carry the picture (the curtains), not a dark or empty line.
    const column = (x) => {
      let sum = 0;
      for (let y = 0; y < shot.height; y += 4) {
        const i = (y * shot.width + x) * 4;
        sum += shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2];
      }
      return sum / Math.ceil(shot.height / 4) / 3;
    };
    for (const [edge, inner] of [[shot.width - 1, shot.width - 7], [0, 6]])
      assert.ok(Math.abs(column(edge) - column(inner)) < 12, `column ${edge} is ${column(edge).toFixed(1)}, ${inner} is ${column(inner).toFixed(1)}`);
    noErrors(page);
    await context.close();
  });

  await test('a long run plays the same in the browser as under node and natively, frame for frame', async () => {
    // Most of the 32 levels, with deaths and restarts; the page runs 100 fixed
    // frames for every frame it draws, so it takes seconds instead of minutes.
    const context = await phoneContext(browser);
    const frames = 30000;
    const page = await open(context, server.url +
      `?autoplay=1&seed=7&frames=${frames}&fixedstep=1&offline=1&hash=1&framesperdraw=100`);
    await page.waitForFunction(() => window.__beltdrop.lines.some((l) => l.startsWith('{"frames"')), null, { timeout: 300000 });
    const line = await page.evaluate(() => window.__beltdrop.lines.find((l) => l.startsWith('{"frames"')));
    const browserSummary = JSON.parse(line);
    const state = await gameState(page);
    const size = `${state.width}x${state.height}`;
    assert.equal(browserSummary.frames, frames);
    assert.ok(browserSummary.levelsPassed >= 10, `the autopilot played: ${line}`);
    assert.equal(state.stateHashFrames, frames, 'the page digested every frame');
    const args = ['--autoplay', '--seed', '7', '--frames', String(frames), '--size', size, '--api-uri', 'offline:'];
    const nodeHashes = join(scratch, 'node.hashes');
    const underNode = nodeSim([...args, '--hash-out', nodeHashes]);
    console.log(`         browser: ${line}`);
    assert.deepEqual(underNode, browserSummary);
    assert.equal(lastDigest(nodeHashes), state.stateHash, 'the state after the last frame');
    if (nativeDir) {
      const nativeHashes = join(scratch, 'native.hashes');
      const out = execFileSync(join(nativeDir, 'beltdrop'), ['sim', ...args, '--hash-out', nativeHashes,
                                                            '--data-dir', join(scratch, 'native-sim')],
                               { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      assert.deepEqual(JSON.parse(out.trim().split('\n').pop()), browserSummary, 'the native run');
      const parted = firstDifference(readFileSync(nativeHashes), readFileSync(nodeHashes));
      assert.equal(parted, null, `the native run and the web build's part at frame ${parted}`);
    }
    noErrors(page);
    await context.close();
  });

  await test('replays: a run kept in the browser plays again, so do a file from this origin and a dropped one', async () => {
    const context = await phoneContext(browser);
    const page = await open(context, server.url + '?autoplay=1&seed=5&frames=900&fixedstep=1&offline=1');
    await page.waitForFunction(() => window.__beltdrop.lines.some((l) => l.startsWith('{"frames"')), null, { timeout: 180000 });
    await page.waitForFunction(() => !globalThis.__bdPersist || !globalThis.__bdPersist.running, null, { timeout: 10000 });
    const summaryOf = () => page.evaluate(() => JSON.parse(window.__beltdrop.lines.filter((l) => l.startsWith('{"frames"')).pop()));
    const played = await summaryOf();
    assert.ok(played.levelsPassed > 0, `no level passed, so no run kept: ${JSON.stringify(played)}`);

    // The run as the game kept it at its last level end, shown again from storage.
    await page.goto(server.url + '?replay=last');
    await page.waitForFunction(() => window.__beltdrop.replayExit !== undefined, null, { timeout: 120000 });
    assert.equal(await page.evaluate(() => window.__beltdrop.replayExit), 0, 'the kept run plays as recorded');
    const kept = await summaryOf();
    assert.equal(kept.levelsPassed, played.levelsPassed);
    assert.ok(kept.frames <= played.frames);

    // The same file fetched from this page's origin, and dropped on the page.
    const file = await page.evaluate(() => Array.from(window.__beltdrop.module.FS.readFile('/libsdl/beltdrop/beltdrop/replays/last-1.bdreplay')));
    assert.ok(file.length > 100 && file.length < 20000, `a kept run of ${file.length} bytes`);
    writeFileSync(join(site, 'test-replay.bdreplay'), Buffer.from(file));
    try {
      await page.goto(server.url + '?replay=test-replay.bdreplay');
      await page.waitForFunction(() => window.__beltdrop.replayExit !== undefined, null, { timeout: 120000 });
      assert.equal(await page.evaluate(() => window.__beltdrop.replayExit), 0, 'the fetched file plays as recorded');
    } finally {
      rmSync(join(site, 'test-replay.bdreplay'), { force: true });
    }
    await page.goto(server.url + '?offline=1');
    await waitFor(page, 'the main menu', (s) => s.levelReady && s.menu === 'Main');
    await page.evaluate((data) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(data)], 'run.bdreplay'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, file);
    await page.waitForURL(/replay=dropped/, { timeout: 20000 });
    await page.waitForFunction(() => window.__beltdrop.replayExit !== undefined, null, { timeout: 120000 });
    assert.equal(await page.evaluate(() => window.__beltdrop.replayExit), 0, 'the dropped file plays as recorded');

    // Another origin's file is not fetched: the page plays the game instead.
    await page.goto(server.url + '?replay=' + encodeURIComponent('http://example.invalid/run.bdreplay') + '&offline=1');
    await waitFor(page, 'the main menu', (s) => s.levelReady && s.menu === 'Main');
    assert.equal(await page.evaluate(() => window.__beltdrop.replayRefused), true);
    noErrors(page);
    await context.close();
  });

  await test('a reload keeps the best score and the level, and the next load works with the server stopped', async () => {
    const context = await phoneContext(browser);
    const page = await open(context, server.url + '?autoplay=1&seed=3&frames=1500&fixedstep=1');
    await page.waitForFunction(() => window.__beltdrop.lines.some((l) => l.startsWith('{"frames"')), null, { timeout: 180000 });
    const played = JSON.parse(await page.evaluate(() => window.__beltdrop.lines.find((l) => l.startsWith('{"frames"'))));
    assert.ok(played.bestScore > 0 && played.levelIndex > 0, `the run reached nothing to keep: ${JSON.stringify(played)}`);
    // The last save has reached IndexedDB.
    await page.waitForFunction(() => !globalThis.__bdPersist || !globalThis.__bdPersist.running, null, { timeout: 10000 });

    await page.goto(server.url);
    let state = await waitFor(page, 'the reloaded main menu', (s) => s.levelReady && s.menu === 'Main');
    assert.equal(state.bestScore, played.bestScore, 'best score after the reload');
    assert.equal(state.levelIndex, played.levelIndex, 'level after the reload');

    // The service worker has kept the game's files.
    await page.waitForFunction(async () => {
      const cache = await caches.open('beltdrop-files');
      const urls = (await cache.keys()).map((r) => r.url);
      return ['beltdrop.wasm?v=', 'beltdrop.js?v=', 'beltdrop.data?v=', 'build.json'].every((f) => urls.some((u) => u.includes(f)));
    }, null, { timeout: 20000, polling: 250 });
    await server.stop();
    await page.goto(server.url);
    state = await waitFor(page, 'the main menu with no server', (s) => s.levelReady && s.menu === 'Main');
    assert.equal(state.bestScore, played.bestScore);
    const shot = await screenshot(page);
    assert.ok(colours(shot) > 40, 'the offline page draws the game');
    noErrors(page);
    await context.close();
  });
} finally {
  await close();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
const failed = results.filter((r) => !r.ok).length;
console.log(`${results.length - failed} of ${results.length} browser tests passed`);
process.exit(failed ? 1 : 0);
