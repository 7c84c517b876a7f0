// The dashboard in a real browser (Debian's chromium, driven by playwright-core, headless)
// against the real server after a real autoplayed game run: sign-in, the funnel's, retention's
// and activity figures against the summary JSON, drawn charts in a screenshot, CSV, the range in
// the address, publishing from the page with its preview, the live text refused, a rollback and
// the publishing record, and a page of the game's origin that tries the admin's cookie. The
// dashboard is on its own origin (`admin`), the game's API on `base`.
// Settings: BELTDROP_BUILD_DIR (where beltdrop and beltdrop-server are), BELTDROP_SOURCE_DIR,
// BELTDROP_CHROMIUM (else chromium from PATH), BELTDROP_SCREENSHOT (where to keep the picture).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const buildDir = process.env.BELTDROP_BUILD_DIR;
const sourceDir = process.env.BELTDROP_SOURCE_DIR;
assert.ok(buildDir && sourceDir, 'BELTDROP_BUILD_DIR and BELTDROP_SOURCE_DIR must be set');
const TOKEN = 'dashboard-test-token-7f3a';
const KEY = 'QUIVERPLANKTON';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'beltdrop-dashboard-'));
let server, base, admin, context, page;  // the game's origin and the dashboard's
const pageErrors = [];

function findChromium() {
  if (process.env.BELTDROP_CHROMIUM) return process.env.BELTDROP_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  throw new Error('chromium not found on PATH (set BELTDROP_CHROMIUM)');
}

// A page in the game's web folder that tries what a hostile page there would: read the summary
// and publish on the admin's cookie.
const site = path.join(tmp, 'site');
fs.mkdirSync(site, { recursive: true });
fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><title>game</title>');
fs.writeFileSync(path.join(site, 'probe.html'), '<!doctype html><title>probe</title><script src="probe.js"></script>');
fs.writeFileSync(path.join(site, 'probe.js'), `
window.probe = async (admin) => {
  const out = {};
  try { out.summary = (await (await fetch(admin + '/admin/api/summary', { credentials: 'include' })).text()).slice(0, 40); }
  catch (e) { out.summary = 'refused'; }
  try {
    const r = await fetch(admin + '/admin/api/levelsets', { method: 'POST', credentials: 'include', mode: 'no-cors', body: 'LEVEL 1' });
    out.publish = r.type;
  } catch (e) { out.publish = 'refused'; }
  return out;
};`);

