// The page of build/web in Debian's Chromium, headless, driven by
// puppeteer-core, served by a static server of the test's own on the
// loopback: the art of corpus bitmaps and of PNG and JPEG files against the
// native library's text and HTML (its colours as the page computes them),
// the controls, the theme, hostile names and ramps, work in a worker with
// the page answering meanwhile, copy and downloads, and a screenshot.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFile, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { basename, extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { deflateSync } from 'node:zlib';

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
const dialogs = [];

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
    const url = request.url();
    if (!url.startsWith(origin) && !url.startsWith('blob:') && !url.startsWith('data:')) outside.push(url);
  });
  page.on('pageerror', (error) => outside.push(`page error: ${error.message}`));
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss();
  });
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
const status = () => page.$eval('#status', (element) => element.textContent);

// Runs `action` and waits until the page has answered it (drawn, or said
// why not).
async function answered(action) {
  await page.evaluate(() => { document.body.dataset.state = 'asked'; });
  await action();
  await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 60000 });
}

async function choose(file) {
  const input = await page.$('#picture');
  await input.evaluate((element) => { element.value = ''; }); // the same file again is a change too
  await answered(() => input.uploadFile(file));
  assert.ok((await status()).startsWith(basename(file)), await status());
}

// Sets the controls, and waits for the art or error to answer.
async function set({ width = '', original = false, colour = true, blocks = false, fill = false, chars = '',
  background = 'theme' }) {
  await answered(async () => {
    for (const [id, value] of [['width', String(width)], ['chars', chars]]) {
      await page.$eval(`#${id}`, (element, typed) => {
        if (element.value === typed) return;
        element.value = typed;
        element.dispatchEvent(new Event('input', { bubbles: true }));
        element.dispatchEvent(new Event('change', { bubbles: true }));
      }, value);
    }
    for (const [id, checked] of [['original', original], ['colour', colour], ['blocks', blocks], ['fill', fill]]) {
      if (await page.$eval(`#${id}`, (element) => element.checked) !== checked) {
        await page.click(`#${id}`);
      }
    }
    await page.select('#background', background);
  });
}

// The art as the page shows it: the text of each coloured run, its colour
// and background as computed, and the line ends between.
const shownRuns = () => page.$eval('#art', (pre) => {
  const runs = [];
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        runs.push({ text: child.data });
      } else if (child.classList.contains('block')) {
        walk(child);
      } else {
        const style = getComputedStyle(child);
        runs.push({ text: child.textContent, color: style.color,
          background: child.style.backgroundColor === '' ? null : style.backgroundColor });
      }
    }
  };
  walk(pre);
  return runs;
});

// The library's HTML as the same runs, read with a pattern of the test's own.
function libraryRuns(html) {
  const rgb = (hex) => `rgb(${[0, 2, 4].map((at) => parseInt(hex.slice(at, at + 2), 16)).join(', ')})`;
  const unescape = (text) => text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  assert.match(html, /^<pre>[^]*<\/pre>\n$/);
  const inner = html.slice(5, -7);
  const runs = [];
  const pattern = /<span style="color:#([0-9a-f]{6})(?:;background-color:#([0-9a-f]{6}))?">([^<]*)<\/span>|\n/gy;
  for (let match; (match = pattern.exec(inner)) !== null;) {
    runs.push(match[0] === '\n' ? { text: '\n' }
      : { text: unescape(match[3]), color: rgb(match[1]), background: match[2] ? rgb(match[2]) : null });
    if (pattern.lastIndex === inner.length) break;
  }
  assert.equal(runs.map((run) => run.text).join('').length > 0 || inner === '', true);
  return runs;
}

// The page shows `file` as the library draws it with `options`: in colour,
// its HTML's runs and their colours; else its text. A failure, its words.
async function expectDrawn(file, options, label, pixels = undefined) {
  const colour = !options.plain;
  const drawOptions = { ...options, plain: undefined, ...(colour ? { html: true } : {}) };
  const [expected] = reference([file], drawOptions, pixels);
  if (expected.result !== 999) {
    assert.equal(await art(), '', label);
    assert.equal(await error(), expected.message, label);
    return expected;
  }
  assert.equal(await error(), '', label);
  if (colour) {
    assert.deepEqual(await shownRuns(), libraryRuns(expected.text), label);
    const [plain] = reference([file], { ...drawOptions, html: false, fill: false, blocks: false }, pixels);
    if (!options.blocks) assert.equal(await art(), plain.text, `${label}: the characters are the plain text's`);
  } else {
    assert.equal(await art(), expected.text, label);
  }
  return expected;
}

const pick = (pattern) => corpus.filter((file) => pattern.test(basename(file)));

