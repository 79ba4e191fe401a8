// The page of build/web in Debian's Chromium, headless, driven by
// puppeteer-core, served by a static server of the test's own on the
// loopback: the art of corpus bitmaps against the native library's text,
// byte for byte, with the width, invert and one-character-per-pixel
// controls, and a screenshot of the sample.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFile, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { basename, extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import { bmp24, makeCorpus, photo, reference, REPO, temporaryFolder } from './support.mjs';

const WEB = join(REPO, 'build/web');
const ARTEFACTS = join(REPO, 'build/js/browser');
const modules = process.env.HOLVANE_JS_TEST_MODULES ?? join(REPO, 'build/js/test-deps/node_modules');
const puppeteer = createRequire(join(modules, 'noop.js'))('puppeteer-core');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.bmp': 'image/bmp' };

let server;
let origin;
let browser;
let page;
let corpus;
let scratch;
const outside = [];

before(async (t) => {
  server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(WEB, path.endsWith('/') ? `${path}index.html` : path);
    readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: process.env.HOLVANE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--no-first-run', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  page = await browser.newPage();
  page.on('request', (request) => {
    if (!request.url().startsWith(origin) && !request.url().startsWith('blob:')) outside.push(request.url());
  });
  page.on('pageerror', (error) => outside.push(`page error: ${error.message}`));
  await page.setViewport({ width: 1200, height: 900 });
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  corpus = makeCorpus(temporaryFolder(t, 'holvane-browser-corpus-'));
  scratch = temporaryFolder(t, 'holvane-browser-scratch-');
  mkdirSync(ARTEFACTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

const art = () => page.$eval('#art', (element) => element.textContent);
const error = () => page.$eval('#error', (element) => element.textContent);

// Chooses `file` and waits until the page has drawn it (its status names it).
async function choose(file) {
  const input = await page.$('#bitmap');
  await input.evaluate((element) => { element.value = ''; }); // the same file again is a change too
  await input.uploadFile(file);
  await page.waitForFunction((name) => document.getElementById('status').textContent.startsWith(name), {},
    basename(file));
}

// Sets the controls and waits for the art or error to answer.
async function set({ width = '', original = false, invert = false }) {
  await page.$eval('#width', (element, value) => {
    element.value = value;
    element.dispatchEvent(new Event('input', { bubbles: true }));
  }, String(width));
  for (const [id, checked] of [['original', original], ['invert', invert]]) {
    if (await page.$eval(`#${id}`, (element) => element.checked) !== checked) {
      await page.click(`#${id}`);
    }
  }
}

async function expectDrawn(file, options, label) {
  const [expected] = reference([file], options);
  if (expected.result === 999) {
    assert.equal(await art(), expected.text, label);
    assert.equal(await error(), '', label);
  } else {
    assert.equal(await art(), '', label);
    assert.equal(await error(), expected.message, label);
  }
  return expected;
}

const pick = (pattern) => corpus.filter((file) => pattern.test(basename(file)));

test('corpus bitmaps are drawn byte for byte as the native library draws them', async () => {
  const files = [
    ...pick(/^rgb24_40_(1|8|33|65)x5(_topdown)?\.bmp$/),
    ...pick(/^pal8_(12|124)_(3|64)x5\.bmp$/),
    ...pick(/^rle8_40_(7|65)x5(_topdown)?\.bmp$/),
    ...pick(/^(depth32|depth16|depth4|rle8_delta|rle8_cut|cut24_30|cut24_0|huge_width|short_table)\.bmp$/),
    ...pick(/^im_/),
    ...pick(/^not_bmp_png\.png$/),
  ];
  assert.ok(files.length >= 33, `${files.length} files`);
  let failures = 0;
  for (const file of files) {
    await choose(file);
    const expected = await expectDrawn(file, {}, basename(file));
    failures += expected.result !== 999;
  }
  assert.ok(failures >= 4, 'malformed files and a PNG among them');
  // The library's words, as the page shows them.
  assert.equal(await error(), 'a PNG image, not a BMP file');
  await choose(pick(/^cut24_0\.bmp$/)[0]);
  assert.equal(await error(), 'an empty file, not a BMP file');
  await choose(pick(/^jpeg_in_bmp\.bmp$/)[0]);
  assert.equal(await error(), 'a 24-bit JPEG bitmap, a kind that is not drawn');
  assert.deepEqual(outside, []);
});

test('width, invert and one character per pixel redraw the art', async () => {
  const file = pick(/^rgb24_108_65x5_topdown\.bmp$/)[0];
  await choose(file);
  await set({ width: 20 });
  await expectDrawn(file, { width: 20 }, 'width 20');
  await set({ width: 20, invert: true });
  await expectDrawn(file, { width: 20, invert: true }, 'width 20, inverted');
  await set({ width: 20, invert: true, original: true });
  await expectDrawn(file, { invert: true }, 'one character per pixel wins over the width');
  await set({ width: 3 });
  await expectDrawn(file, { width: 3 }, 'width 3');
  await set({});
  await expectDrawn(file, {}, 'fitted: narrower than the window, so a character per pixel');
});

test('the width field gives each case of the table of arguments its answer', async () => {
  const table = JSON.parse(readFileSync(join(REPO, 'tests/arguments.json'), 'utf8'));
  // The field is the width alone; empty is the case of nothing given.
  const rows = table.cases.filter((row) => Object.entries(row.arguments)
    .every(([name, value]) => name === 'width' && typeof value === 'number'));
  assert.ok(rows.length >= 10, `${rows.length} cases`);
  const file = join(scratch, 'arguments.bmp');
  writeFileSync(file, bmp24(table.picture.width, table.picture.height, (x, y) => [x * 20, y * 50, 90]));
  await choose(file);
  for (const row of rows) {
    const width = row.arguments.width ?? '';
    await set({ width: Number.isInteger(width) ? BigInt(width) : width });
    const [text, said] = [await art(), await error()];
    const label = `${row.name}: ${width}`;
    if ('text' in row) {
      const lines = text.split('\n').slice(0, -1);
      assert.deepEqual([lines[0]?.length, lines.length, said], [...row.text, ''], label);
    } else if ('says' in row) {
      assert.deepEqual([text, said], ['', row.says], label);
    } else {
      assert.equal(text, '', label);
      assert.match(said, /^holvane-bmp2txt: width must be a whole number/, label);
    }
  }
  await set({});
});

test('a picture wider than the window is fitted to it, and follows its width', async () => {
  const file = join(scratch, 'wide.bmp');
  writeFileSync(file, photo(1500, 500));
  const fitted = async (label) => {
    const text = await art();
    const columns = text.indexOf('\n');
    const room = await page.$eval('#art', (element) => {
      const probe = document.createElement('span');
      probe.textContent = 'M'.repeat(50);
      element.append(probe);
      const width = probe.getBoundingClientRect().width / 50;
      probe.remove();
      return element.clientWidth / width;
    });
    assert.ok(columns <= room && columns > room - 2, `${label}: ${columns} columns in room for ${room}`);
    await expectDrawn(file, { maxWidth: columns }, label);
    return columns;
  };
  await choose(file);
  const wide = await fitted('at 1200 pixels');
  await page.setViewport({ width: 700, height: 900 });
  await page.waitForFunction((before) => document.getElementById('art').textContent.indexOf('\n') < before, {}, wide);
  assert.ok(await fitted('at 700 pixels') < wide);
  await page.setViewport({ width: 1200, height: 900 });
});

test('a screenshot of the sample', async () => {
  await set({});
  await choose(join(REPO, 'samples/sphere.bmp'));
  await expectDrawn(join(REPO, 'samples/sphere.bmp'), {}, 'the sample');
  await page.setViewport({ width: 900, height: 720 });
  await page.screenshot({ path: join(ARTEFACTS, 'page.png') });
  await page.setViewport({ width: 1200, height: 900 });
});

test('a dropped bitmap, a pasted one and the sample are drawn', async () => {
  const sample = join(REPO, 'samples/sphere.bmp');
  const [expected] = reference([sample]);
  for (const how of ['drop', 'paste']) {
    await page.evaluate(async (kind) => {
      const bytes = await (await fetch('sample.bmp')).arrayBuffer();
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], `${kind}.bmp`, { type: 'image/bmp' }));
      const event = kind === 'drop'
        ? new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true })
        : new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
    }, how);
    await page.waitForFunction((name) => document.getElementById('status').textContent.startsWith(name), {},
      `${how}.bmp`);
    assert.equal(await art(), expected.text, how);
  }
  await page.click('#sample');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('sample.bmp'));
  assert.equal(await art(), expected.text, 'the sample button');
});

