// The daily challenges page. Every figure comes from GET /admin/api/daily (submissions, verdicts,
// rejection reasons, the top ten and the score distribution per day); text from the server goes
// into the page as text nodes, never as markup.
'use strict';

const $ = (id) => document.getElementById(id);
const state = { data: null, day: null, chart: null };

// What each kind of rejection means, for operators.
const reasonText = {
  damaged: 'damaged or cut short',
  version: 'another game or file version',
  challenge: 'not of the day\'s challenge (day, level, seed, start)',
  rules: 'against the rules (offer, tuning panel, too long, played on)',
  'frame-time': 'impossible frame times',
  'wall-time': 'more game time than time since the hand-out',
  unfinished: 'recording ends before the run does',
  reproduce: 'did not play as recorded (edited)',
  score: 'claimed score not the one played',
  copy: 'a copy of another player\'s run',
  verifier: 'could not be checked',
};

function dayLabel(day) {
  const s = String(day);
  return s.length === 8 ? `${s.slice(0, 4)}-${s.slice(4, 6)}-${s.slice(6, 8)}` : s;
}
function dayNumber(v) { return v ? v.replaceAll('-', '') : ''; }
function utcMs(ms) { return new Date(ms).toISOString().replace('T', ' ').slice(0, 19); }

function setStatus(text, isError) {
  const s = $('status');
  s.textContent = text;
  s.className = isError ? 'error' : '';
}

function fill(tableId, rows, emptyText) {
  const body = $(tableId).querySelector('tbody');
  body.replaceChildren();
  if (!rows.length) {
    const tr = document.createElement('tr');
    const td = document.createElement('td');
    td.colSpan = $(tableId).querySelectorAll('th').length;
    td.className = 'text note';
    td.textContent = emptyText;
    tr.append(td);
    body.append(tr);
    return [];
  }
  return rows.map((cells) => {
    const tr = document.createElement('tr');
    for (const c of cells) {
      const td = document.createElement('td');
      if (typeof c === 'object' && c !== null) { td.textContent = c.text; td.className = c.cls || ''; }
      else td.textContent = String(c);
      tr.append(td);
    }
    body.append(tr);
    return tr;
  });
}

function showDay(day) {
  state.day = day;
  const d = state.data.days.find((x) => x.day === day);
  $('day-title').textContent = d ? `The day ${dayLabel(day)}` : 'No day with runs in this range';
  for (const tr of $('days').querySelectorAll('tbody tr')) tr.classList.toggle('hardest', tr.dataset.day === String(day));
  fill('top', d ? d.top.map((r) => [r.rank, { text: r.name, cls: 'text' }, r.score, utcMs(r.at)]) : [],
       'No verified run.');
  fill('reasons', d ? d.reasons.map((r) => [{ text: `${r.kind}: ${reasonText[r.kind] || ''}`, cls: 'text' }, r.runs]) : [],
       'Nothing rejected.');
  const bins = d ? d.distribution.filter((b) => b.players > 0) : [];
  fill('scores', bins.map((b) => [`${b.from}–${b.to}`, b.players]), 'No ranked player.');
  drawChart(d ? d.distribution : []);
}

function drawChart(bins) {
  const canvas = $('scores-chart');
  if (typeof Chart === 'undefined') {
    canvas.replaceWith(Object.assign(document.createElement('p'), { className: 'note', textContent: 'Charts are not built into this server (see the table).' }));
    return;
  }
  if (state.chart) state.chart.destroy();
  state.chart = new Chart(canvas, {
    type: 'bar',
    data: { labels: bins.map((b) => `${b.from}–${b.to}`), datasets: [{ label: 'Players', data: bins.map((b) => b.players), backgroundColor: '#2c6bd6' }] },
    options: { animation: false, maintainAspectRatio: false, scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
}

async function load() {
  const q = new URLSearchParams();
  const from = dayNumber($('from').value), to = dayNumber($('to').value);
  if (from) q.set('from', from);
  if (to) q.set('to', to);
  setStatus('Loading…');
  let res;
  try {
    res = await fetch(`/admin/api/daily${q.size ? `?${q}` : ''}`, { credentials: 'same-origin' });
  } catch (e) {
    return setStatus('The server did not answer.', true);
  }
  if (res.status === 401) { location.href = '/admin/'; return; }
  if (!res.ok) return setStatus(`The server answered ${res.status}: ${await res.text()}`, true);
  state.data = await res.json();
  setStatus(`${dayLabel(state.data.from)} to ${dayLabel(state.data.to)}`);
  $('verifier').textContent = state.data.verifying ? 'Runs are being verified.'
                                                   : 'No game binary to verify runs with: runs wait unverified (--game-binary).';
  $('verifier').className = state.data.verifying ? 'hint' : 'error';
  const rows = fill('days', state.data.days.map((d) => [dayLabel(d.day), d.submissions, d.verified, d.rejected, d.pending, d.players]),
                    'No runs in this range.');
  rows.forEach((tr, i) => {
    const day = state.data.days[i].day;
    tr.dataset.day = String(day);
    tr.tabIndex = 0;
    tr.style.cursor = 'pointer';
    tr.addEventListener('click', () => showDay(day));
    tr.addEventListener('keydown', (e) => { if (e.key === 'Enter') showDay(day); });
  });
  document.body.dataset.loaded = '1';
  const keep = state.data.days.find((d) => d.day === state.day);
  showDay(keep ? keep.day : state.data.days.length ? state.data.days[0].day : null);
}

$('range').addEventListener('submit', (e) => { e.preventDefault(); load(); });
load();
