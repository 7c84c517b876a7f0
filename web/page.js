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
    window.createBeltdrop({
      canvas,
      arguments: args,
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
