// The game as the operator server serves it over TLS, in headless chromium with the server's
// self-signed certificate accepted (by its key, as an installed certificate would be): a first
// visit transfers the compressed files, the service worker installs under the page's policy, and
// a second visit plays with the server gone.
//   node tests/web/tls.test.mjs --native BUILD_DIR   (beltdrop-server from BUILD_DIR, the site from build-web/site)
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { findChromium, phoneContext, siteDir, waitFor } from './harness.mjs';

const argv = process.argv.slice(2);
const nativeDir = argv[argv.indexOf('--native') + 1];
assert.ok(argv.includes('--native') && nativeDir, 'usage: tls.test.mjs --native BUILD_DIR');
const scratch = mkdtempSync(join(tmpdir(), 'beltdrop-tls-test-'));

function openssl(args, input) {
  return execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'ignore'] });
}

function startServer(cert, key) {
  const child = spawn(join(nativeDir, 'beltdrop-server'),
                      ['--listen', '127.0.0.1:0', '--data-dir', join(scratch, 'server'), '--web-dir', siteDir(),
                       '--tls-cert', cert, '--tls-key', key, '--admin-token', 'tls-test'],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  let text = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('server did not start: ' + text)), 15000);
    const onData = (d) => {
      text += d;
      const m = /listening on (https:\/\/127\.0\.0\.1:\d+)\//.exec(text);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1] + '/', stop: () => new Promise((r) => { child.on('exit', r); child.kill('SIGTERM'); }) });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (d) => { text += d; });
    child.on('exit', (code) => reject(new Error(`server ended with ${code}: ${text}`)));
  });
}

let failed = false;
let browser;
let server;
try {
  const cert = join(scratch, 'cert.pem'), key = join(scratch, 'key.pem');
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
           '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert]);
  // The certificate's key digest: chromium then treats this certificate as trusted.
  const pub = openssl(['x509', '-in', cert, '-pubkey', '-noout']);
  const der = openssl(['pkey', '-pubin', '-outform', 'der'], pub);
  const spki = openssl(['dgst', '-sha256', '-binary'], der).toString('base64');
  server = await startServer(cert, key);
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--enable-unsafe-swiftshader', `--ignore-certificate-errors-spki-list=${spki}`],
  });
  const context = await phoneContext(browser);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (/Content Security Policy|Refused to/.test(m.text())) errors.push(m.text()); });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  let bytes = 0;
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });

  const started = Date.now();
  await page.goto(server.url + '?offline=1');
  await waitFor(page, 'the main menu', (s) => s.levelReady && s.menu === 'Main');
  const firstVisit = bytes;
  console.log(`first visit over https: ${firstVisit} bytes transferred, main menu after ${Date.now() - started} ms`);
  assert.ok(firstVisit <= 1000000, `a first visit transferred ${firstVisit} bytes`);

  await page.waitForFunction(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    if (!registration || !registration.active) return false;
    const cache = await caches.open('beltdrop-files');
    const urls = (await cache.keys()).map((r) => r.url);
    return ['beltdrop.wasm?v=', 'beltdrop.js?v=', 'beltdrop.data?v=', 'build.json'].every((f) => urls.some((u) => u.includes(f)));
  }, null, { timeout: 30000, polling: 250 });
  console.log('[  OK  ] the service worker installed and kept the game over https');

  await server.stop();
  server = null;
  await page.goto(page.url());
  await waitFor(page, 'the main menu with the server gone', (s) => s.levelReady && s.menu === 'Main');
  console.log('[  OK  ] a second visit plays with the server gone');
  assert.deepEqual(errors, [], 'page errors or policy violations');
  console.log('[  OK  ] no page error and no policy violation');
  await context.close();
} catch (e) {
  failed = true;
  console.log(`[FAILED] ${e && e.stack || e}`);
} finally {
  if (browser) await browser.close();
  if (server) await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(failed ? '0 passed, 1 failed' : '1 passed, 0 failed');
process.exit(failed ? 1 : 0);
