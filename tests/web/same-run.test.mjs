// The same run on every build, frame for frame: the state digests that 'sim --hash-out' writes
// after every frame (8 bytes each) must be the same bytes.
//   node tests/web/same-run.test.mjs --native BUILD_DIR [--web-cli DIR] [--builds DIR...]
// With --web-cli: whole 32-level runs of 3 seeds, with and without the rewarded offer, at two
// screen shapes, natively (BUILD_DIR/beltdrop) and under node (the web build's full binary in DIR,
// build-web/cli: the same libraries as the page's game, with every command). With --builds:
// one whole run of each further native build (another compiler, the sanitizers) against
// BUILD_DIR's. A failure names the first frame where two runs part, which is where to look.
// With --web-cli, replays too: runs recorded natively (a whole autopilot run, a finger's drags) are
// played under node, and one recorded under node natively, each to the recorded run's digests,
// frame for frame, and the replay's own check of the digest it carries.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(fileURLToPath(import.meta.url), '../../..');
const argv = process.argv.slice(2);
const option = (name) => (argv.includes(name) ? argv[argv.indexOf(name) + 1] : null);
const nativeDir = option('--native');
const webCli = option('--web-cli');
const builds = argv.includes('--builds') ? argv.slice(argv.indexOf('--builds') + 1).filter((a) => !a.startsWith('--')) : [];
if (!nativeDir || (!webCli && builds.length === 0)) {
  console.error('usage: same-run.test.mjs --native BUILD_DIR [--web-cli DIR] [--builds DIR...]');
  process.exit(2);
}
const jobs = Math.max(1, Number(process.env.BELTDROP_JOBS) || availableParallelism());
const scratch = mkdtempSync(join(tmpdir(), 'beltdrop-same-run-'));

// A whole run of the 32 levels takes 29,000 to 37,000 frames with these seeds; the cap leaves
// room for a slower autopilot.
const FRAMES = 60000;
const runArgs = (r) => ['sim', '--autoplay', '--seed', String(r.seed), '--levels', '32', '--frames', String(FRAMES),
                        '--offer', r.offer, '--size', r.size, '--api-uri', 'offline:'];

let counter = 0;
function run(command, args, hashes) {
  return new Promise((resolvePromise, reject) => {
    execFile(command, [...args, '--hash-out', hashes], { encoding: 'utf8', maxBuffer: 1 << 24 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')} failed: ${error.message}\n${stderr.slice(-2000)}`));
      else resolvePromise(JSON.parse(stdout.trim().split('\n').pop()));
    });
  });
}
// `r.args`, when given, stands for the autopilot's run; `r.record` names the replay to write.
const argsOf = (r) => [...(r.args || runArgs(r)), ...(r.record ? ['--record', r.record] : [])];
const native = (dir, r) => {
  const hashes = join(scratch, `h${++counter}`);
  return run(join(dir, 'beltdrop'), [...argsOf(r), '--data-dir', join(scratch, `d${counter}`)], hashes)
    .then((summary) => ({ summary, hashes }));
};
const nodeArgs = (args) => ['--no-experimental-fetch', join(root, 'tools/web/run-node.mjs'), webCli, ...args];
const underNode = (r) => {
  const hashes = join(scratch, `h${++counter}`);
  return run(process.execPath, nodeArgs(argsOf(r)), hashes).then((summary) => ({ summary, hashes }));
};
// A replay played natively or under node (a replay that does not come out as recorded, by its
// summary or by the digest it carries, exits with 1: the run fails).
const replayed = (file, where) => {
  const hashes = join(scratch, `h${++counter}`);
  const args = ['replay', file];
  const played = where === 'node' ? run(process.execPath, nodeArgs(args), hashes) : run(join(nativeDir, 'beltdrop'), args, hashes);
  return played.then((summary) => ({ summary, hashes }));
};

// A finger that taps the main menu and then drags left and right, off the pixel grid, for 40 s.
function fingerPath() {
  let text = '0.5 down 270 480\n0.55 up 270 480\n';
  for (let t = 1.0; t < 40; t += 1.3) {
    text += `${t.toFixed(4)} down 270.3 600.7\n`;
    for (let k = 1; k <= 30; ++k) text += `${(t + k / 60).toFixed(4)} move ${(270.3 + (((k * 37) % 11) - 5) * 3.1).toFixed(2)} 600.7\n`;
    text += `${(t + 0.6).toFixed(4)} up 250.1 601\n`;
  }
  const file = join(scratch, 'finger.txt');
  writeFileSync(file, text);
  return file;
}

