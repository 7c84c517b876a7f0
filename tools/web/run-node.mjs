// Runs the web build of the game under node, headless, with the native command line:
//   node tools/web/run-node.mjs SITE_DIR sim --autoplay --seed 5 --frames 600 --size 540x960
// (the same .wasm the page loads; its files come from SITE_DIR). Exits with the game's code.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const [site, ...args] = process.argv.slice(2);
const dir = resolve(site);
const require = createRequire(import.meta.url);
const createBeltdrop = require(join(dir, 'beltdrop.js'));
const file = (name) => {
  const b = readFileSync(join(dir, name));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
};
createBeltdrop({
  arguments: args,
  wasmBinary: file('beltdrop.wasm'),
  getPreloadedPackage: (name) => file(name.replace(/\?.*$/, '')),
  print: (text) => process.stdout.write(text + '\n'),
  printErr: (text) => process.stderr.write(text + '\n'),
  quit: (status) => process.exit(status),
}).catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
