// The page around the game: reads the settings from the address, checks for WebGL2, downloads
// the game with a progress bar, starts it on the canvas, and registers the service worker that
// keeps the files for the next (offline) visit.
'use strict';
(function () {
  const overlay = document.getElementById('overlay');
  const fill = document.getElementById('fill');
  const bar = document.getElementById('bar');
  const message = document.getElementById('message');
  const canvas = document.getElementById('canvas');
  const state = (window.__beltdrop = { lines: [], errors: [], started: false, firstFrameMs: -1, vibrations: 0 });

  function show(text, isError) {
    overlay.classList.remove('hidden');
    message.textContent = text;
    if (isError) bar.classList.add('hidden');
  }

  // Drawing at the screen's full pixel ratio costs fill rate that phones with 3x screens do not
  // have to spare: the game draws at most 2 pixels per CSS pixel (the browser scales it up).
  const kMaxPixelRatio = 2;
  const realRatio = window.devicePixelRatio || 1;
  try {
    Object.defineProperty(window, 'devicePixelRatio', { get: () => Math.min(realRatio, kMaxPixelRatio), configurable: true });
  } catch (e) { /* the full ratio then */ }

  // ---- settings from the address: the flags of the native game ----
  const params = new URLSearchParams(location.search);
  const args = [];
  // The API address gets the access key. A link can only point it at this page's own origin:
  // another origin named in a crafted link would receive the key.
  let api = location.origin + '/standalone/api/';
  if (params.has('api')) {
    try {
      const u = new URL(params.get('api'), location.href);
      if (u.origin === location.origin && (u.protocol === 'http:' || u.protocol === 'https:')) api = u.href;
      else console.warn('beltdrop: ?api= must be on this page\'s origin (' + location.origin + '); using ' + api);
    } catch (e) {
      console.warn('beltdrop: ?api= is not an address; using ' + api);
    }
  }
  // ?offline=1 plays with no API traffic at all: every request fails at once, the same way on
  // every run, as runs that must repeat exactly (tests, benchmarks) need.
  const on = (name) => ['1', 'true', 'on', 'yes'].includes((params.get(name) || '').toLowerCase());
  if (on('offline')) api = 'offline:';
  args.push('--api-uri', api);
  const whole = (name) => {
    const v = params.get(name);
    return v !== null && /^[0-9]{1,18}$/.test(v) ? v : null;
  };
  if (whole('seed') !== null) args.push('--seed', whole('seed'));
  if (whole('frames') !== null) args.push('--frames', whole('frames'));
  if (on('autoplay')) args.push('--autoplay');
  if (on('fixedstep')) args.push('--fixed-step');
  // Short vibrations on a smash and a death, where the browser offers them; ?vibrate=0 turns them
  // off (and ?vibrate=1 on again) for this browser from then on.
  if (params.has('vibrate')) {
    try { localStorage.setItem('beltdrop-vibrate', on('vibrate') ? 'on' : 'off'); } catch (e) { /* private mode */ }
  }
  let vibrate = true;
  try { vibrate = localStorage.getItem('beltdrop-vibrate') !== 'off'; } catch (e) { /* default on */ }
  state.vibrate = (ms) => {
    state.vibrations++;
    if (vibrate && navigator.vibrate) navigator.vibrate(ms);
  };

  // ---- WebGL2 ----
  const probe = document.createElement('canvas').getContext('webgl2');
  if (!probe) {
    show('beltdrop needs WebGL 2, which this browser does not offer (or has switched off). ' +
         'Try an up-to-date Chrome, Firefox or Safari.', true);
    state.noWebGL2 = true;
    return;
  }

  // The game's size follows the canvas, which CSS sizes: the window is its size in CSS pixels.
  const rect = canvas.getBoundingClientRect();
  args.push('--size', Math.max(16, Math.round(rect.width)) + 'x' + Math.max(16, Math.round(rect.height)));

  // ---- download with progress ----
  async function download(files) {
    const total = files.reduce((n, f) => n + f.size, 0) || 1;
    let loaded = 0;
    const progress = () => {
      const pct = Math.min(100, Math.round((loaded / total) * 100));
      fill.style.width = pct + '%';
      bar.setAttribute('aria-valuenow', String(pct));
      message.textContent = 'Loading… ' + pct + '%';
    };
    return Promise.all(files.map(async (f) => {
      const response = await fetch(f.url);
      if (!response.ok) throw new Error(f.name + ': HTTP ' + response.status);
      const chunks = [];
      let n = 0;
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        n += value.length;
        loaded += value.length;
        progress();
      }
      const all = new Uint8Array(n);
      let at = 0;
      for (const c of chunks) { all.set(c, at); at += c.length; }
      return all.buffer;
    }));
  }

  async function start() {
    let build;
    try {
      build = await (await fetch('build.json', { cache: 'no-cache' })).json();
    } catch (e) {
      show('The game could not be loaded: no network and no copy kept from an earlier visit.', true);
      return;
    }
    const v = '?v=' + encodeURIComponent(build.version);
    const want = ['beltdrop.wasm', 'beltdrop.data'].map((name) => ({ name, url: name + v, size: build.files[name] || 0 }));
    let wasm, data;
    try {
      [wasm, data] = await download(want);
    } catch (e) {
      show('The game could not be downloaded (' + e.message + '). Check the connection and reload.', true);
      return;
    }
    message.textContent = 'Starting…';
    await new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = 'beltdrop.js' + v;
      s.onload = resolve;
      s.onerror = () => reject(new Error('beltdrop.js'));
      document.body.appendChild(s);
    }).catch((e) => { show('The game could not be started (' + e.message + ').', true); throw e; });
    const navStart = performance.timeOrigin;
    window.createBeltdrop({
      canvas,
      arguments: args,
      wasmBinary: wasm,
      getPreloadedPackage: () => data,
      locateFile: (path) => path + v,
      print: (text) => { state.lines.push(text); console.log(text); },
      printErr: (text) => { console.warn(text); },
      onAbort: (what) => { state.errors.push(String(what)); show('The game stopped with an error: ' + what, true); },
      onRuntimeInitialized: () => { state.started = true; },
    }).then((module) => {
      state.module = module;
      overlay.classList.add('hidden');
    }).catch((e) => { state.errors.push(String(e)); show('The game could not be started (' + e + ').', true); });
    if ('serviceWorker' in navigator) keepForOffline(build, v);
    void navStart;
  }

  function keepForOffline(build, v) {
    navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready).then((reg) => {
      const files = ['./', 'index.html', 'page.js', 'manifest.webmanifest', 'build.json']
        .concat(Object.keys(build.files).filter((f) => !/\.(html|json|webmanifest)$/.test(f) && f !== 'page.js' && f !== 'sw.js')
          .map((f) => (/^beltdrop\./.test(f) ? f + v : f)));
      if (reg.active) reg.active.postMessage({ keep: files, version: build.version });
    }).catch((e) => console.warn('beltdrop: no offline copy (' + e + ')'));
  }

  start();
})();