// The characters that fit across the art's box.
// A page that answers within this is responsive on a loaded machine; one
// that draws on its own thread freezes for seconds (2.7 s for a 50 MB BMP).
const RESPONSIVE_MS = 1500;

const room = () => page.$eval('#art', (element) => {
  const probe = document.createElement('span');
  probe.textContent = 'M'.repeat(50);
  element.append(probe);
  const width = probe.getBoundingClientRect().width / 50;
  probe.remove();
  return element.clientWidth / width;
});

test('corpus bitmaps are drawn in colour as the native library draws them, and their failures in its words', async () => {
  const files = [
    ...pick(/^rgb24_40_(1|8|33|65)x5(_topdown)?\.bmp$/),
    ...pick(/^pal8_(12|124)_(3|64)x5\.bmp$/),
    ...pick(/^rle8_40_(7|65)x5(_topdown)?\.bmp$/),
    ...pick(/^(depth32|depth16|depth4|rle8_delta|rle8_cut|cut24_30|huge_width|short_table|jpeg_in_bmp)\.bmp$/),
    ...pick(/^im_/),
  ];
  assert.ok(files.length >= 33, `${files.length} files`);
  let failures = 0;
  const maxWidth = Math.floor(await room());
  for (const file of files) {
    await choose(file);
    const expected = await expectDrawn(file, { maxWidth }, basename(file));
    failures += expected.result !== 999;
  }
  assert.ok(failures >= 4, 'malformed files among them');
  await choose(pick(/^jpeg_in_bmp\.bmp$/)[0]);
  assert.equal(await error(), 'a 24-bit JPEG bitmap, a kind that is not drawn');
  // No BMP, and no picture the browser decodes either: the library's words.
  await choose(pick(/^cut24_0\.bmp$/)[0]);
  assert.equal(await error(), 'an empty file, not a BMP file; nor can this browser decode it');
  const readme = join(scratch, 'README.md');
  writeFileSync(readme, readFileSync(join(REPO, 'README.md')));
  await choose(readme);
  assert.equal(await error(), 'not a BMP file: it does not start with "BM"; nor can this browser decode it');
  assert.deepEqual(outside, []);
});

// A picture's pixels as ImageMagick decodes them, in a file of their own
// beside it, and their layout for reference().
function decodedByImageMagick(file) {
  const pam = execFileSync('convert', [file, '-depth', '8', 'pam:-'], { maxBuffer: 1 << 30 });
  const end = pam.indexOf('ENDHDR\n') + 7;
  const header = pam.subarray(0, end).toString('latin1');
  const [width, height, depth] = ['WIDTH', 'HEIGHT', 'DEPTH'].map((key) => Number(header.match(new RegExp(`${key} (\\d+)`))[1]));
  const raw = `${file}.raw`;
  writeFileSync(raw, pam.subarray(end));
  return { raw, pixels: { width, height, format: { 1: 'L', 2: 'LA', 3: 'RGB', 4: 'RGBA' }[depth] } };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => bytes.reduce((c, byte) => CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8), 0xffffffff) ^ 0xffffffff;

// An 8-bit RGB PNG of the pixels `pixel(x, y)` gives, and those pixels as
// rows of RGB.
function rgbPng(width, height, pixel) {
  const raw = Buffer.alloc(width * height * 3);
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const rgb = pixel(x, y).map(Math.floor);
      raw.set(rgb, (y * width + x) * 3);
      rows.set(rgb, y * (width * 3 + 1) + 1 + x * 3);
    }
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const framed = Buffer.alloc(body.length + 8);
    framed.writeUInt32BE(data.length, 0);
    body.copy(framed, 4);
    framed.writeUInt32BE(crc32(body) >>> 0, body.length + 4);
    return framed;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2], 8);
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
  return { png, raw };
}

// A PNG (with transparent and opaque pixels) and JPEGs made here, drawn from
// the pixels the browser decodes: as the library draws ImageMagick's decoding.
test('a PNG and JPEGs are drawn from their pixels', async () => {
  const source = join(scratch, 'source.bmp');
  writeFileSync(source, photo(90, 40));
  const made = [
    ['picture.png', ['-alpha', 'set', '-channel', 'A', '-fx', 'i > 10 && i < 40 && j > 10 && j < 30 ? 0 : 1', '+channel',
      '-define', 'png:exclude-chunk=all']],
    ['picture.jpg', ['-quality', '92', '-sampling-factor', '1x1']],
    ['picture-420.jpg', ['-quality', '80']],
  ];
  for (const [name, args] of made) {
    const file = join(scratch, name);
    execFileSync('convert', [source, ...args, file]);
    const { raw, pixels } = decodedByImageMagick(file);
    for (const [options, controls] of [[{}, {}], [{ invert: true, width: 30 }, { background: 'dark', width: 30 }],
      [{ plain: true, width: 50 }, { colour: false, width: 50 }], [{ blocks: true, fill: true }, { blocks: true, fill: true }]]) {
      await set(controls);
      await choose(file);
      await expectDrawn(raw, options, `${name} with ${JSON.stringify(controls)}`, pixels);
    }
  }
  await set({});
});

