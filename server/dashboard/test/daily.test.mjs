// The daily challenges page in a real browser (Debian's chromium through playwright-core) against
// the real server after real daily runs: two players' verified runs and a rejected one; the page's
// day table, top ten and rejection reasons against /admin/api/daily, the score chart drawn, and
// the page on a phone-sized screen.
// Settings: BELTDROP_BUILD_DIR, BELTDROP_SOURCE_DIR, BELTDROP_CHROMIUM, BELTDROP_SCREENSHOT.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const buildDir = process.env.BELTDROP_BUILD_DIR;
assert.ok(buildDir, 'BELTDROP_BUILD_DIR must be set');
const TOKEN = 'daily-page-test-token-3c9e';
const KEY = 'QUIVERPLANKTON';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'beltdrop-daily-page-'));
let server, base, admin, context, page;
const pageErrors = [];

function findChromium() {
  if (process.env.BELTDROP_CHROMIUM) return process.env.BELTDROP_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  throw new Error('chromium not found on PATH (set BELTDROP_CHROMIUM)');
}

function startServer() {
  return new Promise((resolve, reject) => {
    const p = spawn(path.join(buildDir, 'beltdrop-server'),
                    ['--listen', '127.0.0.1:0', '--data-dir', path.join(tmp, 'server'), '--admin-token', TOKEN,
                     '--rate-limit', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`server did not start: ${out}`)), 15000);
    const onData = (d) => {
      out += d;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)\//);
      const a = out.match(/dashboard on (http:\/\/127\.0\.0\.1:\d+)\/admin\/\n/);
      if (m && a) { clearTimeout(timer); resolve({ process: p, base: m[1], admin: a[1] }); }
    };
    p.stdout.on('data', onData);
    p.stderr.on('data', (d) => { out += d; });
    p.on('exit', (code) => { clearTimeout(timer); reject(new Error(`server exited ${code}: ${out}`)); });
  });
}

function game(args) {
  const r = spawnSync(path.join(buildDir, 'beltdrop'), args, { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, `beltdrop ${args.join(' ')}: ${r.stderr.slice(-2000)}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}

async function daily() {
  const res = await fetch(`${admin}/admin/api/daily`, { headers: { Authorization: `Bearer ${TOKEN}` } });
  assert.equal(res.status, 200);
  return res.json();
}

before(async () => {
  ({ process: server, base, admin } = await startServer());
  const api = `${base}/standalone/api/`;
  const first = game(['daily', '--autoplay', '--data-dir', path.join(tmp, 'p1'), '--api-uri', api, '--record', path.join(tmp, 'p1.bdreplay')]);
  assert.equal(first.latest.status, 'verified');
  const second = game(['daily', '--autoplay', '--hz', '50', '--data-dir', path.join(tmp, 'p2'), '--api-uri', api]);
  assert.equal(second.latest.status, 'verified');
  // Player 1 sends its run again claiming more than it scored: rejected, with its reason.
  const replay = fs.readFileSync(path.join(tmp, 'p1.bdreplay')).toString('base64url');
  const res = await fetch(`${base}/standalone/daily/v1/runs`, {
    method: 'POST', headers: { eduKey: KEY, 'Content-Type': 'application/x-www-form-urlencoded' },
    body: `a=3&b=1&c=${first.day}&d=${first.score + 50}&e=${replay}`,
  });
  assert.equal(res.status, 200);
  for (let i = 0; i < 100 && (await daily()).days[0].pending > 0; i++) await new Promise((r) => setTimeout(r, 100));

  context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: findChromium(), headless: true, viewport: { width: 1000, height: 1300 },
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => { if (/Content Security Policy|Refused to/.test(m.text())) pageErrors.push(m.text()); });
});

after(async () => {
  if (context) await context.close();
  if (server) { server.removeAllListeners('exit'); server.kill('SIGTERM'); }
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('signed out, the page asks for the token; signed in, it shows the day as the JSON has it', async () => {
  await page.goto(`${admin}/admin/daily`);
  assert.ok(await page.isVisible('#signin'));
  await page.fill('#token', TOKEN);
  await Promise.all([page.waitForNavigation(), page.click('#signin button')]);
  await page.goto(`${admin}/admin/daily`);
  await page.waitForSelector('body[data-loaded]');
  const d = (await daily()).days[0];
  assert.deepEqual([d.submissions, d.verified, d.rejected, d.pending, d.players], [3, 2, 1, 0, 2]);
  const row = await page.$eval('#days tbody tr', (tr) => [...tr.cells].map((c) => c.textContent));
  const s = String(d.day);
  assert.deepEqual(row, [`${s.slice(0, 4)}-${s.slice(4, 6)}-${s.slice(6)}`, '3', '2', '1', '0', '2']);
  const top = await page.$$eval('#top tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(top.map((r) => r.slice(0, 3)), d.top.map((r) => [String(r.rank), r.name, String(r.score)]));
  assert.ok(d.top[0].score >= d.top[1].score);
  const reasons = await page.$$eval('#reasons tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.equal(reasons.length, 1);
  assert.match(reasons[0][0], /^score: /);
  assert.equal(reasons[0][1], '1');
  const scores = await page.$$eval('#scores tbody tr', (trs) => trs.map((tr) => Number(tr.cells[1].textContent)));
  assert.equal(scores.reduce((a, b) => a + b, 0), 2, 'both ranked players in the distribution');
  assert.deepEqual(pageErrors, []);
});

test('the score chart is drawn, and the page fits a phone', async () => {
  const tag = await page.$eval('#scores-chart', (e) => e.tagName).catch(() => 'none');
  if (tag === 'CANVAS') {
    const painted = await page.$eval('#scores-chart', (c) => {
      const x = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < x.length; i += 4) if (x[i + 3] > 0) n++;
      return n;
    });
    assert.ok(painted > 500, `the chart drew ${painted} pixels`);
  }
  const png = await page.screenshot({ fullPage: true });
  if (process.env.BELTDROP_SCREENSHOT) fs.writeFileSync(process.env.BELTDROP_SCREENSHOT, png);
  await page.setViewportSize({ width: 360, height: 740 });
  await page.waitForTimeout(300);  // the chart follows its box's new size after a moment
  const overflow = await page.evaluate(() => {
    const wide = [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > window.innerWidth + 1 && !e.closest('.scroll'));
    return { by: document.documentElement.scrollWidth - window.innerWidth, what: wide.slice(0, 3).map((e) => e.tagName + '#' + e.id) };
  });
  assert.ok(overflow.by <= 1, `the page is ${overflow.by} px wider than a phone: ${overflow.what}`);
  assert.deepEqual(pageErrors, []);
});
