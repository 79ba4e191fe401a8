// holvane-bmp2txt: a Windows bitmap (BMP) drawn as character art, by the
// drawing library of HolvaneBMP2TXT compiled to WebAssembly. The same
// module runs in Node.js and in browsers; the .wasm beside this file is
// found through import.meta.url. The library's entries are called as they
// are, with structs laid out as abi.js says (written from its C header
// when the package was built).
import { constants, layouts, pointerSize, results } from './abi.js';

export { constants, results };

const OPTIONS = layouts.holvane_draw_options;
const REPORT = layouts.holvane_draw_report;
// The options that are counts of characters, by their names here.
const SIZES = ['width', 'height', 'maxWidth', 'maxHeight'];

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

// One block for every call: the options, their report, and the text's
// address and length that holvane_draw_memory hands back.
function newScratch(exports) {
  const report = align(OPTIONS.size, REPORT.align);
  const text = align(report + REPORT.size, pointerSize);
  const base = exports.malloc(text + 2 * pointerSize) >>> 0;
  if (base === 0) {
    throw new Error('holvane-bmp2txt: no memory for the WebAssembly module');
  }
  return { options: base, report: base + report, text: base + text, textLength: base + text + pointerSize,
    words: 0, wordsSize: 0 };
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
  const compiled = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(await wasmBytes(source));
  const instance = await WebAssembly.instantiate(compiled, imports);
  const exports = instance.exports;
  exports._initialize?.();
  return { exports, scratch: newScratch(exports) };
}

/**
 * Loads the WebAssembly module; bitmapToText works once this has resolved.
 * Calling it again is harmless. `source` (optional) is where the .wasm is:
 * a URL or path relative to this module, its bytes, or a compiled module.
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

function cString(memory, address) {
  const bytes = new Uint8Array(memory.buffer, address >>> 0);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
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

// ---- Arguments: their types are checked here, their ranges by the library.

const shown = (value) => (typeof value === 'string' ? JSON.stringify(value) : String(value));

// A count of characters as the library takes it: absent is 0 (not given);
// a whole number outside the field's range becomes the field's largest,
// which the library refuses in its own words.
function count(options, name) {
  const value = options[name];
  if (value === undefined || value === null) {
    return 0;
  }
  if (typeof value !== 'number' || !Number.isInteger(value)) {
    throw new TypeError(`holvane-bmp2txt: ${name} must be a whole number, not ${shown(value)}`);
  }
  const largest = (1n << BigInt(8 * BYTES[OPTIONS.fields[snakeCase(name)].type])) - 1n;
  const wanted = BigInt(value);
  return wanted < 0n || wanted > largest ? largest : wanted;
}

function lineEndOf(lineEnd) {
  if (lineEnd === undefined || lineEnd === null || lineEnd === '\n') {
    return constants.LINE_END_LF;
  }
  if (lineEnd === '\r\n') {
    return constants.LINE_END_CRLF;
  }
  throw new TypeError(`holvane-bmp2txt: lineEnd must be "\\n" or "\\r\\n", not ${shown(lineEnd)}`);
}

function bytesOf(bitmap) {
  if (bitmap instanceof ArrayBuffer) {
    return new Uint8Array(bitmap);
  }
  if (ArrayBuffer.isView(bitmap)) {
    return new Uint8Array(bitmap.buffer, bitmap.byteOffset, bitmap.byteLength);
  }
  throw new TypeError('holvane-bmp2txt: the bitmap must be a Uint8Array or an ArrayBuffer');
}

// The text is ASCII. In Node.js a Buffer makes the string faster than a
// TextDecoder does.
const textDecoder = new TextDecoder();
const decodeText = typeof Buffer === 'function'
  ? (memory, address, length) => Buffer.from(memory.buffer, address, length).toString('latin1')
  : (memory, address, length) => textDecoder.decode(new Uint8Array(memory.buffer, address, length));

// The options, checked for their types, written where the library reads them.
function writeOptions({ exports, scratch }, options) {
  const values = {
    flags: (options.invert ? constants.DRAW_INVERT : 0) | (options.strict ? 0 : constants.DRAW_ALL_KINDS),
    line_end: lineEndOf(options.lineEnd),
    report: scratch.report,
  };
  for (const name of SIZES) {
    values[snakeCase(name)] = count(options, name);
  }
  writeStruct(exports.memory, scratch.report, REPORT, {});
  writeStruct(exports.memory, scratch.options, OPTIONS, values);
}

function loaded() {
  if (module === null) {
    throw new Error('holvane-bmp2txt: call and await init() first');
  }
  return module;
}

/**
 * Throws what bitmapToText would throw for these options (TypeError, or
 * Bmp2TxtError with the library's words for a value it refuses), without a
 * bitmap: for a host that checks its arguments before it reads any file.
 */
export function checkOptions(options) {
  const { exports, scratch } = loaded();
  writeOptions(module, options ?? {});
  const result = exports.holvane_check_options(scratch.options);
  if (result !== results.TEXT_WRITTEN) {
    throw failure(module, result);
  }
}

/**
 * The bitmap's art: one line per character row, each ending in `lineEnd`.
 * Throws Bmp2TxtError when the library answers anything but success.
 */
export function bitmapToText(bitmap, options) {
  const { exports, scratch } = loaded();
  const bytes = bytesOf(bitmap);
  writeOptions(module, options ?? {});
  const address = exports.malloc(Math.max(bytes.length, 1)) >>> 0;
  if (address === 0) {
    writeStruct(exports.memory, scratch.report, REPORT, { result: results.NO_MEMORY });
    throw failure(module, results.NO_MEMORY);
  }
  try {
    new Uint8Array(exports.memory.buffer, address, bytes.length).set(bytes);
    const result = exports.holvane_draw_memory(address, bytes.length, scratch.text, scratch.textLength,
      scratch.options);
    if (result !== results.TEXT_WRITTEN) {
      throw failure(module, result);
    }
    const text = addressAt(exports.memory, scratch.text);
    try {
      return decodeText(exports.memory, text, addressAt(exports.memory, scratch.textLength));
    } finally {
      exports.holvane_free(text);
    }
  } finally {
    exports.holvane_free(address);
  }
}
