// Writes build.json into the site folder: the build's version (a hash of the game's files) and
// the size of each file, which the page's progress bar and the service worker use; sw.js with
// that version in it, so that a new build is a new service worker; and index.html with both.
//   node tools/web/stamp-site.mjs SITE_DIR WEB_SOURCE_DIR
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import zlib from 'node:zlib';

const [site, source] = process.argv.slice(2);
const skip = new Set(['build.json', 'sw.js', 'index.html']);
const files = {};
const hash = createHash('sha256');
for (const name of readdirSync(site).sort()) {
  const path = join(site, name);
  if (skip.has(name) || /\.(br|gz)$/.test(name) || !statSync(path).isFile()) continue;
  const bytes = readFileSync(path);
  files[name] = bytes.length;
  hash.update(name).update(bytes);
}
const version = hash.digest('hex').slice(0, 16);
const json = JSON.stringify({ version, files }, null, 1) + '\n';
const sw = readFileSync(join(source, 'sw.js'), 'utf8').replace('__BUILD_VERSION__', version);
const write = (name, text) => {
  const path = join(site, name);
  let old = null;
  try { old = readFileSync(path, 'utf8'); } catch { /* first build */ }
  if (old !== text) writeFileSync(path, text);
};
write('build.json', json);
// The game's own files compressed ahead (brotli at its best takes seconds for the .wasm), for a
// server to send as they are: NAME.br and NAME.gz beside NAME, remade when NAME changes.
for (const name of ['beltdrop.wasm', 'beltdrop.js', 'beltdrop.data']) {
  const path = join(site, name);
  if (!existsSync(path)) continue;
  const mtime = statSync(path).mtimeMs;
  const raw = readFileSync(path);
  for (const [ext, make] of [
    ['br', () => zlib.brotliCompressSync(raw, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
                                                          [zlib.constants.BROTLI_PARAM_SIZE_HINT]: raw.length } })],
    ['gz', () => zlib.gzipSync(raw, { level: 9 })]]) {
    const out = path + '.' + ext;
    if (existsSync(out) && statSync(out).mtimeMs >= mtime) continue;
    writeFileSync(out, make());
  }
}
// The page carries the same facts, so that it starts every download at once.
const page = readFileSync(join(source, 'index.html'), 'utf8')
  .replace('<!-- build info -->', `<script>window.__beltdropBuild = ${JSON.stringify({ version, files })};</script>`);
write('index.html', page);
write('sw.js', sw);