test('every control has a label and is reached with Tab, in order', async () => {
  const unlabelled = await page.$$eval('input', (inputs) => inputs.filter((input) => input.labels.length === 0)
    .map((input) => input.id));
  assert.deepEqual(unlabelled, []);
  await choose(join(REPO, 'samples/sphere.bmp'));
  await page.click('h1'); // Tab starts from the top
  const order = [];
  for (let step = 0; step < 8; ++step) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ['bitmap', 'sample', 'width', 'original', 'invert', 'copy', 'download', 'art']);
});

test('copy and download give the art as it is shown', async () => {
  const sample = join(REPO, 'samples/sphere.bmp');
  await set({ invert: true });
  await choose(sample);
  const [expected] = reference([sample], { invert: true });
  await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write',
    'clipboard-sanitized-write']);
  await page.focus('#copy');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Copied to the clipboard.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected.text);

  const downloads = join(scratch, 'downloads');
  mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#download');
  const saved = join(downloads, 'sphere.txt');
  for (let wait = 0; wait < 100 && !existsSync(saved); ++wait) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(readFileSync(saved, 'latin1'), expected.text);
  await set({});
});

test('a 12 MP picture\'s fitted art, timed from choosing it to the next frame', async (t) => {
  const times = [];
  const bytes = photo(4000, 3000);
  for (let run = 0; run < 3; ++run) {
    const file = join(scratch, `twelve-${run}.bmp`);
    writeFileSync(file, bytes);
    await page.evaluate(() => {
      const input = document.getElementById('bitmap');
      const timing = { chosen: 0, shown: 0 };
      window.holvaneTiming = timing;
      input.addEventListener('change', () => { timing.chosen = performance.now(); }, { capture: true, once: true });
      const observer = new MutationObserver(() => {
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => { timing.shown = performance.now(); }));
      });
      observer.observe(document.getElementById('art'), { childList: true, characterData: true, subtree: true });
    });
    await choose(file);
    await page.waitForFunction(() => window.holvaneTiming.shown > 0);
    times.push(await page.evaluate(() => window.holvaneTiming.shown - window.holvaneTiming.chosen));
    if (run === 0) {
      await expectDrawn(file, { maxWidth: (await art()).indexOf('\n') }, '12 MP fitted');
    }
  }
  times.sort((a, b) => a - b);
  const figure = `12 MP 24-bit picture, fitted art shown ${times[1].toFixed(0)} ms after choosing it (median of 3: ${times.map((v) => v.toFixed(0)).join(', ')} ms)`;
  t.diagnostic(figure);
  writeFileSync(join(ARTEFACTS, 'timing.txt'), `${figure}\n`);
});
