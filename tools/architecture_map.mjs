// Draws the map of docs/ARCHITECTURE.md from the code, so that it cannot drift from it: which
// folder includes which, which of the game's controllers each folder reaches through its static
// `instance`, and which outside library each folder touches. It also holds the code to the
// layering rules below and fails, naming the file and line, where an include breaks one.
//   node tools/architecture_map.mjs            writes docs/architecture.dot and docs/architecture.svg
//   node tools/architecture_map.mjs --check    fails when either differs from what the code gives
//                                              (the test command runs this)
// Folders are found, not listed: a new folder, file or include shows up on the next run. A folder
// is one box; platform/ (whose files all lie in subfolders) is one box a subfolder. What the map
// holds is structure only (boxes, arrows, names), no counts, so it goes stale only when the
// structure changes. tests/, bench/ and fuzz/ link everything and are left out. Needs Graphviz's
// `dot` (Debian's graphviz package, which setup.sh installs).
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, posix } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const DOT_FILE = 'docs/architecture.dot';
const SVG_FILE = 'docs/architecture.svg';
const PAGE_FILE = 'docs/ARCHITECTURE.md';
const REFRESH = 'node tools/architecture_map.mjs';
const LEFT_OUT = new Set(['tests', 'bench', 'fuzz', 'node_modules', 'docs', 'data', 'cmake']);
const SOURCE = /\.(cpp|cc|h|hpp|inl)$/;