function startServer() {
  return new Promise((resolve, reject) => {
    const p = spawn(path.join(buildDir, 'beltdrop-server'),
                    ['--listen', '127.0.0.1:0', '--data-dir', path.join(tmp, 'server'), '--admin-token', TOKEN,
                     '--rate-limit', '0', '--web-dir', site], { stdio: ['ignore', 'pipe', 'pipe'] });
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

function sim(args) {
  const r = spawnSync(path.join(buildDir, 'beltdrop'),
                      ['sim', '--data-dir', path.join(tmp, 'game'), '--api-uri', `${base}/standalone/api/`, ...args],
                      { encoding: 'utf8', timeout: 120000 });
  assert.equal(r.status, 0, `sim ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

async function summary(query = '') {
  const res = await fetch(`${admin}/admin/api/summary${query}`, { headers: { Authorization: `Bearer ${TOKEN}` } });
  assert.equal(res.status, 200);
  return res.json();
}

async function gameApi(call) {
  const res = await fetch(`${base}/standalone/api/${call}`, { headers: { eduKey: KEY } });
  return { status: res.status, body: await res.text() };
}

before(async () => {
  ({ process: server, base, admin } = await startServer());
  // The autopilot passes two levels; the result the run ends on and its play time go out with
  // the next start, which the short second run makes.
  const run = JSON.parse(sim(['--autoplay', '--realtime', '--levels', '2']).trim().split('\n').pop());
  assert.equal(run.levelsPassed, 2);
  sim(['--frames', '240']);
  // Wait for the reports (sent in the background) to be stored.
  for (let i = 0; i < 100; i++) {
    const s = await summary();
    if (s.levelResults >= run.levelsPassed + run.restarts && s.playSeconds > 0) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  // A second player who passes level 0 and then gives up on level 1 after three deaths: the
  // funnel must show failures and a player stopped at a level, which a clean autopilot run may not.
  const reg = await gameApi('xdqfj?a=3&b=dashboard-test-device&c=PC%20Linux&d=1');
  assert.equal(reg.status, 200);
  const id = JSON.parse(reg.body).e;
  const day = (await summary()).days.at(-1).day;
  assert.equal((await gameApi(`gqhni?a=3&b=${id}&c=${day}&d=LevelSuccess:%200&e=1`)).status, 200);
  assert.equal((await gameApi(`gqhni?a=3&b=${id}&c=${day}&d=LevelFail:%201&e=3`)).status, 200);
  assert.equal((await gameApi(`jpqkv?a=3&b=${id}&c=${day}&d=1&e=95`)).status, 200);

  // A fresh profile folder each run (playwright-core adds --no-sandbox itself).
  context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run'],
    viewport: { width: 1100, height: 900 },
    acceptDownloads: true,
  });
  page = context.pages()[0] || await context.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  // Failed loads are the tests' own doing (a refused sign-in); a policy violation is not.
  page.on('console', (m) => { if (/Content Security Policy|Refused to/.test(m.text())) pageErrors.push(m.text()); });
});

after(async () => {
  if (context) await context.close();
  if (server) { server.removeAllListeners('exit'); server.kill('SIGTERM'); }
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('a wrong token is refused and the right one opens the dashboard', async () => {
  await page.goto(`${admin}/admin/`);
  assert.ok(await page.isVisible('#signin'));
  await page.fill('#token', 'not-the-token');
  const [refused] = await Promise.all([page.waitForNavigation(), page.click('#signin button')]);
  assert.equal(refused.status(), 401);
  assert.match(await page.textContent('.error'), /not the admin token/);
  assert.equal(await page.$('#levels'), null);
  assert.deepEqual(await context.cookies(), []);

  await page.fill('#token', TOKEN);
  await Promise.all([page.waitForNavigation(), page.click('#signin button')]);
  await page.waitForSelector('body[data-loaded]');
  assert.ok(await page.isVisible('#levels'));

  const cookies = await context.cookies();
  assert.equal(cookies.length, 1);
  assert.equal(cookies[0].httpOnly, true);
  assert.equal(cookies[0].sameSite, 'Strict');
  assert.ok(!cookies[0].value.includes(TOKEN));
  assert.equal(await page.evaluate(() => document.cookie), '', 'scripts cannot read the session');
  assert.ok(!(await page.content()).includes(TOKEN));
});

test('the funnel shows what the run passed and failed, with the summary\'s numbers, levels counted from 1', async () => {
  const s = await summary();
  assert.ok(s.levels.length >= 2, JSON.stringify(s));
  const rows = await page.$$eval('#levels tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  const shown = new Map(rows.map((r) => [Number(r[0]), r]));
  assert.equal(shown.size, s.levels.length);
  for (const l of s.levels) {
    const r = shown.get(l.level + 1);
    assert.ok(r, `level ${l.level + 1} is in the table`);
    const attempts = l.passes + l.failures;
    assert.deepEqual(r, [String(l.level + 1), String(attempts), String(l.passes), String(l.failures),
                         `${(100 * l.passes / attempts).toFixed(1)} %`, String(l.players), String(l.stopped)]);
  }
  // The run passed the first two levels; the second player failed the second three times and stopped there.
  assert.ok(s.levels.find((l) => l.level === 0).passes >= 2);
  const one = s.levels.find((l) => l.level === 1);
  assert.ok(one.passes >= 1 && one.failures >= 3 && one.stopped >= 1, JSON.stringify(one));
  // Most stopped first; no level has the 30 attempts the headline wants, and it says so.
  const rate = (l) => l.passes / (l.passes + l.failures);
  const first = [...s.levels].sort((a, b) => b.stopped - a.stopped || rate(a) - rate(b))[0];
  assert.equal(rows[0][0], String(first.level + 1));
  assert.equal(s.stuck, null);
  assert.match(await page.textContent('#stuck'), /No level has 30 attempts/);

  // Day table against the summary too.
  const days = await page.$$eval('#days tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(days, s.days.map((d) => [`${String(d.day).slice(0, 4)}-${String(d.day).slice(4, 6)}-${String(d.day).slice(6)}`,
    String(d.newPlayers), String(d.activePlayers), String(d.sessions), String(d.playSeconds), String(d.levelResults)]));
  assert.equal(s.days.at(-1).activePlayers, 2);
  // Retention: today's cohort of two, whose day 1 has not come yet.
  const retention = await page.$$eval('#retention tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(retention, s.retention.map((k) => [`${String(k.day).slice(0, 4)}-${String(k.day).slice(4, 6)}-${String(k.day).slice(6)}`,
    String(k.players), '–', '–', '–']));
  assert.equal(s.retention.at(-1).players, 2);
  // Activity figures in the totals.
  const totals = Object.fromEntries(await page.$$eval('#totals div', (ds) => ds.map((d) => [d.querySelector('dt').textContent, d.querySelector('dd').textContent])));
  assert.equal(totals['Weekly active (last week)'], String(s.activity.wau));
  assert.equal(totals['Monthly active (last month)'], String(s.activity.mau));
  assert.equal(s.activity.mau, 2);
});

test('a screenshot shows drawn charts', async () => {
  const png = await page.screenshot({ fullPage: true });
  if (process.env.BELTDROP_SCREENSHOT) fs.writeFileSync(process.env.BELTDROP_SCREENSHOT, png);
  const boxes = {};
  for (const id of ['funnel-chart', 'players-chart', 'sessions-chart']) {
    const b = await page.$eval(`#${id}`, (e) => {
      const r = e.getBoundingClientRect();
      return { tag: e.tagName, x: r.x + window.scrollX, y: r.y + window.scrollY, w: r.width, h: r.height };
    });
    assert.equal(b.tag, 'CANVAS', `${id} is a chart`);
    boxes[id] = b;
  }
  // The screenshot's pixels, read back in a blank page of the same browser.
  const blank = await context.newPage();
  const counts = await blank.evaluate(async ({ data, boxes }) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const near = (p, i, rgb) => Math.abs(p[i] - rgb[0]) < 24 && Math.abs(p[i + 1] - rgb[1]) < 24 && Math.abs(p[i + 2] - rgb[2]) < 24;
    const colours = { pass: [0x2e, 0x9d, 0x5b], fail: [0xd6, 0x45, 0x41], blue: [0x2c, 0x6b, 0xd6], orange: [0xe0, 0x8a, 0x1e] };
    const out = {};
    for (const [id, b] of Object.entries(boxes)) {
      const p = g.getImageData(Math.round(b.x), Math.round(b.y), Math.round(b.w), Math.round(b.h)).data;
      const n = {};
      for (const k of Object.keys(colours)) n[k] = 0;
      for (let i = 0; i < p.length; i += 4) for (const [k, rgb] of Object.entries(colours)) if (near(p, i, rgb)) n[k]++;
      out[id] = n;
    }
    return out;
  }, { data: png.toString('base64'), boxes });
  await blank.close();
  const msg = JSON.stringify(counts);
  assert.ok(counts['funnel-chart'].pass > 500, `passes drawn: ${msg}`);
  assert.ok(counts['funnel-chart'].fail > 200, `failures drawn: ${msg}`);
  assert.ok(counts['players-chart'].blue > 500 && counts['players-chart'].orange > 500, `players drawn: ${msg}`);
  assert.ok(counts['sessions-chart'].blue > 500, `sessions drawn: ${msg}`);
});

