// The package beside its JavaScript peers, in one run: identification on the
// held-out part of the corpus against chardet and jschardet; decode's speed
// against iconv-lite and TextDecoder; the module's size; start time; memory
// on a 1 GiB stream.
//
//   node bench/js/bench.mjs --package DIR --peers DIR --corpus DIR --wasm FILE [--stream-mib N]
//
// DIR for --package is the installed package (node_modules/textfilter), for
// --peers a node_modules holding chardet, jschardet and iconv-lite (npm ci of
// js/dev); the corpus is bench/corpus/make-corpus's.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import zlib from 'node:zlib';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) => {
  if (a.startsWith('--')) pairs.push([a.slice(2), all[i + 1]]);
  return pairs;
}, []));
for (const key of ['package', 'peers', 'corpus', 'wasm']) args[key] = path.resolve(args[key]);
const peers = createRequire(path.join(args.peers, 'x.js'));
const chardet = peers('chardet');
const jschardet = peers('jschardet');
const iconv = peers('iconv-lite');
const tf = await import(path.join(args.package, 'node.mjs'));

const cpu = fs.readFileSync('/proc/cpuinfo', 'utf8').match(/model name\s*:\s*(.*)/)?.[1] ?? os.cpus()[0].model;
console.log(`# textfilter ${JSON.parse(fs.readFileSync(path.join(args.package, 'package.json'))).version} ` +
            `in Node ${process.version} on ${cpu}, ${new Date().toISOString().slice(0, 10)}\n`);

// ---- identification -----------------------------------------------------------------

const normalised = (t) => t.replace(/^\ufeff/, '').split(/\s+/).filter(Boolean).join(' ');

const rows = [
  ['Unicode', /^utf-/],
  ['Western Latin', /^(windows-1252|iso-8859-(1|15)|macintosh|ibm850|iso-8859-16)$/],
  ['Central European', /^(windows-1250|iso-8859-2|ibm852)$/],
  ['Baltic', /^(windows-1257|iso-8859-(4|13))$/],
  ['Cyrillic', /^(windows-1251|iso-8859-5|koi8-[ru]|ibm8(55|66)|x-mac-cyrillic)$/],
  ['Greek, Turkish', /^(windows-125[34]|iso-8859-[79])$/],
  ['Hebrew, Arabic', /^(windows-125[56]|iso-8859-[68])$/],
  ['Thai, Vietnamese', /^(windows-(874|1258)|tis-620)$/],
  ['CJK', /^(shift_jis|euc-jp|iso-2022-jp|gbk|gb2312|big5|euc-kr|windows-949)$/],
  ['EBCDIC', /^ibm(037|273|500)$/],
];
const known = new Set(tf.encodings());

function peerText(bytes, name) {
  if (!name) return null;
  try {
    return iconv.encodingExists(name) ? iconv.decode(Buffer.from(bytes), name) : null;
  } catch {
    return null;
  }
}

const readers = {
  textfilter: (bytes) => {
    try {
      return tf.decode(bytes, { binary: true }).text;
    } catch {
      return null;
    }
  },
  chardet: (bytes) => peerText(bytes, guarded(() => chardet.detect(bytes))),
  // jschardet takes a binary string; it throws on some inputs (a miss).
  jschardet: (bytes) => peerText(bytes, guarded(
    () => jschardet.detect(Buffer.from(bytes).toString('binary')).encoding)),
};

function guarded(answer) {
  try {
    return answer();
  } catch {
    return null;
  }
}

const manifest = fs.readFileSync(path.join(args.corpus, 'manifest.tsv'), 'utf8').trim().split('\n')
  .slice(1).map((line) => line.split('\t'))
  .map(([file, label, , language, kind, , split]) => ({ file, label, language, kind, split }));
