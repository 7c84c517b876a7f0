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
  return s.levelSets.map((v) => ({ version: v.version, published: utc(v.publishedAt), digest: v.digest }));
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
  renderTable('levelSets', (key, td, row) => {
    if (key !== 'download') return;
    const a = document.createElement('a');
    a.href = `/admin/api/levelsets/${row.version}`;
    a.download = `levels-v${row.version}.txt`;
    a.textContent = 'download';
    td.append(a);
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
    res = await fetch(`/admin/api/summary?${q}`, { credentials: 'same-origin', cache: 'no-store' });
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

async function publish(event) {
  event.preventDefault();
  const out = $('publish-result');
  const file = $('levelfile').files[0];
  if (!file) return;
  out.replaceChildren();
  const text = await file.text();
  let res;
  try {
    res = await fetch('/admin/api/levelsets', { method: 'POST', body: text, credentials: 'same-origin',
                                                headers: { 'Content-Type': 'text/plain; charset=utf-8' } });
  } catch (e) {
    out.textContent = 'The server could not be reached; nothing was published.';
    out.className = 'error';
    return;
  }
  const body = await res.text();
  let json = null;
  try { json = JSON.parse(body); } catch (e) { /* not JSON: shown as text below */ }
  if (res.ok && json) {
    out.className = 'ok';
    out.textContent = `Published as version ${json.version}.`;
    $('publish').reset();
    await load();
  } else if (res.status === 422 && json && Array.isArray(json.errors)) {
    out.className = 'error';
    const p = document.createElement('p');
    p.textContent = `Not published: the level text has ${json.errors.length} problem${json.errors.length === 1 ? '' : 's'}.`;
    const ul = document.createElement('ul');
    for (const e of json.errors) {
      const li = document.createElement('li');
      li.textContent = String(e);
      ul.append(li);
    }
    out.append(p, ul);
  } else {
    out.className = 'error';
    out.textContent = `Not published: the server answered ${res.status}: ${body}`;
  }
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
}

start();
