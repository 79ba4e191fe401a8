// holvane-bmp2txt: a Windows bitmap (BMP) drawn as character art, by the
// drawing library of HolvaneBMP2TXT compiled to WebAssembly. The same
// module runs in Node.js and in browsers; the .wasm beside this file is
// found through import.meta.url.

const TEXT_WRITTEN = 999;
const NOT_DRAWN = 234;
const DRAW_INVERT = 0x1;
const DRAW_ALL_KINDS = 0x2;
const LINE_END_LF = 1;
const LINE_END_CRLF = 2;

// The call block of js/wasm/exports.cpp, in 32-bit words.
const CALL_FLAGS = 0;
const CALL_LINE_END = 1;
const CALL_WIDTH = 2;
const CALL_HEIGHT = 3;
const CALL_MAX_WIDTH = 4;
const CALL_MAX_HEIGHT = 5;
const CALL_TEXT = 6;
const CALL_TEXT_LENGTH = 7;
const CALL_REPORT = 8;

let module = null;
let loading = null;

/** A failure of the drawing library: its result and its sentence. */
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
  const call = exports.holvane_js_new_call() >>> 0;
  if (call === 0) {
    throw new Error('holvane-bmp2txt: no memory for the WebAssembly module');
  }
  return { exports, call };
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

// The text is ASCII. In Node.js a Buffer makes the string faster than a
// TextDecoder does.
const textDecoder = new TextDecoder();
const decodeText = typeof Buffer === 'function'
  ? (memory, address, length) => Buffer.from(memory.buffer, address, length).toString('latin1')
  : (memory, address, length) => textDecoder.decode(new Uint8Array(memory.buffer, address, length));

function cString(memory, address) {
  const bytes = new Uint8Array(memory.buffer, address >>> 0);
  return textDecoder.decode(bytes.subarray(0, bytes.indexOf(0)));
}

function size(options, name) {
  const value = options[name];
  if (value === undefined || value === null) {
    return 0;
  }
  if (!Number.isInteger(value) || value < 0 || value > 0xffffffff) {
    throw new RangeError(`holvane-bmp2txt: ${name} must be a whole number of characters, not ${value}`);
  }
  return value;
}

function lineEndOf(lineEnd) {
  if (lineEnd === undefined || lineEnd === '\n') {
    return LINE_END_LF;
  }
  if (lineEnd === '\r\n') {
    return LINE_END_CRLF;
  }
  throw new TypeError('holvane-bmp2txt: lineEnd must be "\\n" or "\\r\\n"');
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

function readReport(words) {
  const at = CALL_REPORT;
  const head = new Uint8Array(words.buffer, words.byteOffset + (at + 12) * 4, 16);
  return {
    failedSide: words[at + 2],
    systemError: words[at + 3],
    headerSize: words[at + 4],
    bitCount: words[at + 5],
    compression: words[at + 6],
    pictureWidth: words[at + 7] | 0,
    pictureHeight: words[at + 8] | 0,
    textWidth: words[at + 9],
    textHeight: words[at + 10],
    head: head.slice(0, Math.min(words[at + 11], 16)),
  };
}

/**
 * The bitmap's art: one line per character row, each ending in `lineEnd`.
 * Throws Bmp2TxtError when the library answers anything but success.
 */
export function bitmapToText(bitmap, options) {
  options ??= {};
  if (module === null) {
    throw new Error('holvane-bmp2txt: call and await init() first');
  }
  const bytes = bytesOf(bitmap);
  const { exports, call } = module;
  let flags = 0;
  if (options.invert) flags |= DRAW_INVERT;
  if (!options.strict) flags |= DRAW_ALL_KINDS;
  const settings = [flags, lineEndOf(options.lineEnd), size(options, 'width'), size(options, 'height'),
    size(options, 'maxWidth'), size(options, 'maxHeight')];

  // Addresses past 2 GiB come back as negative 32-bit integers.
  const address = exports.holvane_js_allocate(Math.max(bytes.length, 1)) >>> 0;
  if (address === 0) {
    throw new Bmp2TxtError(6, cString(exports.memory, exports.holvane_message(6)), null);
  }
  try {
    new Uint8Array(exports.memory.buffer, address, bytes.length).set(bytes);
    new Uint32Array(exports.memory.buffer, call, CALL_REPORT).set(settings);
    const result = exports.holvane_js_draw(call, address, bytes.length);
    // The memory may have grown during the call: views are made afresh.
    const words = new Uint32Array(exports.memory.buffer, call, CALL_REPORT + 16);
    if (result !== TEXT_WRITTEN) {
      throw new Bmp2TxtError(result, cString(exports.memory, exports.holvane_message(result)), readReport(words));
    }
    try {
      return decodeText(exports.memory, words[CALL_TEXT], words[CALL_TEXT_LENGTH]);
    } finally {
      exports.holvane_js_release_text(call);
    }
  } finally {
    exports.holvane_free(address);
  }
}

export const results = Object.freeze({
  TEXT_WRITTEN,
  NOT_DRAWN,
  BITMAP_NOT_OPENED: 1,
  BITMAP_MALFORMED: 2,
  NOT_A_BMP: 4,
  BAD_BIT_COUNT: 5,
  NO_MEMORY: 6,
  INVALID_ARGUMENT: 10,
});
