// The npm package as a user gets it: the tarball of scripts/build-js.sh
// installed into a fresh folder with no network, then drawn against the
// native library and the C host on the corpus.
import assert from 'node:assert/strict';
import { constants as bufferConstants } from 'node:buffer';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { closeSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import vm from 'node:vm';

import { bmp24, host, makeCorpus, photo, readBytes, reference, REPO, temporaryFolder, tool } from './support.mjs';

let pkg;
let installed;
let corpus;
let scratch;

before(async (t) => {
  const tarballs = readdirSync(join(REPO, 'build/js')).filter((name) => /^holvane-bmp2txt-.*\.tgz$/.test(name));
  assert.equal(tarballs.length, 1, 'one tarball in build/js (run scripts/build-js.sh)');
  installed = temporaryFolder(t, 'holvane-js-install-');
  writeFileSync(join(installed, 'package.json'), '{"name": "user", "private": true}\n');
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts',
    join(REPO, 'build/js', tarballs[0])], { cwd: installed, stdio: 'pipe' });
  pkg = await import(pathToFileURL(join(installed, 'node_modules/holvane-bmp2txt/index.js')));
  await pkg.init();
  corpus = makeCorpus(temporaryFolder(t, 'holvane-js-corpus-'));
  scratch = temporaryFolder(t, 'holvane-js-scratch-');
});

// bitmapToText's answer, or pixelsToText's when `pixels` is given.
function draw(bytes, options, pixels = undefined) {
  try {
    return { result: 999, text: pixels ? pkg.pixelsToText(pixels, options) : pkg.bitmapToText(bytes, options) };
  } catch (error) {
    assert.ok(error instanceof pkg.Bmp2TxtError, `${error}`);
    return { result: error.result, message: error.message };
  }
}

// A 4x2 picture and its art, written out by hand: black '#', white ' ',
// pure red 'X', green ';', blue 'M', grey 128 '/'.
const SMALL_ROWS = [[[0, 0, 0], [255, 255, 255], [255, 0, 0], [0, 255, 0]],
  [[0, 0, 255], [128, 128, 128], [255, 255, 255], [0, 0, 0]]];
const SMALL = bmp24(4, 2, (x, y) => SMALL_ROWS[y][x]);

describe('drawing', () => {
  test('the hand-drawn picture, plain, inverted and with CR LF', () => {
    assert.equal(pkg.bitmapToText(SMALL), '# X;\nM/ #\n');
    assert.equal(pkg.bitmapToText(SMALL, { invert: true }), ' #=%\n.+# \n');
    assert.equal(pkg.bitmapToText(SMALL, { lineEnd: '\r\n' }), '# X;\r\nM/ #\r\n');
  });

  test('an ArrayBuffer, and a view into the middle of a larger buffer', () => {
    const larger = new Uint8Array(SMALL.length + 20).fill(0x55);
    larger.set(SMALL, 7);
    assert.equal(pkg.bitmapToText(larger.subarray(7, 7 + SMALL.length)), '# X;\nM/ #\n');
    assert.equal(pkg.bitmapToText(larger.buffer.slice(7, 7 + SMALL.length)), '# X;\nM/ #\n');
  });

  test('ArrayBuffers of another realm, a SharedArrayBuffer, and a detached buffer in the package\'s words', () => {
    const realm = vm.createContext({ bytes: [...SMALL] });
    const shared = new SharedArrayBuffer(SMALL.length);
    new Uint8Array(shared).set(SMALL);
    for (const [label, data] of [['an ArrayBuffer of a vm context', vm.runInContext('new Uint8Array(bytes).buffer', realm)],
      ['a view of one', vm.runInContext('new Uint8Array(bytes)', realm)], ['a SharedArrayBuffer', shared],
      ['a view of one', new DataView(shared)]]) {
      assert.equal(pkg.bitmapToText(data), '# X;\nM/ #\n', label);
    }
    const grey = vm.runInContext('({ data: new Uint8Array([0, 255]).buffer, width: 2, height: 1, format: "L" })', realm);
    assert.equal(pkg.pixelsToText(grey), '# \n');
    const detached = new Uint8Array(SMALL);
    structuredClone(detached.buffer, { transfer: [detached.buffer] });
    for (const call of [() => pkg.bitmapToText(detached), () => pkg.bitmapToText(detached.buffer),
      () => pkg.pixelsToText({ data: detached, width: 0, height: 0 })]) {
      assert.throws(call, { name: 'TypeError', message: /^holvane-bmp2txt: (the bitmap|pixels\.data) is in a detached ArrayBuffer/ });
    }
  });

  test('options that are no object are a TypeError, not options', () => {
    // An array's fill() would have been the fill option, and a number no width.
    for (const options of [80, 'width=80', [80], true]) {
      assert.throws(() => pkg.bitmapToText(SMALL, options),
        { name: 'TypeError', message: /^holvane-bmp2txt: the options must be an object such as \{ width: 80 \}, not / },
        JSON.stringify(options));
      assert.throws(() => pkg.checkOptions(options), TypeError, JSON.stringify(options));
    }
    assert.equal(pkg.bitmapToText(SMALL, null), '# X;\nM/ #\n');
    assert.equal(pkg.bitmapToText(SMALL, Object.create(null)), '# X;\nM/ #\n');
  });

  const optionSets = [
    {},
    { invert: true },
    { strict: true },
    { lineEnd: '\r\n' },
    { width: 7 },
    { height: 3, invert: true },
    { width: 5, height: 9 },
    { maxWidth: 10 },
  ];
  for (const options of optionSets) {
    test(`the corpus with ${JSON.stringify(options)}, as the native library draws it`, () => {
      const expected = reference(corpus, options);
      let texts = 0;
      corpus.forEach((file, i) => {
        const got = draw(readBytes(file), options);
        assert.deepEqual(got, expected[i], file);
        texts += got.result === 999;
      });
      assert.ok(texts > corpus.length / 2, 'most of the corpus draws');
    });
  }

  test('every red and green level, each blue, rows of every length mod 16, as the native library draws them', () => {
    for (const width of [259, 16, 15, 17, 33, 1]) {
      const levels = bmp24(width, 256, (x, y) => [x & 255, y, (x * 7 + y * 13) & 255]);
      const [expected] = reference([writeScratch(levels)]);
      assert.equal(pkg.bitmapToText(levels), expected.text, `width ${width}`);
      assert.equal(pkg.bitmapToText(levels, { invert: true }), reference([writeScratch(levels)], { invert: true })[0].text);
    }
  });

  test('a picture that grows the memory, drawn twice and after a failure', () => {
    const big = photo(2500, 1700);
    const [expected] = reference([writeScratch(big)]);
    assert.equal(pkg.bitmapToText(big), expected.text);
    assert.throws(() => pkg.bitmapToText(new Uint8Array([0x42, 0x4d, 1, 2])), pkg.Bmp2TxtError);
    assert.equal(pkg.bitmapToText(big), expected.text);
  });
});

