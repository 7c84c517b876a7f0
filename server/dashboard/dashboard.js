// The operator dashboard. Every figure comes from GET /admin/api/summary (the same queries as
// the JSON endpoint); the page adds only ratios, sorting and formatting. Text from the server is
// put into the page as text nodes, never as markup.
'use strict';

const state = { summary: null, charts: {}, sort: {} };

const $ = (id) => document.getElementById(id);

function dayLabel(day) {
  const s = String(day);
  return s.length === 8 ? `${s.slice(0, 4)}-${s.slice(4, 6)}-${s.slice(6, 8)}` : s;
}
function dayNumber(inputValue) {  // "2026-12-24" -> "20261224"
  return inputValue ? inputValue.replaceAll('-', '') : '';
}
function percent(x) { return x === null ? '–' : `${(100 * x).toFixed(1)} %`; }
function utc(seconds) { return new Date(seconds * 1000).toISOString().replace('T', ' ').slice(0, 16); }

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
function levelSetRows(s) {
  return s.levelSets.map((v) => ({ version: v.version, published: utc(v.publishedAt), digest: v.digest }));
}

// Hardest first: the lowest pass rate, then the most players stopped, then the most attempts.
function hardestFirst(a, b) {
  const ra = a.passRate === null ? 2 : a.passRate, rb = b.passRate === null ? 2 : b.passRate;
  return ra - rb || b.stopped - a.stopped || b.attempts - a.attempts || a.level - b.level;
}

const columns = {
  levels: ['level', 'attempts', 'passes', 'failures', 'passRate', 'players', 'stopped'],
  days: ['day', 'newPlayers', 'activePlayers', 'sessions', 'playSeconds', 'levelResults'],
  levelSets: ['version', 'published', 'digest'],
};

function cellText(key, value) {
  if (key === 'passRate') return percent(value);
  if (key === 'day') return dayLabel(value);
  return String(value);
}

function renderTable(name, rows, decorate, emptyText = 'Nothing in this range.') {
  const table = $(name);
  const sort = state.sort[name];
  if (sort) {
    rows = rows.slice().sort((a, b) => {
      const x = a[sort.key], y = b[sort.key];
      const c = (x === null) - (y === null) || (typeof x === 'number' ? x - y : String(x).localeCompare(String(y)));
      return sort.dir === 'ascending' ? c : -c;
    });
  }
  for (const th of table.tHead.rows[0].cells) {
    if (sort && th.dataset.key === sort.key) th.setAttribute('aria-sort', sort.dir);
    else th.removeAttribute('aria-sort');
  }
  const body = table.tBodies[0];
  body.replaceChildren();
  if (rows.length === 0) {
    const tr = body.insertRow();
    const td = tr.insertCell();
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
      if (key in row) td.textContent = cellText(key, row[key]);
      if (decorate) decorate(key, td, row, tr);
    }
  }
}

function renderTotals(s) {
  const items = [['Players registered', s.players], ['Sessions', s.sessions],
                 ['Play time', `${Math.floor(s.playSeconds / 3600)} h ${String(Math.floor((s.playSeconds % 3600) / 60)).padStart(2, '0')} min`], ['Level attempts', s.levelResults],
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

function renderHardest(rows) {
  const p = $('hardest');
  const tried = rows.filter((r) => r.attempts > 0).sort(hardestFirst);
  if (tried.length === 0) { p.textContent = 'No level results in this range.'; return null; }
  const h = tried[0];
  const strong = document.createElement('strong');
  strong.textContent = `Level ${h.level}`;
  p.replaceChildren(strong, document.createTextNode(
    `: pass rate ${percent(h.passRate)} (${h.passes} of ${h.attempts} attempts), ` +
    `${h.stopped} player${h.stopped === 1 ? '' : 's'} stopped there.`));
  return h.level;
}

function chart(id, config) {
  if (state.charts[id]) state.charts[id].destroy();
  const canvas = $(id);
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
      labels: levels.map((l) => `Level ${l.level}`),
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
}

function render() {
  const s = state.summary;
  renderTotals(s);
  const rows = levelRows(s);
  const hardest = renderHardest(rows);
  if (!state.sort.levels) rows.sort(hardestFirst);
  renderTable('levels', rows, (key, td, row, tr) => { if (row.level === hardest) tr.className = 'hardest'; });
  renderTable('days', dayRows(s));
  renderTable('levelSets', levelSetRows(s), (key, td, row) => {
    if (key !== 'download') return;
    const a = document.createElement('a');
    a.href = `/admin/api/levelsets/${row.version}`;
    a.download = `levels-v${row.version}.txt`;
    a.textContent = 'download';
    td.append(a);
  }, 'No level set published yet: the game plays its built-in levels.');
  renderCharts(s);
}

async function load() {
  const q = new URLSearchParams();
  const from = dayNumber($('from').value), to = dayNumber($('to').value);
  if (from) q.set('from', from);
  if (to) q.set('to', to);
  setStatus('Loading…');
  let res;
  try {
    res = await fetch(`/admin/api/summary?${q}`, { credentials: 'same-origin', cache: 'no-store' });
  } catch (e) {
    setStatus('The server could not be reached.', true);
    return;
  }
  if (res.status === 401) { window.location.reload(); return; }  // the session ended: sign in again
  if (!res.ok) { setStatus(`The server answered ${res.status}: ${await res.text()}`, true); return; }
  state.summary = await res.json();
  const range = from || to ? `${from ? dayLabel(from) : 'the start'} to ${to ? dayLabel(to) : 'today'}` : 'all days';
  setStatus(`Showing ${range}.`);
  render();
  document.body.dataset.loaded = String(Number(document.body.dataset.loaded || 0) + 1);
}

// CSV of a table's rows, as the page shows them; a cell that a spreadsheet would take for a
// formula is quoted as text.
function csv(name) {
  const s = state.summary;
  const rows = name === 'levels' ? levelRows(s).sort(hardestFirst) : name === 'days' ? dayRows(s) : levelSetRows(s);
  const keys = columns[name];
  const cell = (v) => {
    let t = v === null || v === undefined ? '' : String(v);
    if (/^[=+\-@\t\r]/.test(t)) t = `'${t}`;
    return /[",\r\n']/.test(t) ? `"${t.replaceAll('"', '""')}"` : t;
  };
  return [keys.join(','), ...rows.map((r) => keys.map((k) => cell(k === 'passRate' && r[k] !== null ? r[k].toFixed(4) : r[k])).join(','))]
    .join('\r\n') + '\r\n';
}

function download(name) {
  if (!state.summary) return;
  const blob = new Blob([csv(name)], { type: 'text/csv' });
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  const r = state.summary;
  a.download = `beltdrop-${name}-${r.from}-${r.to}.csv`;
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

function start() {
  $('range').addEventListener('submit', (e) => { e.preventDefault(); load(); });
  $('publish').addEventListener('submit', publish);
  for (const button of document.querySelectorAll('button[data-csv]'))
    button.addEventListener('click', () => download(button.dataset.csv));
  for (const name of ['levels', 'days', 'levelSets']) {
    for (const th of $(name).tHead.rows[0].cells) {
      if (th.dataset.type === 'none') continue;
      th.addEventListener('click', () => {
        const cur = state.sort[name];
        const dir = cur && cur.key === th.dataset.key && cur.dir === 'ascending' ? 'descending' : 'ascending';
        state.sort[name] = { key: th.dataset.key, dir };
        if (state.summary) render();
      });
    }
  }
  load();
}

start();