// Outside libraries, recognised by the path of their headers.
const LIBRARIES = [
  { name: 'SDL2', header: /^SDL(?!_mixer)/ },
  { name: 'SDL_mixer', header: /^SDL_mixer/ },
  { name: 'OpenGL', header: /^(epoxy|GLES3|GL)\// },
  { name: 'Bullet', header: /^(btBullet|BulletCollision\/|BulletDynamics\/|LinearMath\/)/ },
  { name: 'libcurl', header: /^curl\// },
  { name: 'stb', header: /^stb_/ },
  { name: 'browser', header: /^emscripten/ },
  { name: 'Boost.Beast', header: /^boost\// },
  { name: 'SQLite', header: /^sqlite3/ },
  { name: 'libpq', header: /^libpq/ },
];

// The layering, as rules an include may not break. `from` and `to` test a box's name.
const isPlatform = (box) => box.startsWith('platform/');
const RULES = [
  {
    why: 'the engine layer (platform/) never includes anything above it',
    from: isPlatform,
    to: (box) => !isPlatform(box),
  },
  {
    why: 'platform/core is the bottom of the engine layer: it includes no other platform folder',
    from: (box) => box === 'platform/core',
    to: isPlatform,
  },
  {
    why: 'platform/engine sits on top of the engine layer: no other platform folder includes it',
    from: (box) => isPlatform(box) && box !== 'platform/engine',
    to: (box) => box === 'platform/engine',
  },
  {
    why: 'the game folders never include the programs built on them (app/, server/, tools/)',
    from: (box, kind) => kind(box) === 'game',
    to: (box) => ['app', 'server', 'tools'].includes(box),
  },
  {
    why: 'the operator server reuses levels/ and no other game folder (but the protocol\'s endpoint names)',
    from: (box) => box === 'server',
    to: (box) => box !== 'levels' && !isPlatform(box),
    // The wire's endpoint names, standard library only, which both ends of the protocol spell.
    except: ['online/Endpoint.h'],
  },
];
// Which boxes may touch each library directly.
const LIBRARY_OWNERS = {
  SDL2: ['platform/engine', 'platform/input', 'platform/audio', 'platform/render'],
  SDL_mixer: ['platform/audio'],
  OpenGL: ['platform/render', 'platform/engine'],
  Bullet: ['platform/physics'],
  libcurl: ['platform/net'],
  stb: ['platform/render'],
  'Boost.Beast': ['server'],
  SQLite: ['server'],
  libpq: ['server'],
};

// --- reading the tree ----------------------------------------------------------------------------

function sourceFiles() {
  const files = [];
  const walk = (dir) => {
    for (const e of readdirSync(join(ROOT, dir), { withFileTypes: true })) {
      const path = dir ? `${dir}/${e.name}` : e.name;
      if (e.isDirectory()) {
        if (e.name.startsWith('.') || e.name.startsWith('build') || LEFT_OUT.has(e.name)) continue;
        walk(path);
      } else if (e.isFile() && SOURCE.test(e.name) && dir) {
        files.push(path);
      }
    }
  };
  walk('');
  return files.sort();
}

// A top-level folder with sources of its own is one box; one whose sources all lie deeper is a
// box a subfolder.
function boxNamer(files) {
  const flat = new Set(files.filter((f) => f.split('/').length === 2).map((f) => f.split('/')[0]));
  return (file) => {
    const parts = file.split('/');
    return flat.has(parts[0]) || parts.length < 3 ? parts[0] : `${parts[0]}/${parts[1]}`;
  };
}

// Includes of one file, with their line numbers: [{ path, line, quoted }].
function includesOf(text) {
  const out = [];
  const lines = text.split('\n');
  lines.forEach((l, i) => {
    const m = /^\s*#\s*include\s*([<"])([^>"]+)[>"]/.exec(l);
    if (m) out.push({ path: m[2], line: i + 1, quoted: m[1] === '"' });
  });
  return out;
}

function resolveQuoted(file, path) {
  if (existsSync(join(ROOT, path))) return path;  // includes are written from the root
  const near = posix.normalize(posix.join(posix.dirname(file), path));
  return existsSync(join(ROOT, near)) ? near : null;
}

function readTree() {
  const files = sourceFiles();
  const boxOf = boxNamer(files);
  const texts = new Map(files.map((f) => [f, readFileSync(join(ROOT, f), 'utf8')]));

  // The controllers others reach through `instance`: the class and the box that holds it.
  const controllers = new Map();
  for (const [f, text] of texts) {
    if (!/\.(h|hpp)$/.test(f)) continue;
    for (const m of text.matchAll(/static\s+(?:inline\s+)?(\w+)\s*\*\s*instance\b/g)) controllers.set(m[1], boxOf(f));
  }
  const kind = (box) => {
    if (isPlatform(box)) return 'platform';
    if ([...controllers.values()].includes(box)) return 'game';
    return files.some((f) => boxOf(f) === box && /(^|\/)VQ_\w+\.h$/.test(f)) ? 'game' : 'program';
  };

  const boxes = new Set(files.map(boxOf));
  const arrows = new Map();  // "a\tb" -> Set of controllers reached through instance
  const libraries = new Map();  // box -> Set of library names
  const broken = [];
  for (const [f, text] of texts) {
    const from = boxOf(f);
    for (const inc of includesOf(text)) {
      if (inc.quoted) {
        const target = resolveQuoted(f, inc.path);
        if (!target) continue;  // a generated or system header
        const to = boxOf(target);
        if (to === from || !boxes.has(to)) continue;
        const key = `${from}\t${to}`;
        if (!arrows.has(key)) arrows.set(key, new Set());
        for (const rule of RULES)
          if (rule.from(from, kind) && rule.to(to, kind) && !(rule.except || []).includes(target))
            broken.push(`${f}:${inc.line}: includes ${inc.path}: ${rule.why}`);
        continue;
      }
      const lib = LIBRARIES.find((l) => l.header.test(inc.path));
      if (!lib) continue;
      if (!libraries.has(from)) libraries.set(from, new Set());
      libraries.get(from).add(lib.name);
      const owners = LIBRARY_OWNERS[lib.name];
      if (owners && !owners.includes(from))
        broken.push(`${f}:${inc.line}: includes <${inc.path}>: only ${owners.join(', ')} touch ${lib.name}`);
    }
    for (const [cls, home] of controllers) {
      if (home === from || !new RegExp(`\\b${cls}::instance\\b`).test(text)) continue;
      const key = `${from}\t${home}`;
      if (!arrows.has(key)) arrows.set(key, new Set());
      arrows.get(key).add(cls);
    }
  }
  return { boxes, kind, controllers, arrows, libraries, broken, texts };
}

// --- the page around it ----------------------------------------------------------------------------

// Every name in backticks on docs/ARCHITECTURE.md that looks like code must still be in the code: a
// path (file or folder) must exist, `A::b` must be written so somewhere (or b must stand in the file
// that defines A), and a bare identifier must stand in some source. The journeys then cannot point at
// what was renamed or moved.
function pageProblems(texts) {
  const page = readFileSync(join(ROOT, PAGE_FILE), 'utf8');
  const words = new Set();
  for (const text of texts.values()) for (const m of text.matchAll(/\w+/g)) words.add(m[0]);
  const all = [...texts.values()];
  const problems = [];
  for (const m of page.matchAll(/`([^`\n]+)`/g)) {
    const name = m[1];
    if (/^[\w.-]+(\/[\w.-]+)*\/?$/.test(name) && name.includes('/')) {
      if (!existsSync(join(ROOT, name))) problems.push(`${name}: no such file or folder`);
    } else if (/^(\w+::)+\w+$/.test(name)) {
      const parts = name.replace(/^bd::/, '').split('::');
      if (parts.length < 2) continue;
      const [owner, member] = parts.slice(-2);
      const written = all.some((t) => t.includes(`${owner}::${member}`));
      const inClass = all.some((t) => new RegExp(`\\b(class|struct|namespace)\\s+${owner}\\b`).test(t) &&
                                      new RegExp(`\\b${member}\\b`).test(t));
      if (!written && !inClass) problems.push(`${name}: not found in the code`);
    } else if (/^[A-Za-z_]\w*$/.test(name) && !words.has(name)) {
      problems.push(`${name}: not found in the code`);
    }
  }
  return problems;
}

// --- the picture ---------------------------------------------------------------------------------

const quote = (s) => `"${s}"`;

function dotText(tree) {
  const { boxes, kind, controllers, arrows, libraries } = tree;
  const sorted = [...boxes].sort();
  const inGroup = (k) => sorted.filter((b) => kind(b) === k);
  // Arrows into the engine layer from above are many and all alike: each box lists the platform
  // folders it includes, and one arrow a group stands for them.
  const intoPlatform = (box) =>
    [...arrows.keys()].map((k) => k.split('\t')).filter(([a, b]) => a === box && kind(a) !== 'platform' && kind(b) === 'platform')
      .map(([, b]) => b.slice('platform/'.length)).sort();
  const label = (box) => {
    const lines = [`<b>${box}/</b>`];
    for (const [cls, home] of [...controllers].sort()) if (home === box) lines.push(`<font color="#b0651c">${cls}::instance</font>`);
    const reached = intoPlatform(box);
    if (reached.length) lines.push(`<font point-size="8" color="#55708f">platform: ${wrap(reached)}</font>`);
    const libs = [...(libraries.get(box) || [])].sort();
    if (libs.length) lines.push(`<font point-size="8" color="#666666">[${wrap(libs)}]</font>`);
    return `<${lines.join('<br/>')}>`;
  };
  const out = [];
  out.push('// Generated by tools/architecture_map.mjs from the includes and the `instance` uses; do not edit.');
  out.push('digraph beltdrop {');
  out.push('  graph [rankdir=TB, compound=true, newrank=true, nodesep=0.25, ranksep=0.45, fontname="DejaVu Sans",');
  out.push('         fontsize=11, labelloc=t, label="A -> B: A includes B.  Orange: A calls B\'s controllers through instance (named on the arrow).\n' +
           'Inside a box: the controllers it publishes, the platform folders it includes, [the outside libraries it touches]"];');
  out.push('  node [shape=box, style="rounded,filled", fontname="DejaVu Sans", fontsize=10, fillcolor="#ffffff", margin="0.12,0.04"];');
  out.push('  edge [fontname="DejaVu Sans", fontsize=8, color="#8a8a8a", arrowsize=0.6];');
  const group = (name, title, color, members) => {
    if (!members.length) return;
    out.push(`  subgraph ${quote(`cluster_${name}`)} {`);
    out.push(`    label=${quote(title)}; style="rounded,filled"; color="#c8c8c8"; fillcolor=${quote(color)};`);
    for (const b of members) out.push(`    ${quote(b)} [label=${label(b)}];`);
    out.push('  }');
  };
  group('programs', 'programs', '#f3f0e6', inGroup('program'));
  group('game', 'the game', '#eaf3ea', inGroup('game'));
  group('platform', 'platform/: the engine layer', '#e6eef7', inGroup('platform'));
  for (const key of [...arrows.keys()].sort()) {
    const [a, b] = key.split('\t');
    if (kind(a) !== 'platform' && kind(b) === 'platform') continue;
    if (kind(a) === 'platform' && impliedInPlatform(arrows, kind, a, b)) continue;
    const through = [...arrows.get(key)].sort();
    const attrs = [];
    if (through.length) attrs.push('color="#d9822b"', 'penwidth=1.3', `label=${quote(through.join('\\n'))}`, 'fontcolor="#b0651c"');
    out.push(`  ${quote(a)} -> ${quote(b)}${attrs.length ? ` [${attrs.join(', ')}]` : ''};`);
  }
  // One arrow a group into the engine layer, from a box of the group that includes it to the
  // layer's top.
  const top = inGroup('platform').find((b) => !inGroup('platform').some((o) => arrows.has(`${o}\t${b}`)));
  for (const g of ['program', 'game']) {
    const from = inGroup(g).filter((b) => intoPlatform(b).length);
    if (!from.length || !top) continue;
    const ltail = g === 'program' ? 'cluster_programs' : 'cluster_game';
    out.push(`  ${quote(from[from.length - 1])} -> ${quote(top)} [ltail=${quote(ltail)}, lhead="cluster_platform", penwidth=2.2, color="#55708f"];`);
  }
  out.push('}');
  return out.join('\n') + '\n';
}

// Inside the engine layer an arrow that a longer path of arrows already gives is left out: the
// layers read more easily, and what each folder can reach stays the same.
function impliedInPlatform(arrows, kind, from, to) {
  const next = (box) =>
    [...arrows.keys()].map((k) => k.split('\t')).filter(([a, b]) => a === box && kind(b) === 'platform').map(([, b]) => b);
  const seen = new Set();
  const stack = next(from).filter((b) => b !== to);
  while (stack.length) {
    const box = stack.pop();
    if (box === to) return true;
    if (seen.has(box) || box === from) continue;
    seen.add(box);
    stack.push(...next(box));
  }
  return false;
}

// A list of names, a few a line.
function wrap(names) {
  const rows = [];
  for (let i = 0; i < names.length; i += 4) rows.push(names.slice(i, i + 4).join(', '));
  return rows.join(',<br/>');
}

function svgOf(dot) {
  const r = spawnSync('dot', ['-Tsvg'], { input: dot, encoding: 'utf8' });
  if (r.error || r.status !== 0) {
    console.error(`architecture map: Graphviz's dot could not draw the map (${r.error ? r.error.message : r.stderr.trim()});`);
    console.error('install it (Debian: apt-get install graphviz; ./setup.sh does that)');
    process.exit(1);
  }
  return r.stdout;
}

// --- main ----------------------------------------------------------------------------------------

const check = process.argv.includes('--check');
const tree = readTree();
if (tree.broken.length) {
  console.error('architecture map: includes that break the layering:');
  for (const b of tree.broken) console.error(`  ${b}`);
  process.exit(1);
}
const named = pageProblems(tree.texts);
if (named.length) {
  console.error(`architecture map: ${PAGE_FILE} names what the code no longer has (mend the page):`);
  for (const n of named) console.error(`  ${n}`);
  process.exit(1);
}
const dot = dotText(tree);
const svg = svgOf(dot);
if (!check) {
  writeFileSync(join(ROOT, DOT_FILE), dot);
  writeFileSync(join(ROOT, SVG_FILE), svg);
  console.log(`architecture map: wrote ${DOT_FILE} and ${SVG_FILE}`);
  process.exit(0);
}
const stale = [
  [DOT_FILE, dot],
  [SVG_FILE, svg],
].filter(([file, text]) => !existsSync(join(ROOT, file)) || readFileSync(join(ROOT, file), 'utf8') !== text);
if (stale.length) {
  console.error(`architecture map: ${stale.map(([f]) => f).join(' and ')} no longer match the code.`);
  console.error(`Refresh them with: ${REFRESH}   (then look at the picture and commit both files)`);
  process.exit(1);
}
console.log(`architecture map: ${DOT_FILE} and ${SVG_FILE} match the code (${tree.boxes.size} folders, ${tree.arrows.size} arrows)`);