let scratchCount = 0;
function writeScratch(bytes) {
  const file = join(scratch, `file${scratchCount++}.bmp`);
  writeFileSync(file, bytes);
  return file;
}

// The 2x1 picture black, white, and the 1x2 one red over blue, drawn by
// hand in every format.
const BLACK_WHITE = { data: new Uint8Array([0, 0, 0, 255, 255, 255]), width: 2, height: 1, format: 'RGB' };
const RED_OVER_BLUE = { data: new Uint8Array([255, 0, 0, 0, 0, 255]), width: 1, height: 2, format: 'RGB' };

describe('colour, HTML, half blocks and ramps', () => {
  const cases = [
    [BLACK_WHITE, { color: 24 }, '\x1b[38;2;0;0;0m#\x1b[38;2;255;255;255m \x1b[0m\n'],
    [BLACK_WHITE, { color: true }, '\x1b[38;2;0;0;0m#\x1b[38;2;255;255;255m \x1b[0m\n'],
    [BLACK_WHITE, { color: 8 }, '\x1b[38;5;16m#\x1b[38;5;231m \x1b[0m\n'],
    [BLACK_WHITE, { color: 4, fill: true }, '\x1b[30;40m#\x1b[97;107m \x1b[0m\n'],
    [BLACK_WHITE, { html: true },
      '<pre><span style="color:#000000">#</span><span style="color:#ffffff"> </span>\n</pre>\n'],
    [BLACK_WHITE, { html: true, color: 4 },
      '<pre><span style="color:#000000">#</span><span style="color:#ffffff"> </span>\n</pre>\n'],
    [BLACK_WHITE, { chars: 'ab' }, 'ab\n'],
    [BLACK_WHITE, { chars: 'ab', invert: true }, 'ba\n'],
    [BLACK_WHITE, { chars: '█░' }, '█░\n'],
    [BLACK_WHITE, { chars: '<&', html: true },
      '<pre><span style="color:#000000">&lt;</span><span style="color:#ffffff">&amp;</span>\n</pre>\n'],
    [RED_OVER_BLUE, { html: true, blocks: true },
      '<pre><span style="color:#ff0000;background-color:#0000ff">\u2580</span>\n</pre>\n'],
    [RED_OVER_BLUE, { color: 24, blocks: true }, '\x1b[38;2;255;0;0;48;2;0;0;255m\u2580\x1b[0m\n'],
  ];
  for (const [pixels, options, wanted] of cases) {
    test(`${pixels.width}x${pixels.height} with ${JSON.stringify(options)}`, () => {
      assert.equal(pkg.pixelsToText(pixels, options), wanted);
    });
  }

  // Each of these through the library and through the package, on the
  // whole corpus: the text, or the result and the words.
  const optionSets = [
    { color: 4 },
    { color: 8, invert: true },
    { color: 24, width: 9 },
    { color: true, fill: true },
    { html: true },
    { html: true, fill: true, invert: true, lineEnd: '\r\n' },
    { html: true, blocks: true, width: 12 },
    { color: 24, blocks: true, height: 4 },
    { chars: '\u2588\u2593\u2592\u2591 ' },
    { chars: '<script>&"\'', html: true, width: 10 },
    { maxText: 40 },
    { maxText: 0, width: 3 },
    { color: 16 },
    { blocks: true },
    { fill: true, strict: true },
    { chars: 'a' },
    { chars: 'x'.repeat(257) },
    { chars: 'tab\there' },
  ];
  for (const options of optionSets) {
    test(`the corpus with ${JSON.stringify(options)}, as the native library draws it`, () => {
      const expected = reference(corpus, options);
      corpus.forEach((file, i) => assert.deepEqual(draw(readBytes(file), options), expected[i], file));
    });
  }

  test('a text in colour is a string of the characters the library wrote, in UTF-8', () => {
    const art = pkg.bitmapToText(SMALL, { color: 24, blocks: true, chars: '\u00e9\u4e00' });
    assert.equal(art.split('\n')[0].split('\u2580').length - 1, 4, JSON.stringify(art));
    assert.equal(pkg.bitmapToText(SMALL, { chars: '\u{1f311}\u{1f315}' }),
      '\u{1f311}\u{1f315}\u{1f311}\u{1f315}\n\u{1f311}\u{1f315}\u{1f315}\u{1f311}\n');
  });

  test('option types the library cannot take are TypeError, before it is asked', () => {
    for (const options of [{ color: 'yes' }, { color: 2.5 }, { chars: 5 }, { chars: 'a\0b' }, { chars: 'a\ud800' },
      { maxText: -1 }, { maxText: 1.5 }, { maxText: '10' }]) {
      assert.throws(() => pkg.bitmapToText(SMALL, options), TypeError, JSON.stringify(options));
      assert.throws(() => pkg.checkOptions(options), TypeError, JSON.stringify(options));
    }
  });
});