const heldOut = manifest.filter((m) => m.split === 'held-out');
const table = new Map();
const lacking = { files: 0, labels: new Set() };
const times = Object.fromEntries(Object.keys(readers).map((k) => [k, 0]));
for (const m of heldOut) {
  const label = m.label === 'euc-kr' ? 'windows-949' : m.label;
  if (!known.has(label) && !['gb2312', 'tis-620'].includes(label)) {
    lacking.files++;
    lacking.labels.add(m.label);
    continue;
  }
  const row = rows.find(([, re]) => re.test(m.label))?.[0] ?? 'other';
  const bytes = new Uint8Array(fs.readFileSync(path.join(args.corpus, 'files', m.file)));
  const want = normalised(fs.readFileSync(path.join(args.corpus, 'expected', m.file.replace(/\.\w+$/, '.txt')), 'utf8'));
  const counts = table.get(row) ?? { files: 0, textfilter: 0, chardet: 0, jschardet: 0 };
  counts.files++;
  for (const [name, read] of Object.entries(readers)) {
    const start = performance.now();
    const text = read(bytes);
    times[name] += performance.now() - start;
    if (text !== null && normalised(text) === want) counts[name]++;
  }
  table.set(row, counts);
}
console.log('## Identification: held-out files read exactly (the detector\'s answer decoded, by iconv-lite for the peers)\n');
console.log('| row | files | textfilter | chardet | jschardet |');
console.log('|---|---:|---:|---:|---:|');
const total = { files: 0, textfilter: 0, chardet: 0, jschardet: 0 };
const pct = (n, d) => `${(100 * n / d).toFixed(1)} %`;
for (const [row] of [...rows, ['other']]) {
  const c = table.get(row);
  if (!c) continue;
  for (const k of Object.keys(total)) total[k] += c[k];
  console.log(`| ${row} | ${c.files} | ${pct(c.textfilter, c.files)} | ${pct(c.chardet, c.files)} | ${pct(c.jschardet, c.files)} |`);
}
console.log(`| all | ${total.files} | ${pct(total.textfilter, total.files)} | ${pct(total.chardet, total.files)} | ${pct(total.jschardet, total.files)} |`);
console.log(`\n${lacking.files} held-out files in encodings the module lacks left out (${[...lacking.labels].sort().join(', ')}).`);
console.log(`Time over these files: ${Object.entries(times).map(([k, v]) => `${k} ${v.toFixed(0)} ms`).join(', ')}.\n`);

// ---- identification of short text ---------------------------------------------------

// Snippets of at most SIZE bytes in the file's encoding around a character
// beyond ASCII, cut between characters, from each held-out file that holds
// one (damaged files, the Unicode forms and what iconv-lite cannot write
// aside), two a file, with a fixed seed.
const SNIPPET_SIZES = [16, 32, 64, 128, 256];
let seed = 20;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const snippetCounts = Object.fromEntries(SNIPPET_SIZES.map((n) => [n, { files: 0, textfilter: 0, chardet: 0, jschardet: 0 }]));
for (const m of heldOut) {
  if (m.kind === 'damaged' || /^(utf-|iso-2022)/.test(m.label) || !known.has(m.label)) continue;
  if (!iconv.encodingExists(m.label)) continue;
  const text = fs.readFileSync(path.join(args.corpus, 'expected', m.file.replace(/\.\w+$/, '.txt')), 'utf8');
  const chars = Array.from(text);
  const beyond = chars.flatMap((c, i) => (c.codePointAt(0) > 0x7f ? [i] : []));
  if (!beyond.length) continue;
  const lengths = chars.map((c) => iconv.encode(c, m.label).length);
  for (let k = 0; k < 2; ++k) {
    const centre = beyond[Math.floor(random() * beyond.length)];
    for (const size of SNIPPET_SIZES) {
      let from = centre, to = centre + 1, bytes = lengths[centre];
      for (let grew = true; grew;) {
        grew = false;
        if (to < chars.length && bytes + lengths[to] <= size) { bytes += lengths[to++]; grew = true; }
        if (from > 0 && bytes + lengths[from - 1] <= size) { bytes += lengths[--from]; grew = true; }
      }
      const piece = chars.slice(from, to).join('');
      const encoded = new Uint8Array(iconv.encode(piece, m.label));
      if (iconv.decode(Buffer.from(encoded), m.label) !== piece) continue;
      const c = snippetCounts[size];
      c.files++;
      for (const [name, read] of Object.entries(readers)) {
        const got = read(encoded);
        if (got !== null && normalised(got) === normalised(piece)) c[name]++;
      }
    }
  }
}
console.log('## Identification of short text: held-out snippets read exactly\n');
console.log('| bytes | snippets | textfilter | chardet | jschardet |');
console.log('|---:|---:|---:|---:|---:|');
for (const size of SNIPPET_SIZES) {
  const c = snippetCounts[size];
  console.log(`| ${size} | ${c.files} | ${pct(c.textfilter, c.files)} | ${pct(c.chardet, c.files)} | ${pct(c.jschardet, c.files)} |`);
}
console.log('');