test('the funnel CSV follows the table\'s sort, carries its labels and names its range', async () => {
  // Sort by level, from the keyboard: the header is focusable and Enter sorts by it.
  await page.focus('#levels th[data-key="level"]');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('#levels th[data-key="level"]', 'aria-sort'), 'ascending');
  await page.keyboard.press(' ');
  assert.equal(await page.getAttribute('#levels th[data-key="level"]', 'aria-sort'), 'descending');
  const shownOrder = await page.$$eval('#levels tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(shownOrder, [...shownOrder].sort((a, b) => Number(b) - Number(a)));

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('button[data-csv="levels"]')]);
  assert.equal(download.suggestedFilename(), 'beltdrop-levels-all-days.csv');
  const text = fs.readFileSync(await download.path(), 'utf8');
  const lines = text.trim().split('\r\n');
  assert.equal(lines[0], 'Level,Attempts,Passes,Failures,Pass rate,Players reached,Stopped here');
  const s = await summary();
  assert.equal(lines.length, s.levels.length + 1);
  const expected = [...s.levels].sort((a, b) => b.level - a.level).map((l) => {
    const a = l.passes + l.failures;
    return [l.level + 1, a, l.passes, l.failures, `${(100 * l.passes / a).toFixed(1)} %`, l.players, l.stopped].join(',');
  });
  assert.deepEqual(lines.slice(1), expected);
});

