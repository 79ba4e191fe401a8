import type { DrawReport } from './abi.js';

export { constants, results } from './abi.js';
export type { DrawReport };

/**
 * Options of a drawing; each has the meaning of the command-line host's. A
 * size is a whole number (anything else throws TypeError); 0 or absent is
 * not given, and the library refuses one out of its range with
 * Bmp2TxtError 10 (`results.INVALID_ARGUMENT`), in its own words.
 */
export interface DrawOptions {
  /** Columns of text; with only this, rows = max(1, (H * width + W) / (2 * W)). 0 or absent: as the height asks, or a character per pixel. */
  width?: number;
  /** Rows of text; with only this, columns = max(1, (4 * W * height + H) / (2 * H)). */
  height?: number;
  /** A width over this becomes this (the height then follows it); 0 or absent: no bound. */
  maxWidth?: number;
  /** A height over this becomes this; 0 or absent: no bound. */
  maxHeight?: number;
  /** The ramp reversed and alpha laid over black, for light text on a dark background. */
  invert?: boolean;
  /** What ends each line: "\n" (the default) or "\r\n". */
  lineEnd?: '\n' | '\r\n';
  /** Draw only what Bitmap2Txt draws (8-bit and 24-bit), answering 234 for the rest, as `bmp2txt --strict` does. */
  strict?: boolean;
  /** ANSI colour (SGR escapes of a terminal) at 4, 8 or 24 bits (true: 24); absent, false or 0: plain text. */
  color?: boolean | number;
  /** HTML: a `<pre>` of spans in the exact colours, whatever `color` says. */
  html?: boolean;
  /** In colour: each character's background in its colour too. */
  fill?: boolean;
  /** In colour: two pixels a character, one above the other, as U+2580 (upper half block). The library refuses it in plain text. */
  blocks?: boolean;
  /** The characters, darkest first: 2 to 256 of them, none a control character. Absent: the library's. */
  chars?: string;
  /** The largest text drawn, in characters (lines times columns); a larger one is Bmp2TxtError 11 before anything is drawn. Absent: the library's default, 2^28; 0: no limit. */
  maxText?: number;
}

/** Pixels of the caller's: an ImageData, or any typed array with its size and format. */
export interface Pixels {
  /** The rows' bytes, a byte a channel, straight (not premultiplied) alpha. */
  data: ArrayBufferView | ArrayBuffer | SharedArrayBuffer;
  /** Pixels a row. */
  width: number;
  /** Rows. */
  height: number;
  /** The channels' order; absent: "RGBA", an ImageData's. */
  format?: 'L' | 'LA' | 'RGB' | 'RGBA' | 'BGR' | 'BGRA';
  /** Bytes from one row's start to the next; absent: the row's own size; negative: the rows stored bottom up, the top row last. */
  stride?: number;
}

/** A text's size, measured without drawing. */
export interface TextMeasure {
  /** Characters a line. */
  textWidth: number;
  /** Lines. */
  textHeight: number;
  /** textWidth x textHeight. */
  textCharacters: number;
  /** Its bytes in UTF-8: exact for plain text, else the most its escapes can take. */
  textBytes: number;
}

/** A failure of the drawing library. */
export class Bmp2TxtError extends Error {
  constructor(result: number, message: string, report: DrawReport | null);
  name: 'Bmp2TxtError';
  /** The library's result: one of `results`, never TEXT_WRITTEN. */
  result: number;
  /** The library's words for what it found: "a PNG image, not a BMP file", "width must be from 0 (not given) to 16777215". */
  message: string;
  /** What the library found (its holvane_draw_report): the headers, the text's size, the file's first bytes, the field at fault, the limit passed. */
  report: DrawReport | null;
}

/**
 * Loads the WebAssembly module; resolves when the drawing calls can be
 * made. Calling it again is harmless. `source` is where the .wasm is, when
 * not beside this module: a URL (or a path relative to the module), its
 * bytes, or a compiled module.
 */
export function init(source?: string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module): Promise<void>;

/**
 * Throws what bitmapToText would throw for these options (TypeError, or
 * Bmp2TxtError 10 with the library's words), without a bitmap.
 */
export function checkOptions(options?: DrawOptions): void;

/**
 * The text's size for a picture of `width` x `height` pixels, without
 * drawing; throws as drawing would (TypeError, Bmp2TxtError 10 or 11).
 */
export function measureText(width: number, height: number, options?: DrawOptions): TextMeasure;

/** The bitmap's art, one line per row of characters; throws Bmp2TxtError on failure. */
export function bitmapToText(bitmap: ArrayBufferView | ArrayBuffer | SharedArrayBuffer, options?: DrawOptions): string;

/**
 * The pixels' art, exactly as a BMP of the same pixels is drawn; throws
 * TypeError for a value of the wrong type, RangeError when `data` is shorter
 * than its rows, and Bmp2TxtError on the library's failure.
 */
export function pixelsToText(pixels: Pixels, options?: DrawOptions): string;