// ---- Pixels of the caller's

// `rows` ([r, g, b, a] each) in `format`.
function inFormat(rows, format) {
  const channel = { R: 0, G: 1, B: 2, A: 3 };
  const bytes = [];
  for (const row of rows) {
    for (const [r, g, b, a] of row) {
      for (const name of format) {
        bytes.push(name === 'L' ? r : [r, g, b, a][channel[name]]);
      }
    }
  }
  return new Uint8Array(bytes);
}

// The picture's rows `stride` bytes apart (negative: bottom up), the gaps
// filled with bytes that would show.
function withStride(data, width, height, format, stride) {
  const rowBytes = width * format.length;
  const out = new Uint8Array((height - 1) * Math.abs(stride) + rowBytes).fill(0x5a);
  for (let y = 0; y < height; ++y) {
    const at = stride < 0 ? (height - 1 - y) * -stride : y * stride;
    out.set(data.subarray(y * rowBytes, (y + 1) * rowBytes), at);
  }
  return out;
}

describe('pixelsToText', () => {
  // Grey 0, 255 and 128, and transparent black, which is laid over white
  // (over black when inverted).
  const GREY_ROWS = [[[0, 0, 0, 255], [255, 255, 255, 255]], [[128, 128, 128, 255], [0, 0, 0, 0]]];
  const SMALL_RGBA = SMALL_ROWS.map((row) => row.map((pixel) => [...pixel, 255]));

  for (const format of ['L', 'LA', 'RGB', 'RGBA', 'BGR', 'BGRA']) {
    test(`${format}, packed, padded and bottom up, drawn by hand`, () => {
      const grey = { data: inFormat(GREY_ROWS, format), width: 2, height: 2, format };
      const alpha = format.endsWith('A');
      assert.equal(pkg.pixelsToText(grey), alpha ? '# \n/ \n' : '# \n/#\n');
      assert.equal(pkg.pixelsToText(grey, { invert: true }), alpha ? ' #\n+ \n' : ' #\n+ \n');
      if (format !== 'L' && format !== 'LA') {
        const data = inFormat(SMALL_RGBA, format);
        for (const stride of [4 * format.length, 4 * format.length + 3, -4 * format.length, -4 * format.length - 5]) {
          const pixels = { data: withStride(data, 4, 2, format, stride), width: 4, height: 2, format, stride };
          assert.equal(pkg.pixelsToText(pixels), '# X;\nM/ #\n', `stride ${stride}`);
        }
      }
    });
  }

  test('every format, packed and with strides, as the native library draws the same bytes', () => {
    const [width, height] = [37, 23];
    const rows = Array.from({ length: height }, (_, y) => Array.from({ length: width },
      (_, x) => [(x * 7) & 255, (y * 11) & 255, (x * y) & 255, (x * 13 + y * 5) & 255]));
    for (const format of ['L', 'LA', 'RGB', 'RGBA', 'BGR', 'BGRA']) {
      const packed = inFormat(rows, format);
      for (const stride of [width * format.length, width * format.length + 7, -width * format.length]) {
        const data = withStride(packed, width, height, format, stride);
        const file = writeScratch(data);
        for (const options of [{}, { width: 10 }, { color: 24, invert: true }, { html: true, blocks: true }]) {
          const [expected] = reference([file], options, { width, height, format, stride });
          const got = draw(null, options, { data, width, height, format, stride });
          assert.deepEqual(got, expected, `${format}, stride ${stride}, ${JSON.stringify(options)}`);
        }
      }
    }
  });

  test('an ImageData (RGBA in a Uint8ClampedArray) and a view into a larger buffer', () => {
    const rgba = inFormat(SMALL_RGBA, 'RGBA');
    const imageData = { data: new Uint8ClampedArray(rgba), width: 4, height: 2, colorSpace: 'srgb' };
    assert.equal(pkg.pixelsToText(imageData), '# X;\nM/ #\n');
    const larger = new Uint8Array(rgba.length + 9).fill(7);
    larger.set(rgba, 5);
    assert.equal(pkg.pixelsToText({ data: larger.subarray(5, 5 + rgba.length), width: 4, height: 2 }), '# X;\nM/ #\n');
    assert.equal(pkg.pixelsToText({ data: rgba.buffer, width: 4, height: 2, format: 'RGBA' }), '# X;\nM/ #\n');
  });

  test('a BMP decoded by ImageMagick and drawn from its pixels is the BMP\'s own text', () => {
    // The kinds that ImageMagick decodes to the same pixels as the library.
    const kinds = /^(bits1|bits4|rle4|pal8|pal8_gap\d+|rle8|rgb24|rgb32_v5|bitfields32_(bgrx|rgbx|bgra_v4|bgra_v5)|im_(1bit|4bit|8bit_rle|24bit_os2))(_|\.)/;
    const byKind = new Map();
    for (const file of corpus) {
      const kind = basename(file).match(kinds)?.[1];
      if (kind && (byKind.get(kind)?.length ?? 0) < 4) byKind.set(kind, [...(byKind.get(kind) ?? []), file]);
    }
    assert.ok(byKind.size >= 14, [...byKind.keys()].join(' '));
    let compared = 0;
    for (const file of [...byKind.values()].flat()) {
      const pixels = decodedByImageMagick(file);
      for (const options of [{}, { width: 7 }, { invert: true, height: 3 }, { color: 24 }, { html: true, fill: true }]) {
        assert.equal(pkg.pixelsToText(pixels, options), pkg.bitmapToText(readBytes(file), options),
          `${basename(file)} (${pixels.width}x${pixels.height} ${pixels.format}) with ${JSON.stringify(options)}`);
        compared += 1;
      }
    }
    assert.ok(compared >= 200, `${compared} drawings compared`);
  });

  test('sizes and formats: the library\'s words for its ranges, TypeError and RangeError for JavaScript\'s', () => {
    const data = new Uint8Array(64);
    const file = writeScratch(data);
    // As a 32-bit field takes them: one outside it is its largest.
    const field = (value) => (value < 0 || value >= 2 ** 32 ? 2 ** 32 - 1 : value);
    for (const [width, height] of [[16777216, 1], [1, 16777216], [-1, 1], [2 ** 40, 1]]) {
      const got = draw(null, {}, { data, width, height, format: 'L' });
      const [expected] = reference([file], {}, { width: field(width), height: field(height), format: 'L', stride: 0 });
      assert.deepEqual(got, expected, `${width} x ${height}`);
      assert.equal(got.result, pkg.results.INVALID_ARGUMENT);
    }
    assert.deepEqual(draw(null, { width: 16777215 }, { data, width: 8, height: 8, format: 'L' }),
      reference([file], { width: 16777215 }, { width: 8, height: 8, format: 'L' })[0]);
    for (const pixels of [{ data, height: 2 }, { data, width: 2, height: '2' }, { data, width: 2, height: 2, format: 'RGBX' },
      { data, width: 2, height: 2, format: 'rgb' }, { data: [1, 2, 3], width: 1, height: 1 },
      { data, width: 2, height: 2, stride: 0.5 }]) {
      assert.throws(() => pkg.pixelsToText(pixels), TypeError, JSON.stringify(pixels));
    }
    assert.throws(() => pkg.pixelsToText(null), TypeError);
    assert.throws(() => pkg.pixelsToText({ data, width: 5, height: 4, format: 'RGBA' }),
      { name: 'RangeError', message: 'holvane-bmp2txt: 4 rows of 5 RGBA pixels 20 bytes apart take 80 bytes; the data holds 64' });
    assert.throws(() => pkg.pixelsToText({ data, width: 4, height: 3, format: 'RGB', stride: -30 }), RangeError);
    // The library's stride is 32 bits in WebAssembly.
    assert.throws(() => pkg.pixelsToText({ data, width: 1, height: 1, format: 'L', stride: 2 ** 31 }),
      { name: 'RangeError', message: 'holvane-bmp2txt: pixels.stride must be from -2147483647 to 2147483647, not 2147483648' });
    // No pixels at all is no text.
    assert.equal(pkg.pixelsToText({ data: new Uint8Array(0), width: 0, height: 0 }), '');
  });
});

