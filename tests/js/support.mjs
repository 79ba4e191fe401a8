// Shared by the JavaScript tests: the programs of a native build (named by
// environment variables, as the stage in scripts/run-tests.sh sets them),
// the corpus, and a small BMP writer for pictures made in the tests.
import { constants as bufferConstants } from 'node:buffer';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const REPO = resolve(import.meta.dirname, '../..');

export function tool(variable) {
  const value = process.env[variable];
  if (!value) {
    throw new Error(`${variable} must name a program of a native build (see the js stage of scripts/run-tests.sh)`);
  }
  return value;
}

export function temporaryFolder(t, prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// The options of bitmapToText as draw_reference's arguments, with the
// limit in bytes that the package passes (the longest string).
export function referenceArguments(options = {}) {
  const args = [`--max-bytes=${bufferConstants.MAX_STRING_LENGTH}`];
  for (const [key, flag] of [['invert', 'invert'], ['strict', 'strict'], ['fill', 'fill'], ['blocks', 'blocks']]) {
    if (options[key]) args.push(`--${flag}`);
  }
  if (options.lineEnd === '\r\n') args.push('--crlf');
  for (const [key, flag] of [['width', 'width'], ['height', 'height'], ['maxWidth', 'max-width'], ['maxHeight', 'max-height']]) {
    if (options[key]) args.push(`--${flag}=${options[key]}`);
  }
  if (options.html) {
    args.push('--format=2');
  } else if (options.color) {
    args.push('--format=1');
  }
  if (typeof options.color === 'number') args.push(`--color-depth=${options.color}`);
  if (options.chars !== undefined) args.push(`--ramp=${options.chars}`);
  if (options.maxText !== undefined) args.push(`--max-text=${options.maxText === 0 ? 2n ** 64n - 1n : options.maxText}`);
  return args;
}

// The native library's answer for each file: { result, text } on success,
// { result, message } otherwise. `pixels` ({ width, height, format, stride },
// the format by its name) draws each file as raw pixels.
export function reference(files, options = {}, pixels = undefined) {
  const args = referenceArguments(options);
  if (pixels) {
    args.push(`--pixels=${pixels.width},${pixels.height},${pixels.format},${pixels.stride ?? pixels.width * pixels.format.length}`);
  }
  const output = execFileSync(tool('HOLVANE_DRAW_REFERENCE'), [...args, ...files], { maxBuffer: 1 << 30 });
  const answers = [];
  let at = 0;
  while (at < output.length) {
    const newline = output.indexOf(10, at);
    const [result, length] = output.subarray(at, newline).toString('latin1').split(' ').map(Number);
    const body = output.subarray(newline + 1, newline + 1 + length).toString('utf8');
    answers.push(result === 999 ? { result, text: body } : { result, message: body });
    at = newline + 1 + length;
  }
  if (answers.length !== files.length) {
    throw new Error(`draw_reference answered ${answers.length} of ${files.length} files`);
  }
  return answers;
}

// The fixture maker's corpus (well-formed, odd and broken files), plus
// files that are no BMP at all.
export const PNG_1X1 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

export function makeCorpus(folder) {
  execFileSync(tool('HOLVANE_MAKE_FIXTURES'), ['fuzzing', folder], { stdio: 'ignore' });
  writeFileSync(join(folder, 'not_bmp_png.png'), PNG_1X1);
  writeFileSync(join(folder, 'not_bmp_empty.bmp'), Buffer.alloc(0));
  writeFileSync(join(folder, 'not_bmp_one_byte.bmp'), Buffer.from('B'));
  // A JPEG inside a BMP: drawn by no mode.
  const jpeg = bmp24(6, 2, () => [10, 20, 30]);
  jpeg.writeUInt32LE(4, 30);
  writeFileSync(join(folder, 'jpeg_in_bmp.bmp'), jpeg);
  // The kinds ImageMagick writes, from the sample: 1, 4, 16 and 32 bits,
  // bit fields, alpha, RLE8, an OS/2 header.
  const sample = join(REPO, 'samples/sphere.bmp');
  for (const [name, ...args] of [
    ['im_1bit', '-monochrome', 'BMP3:'],
    ['im_4bit', '-colors', '16', 'BMP3:'],
    ['im_8bit_rle', '-colors', '200', '-compress', 'RLE', 'BMP3:'],
    ['im_16bit_565', '-define', 'bmp:subtype=RGB565', 'BMP:'],
    ['im_16bit_555', '-define', 'bmp:subtype=RGB555', 'BMP:'],
    ['im_16bit_4444', '-alpha', 'set', '-define', 'bmp:subtype=ARGB4444', 'BMP:'],
    ['im_32bit', '-alpha', 'set', 'BMP:'],
    ['im_32bit_alpha', '-alpha', 'set', '-channel', 'A', '-fx', 'i/w', 'BMP:'],
    ['im_24bit_os2', '-type', 'TrueColor', 'BMP2:'],
  ]) {
    const coder = args.pop();
    execFileSync('convert', [sample, ...args, `${coder}${join(folder, `${name}.bmp`)}`], { stdio: 'ignore' });
  }
  return readdirSync(folder).sort().map((name) => join(folder, name));
}

export function readBytes(file) {
  return new Uint8Array(readFileSync(file));
}

// A 24-bit bottom-up BMP with a 40-byte info header; `pixel(x, y)` gives
// [r, g, b] for column x of row y, the top row 0.
export function bmp24(width, height, pixel) {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const bytes = Buffer.alloc(54 + stride * height);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(54, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(width, 18);
  bytes.writeInt32LE(height, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(24, 28);
  bytes.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; ++y) {
    const row = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = pixel(x, y);
      bytes[row + x * 3] = b;
      bytes[row + x * 3 + 1] = g;
      bytes[row + x * 3 + 2] = r;
    }
  }
  return bytes;
}

// Photo-like: gradients and a little noise, the same every time.
export function photo(width, height) {
  let state = 12345;
  const noise = () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return (state >>> 24) % 40 - 20;
  };
  const clamp = (v) => Math.max(0, Math.min(255, v));
  return bmp24(width, height, (x, y) => {
    const n = noise();
    return [clamp(((x * 255) / width | 0) + n), clamp(((y * 255) / height | 0) + n), clamp(((x + y) * 7) % 256 + n)];
  });
}

// The C host's standard output and exit status for one command line.
export function host(args) {
  const run = spawnSync(tool('HOLVANE_BMP2TXT'), args, { maxBuffer: 1 << 30 });
  return { status: run.status, stdout: run.stdout.toString('latin1'), stderr: run.stderr.toString() };
}