test('the range lives in the address; a refused range clears the figures it replaces', async () => {
  const s = await summary();
  const day = String(s.days.at(-1).day);
  const iso = `${day.slice(0, 4)}-${day.slice(4, 6)}-${day.slice(6)}`;
  await page.fill('#from', iso);
  await page.fill('#to', iso);
  const loaded = Number(await page.getAttribute('body', 'data-loaded'));
  await page.click('#range button');
  await page.waitForFunction((n) => Number(document.body.dataset.loaded) > n, loaded);
  assert.equal(new URL(page.url()).search, `?from=${day}&to=${day}`);
  await page.reload();
  await page.waitForSelector('body[data-loaded]');
  assert.equal(await page.inputValue('#from'), iso);
  assert.match(await page.textContent('#status'), new RegExp(`Showing ${iso} to ${iso}`));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('button[data-csv="days"]')]);
  assert.equal(download.suggestedFilename(), `beltdrop-days-${iso}-to-${iso}.csv`);

  // From after to: the server's reason, and none of the last range's figures under it.
  await page.fill('#from', '2099-01-02');
  await page.fill('#to', '2099-01-01');
  await page.click('#range button');
  await page.waitForSelector('body[data-failed]');
  assert.match(await page.textContent('#status'), /400: from is after to/);
  assert.equal(await page.isVisible('#figures'), false);
  assert.equal(await page.$$eval('#levels tbody tr, #days tbody tr', (trs) => trs.length), 0);
  // Back to every day, for the tests after this one.
  await page.goto(`${admin}/admin/`);
  await page.waitForSelector('body[data-loaded]');
});

test('a broken level text published from the page shows the loader\'s errors and changes nothing', async () => {
  const before = await summary();
  const broken = 'this is no level text <img src=x id=injected> & "quotes"\n<script>document.title="owned"</script>\n';
  const direct = await fetch(`${admin}/admin/api/levelsets`, { method: 'POST', body: broken,
                                                             headers: { Authorization: `Bearer ${TOKEN}` } });
  assert.equal(direct.status, 422);
  const { errors } = await direct.json();
  assert.ok(errors.length > 0);

  await page.setInputFiles('#levelfile', { name: 'broken.txt', mimeType: 'text/plain', buffer: Buffer.from(broken) });
  await page.waitForSelector('#publish-result li');
  const shown = await page.$$eval('#publish-result li', (lis) => lis.map((li) => li.textContent));
  assert.deepEqual(shown, errors);
  assert.equal(await page.isDisabled('#publish-button'), true, 'a text with problems is not offered for publishing');
  assert.equal(await page.$('#injected'), null, 'error text is not markup');
  assert.notEqual(await page.title(), 'owned');
  assert.deepEqual(await summary(), before);
});

