// The npm package as a user installs it (the tarball npm pack made), held to
// the textfilter command: the same text for every sample and for damaged
// files, the same encoding, the same first damaged byte under strict; its
// streams, both of its entries, and what it does with bad input.
//
//   TEXTFILTER_PACKAGE=.../node_modules/textfilter TEXTFILTER_COMMAND=.../textfilter \
//   OWN_SCORING_DETECT=.../own_scoring_detect SAMPLES_DIR=.../samples node --test js/test

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { Readable } from 'node:stream';
import { test } from 'node:test';

const pkg = process.env.TEXTFILTER_PACKAGE;
const command = process.env.TEXTFILTER_COMMAND;
const ownScoring = process.env.OWN_SCORING_DETECT;
const samples = process.env.SAMPLES_DIR;
const tf = await import(path.join(pkg, 'node.mjs'));
const require = createRequire(import.meta.url);

const scratch = fs.mkdtempSync(path.join(process.env.TEXTFILTER_SCRATCH ?? os.tmpdir(), 'js-'));

function run(args, input) {
  return spawnSync(command, ['-q', ...args], { input, maxBuffer: 1 << 28 });
}

function commandText(bytes, args = []) {
  const r = run([...args, '-'], bytes);
  return { text: r.stdout.toString('utf8'), status: r.status, stderr: r.stderr.toString() };
}

function commandEncoding(file) {
  const line = execFileSync(command, ['--detect', '--json', file]).toString();
  return JSON.parse(line).encoding;
}

const sampleFiles = fs.readdirSync(samples).filter((f) => f.endsWith('.txt')).sort();

// A sample with bytes its encoding cannot read put in: a byte no set maps
// in the middle of a line, a lead byte before a line end, and one at the end.
function damaged(bytes) {
  const at = bytes.indexOf(0x0a, bytes.length >> 1) + 1 || bytes.length >> 1;
  return Buffer.concat([bytes.subarray(0, 40), Buffer.from([0xff, 0x81, 0x0a]),
                        bytes.subarray(40, at), Buffer.from([0x80]), bytes.subarray(at),
                        Buffer.from([0x81])]);
}

test('every sample reads as the command reads it, in the encoding it identifies', () => {
  for (const name of sampleFiles) {
    const file = path.join(samples, name);
    const bytes = fs.readFileSync(file);
    const got = tf.decode(bytes);
    assert.equal(got.text, commandText(bytes).text, name);
    assert.equal(got.encoding, commandEncoding(file), name);
    assert.equal(tf.detect(bytes).encoding, got.encoding, name);
    assert.equal(got.damage, 0, name);
  }
});

test('damaged files read as the command reads them, with the same first damaged byte', () => {
  for (const name of sampleFiles) {
    const bytes = fs.readFileSync(path.join(samples, name));
    const encoding = tf.detect(bytes).encoding;
    if (encoding.startsWith('utf-16')) continue;  // odd bytes there are another story
    const bad = damaged(bytes);
    const got = tf.decode(bad, { encoding });
    assert.equal(got.text, commandText(bad, ['-e', encoding]).text, name);
    const strict = commandText(bad, ['-e', encoding, '--strict']);
    if (strict.status === 0) {  // every byte means something in EBCDIC
      assert.equal(got.damage, 0, name);
      assert.equal(tf.decode(bad, { encoding, strict: true }).text, got.text, name);
      continue;
    }
    assert.equal(strict.status, 3, name);
    assert.ok(got.damage > 0, name);
    // The module has no ISO-2022-JP converter to find where the damage is
    // (the command reads it through ICU's): it says only that there is some.
    const located = encoding !== 'iso-2022-jp';
    const offset = located ? Number((/at byte (\d+)/.exec(strict.stderr) ?? [, -1])[1]) : -1;
    assert.throws(() => tf.decode(bad, { encoding, strict: true }),
                  (e) => e instanceof tf.TextfilterError && e.code === 'damaged' &&
                         e.offset === offset, name);
  }
});

// UTF-8 lines beside windows-1252 ones: read mixed, through the module's
// converters for both.
const mixed = Buffer.concat([Buffer.from('Grüße aus Köln, schöne Straße\n'.repeat(6)),
                             Buffer.from('caf\xe9 cr\xe8me br\xfbl\xe9e, na\xefve \xe0 la fran\xe7aise\n'
                                         .repeat(3), 'latin1')]);