// A canvas past the browser's limits (65535 pixels a side in Chromium)
// draws nothing, and reads as transparent; the page reads a picture a tile
// at a time (tiles of 4096 pixels a side).
test('pictures wider or taller than a canvas may be, and of many tiles, are drawn from all their pixels', async () => {
  for (const [name, width, height, columns] of [['wide.png', 70000, 3, [90, 60]], ['tall.png', 300, 70000, [6, 3]],
    ['large.png', 4200, 4150, [90, 60]]]) {
    const file = join(scratch, name);
    const raw = `${file}.raw`;
    const made = rgbPng(width, height, (x, y) => [x * 255 / (width - 1), y * 255 / (height - 1), 255 - x * 255 / (width - 1)]);
    writeFileSync(file, made.png);
    writeFileSync(raw, made.raw);
    const pixels = { width, height, format: 'RGB' };
    for (const [options, controls] of [[{ width: columns[0] }, { width: columns[0] }],
      [{ width: columns[1], plain: true }, { width: columns[1], colour: false }]]) {
      await set(controls);
      await choose(file);
      await expectDrawn(raw, options, `${name} with ${JSON.stringify(controls)}`, pixels);
    }
  }
  await set({});
});

// SVG's scripts do not run in a picture; a foreignObject makes Chromium keep
// the picture's pixels from the page, and from its worker.
test('SVG is drawn from its pixels, its scripts unrun; one whose pixels the browser keeps is refused at once', async () => {
  const scripted = join(scratch, 'scripted.svg');
  writeFileSync(scripted, '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="2" onload="alert(1)">'
    + '<script>alert(2)</script><rect width="4" height="2"/><rect x="4" width="4" height="2" fill="#fff"/></svg>');
  await set({ colour: false });
  await choose(scripted);
  assert.deepEqual([await art(), await error()], ['####    \n####    \n', '']);
  const kept = join(scratch, 'kept.svg');
  writeFileSync(kept, '<svg xmlns="http://www.w3.org/2000/svg" width="8" height="2"><rect width="4" height="2"/>'
    + '<foreignObject width="8" height="2"><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject></svg>');
  await choose(kept);
  assert.deepEqual([await art(), await error()],
    ['', 'not a BMP file: it does not start with "BM"; and this browser does not let a page read its pixels']);
  assert.deepEqual(dialogs, []);
  await set({});
});

test('width, background, colour and one character per pixel redraw the art', async () => {
  const file = pick(/^rgb24_108_65x5_topdown\.bmp$/)[0];
  await choose(file);
  for (const [controls, options, label] of [
    [{ width: 20 }, { width: 20 }, 'width 20'],
    [{ width: 20, background: 'dark' }, { width: 20, invert: true }, 'width 20 on dark'],
    [{ width: 20, background: 'dark', original: true }, { invert: true }, 'one character per pixel wins over the width'],
    [{ width: 3, colour: false }, { width: 3, plain: true }, 'width 3 without colour'],
    [{ width: 9, chars: '.:-=+*#%@ ' }, { width: 9, chars: '.:-=+*#%@ ' }, 'characters of my own'],
    [{ width: 30, blocks: true }, { width: 30, blocks: true }, 'half blocks'],
    [{ width: 30, fill: true, background: 'light' }, { width: 30, fill: true }, 'colour behind'],
    [{}, {}, 'fitted: narrower than the window, so a character per pixel'],
  ]) {
    await set(controls);
    await expectDrawn(file, options, label);
  }
  // Half blocks and fill are colours: without colour they are not offered.
  await set({ colour: false });
  assert.deepEqual(await page.$$eval('#blocks, #fill', (boxes) => boxes.map((box) => box.disabled)), [true, true]);
  await set({});
});

test('the page follows a dark theme: light characters where the picture is light, on a dark background', async () => {
  const file = join(scratch, 'halves.bmp');
  // Black on the left, white on the right.
  writeFileSync(file, bmp24(8, 2, (x) => (x < 4 ? [0, 0, 0] : [255, 255, 255])));
  const backgroundOf = () => page.$eval('#art', (element) => getComputedStyle(element).backgroundColor);
  await choose(file);
  await expectDrawn(file, {}, 'light theme');
  assert.equal(await backgroundOf(), 'rgb(255, 255, 255)');
  assert.equal((await art()).split('\n')[0], '####    ');
  await answered(() => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]));
  await expectDrawn(file, { invert: true }, 'dark theme, in colour');
  assert.equal(await backgroundOf(), 'rgb(0, 0, 0)');
  assert.equal((await art()).split('\n')[0], '    ####');
  await set({ colour: false });
  await expectDrawn(file, { invert: true, plain: true }, 'dark theme, plain text');
  await set({ background: 'light', colour: false });
  await expectDrawn(file, { plain: true }, 'dark theme, a light background asked for');
  await set({});
  await choose(join(REPO, 'samples/sphere.bmp'));
  await page.screenshot({ path: join(ARTEFACTS, 'page-dark.png') });
  await answered(() => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]));
});