// The first frame (from 1) whose digests differ, or null.
function firstDifference(fileA, fileB) {
  const a = readFileSync(fileA), b = readFileSync(fileB);
  const n = Math.min(a.length, b.length) / 8;
  for (let i = 0; i < n; ++i) if (a.readBigUInt64LE(8 * i) !== b.readBigUInt64LE(8 * i)) return i + 1;
  return a.length === b.length ? null : n + 1;
}

// Runs the tasks (functions returning promises) at most `jobs` at a time, in order of results.
async function limited(tasks) {
  const results = new Array(tasks.length);
  let next = 0;
  await Promise.all(Array.from({ length: Math.min(jobs, tasks.length) }, async () => {
    while (next < tasks.length) {
      const i = next++;
      results[i] = await tasks[i]();
    }
  }));
  return results;
}

const failures = [];
function check(name, a, b, what, whole = true) {
  const parted = firstDifference(a.hashes, b.hashes);
  try {
    assert.equal(parted, null, `${what} part at frame ${parted}`);
    assert.deepEqual(b.summary, a.summary, `${what}: the summaries`);
    if (whole) assert.equal(a.summary.levelsPassed, 32, `a whole run (raise FRAMES if the autopilot got slower): ${JSON.stringify(a.summary)}`);
    console.log(`[  OK  ] ${name}: ${a.summary.frames} frames the same`);
  } catch (e) {
    failures.push(name);
    console.log(`[FAILED] ${name}: ${e.message}\n         ${JSON.stringify(a.summary)}\n         ${JSON.stringify(b.summary)}`);
  }
}

const started = Date.now();
try {
  const runs = [];
  for (const size of ['720x1280', '540x960'])
    for (const seed of [1, 2, 3])
      for (const offer of ['complete', 'none']) runs.push({ size, seed, offer });
  if (webCli) {
    // The first run is recorded on both sides; a finger's run natively only.
    const recorded = { native: join(scratch, 'native.bdreplay'), node: join(scratch, 'node.bdreplay'),
                       finger: join(scratch, 'finger.bdreplay') };
    const finger = { args: ['sim', '--pointer', fingerPath(), '--frames', '2400', '--seed', '4', '--size', '720x1280',
                            '--api-uri', 'offline:'], record: recorded.finger };
    const results = await limited([
      ...runs.flatMap((r, i) => [() => native(nativeDir, i === 0 ? { ...r, record: recorded.native } : r),
                                 () => underNode(i === 0 ? { ...r, record: recorded.node } : r)]),
      () => native(nativeDir, finger)]);
    runs.forEach((r, i) => check(`seed ${r.seed}, offer ${r.offer}, ${r.size}: native and node`, results[2 * i], results[2 * i + 1],
                                 'the native run and the web build\'s'));
    const fingerRun = results[2 * runs.length];
    const replays = await limited([() => replayed(recorded.native, 'node'), () => replayed(recorded.node, 'native'),
                                   () => replayed(recorded.finger, 'node')]);
    check('a whole run recorded natively, replayed under node', results[0], replays[0], 'the recorded run and its replay');
    check('a whole run recorded under node, replayed natively', results[1], replays[1], 'the recorded run and its replay');
    check('a finger\'s run recorded natively, replayed under node', fingerRun, replays[2], 'the recorded run and its replay', false);
  }
  if (builds.length) {
    const r = runs[0];
    const results = await limited([() => native(nativeDir, r), ...builds.map((dir) => () => native(dir, r))]);
    builds.forEach((dir, i) => check(`seed ${r.seed}, offer ${r.offer}, ${r.size}: ${nativeDir} and ${dir}`, results[0], results[i + 1],
                                     `the runs of ${nativeDir} and ${dir}`));
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
console.log(`${failures.length ? 'FAILED' : 'all the same'} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
process.exit(failures.length ? 1 : 0);