describe('measureText', () => {
  test('the text\'s size without drawing, as drawing gives it', () => {
    for (const options of [{}, { width: 7 }, { height: 3, blocks: true, color: 8 }, { maxWidth: 5, html: true }]) {
      const art = pkg.bitmapToText(photo(40, 20), options);
      const measure = pkg.measureText(40, 20, options);
      const lines = art.split('\n').length - 1;
      const label = JSON.stringify(options);
      assert.equal(measure.textHeight, options.html ? lines - 1 : lines, label);
      assert.equal(measure.textCharacters, measure.textWidth * measure.textHeight, label);
      if (options.html || options.color) {
        assert.ok(measure.textBytes >= Buffer.byteLength(art), `${label}: at most ${measure.textBytes} bytes, drawn ${Buffer.byteLength(art)}`);
      } else {
        assert.equal(measure.textBytes, Buffer.byteLength(art), label);
      }
    }
    assert.deepEqual(pkg.measureText(12, 5, {}), { textWidth: 12, textHeight: 5, textCharacters: 60, textBytes: 65 });
  });
});

// A picture's pixels as ImageMagick decodes them (PAM: RGB, or RGBA when
// it has alpha).
function decodedByImageMagick(file) {
  const pam = execFileSync('convert', [file, '-depth', '8', 'pam:-'], { maxBuffer: 1 << 28 });
  const end = pam.indexOf('ENDHDR\n') + 'ENDHDR\n'.length;
  const header = Object.fromEntries(pam.subarray(0, end).toString('latin1').split('\n')
    .map((line) => line.split(' ')).filter((words) => words.length === 2));
  const format = { 3: 'RGB', 4: 'RGBA', 1: 'L', 2: 'LA' }[header.DEPTH];
  return { data: new Uint8Array(pam.subarray(end)), width: Number(header.WIDTH), height: Number(header.HEIGHT), format };
}