test('a good level text published from the page becomes the next version, downloadable', async () => {
  const good = fs.readFileSync(path.join(sourceDir, 'data', 'DefaultLevelData.txt'));
  await page.setInputFiles('#levelfile', { name: 'levels.txt', mimeType: 'text/plain', buffer: good });
  // The preview first: every level with its bars, red blocks and holes, nothing live yet.
  await page.waitForSelector('#preview:not([hidden])');
  assert.match(await page.textContent('#preview-summary'), /^32 levels; nothing is live yet/);
  const preview = await page.$$eval('#preview-levels tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.equal(preview.length, 32);
  assert.equal(preview[0][0], '1');
  assert.match(preview[0][2], /^\d+ \/ \d+ \/ \d+$/);
  assert.equal((await summary()).levelSetVersion, 0, 'a preview publishes nothing');
  await page.click('#publish-button');
  await page.waitForSelector('#publish-result.ok');
  const s = await summary();
  assert.equal(s.levelSetVersion, 1);
  await page.waitForSelector('#levelSets a[download]');
  const href = await page.getAttribute('#levelSets a[download]', 'href');
  const res = await page.request.get(`${admin}${href}`);
  assert.equal(res.status(), 200);
  assert.deepEqual(await res.body(), good);
});

test('a request from another site cannot publish with the session cookie', async () => {
  const res = await page.request.post(`${admin}/admin/api/levelsets`, {
    data: fs.readFileSync(path.join(sourceDir, 'data', 'DefaultLevelData.txt'), 'utf8'),
    headers: { Origin: 'http://evil.example' },
  });
  assert.equal(res.status(), 403);
  assert.equal((await summary()).levelSetVersion, 1);
});

test('a page of the game\'s web folder can neither read the dashboard nor publish on the admin\'s cookie', async () => {
  const other = await context.newPage();
  await other.goto(`${base}/probe.html`);
  const result = await other.evaluate((a) => window.probe(a), admin);
  assert.equal(result.summary, 'refused');
  await other.close();
  assert.equal((await summary()).levelSetVersion, 1);
});

test('the same text again is refused; a changed one shows its diff; an earlier version comes back in one step; all of it on record', async () => {
  const good = fs.readFileSync(path.join(sourceDir, 'data', 'DefaultLevelData.txt'), 'utf8');
  await page.setInputFiles('#levelfile', { name: 'same.txt', mimeType: 'text/plain', buffer: Buffer.from(good) });
  await page.waitForFunction(() => /identical to the live version 1/.test(document.getElementById('publish-result').textContent));
  assert.equal(await page.isDisabled('#publish-button'), true);
  const direct = await fetch(`${admin}/admin/api/levelsets`, { method: 'POST', body: good, headers: { Authorization: `Bearer ${TOKEN}` } });
  assert.equal(direct.status, 409);
  assert.match((await direct.json()).error, /identical/);

  // The first Easy row of level 1 gets one more hole.
  const at = good.indexOf('A\n') + 2;
  const changed = good.slice(0, at) + good.slice(at).replace('1', '0');
  await page.setInputFiles('#levelfile', { name: 'changed.txt', mimeType: 'text/plain', buffer: Buffer.from(changed) });
  await page.waitForFunction(() => /level 1 changed/.test(document.getElementById('preview-summary').textContent));
  assert.equal(await page.textContent('#preview-levels tbody tr:first-child td:last-child'), 'changed');
  assert.equal(await page.textContent('#preview-levels tbody tr:nth-child(2) td:last-child'), 'same');
  await page.click('#publish-button');
  await page.waitForFunction(() => /Published as version 2/.test(document.getElementById('publish-result').textContent));

  await page.click('text=Make v1 live again');
  await page.waitForFunction(() => /live again, as version 3/.test(document.getElementById('publish-result').textContent));
  await page.waitForFunction(() => document.querySelectorAll('#audit tbody tr').length === 3);
  const s = await summary();
  assert.equal(s.levelSetVersion, 3);
  assert.equal(s.levelSets[0].digest, s.levelSets[2].digest);
  assert.equal(s.levelSets[0].rolledBackTo, 1);
  const served = await fetch(`${base}/standalone/levels/3`);
  assert.equal(await served.text(), good);

  const log = await page.$$eval('#audit tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.equal(log.length, 3);
  assert.deepEqual(log.map((r) => r[1]), ['rollback to the text of v1', 'publish', 'publish']);
  assert.deepEqual(log.map((r) => r[2]), ['v3', 'v2', 'v1']);
  for (const r of log) {
    assert.equal(r[4], '127.0.0.1');
    assert.match(r[5], /^session [0-9a-f]{12}$/, 'the session is named, never shown');
  }
  assert.equal(log[0][3], s.levelSets[0].digest);
});

test('the page fits a phone\'s screen', async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.reload();
  await page.waitForSelector('body[data-loaded]');
  const [scroll, width] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scroll <= width, `page is ${scroll}px wide on a ${width}px screen`);
  const chartWidth = await page.$eval('#funnel-chart', (e) => e.getBoundingClientRect().width);
  assert.ok(chartWidth > 300 && chartWidth <= width);
  // Every column of every table can be reached: its box scrolls sideways to the last one.
  for (const id of ['levels', 'days', 'retention', 'levelSets']) {
    const right = await page.$eval(`#${id}`, (t) => {
      const box = t.closest('.scroll');
      box.scrollLeft = box.scrollWidth;
      const cells = t.tHead.rows[0].cells;
      return cells[cells.length - 1].getBoundingClientRect().right;
    });
    assert.ok(right <= width + 1, `${id}'s last column ends at ${right} on a ${width}px screen`);
  }
});

test('the page raised no script errors and broke no content policy', () => {
  assert.deepEqual(pageErrors, []);
});
