// The operator dashboard. Every figure comes from GET /admin/api/summary (the same queries as
// the JSON endpoint); the page adds only ratios, sorting and formatting. Text from the server is
// put into the page as text nodes, never as markup. The range shown lives in the page's address
// (?from=yyyymmdd&to=yyyymmdd&game=ID), so a reload or a shared link shows the same figures.
'use strict';

const state = { summary: null, charts: {}, sort: {} };
const ALL_TO = 99991231;

const $ = (id) => document.getElementById(id);

function dayLabel(day) {
  const s = String(day);
  return s.length === 8 ? `${s.slice(0, 4)}-${s.slice(4, 6)}-${s.slice(6, 8)}` : s;
}
function dayNumber(inputValue) {  // "2026-12-24" -> "20261224"
  return inputValue ? inputValue.replaceAll('-', '') : '';
}
function percent(x) { return x === null || x === undefined ? '–' : `${(100 * x).toFixed(1)} %`; }
function utc(seconds) { return new Date(seconds * 1000).toISOString().replace('T', ' ').slice(0, 16); }
// The game counts levels from 1; the API's level ids count from 0.
function levelName(id) { return id === null || id === undefined ? 'none yet' : String(id + 1); }
function minutes(seconds) { return `${seconds / 60} min`; }

function setStatus(text, isError) {
  const s = $('status');
  s.textContent = text;
  s.className = isError ? 'error' : '';
}

// The rows of each table, as shown and as downloaded.
function levelRows(s) {
  return s.levels.map((l) => {
    const attempts = l.passes + l.failures;
    return { level: l.level, attempts, passes: l.passes, failures: l.failures,
             passRate: attempts ? l.passes / attempts : null, players: l.players, stopped: l.stopped };
  });
}
function dayRows(s) { return s.days.map((d) => ({ ...d })); }
function retentionRows(s) {
  const share = (n, of) => (n === null || !of ? null : n / of);
  return s.retention.map((k) => ({ day: k.day, players: k.players, d1: share(k.d1, k.players),
                                   d7: share(k.d7, k.players), d30: share(k.d30, k.players) }));
}
function churnRows(s) { return s.churn.levels.map((l) => ({ level: l.level, players: l.players })); }
function levelSetRows(s) {
  return s.levelSets.map((v, i) => ({
    version: v.version, published: utc(v.publishedAt), digest: v.digest,
    note: [i === 0 ? 'live' : '', v.rolledBackTo ? `text of v${v.rolledBackTo}` : ''].filter(Boolean).join(', ') }));
}
const rowsOf = { levels: levelRows, days: dayRows, retention: retentionRows, churn: churnRows, levelSets: levelSetRows };

function cellText(table, key, value) {
  if (key === 'passRate' || (table === 'retention' && /^d\d+$/.test(key))) return percent(value);
  if (key === 'day') return dayLabel(value);
  if (key === 'level') return levelName(value);
  return String(value);
}

// Most stopped first, then the lowest pass rate, then the most attempts.
function stuckFirst(a, b) {
  const ra = a.passRate === null ? 2 : a.passRate, rb = b.passRate === null ? 2 : b.passRate;
  return b.stopped - a.stopped || ra - rb || b.attempts - a.attempts || a.level - b.level;
}

// A table's rows in the order the page shows them: the chosen column's sort, else its own order.
function sortedRows(name) {
  let rows = rowsOf[name](state.summary);
  const sort = state.sort[name];
  if (sort) {
    rows = rows.slice().sort((a, b) => {
      const x = a[sort.key], y = b[sort.key];
      const c = (x === null) - (y === null) || (typeof x === 'number' ? x - y : String(x).localeCompare(String(y)));
      return sort.dir === 'ascending' ? c : -c;
    });
  } else if (name === 'levels') {
    rows.sort(stuckFirst);
  }
  return rows;
}

function heatClass(share) {
  if (share === null) return 'heat-none';
  const steps = [0, 0.1, 0.2, 0.35, 0.5];
  let i = 0;
  while (i < steps.length && share > steps[i]) i++;
  return `heat-${i}`;
}