// The page's reader of the library's HTML, by itself: it takes what the
// library writes, and refuses the whole text for anything else.
test('the art\'s allow-list takes the library\'s HTML and nothing else', async () => {
  const { parseArtHtml } = await import(pathToFileURL(join(WEB, 'art.js')));
  const file = join(scratch, 'allowed.bmp');
  writeFileSync(file, photo(23, 9));
  for (const options of [{ html: true }, { html: true, fill: true, invert: true }, { html: true, blocks: true },
    { html: true, chars: '<&>"\' \u2588' }]) {
    const [{ text: html }] = reference([file], options);
    const flat = parseArtHtml(html).flatMap((runs) => [...runs.map(({ text, color, background }) => ({ text,
      color: `rgb(${[1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16)).join(', ')})`,
      background: background === null ? null : `rgb(${[1, 3, 5].map((at) => parseInt(background.slice(at, at + 2), 16)).join(', ')})` })),
    { text: '\n' }]);
    assert.deepEqual(flat, libraryRuns(html), JSON.stringify(options));
  }
  const span = '<span style="color:#0a0b0c">a</span>';
  assert.equal(parseArtHtml(`<pre>${span}\n</pre>\n`).length, 1);
  for (const html of [
    '<pre><img src=x onerror=alert(1)>\n</pre>\n',
    '<pre><script>alert(1)</script>\n</pre>\n',
    '<pre><span style="color:#0a0b0c" onclick="alert(1)">a</span>\n</pre>\n',
    '<pre><span style="color:red">a</span>\n</pre>\n',
    '<pre><span style="color:#0A0B0C">a</span>\n</pre>\n',
    '<pre><span style="color:#0a0b0c;position:fixed">a</span>\n</pre>\n',
    '<pre><span style="background-color:#0a0b0c">a</span>\n</pre>\n',
    `<pre><span style="color:#0a0b0c">${span}</span>\n</pre>\n`,
    '<pre><span style="color:#0a0b0c">a\n</span></pre>\n',
    '<pre><span style="color:#0a0b0c">a\n</pre>\n',
    `<pre>a</span>${span}\n</pre>\n`,
    '<pre>&quot;\n</pre>\n',
    '<pre>&#60;\n</pre>\n',
    '<pre>&amp\n</pre>\n',
    '<pre><!-- a -->\n</pre>\n',
    `<pre>${span}\n</pre>\n<img src=x onerror=alert(1)>`,
    `<pre>${span}\n</pre><pre>${span}\n</pre>\n`,
    `<pre>${span}\n</PRE>\n`,
    `<div>${span}\n</div>\n`,
    `${span}\n`,
    `<pre>${span}\n${span}</pre>\n`,
  ]) {
    assert.throws(() => parseArtHtml(html), Error, html);
  }
});

test('a hostile file name and hostile ramps make no markup', async () => {
  const file = join(scratch, '<img src=x onerror=alert(1)>.bmp');
  writeFileSync(file, photo(30, 12));
  const ramps = ['<img src=x onerror=alert(1)>', '"><script>alert(2)</script>', '&lt;&amp;&#60;', '</span></pre><b>x',
    '\'"`=<>&'];
  // Elements in the art but its spans, and attributes but their style and class.
  const markup = () => page.evaluate(() => {
    const found = [...document.getElementById('art').querySelectorAll('*')]
      .filter((node) => node.tagName !== 'SPAN' || [...node.attributes].some(({ name }) => !['style', 'class'].includes(name)))
      .map((node) => node.outerHTML.slice(0, 60));
    return [...found, ...[...document.querySelectorAll('img, script:not([src="app.js"]), b, iframe')]
      .map((node) => node.outerHTML.slice(0, 60))];
  });
  await choose(file);
  await expectDrawn(file, {}, 'the name');
  assert.ok((await status()).startsWith('<img src=x onerror=alert(1)>.bmp: '), await status());
  assert.deepEqual(await markup(), []);
  for (const chars of ramps) {
    for (const colour of [true, false]) {
      await set({ chars, colour });
      await expectDrawn(file, colour ? { chars } : { chars, plain: true }, `ramp ${chars}, colour ${colour}`);
      assert.deepEqual(await markup(), [], chars);
    }
  }
  // The downloaded document: its title escaped, the library's HTML, nothing else.
  await set({ chars: ramps[0] });
  const { text: saved } = await downloaded('#download-html');
  const [expected] = reference([file], { html: true, chars: ramps[0] });
  assert.ok(saved.includes('<title>&#60;img src=x onerror=alert(1)&#62;.bmp</title>'), saved.slice(0, 300));
  assert.ok(saved.includes(`<body>\n${expected.text}</body>`));
  const viewer = await browser.newPage();
  await viewer.setJavaScriptEnabled(true);
  await viewer.setContent(saved, { waitUntil: 'load' });
  assert.deepEqual(await viewer.evaluate(() => [document.title, [...document.body.querySelectorAll('*')]
    .filter((node) => !['PRE', 'SPAN'].includes(node.tagName)).length]), ['<img src=x onerror=alert(1)>.bmp', 0]);
  await viewer.close();
  assert.deepEqual(dialogs, []);
  await set({});
});