test('a mixed file reads as the command reads it', () => {
  const got = tf.decode(mixed);
  assert.match(got.detection.reason, /^mixed: valid UTF-8 and windows-1252/);
  assert.equal(got.text, commandText(mixed).text);
});

// The module identifies by the host's own scoring alone: its decisions are a
// native build's that identifies so (own_scoring_detect), candidates and all,
// less the candidates in encodings the module lacks.
test('decisions are those of the native host by its own scoring alone', () => {
  const files = sampleFiles.map((name) => path.join(samples, name));
  for (const name of sampleFiles) {
    const file = path.join(scratch, `damaged-${name}`);
    fs.writeFileSync(file, damaged(fs.readFileSync(path.join(samples, name))));
    files.push(file);
  }
  files.push(path.join(scratch, 'mixed.txt'));
  fs.writeFileSync(files.at(-1), mixed);
  const lines = execFileSync(ownScoring, files).toString().trim().split('\n');
  const known = new Set(tf.encodings());
  files.forEach((file, i) => {
    const native = JSON.parse(lines[i]);
    const got = tf.detect(fs.readFileSync(file), { all: true });
    // The native list holds transcoded encodings the module lacks: past them
    // the module's own ten go on further down the same order.
    const listed = (native.candidates ?? []).filter((c) => known.has(c.encoding)).length;
    assert.ok(got.candidates.length >= listed, file);
    got.candidates = got.candidates.slice(0, listed);
    const want = {
      type: native.type, encoding: native.encoding ?? null, confidence: native.confidence ?? 0,
      language: native.language ?? null, reason: native.reason ?? '',
      candidates: (native.candidates ?? []).filter((c) => known.has(c.encoding))
        .map((c) => ({ encoding: c.encoding, confidence: c.confidence, language: c.language ?? null })),
    };
    // Where the native list is full (ten) and names encodings the module
    // lacks, the module's goes on with the next ones.
    const extra = got.candidates.slice(want.candidates.length);
    got.candidates = got.candidates.slice(0, want.candidates.length);
    assert.deepEqual(got, want, file);
    if (native.candidates.length < 10) assert.deepEqual(extra, [], file);
  });
});

test('hints and candidates reach identification', () => {
  const bytes = fs.readFileSync(path.join(samples, 'russian-koi8r.txt'));
  const all = tf.detect(bytes, { all: true });
  assert.equal(all.candidates[0].encoding, all.encoding);
  assert.deepEqual(tf.detect(bytes).candidates, []);
  const file = path.join(scratch, 'koi8.txt');
  fs.writeFileSync(file, bytes);
  for (const hints of [{ prefer: 'windows-1251' }, { lang: ['ru', 'uk'] }]) {
    const args = hints.prefer ? ['--prefer', hints.prefer] : ['--lang', hints.lang.join(',')];
    const want = JSON.parse(execFileSync(command, ['--detect', '--json', ...args, file]));
    assert.equal(tf.detect(bytes, hints).encoding, want.encoding, JSON.stringify(hints));
  }
  assert.throws(() => tf.detect(bytes, { prefer: 'no-such-encoding' }),
                (e) => e.code === 'bad-option');
  assert.throws(() => tf.decode(bytes, { encoding: 'no-such-encoding' }),
                (e) => e.code === 'bad-option');
});

test('the CommonJS entry gives the same calls and the same text', () => {
  const cjs = require(pkg);
  const bytes = fs.readFileSync(path.join(samples, 'japanese-sjis.txt'));
  assert.deepEqual(cjs.decode(bytes), tf.decode(bytes));
  const resolved = createRequire(path.join(pkg, '..', '..', 'x.js')).resolve('textfilter');
  assert.equal(path.basename(resolved), 'index.cjs');
});

async function streamed(bytes, sizes, options) {
  const stream = tf.decodeStream(options);
  const pieces = [];
  const reading = (async () => {
    for await (const piece of stream.readable) pieces.push(piece);
  })();
  const writing = (async () => {
    const writer = stream.writable.getWriter();
    let at = 0;
    for (let i = 0; at < bytes.length; ++i) {
      const size = sizes[i % sizes.length];
      await writer.write(bytes.subarray(at, at + size));
      at += size;
    }
    await writer.close();
  })();
  await Promise.all([reading, writing]);
  return { text: pieces.join(''), result: await stream.result };
}