function renderTable(name, decorate, emptyText = 'Nothing in this range.') {
  const table = $(name);
  const rows = sortedRows(name);
  const sort = state.sort[name];
  for (const th of table.tHead.rows[0].cells) {
    if (sort && th.dataset.key === sort.key) th.setAttribute('aria-sort', sort.dir);
    else th.removeAttribute('aria-sort');
  }
  const body = table.tBodies[0];
  body.replaceChildren();
  if (rows.length === 0) {
    const td = body.insertRow().insertCell();
    td.colSpan = table.tHead.rows[0].cells.length;
    td.className = 'note text';
    td.textContent = emptyText;
    return;
  }
  for (const row of rows) {
    const tr = body.insertRow();
    for (const th of table.tHead.rows[0].cells) {
      const key = th.dataset.key;
      const td = tr.insertCell();
      if (th.dataset.type === 'text') td.className = 'text';
      if (key === 'digest') td.classList.add('digest');
      if (key in row) td.textContent = cellText(name, key, row[key]);
      if (table.classList.contains('heat') && /^d\d+$/.test(key)) td.classList.add(heatClass(row[key]));
      if (decorate) decorate(key, td, row, tr);
    }
  }
}

function renderTotals(s) {
  const a = s.activity;
  const items = [['Players registered', s.players], ['Sessions', s.sessions],
                 ['Play time', `${Math.floor(s.playSeconds / 3600)} h ${String(Math.floor((s.playSeconds % 3600) / 60)).padStart(2, '0')} min`],
                 ['Level attempts', s.levelResults],
                 ['Daily active (average)', a.dau === null ? '–' : a.dau.toFixed(1)],
                 ['Weekly active (last week)', a.wau === null ? '–' : a.wau],
                 ['Monthly active (last month)', a.mau === null ? '–' : a.mau],
                 ['Daily / monthly', percent(a.dauOverMau)],
                 ['Level set', s.levelSetVersion ? `v${s.levelSetVersion}` : 'built-in']];
  const dl = $('totals');
  dl.replaceChildren();
  for (const [name, value] of items) {
    const div = document.createElement('div');
    const dt = document.createElement('dt');
    const dd = document.createElement('dd');
    dt.textContent = name;
    dd.textContent = String(value);
    div.append(dt, dd);
    dl.append(div);
  }
}

function renderStuck(s) {
  const p = $('stuck');
  if (!s.stuck) {
    p.textContent = `No level has ${s.stuckMinAttempts} attempts and a player stopped there in this range yet.`;
    return null;
  }
  const k = s.stuck;
  const strong = document.createElement('strong');
  strong.textContent = `Level ${levelName(k.level)}`;
  p.replaceChildren(strong, document.createTextNode(
    `: ${k.stopped} player${k.stopped === 1 ? '' : 's'} stopped there (their latest result is a failure there), ` +
    `of ${k.attempts} attempts; among levels with at least ${k.minAttempts} attempts.`));
  return k.level;
}

function chart(id, config) {
  if (state.charts[id]) state.charts[id].destroy();
  delete state.charts[id];
  const canvas = $(id);
  if (!canvas) return;
  if (typeof window.Chart !== 'function') {
    const note = document.createElement('p');
    note.className = 'note';
    note.textContent = 'Charts are not built into this server (the chart library was missing at build time).';
    canvas.replaceWith(note);
    note.id = id;
    return;
  }
  config.options = Object.assign({ animation: false, responsive: true, maintainAspectRatio: false,
                                   interaction: { mode: 'index', intersect: false } }, config.options || {});
  state.charts[id] = new window.Chart(canvas, config);
}

const colours = { pass: '#2e9d5b', fail: '#d64541', stop: '#6c3fc4', blue: '#2c6bd6', orange: '#e08a1e' };