test('the width field names bad values in the library\'s words, drawing only once typing pauses', async () => {
  const table = JSON.parse(readFileSync(join(REPO, 'tests/arguments.json'), 'utf8'));
  // The field is the width alone; empty is the case of nothing given.
  const rows = table.cases.filter((row) => Object.entries(row.arguments)
    .every(([name, value]) => name === 'width' && typeof value === 'number'));
  assert.ok(rows.length >= 10, `${rows.length} cases`);
  const file = join(scratch, 'arguments.bmp');
  writeFileSync(file, bmp24(table.picture.width, table.picture.height, (x, y) => [x * 20, y * 50, 90]));
  await set({ colour: false });
  await choose(file);
  for (const row of rows) {
    const width = row.arguments.width ?? '';
    await set({ width: Number.isInteger(width) ? BigInt(width) : width, colour: false });
    const [text, said] = [await art(), await error()];
    const label = `${row.name}: ${width}`;
    if ('text' in row) {
      const lines = text.split('\n').slice(0, -1);
      assert.deepEqual([lines[0]?.length, lines.length, said], [...row.text, ''], label);
    } else if ('says' in row) {
      assert.deepEqual([text, said], ['', row.says], label);
    } else {
      assert.deepEqual([text, said], ['', 'holvane-bmp2txt: width must be a whole number, not 1.5'], label);
    }
  }

  // Typed a key at a time on a large picture: the page keeps drawing frames,
  // and draws when the typing pauses, not at every key.
  const large = join(scratch, 'typed.bmp');
  writeFileSync(large, photo(2400, 1600));
  await set({});
  await choose(large);
  for (const [typed, wanted] of [['99999999999', 'width must be from 0 (not given) to 16777215'],
    ['1.5', 'holvane-bmp2txt: width must be a whole number, not 1.5'], ['abc', 'holvane-bmp2txt: width must be a whole number, not "abc"'],
    ['0', ''], ['-3', 'width must be from 0 (not given) to 16777215'], ['2000', '']]) {
    await page.evaluate(() => {
      const watch = { drawings: 0, longest: 0, done: false };
      window.holvaneWatch = watch;
      new MutationObserver(() => { watch.drawings += document.body.dataset.state === 'drawing'; })
        .observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
      let last = performance.now();
      const frame = (now) => {
        watch.longest = Math.max(watch.longest, now - last);
        last = now;
        if (!watch.done) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    await page.$eval('#width', (element) => { element.value = ''; });
    await answered(async () => {
      await page.focus('#width');
      await page.keyboard.type(typed, { delay: 40 });
    });
    const watch = await page.evaluate(() => Object.assign(window.holvaneWatch, { done: true }));
    assert.equal(await error(), wanted, typed);
    assert.equal(watch.drawings, 1, `${typed}: drawn ${watch.drawings} times`);
    assert.ok(watch.longest < RESPONSIVE_MS, `${typed}: a frame took ${watch.longest} ms`);
  }
  await set({});
});

test('a large picture is drawn in a worker, with its progress shown and the page answering meanwhile', async (t) => {
  const file = join(scratch, 'large.bmp');
  writeFileSync(file, photo(4200, 4000)); // 50 MB
  await set({ original: true });
  const watch = async () => page.evaluate(() => {
    const seen = { statuses: [], progress: false, longest: 0, done: false };
    window.holvaneWatch = seen;
    new MutationObserver(() => {
      seen.statuses.push(document.getElementById('status').textContent);
      seen.progress ||= !document.getElementById('progress').hidden;
    }).observe(document.getElementById('work'), { subtree: true, childList: true, characterData: true, attributes: true });
    let last = performance.now();
    const frame = (now) => {
      seen.longest = Math.max(seen.longest, now - last);
      last = now;
      if (!seen.done) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  // Clicks on the art while the page works: each answered at once.
  const clickWhileBusy = async () => {
    const latencies = [];
    while (await page.evaluate(() => document.body.dataset.state) !== 'ready') {
      const started = performance.now();
      await page.click('#art');
      latencies.push(performance.now() - started);
    }
    return latencies;
  };

  await watch();
  const input = await page.$('#picture');
  await input.evaluate((element) => { element.value = ''; });
  await page.evaluate(() => { document.body.dataset.state = 'asked'; });
  const started = performance.now();
  await input.uploadFile(file);
  const latencies = await clickWhileBusy();
  const took = performance.now() - started;
  const seen = await page.evaluate(() => Object.assign(window.holvaneWatch, { done: true }));
  assert.ok(seen.progress, 'a progress bar was shown');
  assert.ok(seen.statuses.some((said) => /^(Reading|Drawing) large\.bmp.* \d+\.\d s$/.test(said)), seen.statuses.join(' | '));
  assert.ok(latencies.length >= 2, `${latencies.length} clicks while it worked`);
  assert.ok(Math.max(...latencies) < RESPONSIVE_MS, `clicks answered in ${latencies.map(Math.round).join(', ')} ms`);
  assert.ok(seen.longest < RESPONSIVE_MS, `a frame took ${seen.longest} ms`);
  // Too many characters for colour on a page: the text, and why.
  const [expected] = reference([file], {});
  assert.ok(await page.$eval('#art', (element, wanted) => element.textContent === wanted, expected.text),
    'the art is the library\'s text');
  assert.match(await status(), /^large\.bmp: 4200 × 4000 characters, without colour: in colour the text would be 4200 x 4000 = 16800000 characters, more than the limit of 262144$/);
  t.diagnostic(`50 MB BMP at a character a pixel: shown in ${took.toFixed(0)} ms; longest frame ${seen.longest.toFixed(0)} ms, slowest click ${Math.max(...latencies).toFixed(0)} ms`);

  // Stopped while it works: at once, and the page draws the next choice.
  await page.evaluate(() => { document.body.dataset.state = 'asked'; });
  await page.click('#colour');
  await page.waitForFunction(() => !document.getElementById('stop').hidden);
  await page.click('#stop');
  assert.equal(await status(), 'large.bmp: stopped');
  assert.equal(await page.$eval('#progress', (element) => element.hidden), true);
  await set({ width: 40 });
  await expectDrawn(file, { width: 40 }, 'after a stop');
  await set({});
});

test('a picture wider than the window is fitted to it, and follows its width', async () => {
  const file = join(scratch, 'wide.bmp');
  writeFileSync(file, photo(1500, 500));
  await set({});
  const fitted = async (label) => {
    const text = await art();
    const columns = text.indexOf('\n');
    const across = await room();
    assert.ok(columns <= across && columns > across - 2, `${label}: ${columns} columns in room for ${across}`);
    await expectDrawn(file, { maxWidth: columns }, label);
    return columns;
  };
  await choose(file);
  const wide = await fitted('at 1200 pixels');
  await answered(() => page.setViewport({ width: 700, height: 900 }));
  assert.ok(await fitted('at 700 pixels') < wide);
  await answered(() => page.setViewport({ width: 1200, height: 900 }));
});

test('a screenshot of the sample', async () => {
  await set({});
  await choose(join(REPO, 'samples/sphere.bmp'));
  await expectDrawn(join(REPO, 'samples/sphere.bmp'), {}, 'the sample');
  await answered(() => page.setViewport({ width: 900, height: 720 }));
  await page.screenshot({ path: join(ARTEFACTS, 'page.png') });
  await answered(() => page.setViewport({ width: 1200, height: 900 }));
});

test('a dropped bitmap, a pasted one and the sample are drawn', async () => {
  const sample = join(REPO, 'samples/sphere.bmp');
  const [expected] = reference([sample], { html: true });
  for (const how of ['drop', 'paste']) {
    await answered(() => page.evaluate(async (kind) => {
      const bytes = await (await fetch('sample.bmp')).arrayBuffer();
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], `${kind}.bmp`, { type: 'image/bmp' }));
      const event = kind === 'drop'
        ? new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true })
        : new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
    }, how));
    assert.ok((await status()).startsWith(`${how}.bmp`), await status());
    assert.deepEqual(await shownRuns(), libraryRuns(expected.text), how);
  }
  await answered(() => page.click('#sample'));
  assert.ok((await status()).startsWith('sample.bmp'));
  assert.deepEqual(await shownRuns(), libraryRuns(expected.text), 'the sample button');
});

test('every control has a label and is reached with Tab, in order', async () => {
  const unlabelled = await page.$$eval('input, select', (inputs) => inputs.filter((input) => input.labels.length === 0)
    .map((input) => input.id));
  assert.deepEqual(unlabelled, []);
  await choose(join(REPO, 'samples/sphere.bmp'));
  await page.click('h1'); // Tab starts from the top
  const order = [];
  for (let step = 0; step < 14; ++step) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ['picture', 'sample', 'width', 'original', 'colour', 'blocks', 'fill', 'chars', 'background',
    'copy', 'download-txt', 'download-html', 'download-ans', 'art']);
});

