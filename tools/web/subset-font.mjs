// Makes a small copy of a TrueType font for the web build: only the glyphs of the characters the
// game can draw keep their outlines (and the parts they are built from); every other glyph is
// left empty, with its number unchanged, so the character map stays valid as it is, and with
// no metrics. Tables the game's text renderer (stb_truetype, no kerning) never reads are dropped, and
// the glyph names go.
//   node tools/web/subset-font.mjs IN.ttf OUT.ttf
import { readFileSync, writeFileSync } from 'node:fs';

// Printable ASCII, Latin-1, and the punctuation and symbols a score or menu text may use.
const kCodePoints = [];
for (let c = 0x20; c <= 0x7e; ++c) kCodePoints.push(c);
for (let c = 0xa0; c <= 0xff; ++c) kCodePoints.push(c);
kCodePoints.push(0x2013, 0x2014, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2026, 0x20ac, 0x2122, 0x2190, 0x2191,
                 0x2192, 0x2193, 0x2212, 0x00d7, 0x2715, 0x2713, 0x25b6, 0x25c0, 0x2605, 0xfffd);
const kKeepTables = ['head', 'hhea', 'maxp', 'hmtx', 'cmap', 'OS/2'];  // no hinting: stb_truetype does not hint

const [input, output] = process.argv.slice(2);
const font = readFileSync(input);
const tables = new Map();
const numTables = font.readUInt16BE(4);
for (let i = 0; i < numTables; ++i) {
  const at = 12 + 16 * i;
  tables.set(font.toString('latin1', at, at + 4), { offset: font.readUInt32BE(at + 8), length: font.readUInt32BE(at + 12) });
}
const table = (tag) => {
  const t = tables.get(tag);
  if (!t) throw new Error(`${input}: no ${tag} table`);
  return font.subarray(t.offset, t.offset + t.length);
};

const head = Buffer.from(table('head'));
const numGlyphs = table('maxp').readUInt16BE(4);
const longLoca = head.readInt16BE(50) === 1;
const loca = table('loca');
const glyphAt = (g) => (longLoca ? loca.readUInt32BE(4 * g) : loca.readUInt16BE(2 * g) * 2);
const glyf = table('glyf');

// The character map's glyph for a code point (format 4 and 12 subtables).
function glyphsOf(codePoints) {
  const cmap = table('cmap');
  const found = new Set([0]);
  const n = cmap.readUInt16BE(2);
  for (let i = 0; i < n; ++i) {
    const sub = cmap.readUInt32BE(4 + 8 * i + 4);
    const format = cmap.readUInt16BE(sub);
    for (const cp of codePoints) {
      let g = 0;
      if (format === 4 && cp <= 0xffff) {
        const segX2 = cmap.readUInt16BE(sub + 6);
        const ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2, ranges = deltas + segX2;
        for (let s = 0; s < segX2 / 2; ++s) {
          if (cp > cmap.readUInt16BE(ends + 2 * s)) continue;
          const start = cmap.readUInt16BE(starts + 2 * s);
          if (cp < start) break;
          const delta = cmap.readInt16BE(deltas + 2 * s);
          const range = cmap.readUInt16BE(ranges + 2 * s);
          if (range === 0) g = (cp + delta) & 0xffff;
          else {
            const gi = cmap.readUInt16BE(ranges + 2 * s + range + 2 * (cp - start));
            g = gi === 0 ? 0 : (gi + delta) & 0xffff;
          }
          break;
        }
      } else if (format === 12) {
        const groups = cmap.readUInt32BE(sub + 12);
        for (let k = 0; k < groups; ++k) {
          const at = sub + 16 + 12 * k;
          const lo = cmap.readUInt32BE(at), hi = cmap.readUInt32BE(at + 4);
          if (cp >= lo && cp <= hi) { g = cmap.readUInt32BE(at + 8) + (cp - lo); break; }
        }
      }
      if (g > 0 && g < numGlyphs) found.add(g);
    }
  }
  return found;
}

// Composite glyphs are built from others: keep those too.
const keep = glyphsOf(kCodePoints);
const pending = [...keep];
while (pending.length) {
  const g = pending.pop();
  const start = glyphAt(g), end = glyphAt(g + 1);
  if (end - start < 10 || glyf.readInt16BE(start) >= 0) continue;
  let at = start + 10;
  for (;;) {
    const flags = glyf.readUInt16BE(at);
    const part = glyf.readUInt16BE(at + 2);
    if (!keep.has(part)) { keep.add(part); pending.push(part); }
    at += 4 + (flags & 0x1 ? 4 : 2) + (flags & 0x8 ? 2 : flags & 0x40 ? 4 : flags & 0x80 ? 8 : 0);
    if (!(flags & 0x20)) break;
  }
}

