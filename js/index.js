// holvane-bmp2txt: a Windows bitmap (BMP), or pixels of any picture, drawn
// as character art (plain text, ANSI colour or HTML) by the drawing library
// of HolvaneBMP2TXT compiled to WebAssembly. The same module runs in
// Node.js, in browsers and in their workers; the .wasm beside this file is
// found through import.meta.url. The library's entries are called as they
// are, with structs laid out as abi.js says (written from its C header
// when the package was built): the library draws and checks every value,
// this module only maps options to its fields.
import { constants, layouts, pointerSize, results } from './abi.js';

export { constants, results };

const OPTIONS = layouts.holvane_draw_options;
const REPORT = layouts.holvane_draw_report;
const PIXELS = layouts.holvane_pixels;
// The options that are counts of characters, by their names here.
const SIZES = ['width', 'height', 'maxWidth', 'maxHeight'];
// The pixel formats by their usual names. Each channel is a byte, so a
// name's length is its pixel's size.
const PIXEL_FORMATS = {
  L: constants.PIXELS_GRAY,
  LA: constants.PIXELS_GRAY_ALPHA,
  RGB: constants.PIXELS_RGB,
  RGBA: constants.PIXELS_RGBA,
  BGR: constants.PIXELS_BGR,
  BGRA: constants.PIXELS_BGRA,
};
// The longest string V8 makes, in code units (2^29 - 24 on 64-bit
// machines; other engines allow more). Node.js says its own in init().
let longestString = 2 ** 29 - 24;
// Node.js's test for ASCII, whose text is made into a string faster as
// Latin-1 than as UTF-8 (set in init()).
let isAscii = null;

let module = null;
let loading = null;

/** A failure of the drawing library: its result, its words for it, and what it found. */
export class Bmp2TxtError extends Error {
  constructor(result, message, report) {
    super(message);
    this.name = 'Bmp2TxtError';
    this.result = result;
    this.report = report;
  }
}

const inNode = typeof process === 'object' && typeof process.versions?.node === 'string';

async function wasmBytes(source) {
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    return source;
  }
  const url = new URL(source ?? './holvane-bmp2txt.wasm', import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`holvane-bmp2txt: ${url} answered ${response.status}`);
  }
  return response.arrayBuffer();
}

const align = (offset, alignment) => Math.ceil(offset / alignment) * alignment;

// One block for every call: the options, their report, the pixels' struct,
// and the text's address and length that the library hands back.
function newScratch(exports) {
  const report = align(OPTIONS.size, REPORT.align);
  const pixels = align(report + REPORT.size, PIXELS.align);
  const text = align(pixels + PIXELS.size, pointerSize);
  const base = exports.malloc(text + 2 * pointerSize) >>> 0;
  if (base === 0) {
    throw new Error('holvane-bmp2txt: no memory for the WebAssembly module');
  }
  return { options: base, report: base + report, pixels: base + pixels, text: base + text,
    textLength: base + text + pointerSize, words: 0, wordsSize: 0 };
}

async function instantiate(source) {
  const imports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`holvane-bmp2txt: the WebAssembly module stopped (${code})`);
      },
    },
  };
  if (inNode) {
    const buffer = await import('node:buffer');
    longestString = buffer.constants.MAX_STRING_LENGTH;
    isAscii = buffer.isAscii ?? null;
  }
  const compiled = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(await wasmBytes(source));
  const instance = await WebAssembly.instantiate(compiled, imports);
  const exports = instance.exports;
  exports._initialize?.();
  return { exports, scratch: newScratch(exports) };
}

/**
 * Loads the WebAssembly module; the drawing calls work once this has
 * resolved. Calling it again is harmless. `source` (optional) is where the
 * .wasm is: a URL or path relative to this module, its bytes, or a
 * compiled module.
 */