let downloadFolder = null;
// Clicks `button` and reads the file it saves, whatever the browser names it.
async function downloaded(button) {
  if (downloadFolder === null) {
    downloadFolder = join(scratch, 'downloads');
    mkdirSync(downloadFolder);
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloadFolder });
  }
  await page.click(button);
  let saved = [];
  for (let wait = 0; wait < 200 && saved.length === 0; ++wait) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    saved = readdirSync(downloadFolder).filter((name) => !name.endsWith('.crdownload'));
  }
  assert.equal(saved.length, 1, `saved: ${saved.join(', ')}`);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const file = join(downloadFolder, saved[0]);
  const text = readFileSync(file, 'utf8');
  rmSync(file);
  return { name: saved[0], text };
}

test('copy and downloads give the art as shown, as text, as a document and as ANSI', async () => {
  const sample = join(REPO, 'samples/sphere.bmp');
  await set({ background: 'dark' });
  await choose(sample);
  const [plain, html, ansi] = [{}, { html: true }, { color: 24 }]
    .map((options) => reference([sample], { invert: true, ...options })[0].text);
  await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write',
    'clipboard-sanitized-write']);
  await page.focus('#copy');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('status').textContent === 'Copied to the clipboard.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), plain);

  assert.deepEqual(await downloaded('#download-txt'), { name: 'sphere.txt', text: plain });
  assert.deepEqual(await downloaded('#download-ans'), { name: 'sphere.ans', text: ansi });
  const { name, text: document } = await downloaded('#download-html');
  assert.equal(name, 'sphere.html');
  assert.match(document, /^<!doctype html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n<title>sphere\.bmp<\/title>\n/);
  assert.match(document, /background: #000;/);
  assert.ok(document.endsWith(`<body>\n${html}</body>\n</html>\n`));
  // Without colour the text is what is shown; the others are drawn.
  await set({ colour: false, width: 30 });
  assert.equal((await downloaded('#download-txt')).text, reference([sample], { width: 30 })[0].text);
  assert.equal((await downloaded('#download-ans')).text, reference([sample], { width: 30, color: 24 })[0].text);
  await set({});
});

