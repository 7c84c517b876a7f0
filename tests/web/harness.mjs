// What the browser tests and benchmarks share: Debian's chromium through playwright-core, the
// site served on a free loopback port by tools/web/serve.mjs, and a phone-sized touch context.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export function findChromium() {
  if (process.env.BELTDROP_CHROMIUM) return process.env.BELTDROP_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (set BELTDROP_CHROMIUM)');
}

// Starts the file server on a free loopback port; resolves to { url, stop() }.
export function serve(site) {
  const child = spawn(process.execPath, [join(sourceRoot, 'tools/web/serve.mjs'), site, '--port', '0'],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePromise, reject) => {
    let text = '';
    child.stdout.on('data', (d) => {
      text += d;
      const m = /open (http:\/\/127\.0\.0\.1:\d+\/)/.exec(text);
      if (m) resolvePromise({
        url: m[1],
        stop: () => new Promise((r) => { if (child.exitCode !== null) r(); else { child.on('exit', r); child.kill('SIGTERM'); } }),
      });
    });
    child.on('exit', (code) => reject(new Error('server ended with ' + code)));
  });
}

// playwright starts the browser on a fresh profile folder of its own, removed when it closes.
export async function launch() {
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-default-apps', '--autoplay-policy=no-user-gesture-required',
           // WebGL2 on the CPU (no GPU here): trusted content only, our own page.
           '--enable-unsafe-swiftshader'],
  });
  return { browser, close: () => browser.close() };
}

// A phone: 360 x 640 CSS pixels at 3 device pixels each (or another size), touch, mobile viewport.
export async function phoneContext(browser, viewport = { width: 360, height: 640 }) {
  return browser.newContext({
    viewport, deviceScaleFactor: 3, isMobile: true, hasTouch: true,
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Mobile Safari/537.36',
  });
}

export async function gameState(page) {
  return page.evaluate(() => {
    const m = window.__beltdrop && window.__beltdrop.module;
    return m ? JSON.parse(m.ccall('beltdrop_state', 'string', [], [])) : null;
  });
}

export async function waitFor(page, what, predicate, timeoutMs = 60000) {
  const start = Date.now();
  for (;;) {
    const state = await gameState(page);
    if (state && predicate(state)) return state;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}; last state ${JSON.stringify(state)}`);
    await page.waitForTimeout(100);
  }
}

// The web build's full binary (every command, for runs under node with tools/web/run-node.mjs);
// the page's game in siteDir() has the window mode and 'replay' only.
export function webCliDir() {
  const dir = process.env.BELTDROP_WEB_CLI || join(sourceRoot, 'build-web/cli');
  if (!existsSync(join(dir, 'beltdrop.wasm'))) throw new Error(`no web build in ${dir} (./setup.sh web)`);
  return dir;
}

export function siteDir() {
  const site = process.env.BELTDROP_WEB_SITE || join(sourceRoot, 'build-web/site');
  if (!existsSync(join(site, 'beltdrop.wasm'))) throw new Error(`no web build in ${site} (./setup.sh web)`);
  return site;
}
