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
  // Tests' long runs: several fixed frames for every frame drawn, and the running state digest
  // (the page's state reports it; the file stays in the page's memory).
  if (whole('framesperdraw') !== null) args.push('--frames-per-draw', whole('framesperdraw'));
  if (on('hash')) args.push('--hash-out', '/state-hashes.bin');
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

  // ---- a recorded run to show instead of a game: ?replay=URL (on this page's origin only: a
  // crafted link must not make the page fetch from elsewhere), ?replay=last or ?replay=best (the
  // runs the game keeps in this browser), or a replay file dropped on the page ----
  const kSaves = '/libsdl/beltdrop/beltdrop';
  let replay = null;  // { path } of a kept run, or { bytes } to write into the game's files
  if (params.has('replay')) {
    const v = params.get('replay');
    if (v === 'last' || v === 'best') {
      replay = { path: kSaves + '/replays/' + (v === 'last' ? 'last-1' : 'best') + '.bdreplay' };
    } else if (v === 'dropped') {
      try {
        const text = sessionStorage.getItem('beltdrop-dropped');
        if (text) replay = { bytes: Uint8Array.from(atob(text), (c) => c.charCodeAt(0)) };
      } catch (e) { /* no session storage */ }
      if (!replay) console.warn('beltdrop: no dropped replay to show');
    } else {
      try {
        const u = new URL(v, location.href);
        if (u.origin === location.origin) replay = { url: u.href };
        else console.warn('beltdrop: ?replay= must be on this page\'s origin (' + location.origin + ')');
      } catch (e) {
        console.warn('beltdrop: ?replay= is not an address');
      }
      if (!replay) state.replayRefused = true;
    }
  }
  state.replay = replay ? (replay.path ? 'kept' : replay.url ? 'url' : 'dropped') : '';
  // A replay file dropped anywhere on the page is shown (the page reloads to show it).
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file || file.size > (8 << 20)) return;
    file.arrayBuffer().then((buffer) => {
      let text = '';
      const bytes = new Uint8Array(buffer);
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      try { sessionStorage.setItem('beltdrop-dropped', btoa(text)); } catch (err) { return; }
      const next = new URL(location.href);
      next.searchParams.set('replay', 'dropped');
      location.assign(next.href);
    });
  });

  // ---- WebGL2 ----
  const probe = document.createElement('canvas').getContext('webgl2');
  if (!probe) {
    show('beltdrop needs WebGL 2, which this browser does not offer (or has switched off). ' +
         'Try an up-to-date Chrome, Firefox or Safari.', true);
    state.noWebGL2 = true;
    return;
  }

  // The game's size follows the canvas: the window is its size in CSS pixels and the drawing
  // buffer that times the pixel ratio. A fractional CSS size (a stage of 232.875 px, a ratio of
  // 1.5 on an odd width) would give a buffer a pixel short of the canvas, a dark line at its
  // edge: the frame around the canvas gets the largest whole size not above the stage's whose
  // buffer is whole too, at start and whenever the stage changes (resize, turning the phone).
  const frame = document.getElementById('frame');
  const stage = document.getElementById('stage');
  const wholeFit = (available, ratio) => {
    let n = Math.max(16, Math.floor(available + 1e-6));
    for (let k = 0; k < 8 && n > 16 && !Number.isInteger(Math.round(n * ratio * 1e6) / 1e6); ++k) --n;
    return n;
  };
  function sizeFrame() {
    const style = getComputedStyle(stage);
    const w = stage.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const h = stage.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const ratio = window.devicePixelRatio || 1;
    const size = [wholeFit(w, ratio), wholeFit(h, ratio)];
    frame.style.width = size[0] + 'px';
    frame.style.height = size[1] + 'px';
    return size;
  }
  const size = sizeFrame();
  window.addEventListener('resize', sizeFrame);
  args.push('--size', size[0] + 'x' + size[1]);

  // A replay plays on the screen it was recorded on: the frame takes that many drawing-buffer
  // pixels (the size is in the file's header, plain JSON after 16 bytes).
  function replayScreen(bytes) {
    try {
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      const length = view.getUint32(12, true);
      const header = JSON.parse(new TextDecoder().decode(bytes.subarray(16, 16 + length)));
      const ratio = window.devicePixelRatio || 1;
      window.removeEventListener('resize', sizeFrame);
      frame.style.width = header.screen.width / ratio + 'px';
      frame.style.height = header.screen.height / ratio + 'px';
      frame.style.margin = 'auto';
    } catch (e) { /* not a replay: the game says so */ }
  }

  // ---- download with progress ----
  // Bytes arrive through a counter on their way to their consumer, so the bar moves while the
  // .wasm compiles as it streams in.
  const progress = { loaded: 0, total: 1 };
  function counted(response) {
    const counter = new TransformStream({
      transform(chunk, controller) {
        progress.loaded += chunk.length;
        const pct = Math.min(100, Math.round((progress.loaded / progress.total) * 100));
        fill.style.width = pct + '%';
        bar.setAttribute('aria-valuenow', String(pct));
        message.textContent = 'Loading… ' + pct + '%';
        controller.enqueue(chunk);
      },
    });
    return new Response(response.body.pipeThrough(counter), { headers: response.headers });
  }
  async function fetchOk(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url.replace(/\?.*$/, '') + ': HTTP ' + response.status);
    return response;
  }
  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error(src.replace(/\?.*$/, '')));
      document.body.appendChild(s);
    });
  }

  async function buildInfo() {
    // The build's version and file sizes come with the page (written in at build time); a page
    // without them asks build.json.
    if (window.__beltdropBuild && window.__beltdropBuild.version) return window.__beltdropBuild;
    return (await fetch('build.json', { cache: 'no-cache' })).json();
  }

  async function start() {
    let build;
    try {
      build = await buildInfo();
    } catch (e) {
      show('The game could not be loaded: no network and no copy kept from an earlier visit.', true);
      return;
    }
    const v = '?v=' + encodeURIComponent(build.version);
    progress.total = (build.files['beltdrop.wasm'] || 0) + (build.files['beltdrop.data'] || 0) || 1;
    let wasmModule, data;
    try {
      // All three at once: the script, the data, and the .wasm compiling while it downloads.
      const wasm = fetchOk('beltdrop.wasm' + v).then((r) => WebAssembly.compileStreaming(counted(r)));
      const bytes = fetchOk('beltdrop.data' + v).then((r) => counted(r).arrayBuffer());
      [wasmModule, data] = await Promise.all([wasm, bytes, loadScript('beltdrop.js' + v)]);
    } catch (e) {
      show('The game could not be downloaded (' + e.message + '). Check the connection and reload.', true);
      return;
    }
    message.textContent = 'Starting…';
    let gameArgs = args;
    const preRun = [];
    if (replay) {
      let file = replay.path;
      try {
        if (replay.url) replay.bytes = new Uint8Array(await (await fetchOk(replay.url)).arrayBuffer());
      } catch (e) {
        show('The replay could not be downloaded (' + e.message + ').', true);
        return;
      }
      if (replay.bytes) {
        file = '/replay.bdreplay';
        replayScreen(replay.bytes);
        preRun.push((module) => module.FS.writeFile(file, replay.bytes));
      }
      gameArgs = ['replay', '--window', file];
    }
    window.createBeltdrop({
      canvas,
      arguments: gameArgs,
      preRun,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule),
          (e) => { state.errors.push(String(e)); show('The game could not be started (' + e + ').', true); });
        return {};
      },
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