describe('against the C host', () => {
  // Kinds that every version of the host draws by default, whatever it
  // does with the others.
  const drawnKinds = () => corpus.filter((file) => /\/(rgb24|pal8|rle8)_[0-9]/.test(file));

  test('the text of 8- and 24-bit files, plain and inverted, is what bmp2txt writes', () => {
    const files = drawnKinds();
    assert.ok(files.length > 100);
    for (const invert of [false, true]) {
      const run = host([...(invert ? ['--invert'] : []), ...files]);
      assert.equal(run.status, 0, run.stderr);
      assert.equal(run.stdout, files.map((file) => pkg.bitmapToText(readBytes(file), { invert })).join(''));
    }
  });

  test('odd and broken files give the result that is bmp2txt\'s exit status', () => {
    // Not the PNG, which bmp2txt draws through decoders of its own.
    const odd = corpus.filter((file) => /\/(cut24|huge|zero_width|rle8_cut|rle8_early|not_bmp|os2_)/.test(file)
      && !file.endsWith('.png'));
    assert.ok(odd.length >= 15);
    let failures = 0;
    for (const file of odd) {
      const got = draw(readBytes(file), { strict: true });
      assert.equal(host([file]).status, got.result === 999 ? 0 : got.result, file);
      failures += got.result !== 999;
    }
    assert.ok(failures >= 10);
  });
});

