// Serves the web build's site folder over HTTP with the right content types.
//   node tools/web/serve.mjs [SITE_DIR] [--port N] [--lan]
// Listens on 127.0.0.1 (port 8000 by default; 0 picks a free one) and prints the address; --lan
// listens on every interface so that a phone on the same network can open the game (the
// addresses to type are printed too). Files compress with brotli or gzip as the browser takes; the
// game's own files, fetched under their build's version (?v=...), may be cached for good.
import { createReadStream, existsSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import zlib from 'node:zlib';

const argv = process.argv.slice(2);
let site = 'build-web/site';
let port = 8000;
let lan = false;
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === '--port') port = Number(argv[++i]);
  else if (argv[i] === '--lan') lan = true;
  else if (argv[i] === '--help') {
    console.log('usage: serve.mjs [SITE_DIR] [--port N] [--lan]');
    process.exit(0);
  } else site = argv[i];
}
const root = resolve(site);
if (!existsSync(join(root, 'index.html'))) {
  console.error(`serve: ${root} holds no index.html (build it first: ./setup.sh web)`);
  process.exit(1);
}
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('serve: --port takes a number from 0 to 65535');
  process.exit(2);
}

const kTypes = {
  '.br': 'application/octet-stream', '.gz': 'application/gzip',
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.css': 'text/css; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8', '.ico': 'image/x-icon', '.svg': 'image/svg+xml',
};
// Compressed copies, made once per file version: brotli where the browser takes it (browsers
// offer it on https and loopback pages), else gzip.
const compressed = new Map();  // "encoding path" -> { mtime, bytes }

function compressedOf(encoding, path, mtime) {
  // A copy made at build time (the .wasm's best brotli takes seconds) when it is up to date.
  const ahead = path + (encoding === 'br' ? '.br' : '.gz');
  try {
    if (statSync(ahead).mtimeMs >= mtime) return readFileSync(ahead);
  } catch { /* none: make one */ }
  const key = encoding + ' ' + path;
  const kept = compressed.get(key);
  if (kept && kept.mtime === mtime) return kept.bytes;
  const raw = readFileSync(path);
  const bytes = encoding === 'br'
    ? zlib.brotliCompressSync(raw, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
                                               [zlib.constants.BROTLI_PARAM_SIZE_HINT]: raw.length } })
    : zlib.gzipSync(raw, { level: 9 });
  compressed.set(key, { mtime, bytes });
  return bytes;
}

const server = http.createServer((req, res) => {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' });
    res.end();
    return;
  }
  let url;
  try {
    url = new URL(req.url, 'http://localhost');
  } catch {
    res.writeHead(400);
    res.end();
    return;
  }
  let path;
  try {
    path = decodeURIComponent(url.pathname);
  } catch {
    res.writeHead(400);
    res.end();
    return;
  }
  if (path.endsWith('/')) path += 'index.html';
  // Only files inside the site folder: no "..", no NUL, no absolute tricks.
  const file = normalize(join(root, path));
  if (path.includes('\0') || !(file === root || file.startsWith(root + sep))) {
    res.writeHead(403);
    res.end();
    return;
  }
  let info;
  try {
    info = statSync(file);
  } catch {
    info = null;
  }
  if (!info || !info.isFile()) {
    res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end('not found\n');
    return;
  }
  const headers = {
    'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
    'Cache-Control': url.searchParams.has('v') ? 'public, max-age=31536000, immutable' : 'no-cache',
    'X-Content-Type-Options': 'nosniff',
    Vary: 'Accept-Encoding',
  };
  const accepted = req.headers['accept-encoding'] || '';
  const encoding = /\.png$/.test(file) ? null : /\bbr\b/.test(accepted) ? 'br' : /\bgzip\b/.test(accepted) ? 'gzip' : null;
  if (encoding) {
    const bytes = compressedOf(encoding, file, info.mtimeMs);
    res.writeHead(200, { ...headers, 'Content-Encoding': encoding, 'Content-Length': bytes.length });
    res.end(req.method === 'HEAD' ? undefined : bytes);
    return;
  }
  res.writeHead(200, { ...headers, 'Content-Length': info.size });
  if (req.method === 'HEAD') res.end();
  else createReadStream(file).pipe(res);
});

server.listen(port, lan ? '0.0.0.0' : '127.0.0.1', () => {
  const actual = server.address().port;
  console.log(`beltdrop: serving ${root}`);
  console.log(`beltdrop: open http://127.0.0.1:${actual}/`);
  if (lan) {
    for (const list of Object.values(os.networkInterfaces()))
      for (const a of list || [])
        if (a.family === 'IPv4' && !a.internal) console.log(`beltdrop: on a phone on this network: http://${a.address}:${actual}/`);
  }
});
const stop = () => server.close(() => process.exit(0));
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