// A simple glyph's hinting instructions, which stb_truetype skips, go (its outline stays byte for
// byte); composite glyphs stay as they are. With the hinting tables left out too, both faces:
// 44,279 -> 23,178 bytes with brotli, 58,300 -> 33,774 with gzip -9.
function withoutInstructions(bytes) {
  if (bytes.length < 12) return bytes;
  const contours = bytes.readInt16BE(0);
  if (contours < 0) return bytes;
  const at = 10 + 2 * contours;  // the instructions' length, after the contours' end points
  const length = bytes.readUInt16BE(at);
  if (length === 0) return bytes;
  const out = Buffer.concat([bytes.subarray(0, at + 2), bytes.subarray(at + 2 + length)]);
  out.writeUInt16BE(0, at);
  return out;
}

// New glyf and (long) loca: kept outlines as they were, every other glyph empty.
const pieces = [];
const newLoca = Buffer.alloc(4 * (numGlyphs + 1));
let size = 0;
for (let g = 0; g < numGlyphs; ++g) {
  newLoca.writeUInt32BE(size, 4 * g);
  if (!keep.has(g)) continue;
  const bytes = withoutInstructions(glyf.subarray(glyphAt(g), glyphAt(g + 1)));
  const padded = Buffer.alloc((bytes.length + 3) & ~3);
  bytes.copy(padded);
  pieces.push(padded);
  size += padded.length;
}
newLoca.writeUInt32BE(size, 4 * numGlyphs);
head.writeInt16BE(1, 50);  // long loca offsets
head.writeUInt32BE(0, 8);  // checkSumAdjustment, set below

// post version 3: no glyph names.
const post = Buffer.from(table('post').subarray(0, 32));
post.writeUInt32BE(0x00030000, 0);

const out = new Map();
for (const tag of kKeepTables) if (tables.has(tag)) out.set(tag, tag === 'head' ? head : Buffer.from(table(tag)));
// The glyphs left out keep their numbers but no metrics (advance and side bearing 0): the game
// draws none of them, and the thousands of real widths they had do not compress. Both faces:
// 58,150 -> 44,279 bytes with brotli, 76,404 -> 58,300 with gzip -9.
{
  const hmtx = out.get('hmtx');
  const longMetrics = table('hhea').readUInt16BE(34);
  for (let g = 1; g < numGlyphs; ++g) {
    if (keep.has(g)) continue;
    if (g < longMetrics) hmtx.writeUInt32BE(0, 4 * g);
    else hmtx.writeUInt16BE(0, 4 * longMetrics + 2 * (g - longMetrics));
  }
}
out.set('glyf', Buffer.concat(pieces));
out.set('loca', newLoca);
out.set('post', post);

const checksum = (buf) => {
  const padded = Buffer.alloc((buf.length + 3) & ~3);
  buf.copy(padded);
  let sum = 0;
  for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
  return sum;
};
const tags = [...out.keys()].sort();
const n = tags.length;
let entrySelector = 0;
while (1 << (entrySelector + 1) <= n) ++entrySelector;
const header = Buffer.alloc(12 + 16 * n);
header.writeUInt32BE(0x00010000, 0);
header.writeUInt16BE(n, 4);
header.writeUInt16BE(16 << entrySelector, 6);
header.writeUInt16BE(entrySelector, 8);
header.writeUInt16BE(n * 16 - (16 << entrySelector), 10);
let offset = header.length;
const bodies = [];
tags.forEach((tag, i) => {
  const data = out.get(tag);
  const at = 12 + 16 * i;
  header.write(tag, at, 4, 'latin1');
  header.writeUInt32BE(checksum(data), at + 4);
  header.writeUInt32BE(offset, at + 8);
  header.writeUInt32BE(data.length, at + 12);
  const padded = Buffer.alloc((data.length + 3) & ~3);
  data.copy(padded);
  bodies.push(padded);
  offset += padded.length;
});
const result = Buffer.concat([header, ...bodies]);
const headAt = header.readUInt32BE(12 + 16 * tags.indexOf('head') + 8);
result.writeUInt32BE((0xb1b0afba - checksum(result)) >>> 0, headAt + 8);
writeFileSync(output, result);
console.log(`${input}: ${font.length} -> ${result.length} bytes, ${keep.size} of ${numGlyphs} glyphs kept`);
