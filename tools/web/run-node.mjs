// Runs the web build of the game under node, headless, with the native command line:
//   node tools/web/run-node.mjs DIR sim --autoplay --seed 5 --frames 600 --size 540x960
// DIR holds a web build's beltdrop.js, .wasm and .data: build-web/cli, the full binary (the same
// libraries as the page's game in build-web/site, which has only the window mode and 'replay').
// Exits with the game's code.
// The game sees its own file system in memory: every argument that names an existing file is
// copied into it first, at the file's absolute path, and the files that options writing output
// name (--hash-out, --record) are copied back out to the machine's file system when the game exits.
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

const OUTPUT_OPTIONS = ['--hash-out', '--record'];

const [build, ...given] = process.argv.slice(2);
const dir = resolve(build);
const require = createRequire(import.meta.url);
const createBeltdrop = require(join(dir, 'beltdrop.js'));
const file = (name) => {
  const b = readFileSync(join(dir, name));
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
};

const inputs = [], outputs = [];
const args = given.map((arg, i) => {
  if (i > 0 && OUTPUT_OPTIONS.includes(given[i - 1])) {
    const path = resolve(arg);
    outputs.push(path);
    return path;
  }
  if (!arg.startsWith('-') && existsSync(arg) && statSync(arg).isFile()) {
    const path = resolve(arg);
    inputs.push(path);
    return path;
  }
  return arg;
});

const mod = {
  arguments: args,
  wasmBinary: file('beltdrop.wasm'),
  getPreloadedPackage: (name) => file(name.replace(/\?.*$/, '')),
  print: (text) => process.stdout.write(text + '\n'),
  printErr: (text) => process.stderr.write(text + '\n'),
  preRun: [(m) => {
    for (const path of inputs) {
      m.FS.mkdirTree(dirname(path));
      m.FS.writeFile(path, readFileSync(path));
    }
    for (const path of outputs) m.FS.mkdirTree(dirname(path));
  }],
  quit: (status) => {
    for (const path of outputs) {
      try {
        const bytes = mod.FS.readFile(path);
        mkdirSync(dirname(path), { recursive: true });
        writeFileSync(path, bytes);
      } catch (e) {
        // The game did not write it: it has said why on stderr.
      }
    }
    process.exit(status);
  },
};
createBeltdrop(mod).catch((e) => {
  process.stderr.write(String(e) + '\n');
  process.exit(1);
});