function renderCharts(s) {
  const levels = s.levels;
  chart('funnel-chart', {
    type: 'bar',
    data: {
      labels: levels.map((l) => `Level ${levelName(l.level)}`),
      datasets: [
        { label: 'Passes', data: levels.map((l) => l.passes), backgroundColor: colours.pass, stack: 'a', order: 1 },
        { label: 'Failures', data: levels.map((l) => l.failures), backgroundColor: colours.fail, stack: 'a', order: 1 },
        { label: 'Players stopped here', data: levels.map((l) => l.stopped), type: 'line', order: 0, pointRadius: 4,
          borderColor: colours.stop, backgroundColor: colours.stop, yAxisID: 'y2' },
      ],
    },
    options: { scales: { y: { stacked: true, beginAtZero: true, title: { display: true, text: 'attempts' } },
                         x: { stacked: true },
                         y2: { position: 'right', beginAtZero: true, grid: { drawOnChartArea: false },
                               ticks: { precision: 0 }, title: { display: true, text: 'players' } } } },
  });
  const retention = retentionRows(s);
  const pct = (x) => (x === null ? null : 100 * x);
  chart('retention-chart', {
    type: 'line',
    data: { labels: retention.map((k) => dayLabel(k.day)), datasets: [
      { label: 'Day 1', data: retention.map((k) => pct(k.d1)), borderColor: colours.blue, backgroundColor: colours.blue },
      { label: 'Day 7', data: retention.map((k) => pct(k.d7)), borderColor: colours.orange, backgroundColor: colours.orange },
      { label: 'Day 30', data: retention.map((k) => pct(k.d30)), borderColor: colours.stop, backgroundColor: colours.stop },
    ] },
    options: { scales: { y: { beginAtZero: true, suggestedMax: 100, title: { display: true, text: '% of the day\'s new players' } } } },
  });
  const labels = s.days.map((d) => dayLabel(d.day));
  chart('players-chart', {
    type: 'bar',
    data: { labels, datasets: [
      { label: 'Registered', data: s.days.map((d) => d.newPlayers), backgroundColor: colours.blue },
      { label: 'Active', data: s.days.map((d) => d.activePlayers), backgroundColor: colours.orange },
    ] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
  chart('sessions-chart', {
    type: 'bar',
    data: { labels, datasets: [
      { label: 'Sessions', data: s.days.map((d) => d.sessions), backgroundColor: colours.blue, order: 1 },
      { label: 'Play time (minutes)', data: s.days.map((d) => d.playSeconds / 60), type: 'line', order: 0, pointRadius: 4,
        borderColor: colours.pass, backgroundColor: colours.pass, yAxisID: 'y2' },
    ] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'sessions' } },
                         y2: { position: 'right', beginAtZero: true, grid: { drawOnChartArea: false },
                               title: { display: true, text: 'minutes' } } } },
  });
  chart('lengths-chart', {
    type: 'bar',
    data: { labels: s.sessionLengths.map((b) => (b.toSeconds === null ? `${minutes(b.fromSeconds)} and more`
                                                                          : `${b.fromSeconds / 60} – ${minutes(b.toSeconds)}`)),
            datasets: [{ label: 'Players\' days', data: s.sessionLengths.map((b) => b.playerDays), backgroundColor: colours.pass }] },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
}

function renderChurnNote(s) {
  const c = s.churn;
  const from = s.from ? dayLabel(s.from) : 'the start';
  $('churn-note').textContent = `${c.players} player${c.players === 1 ? '' : 's'} seen between ${from} and ` +
    `${c.quietDays} days before ${dayLabel(c.asOf)}, and not since, by the level of their latest result.`;
}

function renderGames(s) {
  const select = $('game');
  const chosen = s.game || '';
  const names = new Set(s.games);
  if (chosen) names.add(chosen);
  select.replaceChildren();
  const all = document.createElement('option');
  all.value = '';
  all.textContent = 'all games';
  select.append(all);
  for (const g of [...names].sort()) {
    const o = document.createElement('option');
    o.value = g;
    o.textContent = `game ${g}`;
    select.append(o);
  }
  select.value = chosen;
}

function render() {
  const s = state.summary;
  $('figures').hidden = false;
  renderTotals(s);
  const stuck = renderStuck(s);
  renderTable('levels', (key, td, row, tr) => { if (row.level === stuck) tr.className = 'stuck'; });
  renderTable('retention', null, 'Nobody registered in this range.');
  renderTable('days');
  renderTable('churn', null, 'Nobody went quiet in this range.');
  renderChurnNote(s);
  renderGames(s);
  const live = s.levelSets.length ? s.levelSets[0].version : 0;
  renderTable('levelSets', (key, td, row) => {
    if (key === 'download') {
      const a = document.createElement('a');
      a.href = `/admin/api/levelsets/${row.version}`;
      a.download = `levels-v${row.version}.txt`;
      a.textContent = 'download';
      td.append(a);
    } else if (key === 'rollback' && row.version !== live) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'quiet';
      b.textContent = `Make v${row.version} live again`;
      b.addEventListener('click', () => rollback(row.version));
      td.append(b);
    }
  }, 'No level set published yet: the game plays its built-in levels.');
  renderCharts(s);
}

// What an error replaces goes: no figure of another range stays on the page under its message.
function clearFigures() {
  state.summary = null;
  for (const id of Object.keys(state.charts)) { state.charts[id].destroy(); delete state.charts[id]; }
  for (const name of ['levels', 'retention', 'days', 'churn']) $(name).tBodies[0].replaceChildren();
  $('totals').replaceChildren();
  $('stuck').textContent = '';
  $('churn-note').textContent = '';
  $('figures').hidden = true;
}

// The range in the address <-> the form.
function rangeFromAddress() {
  const q = new URLSearchParams(window.location.search);
  const asInput = (v) => (v && /^\d{8}$/.test(v) ? dayLabel(v) : '');
  $('from').value = asInput(q.get('from'));
  $('to').value = asInput(q.get('to'));
  const game = q.get('game') || '';
  if (game && ![...$('game').options].some((o) => o.value === game)) {
    const o = document.createElement('option');
    o.value = game;
    o.textContent = `game ${game}`;
    $('game').append(o);
  }
  $('game').value = game;
}
function rangeQuery() {
  const q = new URLSearchParams();
  const from = dayNumber($('from').value), to = dayNumber($('to').value), game = $('game').value;
  if (from) q.set('from', from);
  if (to) q.set('to', to);
  if (game) q.set('game', game);
  return q;
}

async function load() {
  const q = rangeQuery();
  setStatus('Loading…');
  let res;
  try {
    // A busy server (its dashboard workers all taken) asks the page to come back shortly.
    for (let tries = 0; ; tries++) {
      res = await fetch(`/admin/api/summary?${q}`, { credentials: 'same-origin', cache: 'no-store' });
      if (res.status !== 503 || tries >= 5) break;
      await new Promise((r) => setTimeout(r, 1000));
    }
  } catch (e) {
    clearFigures();
    setStatus('The server could not be reached.', true);
    return;
  }
  if (res.status === 401) { window.location.reload(); return; }  // the session ended: sign in again
  if (!res.ok) {
    clearFigures();
    setStatus(`The server answered ${res.status}: ${await res.text()}`, true);
    document.body.dataset.failed = String(Number(document.body.dataset.failed || 0) + 1);
    return;
  }
  state.summary = await res.json();
  const from = q.get('from'), to = q.get('to');
  const range = from || to ? `${from ? dayLabel(from) : 'the start'} to ${to ? dayLabel(to) : 'today'}` : 'all days';
  setStatus(`Showing ${range}${q.get('game') ? `, game ${q.get('game')}` : ', all games'}.`);
  render();
  document.body.dataset.loaded = String(Number(document.body.dataset.loaded || 0) + 1);
}

// CSV of a table as the page shows it: its order, its column labels, its cell texts; a cell that
// a spreadsheet would take for a formula is quoted as text. The file is named after the range.
function csv(name) {
  const table = $(name);
  const ths = [...table.tHead.rows[0].cells].filter((th) => th.dataset.type !== 'none');
  const cell = (v) => {
    let t = v === null || v === undefined ? '' : String(v);
    if (/^[=+\-@\t\r]/.test(t)) t = `'${t}`;
    return /[",\r\n']/.test(t) ? `"${t.replaceAll('"', '""')}"` : t;
  };
  const header = ths.map((th) => cell(th.textContent.replace(/\s*[▲▼]$/, '')));
  const rows = sortedRows(name).map((r) => ths.map((th) => cell(cellText(name, th.dataset.key, r[th.dataset.key]))));
  return [header, ...rows].map((r) => r.join(',')).join('\r\n') + '\r\n';
}

function csvName(name) {
  const r = state.summary;
  if (!r.from && r.to === ALL_TO) return `beltdrop-${name}-all-days${r.game ? `-game-${r.game}` : ''}.csv`;
  const from = r.from ? dayLabel(r.from) : 'start', to = r.to === ALL_TO ? 'today' : dayLabel(r.to);
  return `beltdrop-${name}-${from}-to-${to}${r.game ? `-game-${r.game}` : ''}.csv`;
}

function download(name) {
  if (!state.summary) return;
  const blob = new Blob([csv(name)], { type: 'text/csv' });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = csvName(name);
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

function showResult(className, text, items) {
  const out = $('publish-result');
  out.className = className;
  out.replaceChildren();
  const p = document.createElement('p');
  p.textContent = text;
  out.append(p);
  if (items && items.length) {
    const ul = document.createElement('ul');
    for (const e of items) {
      const li = document.createElement('li');
      li.textContent = String(e);
      ul.append(li);
    }
    out.append(ul);
  }
}

async function postJson(url, body) {
  const res = await fetch(url, { method: 'POST', body, credentials: 'same-origin',
                                 headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
  const text = await res.text();
  let json = null;
  try { json = JSON.parse(text); } catch (e) { /* not JSON: the text is the message */ }
  return { res, text, json };
}

// Choosing a file shows what it holds and how it differs from the live set; Publish is offered
// only for a text that passes every check and is not the live one.
async function previewFile() {
  const file = $('levelfile').files[0];
  $('publish-button').disabled = true;
  $('preview').hidden = true;
  $('publish-result').replaceChildren();
  if (!file) return;
  const text = await file.text();
  let r;
  try { r = await postJson('/admin/api/levelsets/preview', text); } catch (e) {
    showResult('error', 'The server could not be reached; nothing can be published now.');
    return;
  }
  if (!r.res.ok || !r.json) { showResult('error', `The server answered ${r.res.status}: ${r.text}`); return; }
  const p = r.json;
  const body = $('preview-levels').tBodies[0];
  body.replaceChildren();
  const changed = new Set(p.live ? p.live.changedLevels : []);
  for (const l of p.levels) {
    const tr = body.insertRow();
    const isNew = p.live && l.level > p.live.levelCount;
    const against = !p.live ? 'no live set' : isNew ? 'new level' : changed.has(l.level) ? 'changed' : 'same';
    for (const [t, cls] of [[String(l.level)], [String(l.bars)], [l.reds.join(' / ')], [l.holes.join(' / ')], [against, 'text']]) {
      const td = tr.insertCell();
      td.textContent = t;
      if (cls) td.className = cls;
    }
    if (against === 'changed' || against === 'new level') tr.className = 'changed';
  }
  let summary = `${p.levelCount} level${p.levelCount === 1 ? '' : 's'}`;
  if (p.live) {
    const parts = [];
    if (p.live.changedLevels.length) parts.push(`level${p.live.changedLevels.length === 1 ? '' : 's'} ${p.live.changedLevels.join(', ')} changed`);
    if (p.live.addedLevels) parts.push(`${p.live.addedLevels} added`);
    if (p.live.removedLevels) parts.push(`${p.live.removedLevels} removed`);
    summary += `; against the live version ${p.live.version} (${p.live.levelCount} levels): ` +
      (p.live.identical ? 'the same text' : parts.length ? parts.join(', ') : 'the same levels, another text');
  } else {
    summary += '; nothing is live yet (the game plays its built-in levels)';
  }
  $('preview-summary').textContent = `${summary}.`;
  $('preview').hidden = p.levelCount === 0;
  if (!p.ok) {
    showResult('error', `Not publishable: the level text has ${p.problems.length} problem${p.problems.length === 1 ? '' : 's'}.`, p.problems);
  } else if (p.live && p.live.identical) {
    showResult('error', `This text is identical to the live version ${p.live.version}; there is nothing to publish.`);
  } else {
    $('publish-button').disabled = false;
  }
}

async function publish(event) {
  event.preventDefault();
  const file = $('levelfile').files[0];
  if (!file) return;
  $('publish-button').disabled = true;
  let r;
  try { r = await postJson('/admin/api/levelsets', await file.text()); } catch (e) {
    showResult('error', 'The server could not be reached; nothing was published.');
    return;
  }
  if (r.res.ok && r.json) {
    showResult('ok', `Published as version ${r.json.version}.`);
    $('publish').reset();
    $('preview').hidden = true;
    await Promise.all([load(), loadAudit()]);
  } else if (r.res.status === 422 && r.json && Array.isArray(r.json.errors)) {
    showResult('error', `Not published: the level text has ${r.json.errors.length} problem${r.json.errors.length === 1 ? '' : 's'}.`, r.json.errors);
  } else {
    showResult('error', `Not published: ${r.json && r.json.error ? r.json.error : `the server answered ${r.res.status}: ${r.text}`}`);
  }
}

async function rollback(version) {
  let r;
  try { r = await postJson(`/admin/api/levelsets/${version}/rollback`, ''); } catch (e) {
    showResult('error', 'The server could not be reached; nothing changed.');
    return;
  }
  if (r.res.ok && r.json) showResult('ok', `The text of version ${version} is live again, as version ${r.json.version}.`);
  else showResult('error', `Nothing changed: ${r.json && r.json.error ? r.json.error : `the server answered ${r.res.status}: ${r.text}`}`);
  await Promise.all([load(), loadAudit()]);
}

async function loadAudit() {
  let res;
  try { res = await fetch('/admin/api/audit', { credentials: 'same-origin', cache: 'no-store' }); } catch (e) { return; }
  if (!res.ok) return;
  const entries = await res.json();  // before the table is emptied: it is refilled at once
  const body = $('audit').tBodies[0];
  body.replaceChildren();
  if (entries.length === 0) {
    const td = body.insertRow().insertCell();
    td.colSpan = 6;
    td.className = 'note text';
    td.textContent = 'Nothing published from this server yet.';
  }
  for (const e of entries) {
    const tr = body.insertRow();
    const action = e.action === 'rollback' ? `rollback to the text of v${e.fromVersion}` : e.action;
    for (const [t, cls] of [[utc(e.at), 'text'], [action, 'text'], [`v${e.version}`], [e.digest, 'text digest'],
                            [e.address, 'text'], [e.session, 'text']]) {
      const td = tr.insertCell();
      td.textContent = t;
      td.className = cls || '';
    }
  }
  document.body.dataset.audit = String(Number(document.body.dataset.audit || 0) + 1);
}

function sortBy(name, th) {
  const cur = state.sort[name];
  const dir = cur && cur.key === th.dataset.key && cur.dir === 'ascending' ? 'descending' : 'ascending';
  state.sort[name] = { key: th.dataset.key, dir };
  if (state.summary) render();
}

function start() {
  $('range').addEventListener('submit', (e) => {
    e.preventDefault();
    const q = rangeQuery().toString();
    if (q !== window.location.search.replace(/^\?/, '')) window.history.pushState(null, '', q ? `?${q}` : window.location.pathname);
    load();
  });
  window.addEventListener('popstate', () => { rangeFromAddress(); load(); });
  $('publish').addEventListener('submit', publish);
  $('levelfile').addEventListener('change', previewFile);
  for (const button of document.querySelectorAll('button[data-csv]'))
    button.addEventListener('click', () => download(button.dataset.csv));
  for (const name of Object.keys(rowsOf)) {
    for (const th of $(name).tHead.rows[0].cells) {
      if (th.dataset.type === 'none') continue;
      // Sortable from the keyboard too: each header is a focusable control.
      th.tabIndex = 0;
      th.title = 'Sort by this column';
      th.addEventListener('click', () => sortBy(name, th));
      th.addEventListener('keydown', (e) => {
        if (e.key !== 'Enter' && e.key !== ' ') return;
        e.preventDefault();
        sortBy(name, th);
      });
    }
  }
  rangeFromAddress();
  load();
  loadAudit();
}

start();