export function init(source) {
  if (module !== null) {
    return Promise.resolve();
  }
  loading ??= instantiate(source).then(
    (loaded) => {
      module = loaded;
    },
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

// ---- Structs in the module's memory, as the layouts give them. The
// memory may grow during any call: views are made afresh each time.

const VIEWS = { u8: 'Uint8', i8: 'Int8', u16: 'Uint16', i16: 'Int16', u32: 'Uint32', i32: 'Int32', u64: 'BigUint64',
  i64: 'BigInt64' };
const BYTES = { u8: 1, i8: 1, u16: 2, i16: 2, u32: 4, i32: 4, u64: 8, i64: 8 };
const camelCase = (name) => name.replace(/_([a-z0-9])/g, (_, letter) => letter.toUpperCase());
const snakeCase = (name) => name.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);

// Zeroed but for `size` and the fields given (by their C names).
function writeStruct(memory, address, layout, values) {
  new Uint8Array(memory.buffer, address, layout.size).fill(0);
  const view = new DataView(memory.buffer, address, layout.size);
  for (const [name, value] of Object.entries({ ...values, size: layout.size })) {
    const { offset, type } = layout.fields[name];
    view[`set${VIEWS[type]}`](offset, BYTES[type] === 8 ? BigInt(value) : Number(value), true);
  }
}

// Every field but `size`, by its name in camelCase; 64-bit ones as numbers.
function readStruct(memory, address, layout) {
  const view = new DataView(memory.buffer, address, layout.size);
  const read = (offset, type) => {
    const value = view[`get${VIEWS[type]}`](offset, true);
    return BYTES[type] === 8 ? Number(value) : value;
  };
  const fields = {};
  for (const [name, { offset, type, count }] of Object.entries(layout.fields)) {
    if (name === 'size') continue;
    if (count === undefined) {
      fields[camelCase(name)] = read(offset, type);
    } else if (type === 'u8') {
      fields[camelCase(name)] = new Uint8Array(memory.buffer.slice(address + offset, address + offset + count));
    } else {
      fields[camelCase(name)] = Array.from({ length: count }, (_, i) => read(offset + i * BYTES[type], type));
    }
  }
  return fields;
}

// Addresses past 2 GiB come back from the module as negative integers.
const addressAt = (memory, address) => new DataView(memory.buffer).getUint32(address, true);

// ---- The library's words

const textDecoder = new TextDecoder();

function cString(memory, address) {
  const bytes = new Uint8Array(memory.buffer, address >>> 0);
  return textDecoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

// holvane_describe's sentence for the report at `report`.
function describe({ exports, scratch }, report) {
  const length = exports.holvane_describe(report, scratch.words, scratch.wordsSize) >>> 0;
  if (length >= scratch.wordsSize) {
    const words = exports.malloc(length + 1) >>> 0;
    if (words === 0) {
      return cString(exports.memory, exports.holvane_message(readStruct(exports.memory, report, REPORT).result));
    }
    exports.holvane_free(scratch.words);
    Object.assign(scratch, { words, wordsSize: length + 1 });
    exports.holvane_describe(report, scratch.words, scratch.wordsSize);
  }
  return cString(exports.memory, scratch.words);
}

function failure(loaded, result) {
  const { exports, scratch } = loaded;
  return new Bmp2TxtError(result, describe(loaded, scratch.report), readStruct(exports.memory, scratch.report, REPORT));
}

function noMemory(loaded) {
  writeStruct(loaded.exports.memory, loaded.scratch.report, REPORT, { result: results.NO_MEMORY });
  return failure(loaded, results.NO_MEMORY);
}

// ---- Arguments: their types are checked here, their ranges by the library.

const shown = (value) => (typeof value === 'string' ? JSON.stringify(value) : String(value));
const absent = (value) => value === undefined || value === null;

function wholeNumber(value, name) {
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw new TypeError(`holvane-bmp2txt: ${name} must be a whole number, not ${shown(value)}`);
  }
  return value;
}

// A whole number as an unsigned field of `type` takes it: one outside the
// field's range becomes its largest, which the library refuses in its own
// words.
function unsigned(value, type) {
  const largest = (1n << BigInt(8 * BYTES[type])) - 1n;
  const wanted = BigInt(value);
  return wanted < 0n || wanted > largest ? largest : wanted;
}

// A count of characters: absent is 0 (not given).
function count(options, name) {
  const value = options[name];
  return absent(value) ? 0n : unsigned(wholeNumber(value, name), OPTIONS.fields[snakeCase(name)].type);
}

function lineEndOf(lineEnd) {
  if (absent(lineEnd) || lineEnd === '\n') {
    return constants.LINE_END_LF;
  }
  if (lineEnd === '\r\n') {
    return constants.LINE_END_CRLF;
  }
  throw new TypeError(`holvane-bmp2txt: lineEnd must be "\\n" or "\\r\\n", not ${shown(lineEnd)}`);
}

// `color`: absent, false or 0 for plain text; true for ANSI at the
// library's default depth; else the depth, which the library judges.
function colorDepthOf(color) {
  if (absent(color) || typeof color === 'boolean') {
    return 0n;
  }
  return unsigned(wholeNumber(color, 'color'), OPTIONS.fields.color_depth.type);
}

function formatOf({ html, color }) {
  if (html) {
    return constants.FORMAT_HTML;
  }
  return absent(color) || color === false || color === 0 ? constants.FORMAT_TEXT : constants.FORMAT_ANSI;
}

// maxText: absent for the library's default, 0 (or Infinity) for no limit.
function maxTextOf(maxText) {
  if (absent(maxText)) {
    return 0n;
  }
  if (maxText === 0 || maxText === Infinity) {
    return constants.NO_MAX_TEXT;
  }
  if (wholeNumber(maxText, 'maxText') < 0) {
    throw new TypeError(`holvane-bmp2txt: maxText must be a whole number from 0 (no limit), not ${maxText}`);
  }
  return unsigned(maxText, OPTIONS.fields.max_text.type);
}

// The ramp as the library reads it: UTF-8 ending in a 0 byte.
function rampBytes(chars) {
  if (typeof chars !== 'string') {
    throw new TypeError(`holvane-bmp2txt: chars must be a string, not ${shown(chars)}`);
  }
  if (chars.includes('\0') || (typeof chars.isWellFormed === 'function' && !chars.isWellFormed())) {
    throw new TypeError(`holvane-bmp2txt: chars must be text without NUL or lone surrogates, not ${shown(chars)}`);
  }
  return new TextEncoder().encode(`${chars}\0`);
}

// ArrayBuffer and SharedArrayBuffer known by their own byteLength, which
// takes no other object: instanceof says false for those of another realm
// (an iframe's, a vm context's).
const bufferLengths = [globalThis.ArrayBuffer, globalThis.SharedArrayBuffer]
  .filter((kind) => typeof kind === 'function')
  .map((kind) => Object.getOwnPropertyDescriptor(kind.prototype, 'byteLength').get);
const isBuffer = (value) => bufferLengths.some((byteLength) => {
  try {
    byteLength.call(value);
    return true;
  } catch {
    return false;
  }
});

function bytesOf(data, what) {
  const view = ArrayBuffer.isView(data);
  if (!view && !isBuffer(data)) {
    throw new TypeError(`holvane-bmp2txt: ${what} must be a typed array (a Uint8Array, say) or an ArrayBuffer`);
  }
  try {
    return view ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
  } catch {
    throw new TypeError(`holvane-bmp2txt: ${what} is in a detached ArrayBuffer (one transferred to another thread, say)`);
  }
}

// The text is UTF-8. In Node.js a Buffer makes the string faster than a
// TextDecoder does.
function decodeText(memory, address, length) {
  if (typeof Buffer !== 'function') {
    return textDecoder.decode(new Uint8Array(memory.buffer, address, length));
  }
  const bytes = Buffer.from(memory.buffer, address, length);
  return bytes.toString(isAscii?.(bytes) ? 'latin1' : 'utf8');
}

function loaded() {
  if (module === null) {
    throw new Error('holvane-bmp2txt: call and await init() first');
  }
  return module;
}

// Runs `call` with the options, checked for their types, written where the
// library reads them; their ramp lives in the module's memory until then.
function withOptions(options, call) {
  if (!absent(options) && (typeof options !== 'object' || Array.isArray(options))) {
    throw new TypeError(`holvane-bmp2txt: the options must be an object such as { width: 80 }, not ${shown(options)}`);
  }
  const given = options ?? {};
  const values = {
    flags: (given.invert ? constants.DRAW_INVERT : 0) | (given.strict ? 0 : constants.DRAW_ALL_KINDS)
      | (given.fill ? constants.DRAW_FILL : 0) | (given.blocks ? constants.DRAW_BLOCKS : 0),
    line_end: lineEndOf(given.lineEnd),
    format: formatOf(given),
    color_depth: colorDepthOf(given.color),
    max_text: maxTextOf(given.maxText),
    // A text that could not become a string is refused before it is drawn.
    max_bytes: longestString,
  };
  for (const name of SIZES) {
    values[snakeCase(name)] = count(given, name);
  }
  const ramp = absent(given.chars) ? null : rampBytes(given.chars);
  const current = loaded();
  const { exports, scratch } = current;
  let rampAddress = 0;
  if (ramp !== null) {
    rampAddress = exports.malloc(ramp.length) >>> 0;
    if (rampAddress === 0) {
      throw noMemory(current);
    }
    new Uint8Array(exports.memory.buffer, rampAddress, ramp.length).set(ramp);
    values.ramp = rampAddress;
  }
  try {
    values.report = scratch.report;
    writeStruct(exports.memory, scratch.report, REPORT, {});
    writeStruct(exports.memory, scratch.options, OPTIONS, values);
    return call(current);
  } finally {
    exports.holvane_free(rampAddress);
  }
}

// `length` bytes of the module's memory, filled by `fill(view)`, for the
// duration of `call(address)`.
function withMemory(current, length, fill, call) {
  const { exports } = current;
  const address = exports.malloc(Math.max(length, 1)) >>> 0;
  if (address === 0) {
    throw noMemory(current);
  }
  try {
    fill(new Uint8Array(exports.memory.buffer, address, length));
    return call(address);
  } finally {
    exports.holvane_free(address);
  }
}

// The text a drawing entry left at the scratch's text address, as a string.
function takeText(current, result) {
  const { exports, scratch } = current;
  if (result !== results.TEXT_WRITTEN) {
    throw failure(current, result);
  }
  const text = addressAt(exports.memory, scratch.text);
  try {
    return decodeText(exports.memory, text, addressAt(exports.memory, scratch.textLength));
  } finally {
    exports.holvane_free(text);
  }
}

/**
 * Throws what bitmapToText would throw for these options (TypeError, or
 * Bmp2TxtError with the library's words for a value it refuses), without a
 * bitmap: for a host that checks its arguments before it reads any file.
 */
export function checkOptions(options) {
  withOptions(options, (current) => {
    const result = current.exports.holvane_check_options(current.scratch.options);
    if (result !== results.TEXT_WRITTEN) {
      throw failure(current, result);
    }
  });
}

function pictureSide(value, name) {
  return Number(unsigned(wholeNumber(value, name), PIXELS.fields[name.replace(/^.*\./, '')].type));
}

// holvane_measure's answer, the report left in the scratch.
function measured(current, width, height) {
  const result = current.exports.holvane_measure(width, height, current.scratch.options);
  if (result !== results.TEXT_WRITTEN) {
    throw failure(current, result);
  }
  const { textWidth, textHeight, textCharacters, textBytes } =
    readStruct(current.exports.memory, current.scratch.report, REPORT);
  return { textWidth, textHeight, textCharacters, textBytes };
}

/**
 * The text's size for a picture of `width` x `height` pixels drawn with
 * `options`, without drawing: characters a line, lines, characters, and
 * bytes (exact for plain text, else the most its escapes can take). Throws
 * as drawing would (TypeError, Bmp2TxtError 10 or 11).
 */
export function measureText(width, height, options) {
  const columns = pictureSide(width, 'width');
  const rows = pictureSide(height, 'height');
  return withOptions(options, (current) => measured(current, columns, rows));
}

/**
 * The bitmap's art: one line per character row, each ending in `lineEnd`.
 * Throws Bmp2TxtError when the library answers anything but success.
 */
export function bitmapToText(bitmap, options) {
  const bytes = bytesOf(bitmap, 'the bitmap');
  return withOptions(options, (current) => withMemory(current, bytes.length, (view) => view.set(bytes),
    (address) => takeText(current, current.exports.holvane_draw_memory(address, bytes.length, current.scratch.text,
      current.scratch.textLength, current.scratch.options))));
}

/**
 * Pixels drawn exactly as a BMP of the same pixels is: `data` holds `height`
 * rows of `width` pixels in `format` ("L", "LA", "RGB", "RGBA" (the default,
 * an ImageData's), "BGR" or "BGRA"; a byte a channel, straight alpha), each
 * row `stride` bytes after the one before (by default the row's size;
 * negative when the rows are stored bottom up, the top row last).
 */
export function pixelsToText(pixels, options) {
  if (typeof pixels !== 'object' || pixels === null) {
    throw new TypeError('holvane-bmp2txt: the pixels must be an object such as { data, width, height, format }');
  }
  const format = pixels.format ?? 'RGBA';
  if (!Object.hasOwn(PIXEL_FORMATS, format)) {
    throw new TypeError(`holvane-bmp2txt: format must be one of ${Object.keys(PIXEL_FORMATS).join(', ')}, not ${shown(format)}`);
  }
  const width = pictureSide(pixels.width, 'pixels.width');
  const height = pictureSide(pixels.height, 'pixels.height');
  const rowBytes = width * format.length;
  const stride = absent(pixels.stride) ? rowBytes : wholeNumber(pixels.stride, 'pixels.stride');
  const data = bytesOf(pixels.data, 'pixels.data');
  return withOptions(options, (current) => {
    // Sizes and options as the library judges them, before any copy.
    measured(current, width, height);
    // The library's ptrdiff_t, in WebAssembly.
    if (Math.abs(stride) > 2 ** 31 - 1) {
      throw new RangeError(`holvane-bmp2txt: pixels.stride must be from -2147483647 to 2147483647, not ${stride}`);
    }
    const span = width === 0 || height === 0 ? 0 : (height - 1) * Math.abs(stride) + rowBytes;
    if (data.length < span) {
      throw new RangeError(`holvane-bmp2txt: ${height} rows of ${width} ${format} pixels ${stride} bytes apart take ${span} bytes; the data holds ${data.length}`);
    }
    const { exports, scratch } = current;
    return withMemory(current, span, (view) => view.set(data.subarray(0, span)), (address) => {
      const top = stride < 0 ? address + (height - 1) * -stride : address;
      writeStruct(exports.memory, scratch.pixels, PIXELS, { width, height, format: PIXEL_FORMATS[format], data: top,
        stride });
      return takeText(current, exports.holvane_draw_pixels_memory(scratch.pixels, scratch.text, scratch.textLength,
        scratch.options));
    });
  });
}
