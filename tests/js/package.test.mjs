// The npm package as a user gets it: the tarball of scripts/build-js.sh
// installed into a fresh folder with no network, then drawn against the
// native library and the C host on the corpus.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { bmp24, host, makeCorpus, photo, readBytes, reference, REPO, temporaryFolder } from './support.mjs';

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

function draw(bytes, options) {
  try {
    return { result: 999, text: pkg.bitmapToText(bytes, options) };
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
    const odd = corpus.filter((file) => /\/(cut24|huge|zero_width|rle8_cut|rle8_early|not_bmp|os2_)/.test(file));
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

  test('options that cannot be sizes are refused before the library, sizes it refuses by it', () => {
    for (const width of [-1, 1.5, 2 ** 32, '80']) {
      assert.throws(() => pkg.bitmapToText(SMALL, { width }), RangeError, String(width));
    }
    assert.throws(() => pkg.bitmapToText(SMALL, { lineEnd: '\r' }), TypeError);
    assert.throws(() => pkg.bitmapToText('BM'), TypeError);
    assert.throws(() => pkg.bitmapToText(SMALL, { width: 0x1000000 }), (error) => error.result === 10);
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
  test('the command prints the art, and fails with the result as its status', () => {
    const command = join(installed, 'node_modules/.bin/holvane-bmp2txt');
    const sphere = join(REPO, 'samples/sphere.bmp');
    const drawn = spawnSync(command, ['--invert', sphere], { encoding: 'latin1' });
    assert.equal(drawn.status, 0, drawn.stderr);
    assert.equal(drawn.stdout, host(['--invert', sphere]).stdout);
    const failed = spawnSync(command, [corpus.find((file) => file.endsWith('.png'))], { encoding: 'utf8' });
    assert.equal(failed.status, 4);
    assert.match(failed.stderr, /does not start with "BM"/);
    assert.equal(failed.stdout, '');
    assert.equal(spawnSync(command, ['--width=x', sphere]).status, 64);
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

  test('the types declare what the module exports', async () => {
    const declarations = readBytes(join(installed, 'node_modules/holvane-bmp2txt/index.d.ts'));
    const text = Buffer.from(declarations).toString();
    for (const name of Object.keys(pkg)) {
      assert.match(text, new RegExp(`export (declare )?(function|class|const) ${name}\\b`), name);
    }
    const manifest = JSON.parse(Buffer.from(readBytes(join(installed, 'node_modules/holvane-bmp2txt/package.json'))));
    assert.equal(manifest.dependencies, undefined);
    assert.equal(manifest.type, 'module');
    assert.equal(manifest.types, './index.d.ts');
  });
});