// Options changed while the download's drawing runs: the new drawing
// stops it, and the page stays busy until the new art is shown.
test('a drawing for a download that a newer one stops leaves the page drawing', async () => {
  const sample = join(REPO, 'samples/sphere.bmp');
  await set({});
  await choose(sample);
  const seen = await page.evaluate(async () => {
    const states = [];
    new MutationObserver(() => states.push([document.body.dataset.state, document.getElementById('status').textContent]))
      .observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
    document.getElementById('download-ans').click();
    const width = document.getElementById('width');
    width.value = '20';
    width.dispatchEvent(new Event('input', { bubbles: true }));
    width.dispatchEvent(new Event('change', { bubbles: true }));
    while (!document.getElementById('status').textContent.startsWith('sphere.bmp: 20 ')) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return states;
  });
  const ready = seen.filter(([state]) => state === 'ready');
  assert.ok(ready.length > 0 && ready.every(([, said]) => said.startsWith('sphere.bmp: 20 ')), JSON.stringify(seen));
  await expectDrawn(sample, { width: 20 }, 'the newer drawing');
  await set({});
});

// Reading is made slow (a file on a slow disk), so that what is asked next
// comes while a picture is read.
test('on the page\'s own thread, a change while a picture is read draws it; the picture chosen last is drawn', async () => {
  const alone = await browser.newPage();
  try {
    await alone.evaluateOnNewDocument(() => {
      window.Worker = class {
        constructor() {
          throw new TypeError('module workers are not supported');
        }
      };
      const read = Blob.prototype.arrayBuffer;
      Blob.prototype.arrayBuffer = function slowly() {
        const delay = this.name === 'slow.bmp' ? 600 : this.name === 'sample.bmp' ? 300 : 0;
        return new Promise((resolve) => setTimeout(resolve, delay)).then(() => read.call(this));
      };
    });
    await alone.setViewport({ width: 1200, height: 900 });
    await alone.goto(`${origin}/`, { waitUntil: 'load' });
    const sample = join(REPO, 'samples/sphere.bmp');
    const shown = () => alone.evaluate(() => [document.getElementById('error').textContent,
      document.getElementById('status').textContent, document.getElementById('art').textContent]);
    const done = () => alone.waitForFunction(() => document.body.dataset.state === 'ready'
      && /characters/.test(document.getElementById('status').textContent) || document.getElementById('error').textContent !== '');
    const typeWidth = (typed) => {
      const width = document.getElementById('width');
      width.value = typed;
      width.dispatchEvent(new Event('input', { bubbles: true }));
      width.dispatchEvent(new Event('change', { bubbles: true }));
    };
    await alone.evaluate(async (type) => {
      document.getElementById('colour').click();
      document.getElementById('sample').click();
      await new Promise((resolve) => setTimeout(resolve, 100));
      new Function(`(${type})('20')`)();
    }, typeWidth.toString());
    await done();
    const [said, status, text] = await shown();
    assert.deepEqual([said, status.startsWith('sample.bmp: 20 '), text], ['', true, reference([sample], { width: 20 })[0].text]);

    // A slow picture, then a quick one: the quick one is drawn, and stays so.
    const bytes = [...readFileSync(sample)];
    await alone.evaluate(async (data, type) => {
      const choose = (name) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(data)], name, { type: 'image/bmp' }));
        const input = document.getElementById('picture');
        input.files = transfer.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      };
      choose('slow.bmp');
      await new Promise((resolve) => setTimeout(resolve, 100));
      choose('quick.bmp');
      await new Promise((resolve) => setTimeout(resolve, 1000));
      new Function(`(${type})('30')`)();
    }, bytes, typeWidth.toString());
    await done();
    const [said30, status30, text30] = await shown();
    assert.deepEqual([said30, status30.startsWith('quick.bmp: 30 '), text30], ['', true, reference([sample], { width: 30 })[0].text]);
  } finally {
    await alone.close();
  }
});