describe('failures', () => {
  test('Bmp2TxtError carries the result, the sentence and what was found', () => {
    const [expected] = reference([corpus.find((file) => file.endsWith('depth32.bmp'))], { strict: true });
    assert.equal(expected.result, 234);
    try {
      pkg.bitmapToText(readBytes(corpus.find((file) => file.endsWith('depth32.bmp'))), { strict: true });
      assert.fail('drawn');
    } catch (error) {
      assert.ok(error instanceof pkg.Bmp2TxtError && error instanceof Error);
      assert.equal(error.name, 'Bmp2TxtError');
      assert.equal(error.result, 234);
      assert.equal(error.message, expected.message);
      assert.equal(error.report.bitCount, 32);
      assert.equal(error.report.compression, 0);
      assert.equal(error.report.pictureWidth, 9);
    }
    try {
      pkg.bitmapToText(readBytes(corpus.find((file) => file.endsWith('.png'))));
      assert.fail('drawn');
    } catch (error) {
      assert.equal(error.result, 4);
      assert.deepEqual([...error.report.head.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
    }
  });

  test('a text too long for a string is refused by the library before it is drawn, its memory untouched', () => {
    // In a process of its own, whose memory shows what the calls took.
    const script = `
      import { init, bitmapToText, pixelsToText } from ${JSON.stringify(pathToFileURL(join(installed, 'node_modules/holvane-bmp2txt/index.js')).href)};
      await init();
      const small = new Uint8Array(${JSON.stringify([...SMALL])});
      const before = process.memoryUsage().rss;
      const answers = [];
      for (const [call, options] of [
        [() => bitmapToText(small, { width: 30000, height: 20000, maxText: 0 }), 'plain, 600 million characters'],
        [() => bitmapToText(small, { width: 12000, color: 24 }), 'ANSI, 36 million characters'],
        [() => pixelsToText({ data: new Uint8Array(12), width: 2, height: 2, format: 'RGB' }, { width: 6000, html: true, fill: true }), 'HTML pixels'],
      ]) {
        const started = performance.now();
        try { call(); answers.push('drawn'); } catch (error) {
          answers.push({ name: error.name, result: error.result, inBytes: error.report.limitInBytes, limit: error.report.limit,
            message: error.message, ms: performance.now() - started });
        }
      }
      console.log(JSON.stringify({ answers, grown: process.memoryUsage().rss - before }));`;
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const { answers, grown } = JSON.parse(run.stdout);
    for (const answer of answers) {
      assert.equal(answer.name, 'Bmp2TxtError', JSON.stringify(answer));
      assert.deepEqual([answer.result, answer.inBytes, answer.limit], [11, 1, bufferConstants.MAX_STRING_LENGTH],
        JSON.stringify(answer));
      assert.match(answer.message, /^the text of \d+ x \d+ characters could take up to \d+ bytes, more than the limit of \d+$/);
      assert.ok(answer.ms < 100, `refused in ${answer.ms} ms`);
    }
    assert.ok(grown < 32 * 2 ** 20, `the process grew by ${grown} bytes`);
  });

  test('before init() has resolved, bitmapToText says so; init() twice is harmless', () => {
    const script = `
      import { init, bitmapToText } from ${JSON.stringify(pathToFileURL(join(installed, 'node_modules/holvane-bmp2txt/index.js')).href)};
      try { bitmapToText(new Uint8Array(2)); } catch (error) { console.log(error.message); }
      await Promise.all([init(), init()]);
      await init();
      try { bitmapToText(new Uint8Array(2)); } catch (error) { console.log(error.name, error.result); }`;
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.match(run.stdout, /^holvane-bmp2txt: call and await init\(\) first\nBmp2TxtError 4\n$/);
  });
});

describe('the package', () => {
  test('the command prints the art, and fails with the library\'s words and result', () => {
    const command = join(installed, 'node_modules/.bin/holvane-bmp2txt');
    const sphere = join(REPO, 'samples/sphere.bmp');
    const drawn = spawnSync(command, ['--invert', sphere], { encoding: 'latin1' });
    assert.equal(drawn.status, 0, drawn.stderr);
    assert.equal(drawn.stdout, host(['--invert', sphere]).stdout);
    const png = corpus.find((file) => file.endsWith('.png'));
    const failed = spawnSync(command, [png], { encoding: 'utf8' });
    assert.deepEqual([failed.status, failed.stderr, failed.stdout],
      [4, `holvane-bmp2txt: '${png}': a PNG image, not a BMP file\n`, '']);
    assert.equal(spawnSync(command, ['--width=x', sphere]).status, 64);
    // A width the library refuses is a usage error, before the file is read.
    const refused = spawnSync(command, ['--width=16777216', join(REPO, 'samples/missing.bmp')], { encoding: 'utf8' });
    assert.deepEqual([refused.status, refused.stderr.split('\n')[0]],
      [64, 'holvane-bmp2txt: width must be from 0 (not given) to 16777215']);
  });

  // Standard output on a full disk, a missing file, a folder, sizes of 0:
  // the bin's status and words are bmp2txt's, but for the program's name.
  test('the command answers as bmp2txt does', () => {
    const command = join(installed, 'node_modules/.bin/holvane-bmp2txt');
    const sphere = join(REPO, 'samples/sphere.bmp');
    const full = openSync('/dev/full', 'w');
    try {
      for (const [args, output] of [
        [[sphere], full],
        [['--invert', join(scratch, 'missing\nname.bmp')], 'pipe'],
        [[scratch], 'pipe'],
        [['--width=0', sphere], 'pipe'],
        [['--width=0', '--height=0', sphere], 'pipe'],
        [['--height=0', '--width=9', sphere], 'pipe'],
      ]) {
        const options = { encoding: 'latin1', stdio: ['ignore', output, 'pipe'] };
        const ours = spawnSync(command, args, options);
        const theirs = spawnSync(tool('HOLVANE_BMP2TXT'), args, options);
        assert.deepEqual([ours.status, ours.stderr, ours.stdout],
          [theirs.status, theirs.stderr.replace(/^bmp2txt: /gm, 'holvane-bmp2txt: '), theirs.stdout], args.join(' '));
      }
    } finally {
      closeSync(full);
    }
  });

  test('a reader that goes away ends the command quietly, with 3', async () => {
    const command = join(installed, 'node_modules/.bin/holvane-bmp2txt');
    const file = writeScratch(photo(1200, 1000));
    const child = spawn(command, [file], { stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    child.stderr.on('data', (chunk) => { said += chunk; });
    child.stdout.once('data', () => child.stdout.destroy());
    const status = await new Promise((resolve) => child.on('close', (code, signal) => resolve(code ?? signal)));
    assert.deepEqual([status, said], [3, '']);
  });

  test('the README\'s JavaScript example runs as it stands', () => {
    const block = (name) => execFileSync('sh', [join(REPO, 'tests/readme_block.sh'), join(REPO, 'README.md'), name],
      { encoding: 'utf8' });
    const app = join(REPO, 'build/js-app');
    rmSync(app, { recursive: true, force: true });
    execFileSync('sh', ['-eu', '-c', block('js-install')], { cwd: REPO, stdio: 'pipe' });
    writeFileSync(join(app, 'app.mjs'), block('js-app.mjs'));
    assert.equal(execFileSync(process.execPath, ['app.mjs'], { cwd: app, encoding: 'utf8' }), block('js-app.out'));
    rmSync(app, { recursive: true, force: true });
  });

  test('the declarations hold for a TypeScript program that uses every export', (t) => {
    const program = join(installed, 'consumer.mts');
    const names = Object.keys(pkg).map((name) => `  ${name}: true,`).join('\n');
    writeFileSync(program, `import * as pkg from 'holvane-bmp2txt';
import { bitmapToText, checkOptions, constants, init, measureText, pixelsToText, results, Bmp2TxtError } from 'holvane-bmp2txt';
import type { DrawOptions, DrawReport, Pixels, TextMeasure } from 'holvane-bmp2txt';

// What the module exports at run time, each declared, and nothing more.
const exported: Record<keyof typeof pkg, true> = {
${names}
};
await init();
const options: DrawOptions = { width: 80, maxHeight: 0, lineEnd: '\\r\\n', invert: true, strict: false };
const coloured: DrawOptions = { color: 8, fill: true, blocks: true, chars: '#. ', maxText: 0 };
const html: DrawOptions = { html: true, color: true };
checkOptions(options);
try {
  const art: string = bitmapToText(new Uint8Array(0), options);
  console.log(art, exported);
} catch (error) {
  if (!(error instanceof Bmp2TxtError)) throw error;
  const report: DrawReport | null = error.report;
  const field: number = report === null ? constants.FIELD_NONE : report.invalidField;
  const head: Uint8Array | undefined = report?.head;
  const unlimited: bigint = constants.NO_MAX_TEXT;
  const inBytes: boolean = report?.limitInBytes === 1;
  console.log(error.result === results.NOT_A_BMP, error.message, field, head, unlimited, inBytes);
}
const made = new Bmp2TxtError(results.INVALID_ARGUMENT, 'width must be from 0 (not given) to 16777215', null);
const named: 'Bmp2TxtError' = made.name;
console.log(made.result, named);
// An ImageData, the DOM's, is pixels as they stand.
declare const imageData: ImageData;
const fromImage: string = pixelsToText(imageData, coloured);
const grey: Pixels = { data: new Uint8ClampedArray(4), width: 2, height: 2, format: 'L', stride: -2 };
const fromBuffer: string = pixelsToText({ data: new ArrayBuffer(12), width: 2, height: 2, format: 'BGR' }, html);
const measure: TextMeasure = measureText(640, 480, { width: 100 });
console.log(fromImage, pixelsToText(grey), fromBuffer, measure.textWidth, measure.textHeight, measure.textCharacters,
  measure.textBytes);
`);
    const tsc = spawnSync('tsc', ['--noEmit', '--strict', '--target', 'es2022', '--lib', 'es2022,dom', '--module', 'nodenext',
      '--moduleResolution', 'nodenext', program], { cwd: installed, encoding: 'utf8' });
    if (tsc.error?.code === 'ENOENT') {
      assert.fail('tsc is missing: apt-get install node-typescript (the js stage of scripts/run-tests.sh does)');
    }
    assert.equal(tsc.status, 0, tsc.stdout + tsc.stderr);
    t.diagnostic(`tsc ${spawnSync('tsc', ['--version'], { encoding: 'utf8' }).stdout.trim()} accepts the declarations`);
    const manifest = JSON.parse(readFileSync(join(installed, 'node_modules/holvane-bmp2txt/package.json'), 'utf8'));
    assert.equal(manifest.dependencies, undefined);
    assert.equal(manifest.type, 'module');
    assert.equal(manifest.types, './index.d.ts');
  });
});

// ---- The table of arguments that every host runs (tests/arguments.json).

const TABLE = JSON.parse(readFileSync(join(REPO, 'tests/arguments.json'), 'utf8'));
const TABLE_PICTURE = bmp24(TABLE.picture.width, TABLE.picture.height, (x, y) => [x * 20, y * 50, 90]);
// The table's fields that are options of bitmapToText, by their names here.
const OPTION_NAMES = { width: 'width', height: 'height', max_width: 'maxWidth', max_height: 'maxHeight',
  line_end: 'lineEnd' };

const wanted = (row) => Object.fromEntries(['text', 'result', 'field', 'says', 'refused']
  .filter((key) => key in row).map((key) => [key, row[key]]));

const sizeOf = (text) => {
  const lines = text.split('\n').slice(0, -1);
  return [lines.length ? lines[0].replace(/\r$/, '').length : 0, lines.length];
};

// What a call gave, in the table's terms.
function answer(call) {
  try {
    return { text: sizeOf(call()) };
  } catch (error) {
    if (error instanceof TypeError) return { refused: 'type' };
    assert.ok(error instanceof pkg.Bmp2TxtError, `${error}`);
    const got = { result: error.result, says: error.message };
    if (error.result === pkg.results.INVALID_ARGUMENT) {
      const [name] = Object.entries(pkg.constants).find(([key, value]) => key.startsWith('FIELD_')
        && value === error.report.invalidField);
      got.field = name.slice('FIELD_'.length).toLowerCase();
    }
    return got;
  }
}

describe('the table of arguments', () => {
  const rows = TABLE.cases.filter((row) => Object.keys(row.arguments).every((name) => name in OPTION_NAMES));
  const optionsOf = (row) => Object.fromEntries(Object.entries(row.arguments)
    .map(([name, value]) => [OPTION_NAMES[name], value]));

  test('bitmapToText spells every case', () => {
    assert.equal(rows.length, TABLE.cases.length);
  });

  for (const row of rows) {
    test(`bitmapToText and checkOptions: ${row.name}`, () => {
      const options = optionsOf(row);
      assert.deepEqual(answer(() => pkg.bitmapToText(TABLE_PICTURE, options)), wanted(row), JSON.stringify(options));
      const refused = row.result === pkg.results.INVALID_ARGUMENT || 'refused' in row;
      const checked = answer(() => {
        pkg.checkOptions(options);
        return '';
      });
      assert.deepEqual(checked, refused ? wanted(row) : { text: [0, 0] }, `checkOptions(${JSON.stringify(options)})`);
    });
  }

  for (const row of rows) {
    test(`measureText: ${row.name}`, () => {
      const options = optionsOf(row);
      const got = answer(() => {
        const { textWidth, textHeight } = pkg.measureText(TABLE.picture.width, TABLE.picture.height, options);
        return `${'x'.repeat(textWidth)}\n`.repeat(textHeight);
      });
      assert.deepEqual(got, wanted(row), JSON.stringify(options));
    });
  }

  // The bin takes digits; anything else it refuses itself, as a usage error.
  const binRows = rows.filter((row) => Object.entries(row.arguments)
    .every(([name, value]) => ['width', 'height'].includes(name) && typeof value === 'number'));
  test('the bin, through --width and --height, gives each case\'s answer', () => {
    assert.ok(binRows.length >= 15, `${binRows.length} cases`);
    const file = writeScratch(TABLE_PICTURE);
    const command = join(installed, 'node_modules/.bin/holvane-bmp2txt');
    for (const row of binRows) {
      const args = Object.entries(row.arguments)
        .map(([name, value]) => `--${name}=${Number.isInteger(value) ? BigInt(value) : value}`);
      const run = spawnSync(command, [...args, file], { encoding: 'latin1', maxBuffer: 1 << 26 });
      const said = run.stderr.split('\n')[0];
      const label = `${row.name}: ${args.join(' ')}`;
      if (!args.every((arg) => /=[0-9]+$/.test(arg))) {
        assert.equal(run.status, 64, label);
        assert.match(said, /^holvane-bmp2txt: --(width|height) takes a number of characters, not '/, label);
      } else if ('text' in row) {
        assert.deepEqual([run.status, sizeOf(run.stdout), run.stderr], [0, row.text, ''], label);
      } else if (row.result === pkg.results.INVALID_ARGUMENT) {
        assert.deepEqual([run.status, said, run.stdout], [64, `holvane-bmp2txt: ${row.says}`, ''], label);
      } else {
        assert.deepEqual([run.status, said, run.stdout], [row.result, `holvane-bmp2txt: '${file}': ${row.says}`, ''],
          label);
      }
    }
  });
});
