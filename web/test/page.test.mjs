// The page in headless Chromium, driven by playwright-core over the system's
// browser: it loads, reads a dropped Shift-JIS file and a chosen windows-1251
// one, reads again in the candidate picked, saves the text as UTF-8, and
// asks nothing of any host but the one serving it. A screenshot is kept.
//
//   TEXTFILTER_WEB=DIR (the page as scripts/build-wasm lays it out)
//   PLAYWRIGHT_CORE=.../node_modules/playwright-core TEXTFILTER_PACKAGE=...
//   SAMPLES_DIR=... TEXTFILTER_SCRATCH=DIR (the screenshot and saved file go there)

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

const webRoot = process.env.TEXTFILTER_WEB;
const scratch = process.env.TEXTFILTER_SCRATCH;
const samples = process.env.SAMPLES_DIR;
const { chromium } = await import(path.join(process.env.PLAYWRIGHT_CORE, 'index.mjs'));
const tf = await import(path.join(process.env.TEXTFILTER_PACKAGE, 'node.mjs'));

const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.css': 'text/css' };

// The one-line static server, on a loopback port of its own.
let server;
let origin;
let browser;
let page;
const requests = [];

before(async () => {
  server = http.createServer((req, res) => {
    const file = path.join(webRoot, path.normalize(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(webRoot) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  browser = await chromium.launch({ executablePath, args, headless: true });
  const context = await browser.newContext({ acceptDownloads: true });
  page = await context.newPage();
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function shown() {
  return {
    encoding: await page.textContent('#encoding'),
    text: await page.textContent('#text'),
    candidates: await page.$$eval('#candidates option', (os) => os.map((o) => o.value)),
  };
}

// Drop bytes on the page as a file dragged from the desktop is dropped.
async function dropFile(name, bytes) {
  await page.evaluate(({ name, data }) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], name));
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, { name, data: Buffer.from(bytes).toString('base64') });
}

test('a dropped Shift-JIS file is identified and shown as the package reads it', async () => {
  const bytes = fs.readFileSync(path.join(samples, 'japanese-sjis.txt'));
  await dropFile('japanese-sjis.txt', bytes);
  await page.waitForFunction(() => document.getElementById('name').textContent === 'japanese-sjis.txt');
  const got = await shown();
  assert.equal(got.encoding, 'shift_jis');
  assert.equal(got.text, fs.readFileSync(path.join(samples, 'japanese-sjis.txt.expected'), 'utf8'));
});

test('a chosen windows-1251 file, read again in another candidate, and saved as UTF-8', async () => {
  const russian = fs.readFileSync(path.join(samples, 'russian-koi8r.txt.expected'));
  const bytes = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP1251'], { input: russian });
  const file = path.join(scratch, 'russian-1251.txt');
  fs.writeFileSync(file, bytes);
  await page.setInputFiles('#file', file);
  await page.waitForFunction(() => document.getElementById('name').textContent === 'russian-1251.txt');
  let got = await shown();
  assert.equal(got.encoding, 'windows-1251');
  assert.equal(got.text, russian.toString('utf8'));

  const other = got.candidates.find((c) => c !== 'windows-1251');
  await page.selectOption('#candidates', other);
  await page.waitForFunction((e) => document.getElementById('encoding').textContent === e, other);
  got = await shown();
  assert.equal(got.text, tf.decode(bytes, { encoding: other, binary: true }).text);
  assert.notEqual(got.text, russian.toString('utf8'));

  await page.selectOption('#candidates', 'windows-1251');
  await page.waitForFunction(() => document.getElementById('encoding').textContent === 'windows-1251');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const saved = path.join(scratch, 'saved.txt');
  await download.saveAs(saved);
  assert.equal(download.suggestedFilename(), 'russian-1251.utf8.txt');
  assert.deepEqual(fs.readFileSync(saved), russian);
  await page.screenshot({ path: path.join(scratch, 'page.png'), fullPage: true });
});

test('the page asked nothing of another host', () => {
  assert.ok(requests.length > 0);
  for (const url of requests) {
    assert.ok(url.startsWith(`${origin}/`) || url.startsWith('data:') || url.startsWith('blob:'), url);
  }
});