test('where no module worker starts, the page draws on its own thread', async () => {
  const alone = await browser.newPage();
  try {
    await alone.evaluateOnNewDocument(() => {
      window.Worker = class {
        constructor() {
          throw new TypeError('module workers are not supported');
        }
      };
    });
    await alone.setViewport({ width: 1200, height: 900 });
    await alone.goto(`${origin}/`, { waitUntil: 'load' });
    await alone.click('#sample');
    await alone.waitForFunction(() => document.body.dataset.state === 'ready'
      && document.getElementById('status').textContent.startsWith('sample.bmp'));
    const [expected] = reference([join(REPO, 'samples/sphere.bmp')], { html: true });
    const shownThere = await alone.$eval('#art', (pre) => [...pre.querySelectorAll('span[style]:not(.block)')]
      .map((span) => [span.textContent, getComputedStyle(span).color]));
    assert.deepEqual(shownThere, libraryRuns(expected.text).filter((run) => run.color).map((run) => [run.text, run.color]));
  } finally {
    await alone.close();
  }
});

test('a 12 MP picture\'s fitted art, timed from choosing it to the next frame', async (t) => {
  const bytes = photo(4000, 3000);
  const figures = [];
  for (const colour of [true, false]) {
    await set({ colour });
    const times = [];
    for (let run = 0; run < 3; ++run) {
      const file = join(scratch, `twelve-${colour}-${run}.bmp`);
      writeFileSync(file, bytes);
      await page.evaluate(() => {
        const input = document.getElementById('picture');
        const timing = { chosen: 0, shown: 0 };
        window.holvaneTiming = timing;
        input.addEventListener('change', () => { timing.chosen = performance.now(); }, { capture: true, once: true });
        const observer = new MutationObserver(() => {
          if (document.body.dataset.state !== 'ready') return;
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => { timing.shown = performance.now(); }));
        });
        observer.observe(document.body, { attributes: true, attributeFilter: ['data-state'] });
      });
      await choose(file);
      await page.waitForFunction(() => window.holvaneTiming.shown > 0);
      times.push(await page.evaluate(() => window.holvaneTiming.shown - window.holvaneTiming.chosen));
      if (run === 0) {
        await expectDrawn(file, { maxWidth: (await art()).indexOf('\n'), plain: !colour }, '12 MP fitted');
      }
    }
    times.sort((a, b) => a - b);
    figures.push(`12 MP 24-bit picture, fitted art ${colour ? 'in colour' : 'in plain text'} shown ${times[1].toFixed(0)} ms after choosing it (median of 3: ${times.map((v) => v.toFixed(0)).join(', ')} ms)`);
  }
  await set({});
  figures.forEach((figure) => t.diagnostic(figure));
  writeFileSync(join(ARTEFACTS, 'timing.txt'), `${figures.join('\n')}\n`);
  assert.deepEqual(outside, []);
  assert.deepEqual(dialogs, []);
});