test('a stream gives decode\'s text and decision, in pieces of any size, 0 bytes included', async () => {
  for (const name of sampleFiles) {
    const bytes = fs.readFileSync(path.join(samples, name));
    const whole = tf.decode(bytes);
    for (const sizes of [[1], [7, 0, 3], [4096], [1 << 20]]) {
      const got = await streamed(bytes, sizes);
      assert.equal(got.text, whole.text, `${name} in pieces of ${sizes}`);
      assert.equal(got.result.encoding, whole.encoding, name);
    }
  }
});

test('a long stream converts run by run, as the whole file reads', async () => {
  const line = fs.readFileSync(path.join(samples, 'chinese-gbk.txt'));
  const bytes = Buffer.concat(Array(80).fill(line));  // about 1 MiB, many runs
  const whole = commandText(bytes);
  const got = await streamed(bytes, [65521]);
  assert.equal(got.text, whole.text);
  assert.equal(got.result.encoding, 'gbk');
  // Through Node's stream adapter, as a file is read.
  const file = path.join(scratch, 'long.txt');
  fs.writeFileSync(file, bytes);
  const pieces = [];
  for await (const piece of Readable.toWeb(fs.createReadStream(file)).pipeThrough(tf.decodeStream())) {
    pieces.push(piece);
  }
  assert.equal(pieces.join(''), whole.text);
});

test('a stream under strict ends in an error with the first damaged byte', async () => {
  const bytes = damaged(fs.readFileSync(path.join(samples, 'japanese-sjis.txt')));
  const expected = (() => {
    try {
      tf.decode(bytes, { encoding: 'shift_jis', strict: true });
    } catch (e) {
      return e.offset;
    }
    return -1;
  })();
  await assert.rejects(streamed(bytes, [5], { encoding: 'shift_jis', strict: true }),
                       (e) => e.code === 'damaged' && e.offset === expected);
  const lax = await streamed(bytes, [5], { encoding: 'shift_jis' });
  assert.equal(lax.result.firstDamage, expected);
  assert.equal(lax.result.damage, tf.decode(bytes, { encoding: 'shift_jis' }).damage);
});

test('bad input: empty, binary, not bytes, a detached buffer', async () => {
  assert.equal(tf.decode(new Uint8Array(0)).text, '');
  assert.equal(tf.detect(new ArrayBuffer(0)).type, 'empty');
  assert.equal((await streamed(new Uint8Array(0), [1])).text, '');

  const binary = Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0]);
  assert.equal(tf.detect(binary).type, 'binary');
  assert.throws(() => tf.decode(binary), (e) => e.code === 'binary');
  assert.equal(tf.decode(binary, { binary: true }).text, commandText(binary, ['--binary']).text);

  // Views of part of a buffer are read as that part; other typed arrays by their bytes.
  const text = Buffer.from('xxhello\n');
  assert.equal(tf.decode(new DataView(text.buffer, text.byteOffset + 2, 6)).text, 'hello\n');
  assert.equal(tf.decode(new Uint16Array([0x6968, 0x0a21])).text, 'hi!\n');

  for (const notBytes of ['text', 42, null, [1, 2], { length: 3 }]) {
    assert.throws(() => tf.decode(notBytes), TypeError, String(notBytes));
    assert.throws(() => tf.detect(notBytes), TypeError, String(notBytes));
  }
  const buffer = new ArrayBuffer(8);
  const view = new Uint8Array(buffer);
  structuredClone(buffer, { transfer: [buffer] });  // detaches it
  assert.throws(() => tf.decode(buffer), TypeError);
  assert.throws(() => tf.decode(view), TypeError);
  for (const chunk of [view, 'a string']) {
    const stream = tf.decodeStream();
    const draining = stream.readable.pipeTo(new WritableStream());
    const writer = stream.writable.getWriter();
    await assert.rejects(writer.write(chunk), TypeError);
    await assert.rejects(draining, TypeError);
    await assert.rejects(stream.result, TypeError);
  }
});

test('every encoding listed decodes', () => {
  const names = tf.encodings();
  assert.ok(names.includes('shift_jis') && names.includes('ibm037'));
  assert.ok(!names.includes('gb18030'));
  for (const name of names) {
    assert.equal(tf.decode(Buffer.from('plain\n'), { encoding: name, binary: true }).encoding, name, name);
  }
});