// ---- decode speed -------------------------------------------------------------------

const speedLabels = ['windows-1251', 'windows-1252', 'iso-8859-2', 'koi8-r', 'ibm866', 'shift_jis',
                     'euc-jp', 'gbk', 'big5', 'windows-949', 'utf-8', 'utf-16le'];
const MIB = 1 << 20;
function corpusOf(label) {
  const files = manifest.filter((m) => m.label === label && m.kind !== 'damaged' && m.file.endsWith('.txt'));
  const parts = files.map((m) => fs.readFileSync(path.join(args.corpus, 'files', m.file)));
  if (!parts.length) return null;
  let bytes = Buffer.concat(parts);
  while (bytes.length < 4 * MIB) bytes = Buffer.concat([bytes, bytes]);
  return new Uint8Array(bytes.subarray(0, 4 * MIB - (label === 'utf-16le' ? 0 : 0)));
}
function decoderOf(label) {
  try {
    return new TextDecoder(label === 'windows-949' ? 'euc-kr' : label);
  } catch {
    return null;
  }
}
function best(fn, rounds) {
  let min = Infinity;
  for (let i = 0; i < rounds; ++i) {
    const start = performance.now();
    fn();
    min = Math.min(min, performance.now() - start);
  }
  return min;
}
console.log('## decode: MB/s over 4 MiB of corpus text in the named encoding, best of 5 (ratio to iconv-lite)\n');
console.log('| encoding | textfilter | iconv-lite | TextDecoder | textfilter / iconv-lite |');
console.log('|---|---:|---:|---:|---:|');
for (const label of speedLabels) {
  const bytes = corpusOf(label);
  if (!bytes) continue;
  const buffer = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
  const td = decoderOf(label);
  const iconvName = label === 'windows-949' ? 'cp949' : label;
  const ours = best(() => tf.decode(bytes, { encoding: label }), 5);
  const theirs = best(() => iconv.decode(buffer, iconvName), 5);
  const native = td ? best(() => td.decode(bytes), 5) : null;
  const mbs = (ms) => (bytes.length / 1e6 / (ms / 1000)).toFixed(0);
  console.log(`| ${label} | ${mbs(ours)} | ${mbs(theirs)} | ${native ? mbs(native) : '—'} | ${(theirs / ours).toFixed(2)} |`);
}

// ---- size, start, memory ------------------------------------------------------------

const wasm = fs.readFileSync(args.wasm);
console.log(`\n## The module\n\n.wasm ${(wasm.length / MIB).toFixed(2)} MiB, ` +
            `${(zlib.gzipSync(wasm, { level: 9 }).length / MIB).toFixed(2)} MiB gzipped; the package's ` +
            'loaders carry it inside them as base64.');
const starts = [];
for (let i = 0; i < 5; ++i) {
  const out = execFileSync(process.execPath, ['--input-type=module', '-e',
    `const t = performance.now(); await import(${JSON.stringify(path.join(args.package, 'node.mjs'))}); ` +
    'console.log(performance.now() - t)']);
  starts.push(Number(out.toString()));
}
starts.sort((a, b) => a - b);
console.log(`Start: importing the package in a fresh Node, the module decoded, compiled and ` +
            `ready to call, ${starts[2].toFixed(0)} ms (median of 5).`);

const streamMiB = Number(args['stream-mib'] ?? 1024);
const line = corpusOf('windows-1251').subarray(0, MIB);
const stream = tf.decodeStream();
let textBytes = 0;
let peak = 0;
const reading = (async () => {
  for await (const piece of stream.readable) {
    textBytes += piece.length;
    peak = Math.max(peak, process.memoryUsage().rss);
  }
})();
const writer = stream.writable.getWriter();
const began = performance.now();
for (let i = 0; i < streamMiB; ++i) await writer.write(line);
await writer.close();
await reading;
const seconds = (performance.now() - began) / 1000;
console.log(`Stream: ${streamMiB} MiB of windows-1251 text through decodeStream() in ${seconds.toFixed(1)} s ` +
            `(${(streamMiB * MIB / 1e6 / seconds).toFixed(0)} MB/s), ${(await stream.result).encoding}; ` +
            `peak resident memory ${(peak / MIB).toFixed(0)} MiB.`);
