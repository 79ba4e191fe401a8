// The npm package as a user gets it: the tarball of scripts/build-js.sh
// installed into a fresh folder with no network, then drawn against the
// native library and the C host on the corpus.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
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
import { bitmapToText, checkOptions, constants, init, results, Bmp2TxtError } from 'holvane-bmp2txt';
import type { DrawOptions, DrawReport } from 'holvane-bmp2txt';

// What the module exports at run time, each declared, and nothing more.
const exported: Record<keyof typeof pkg, true> = {
${names}
};
await init();
const options: DrawOptions = { width: 80, maxHeight: 0, lineEnd: '\\r\\n', invert: true, strict: false };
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
  console.log(error.result === results.NOT_A_BMP, error.message, field, head, unlimited);
}
const made = new Bmp2TxtError(results.INVALID_ARGUMENT, 'width must be from 0 (not given) to 16777215', null);
console.log(made.result);
`);
    const tsc = spawnSync('tsc', ['--noEmit', '--strict', '--target', 'es2022', '--module', 'nodenext',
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
