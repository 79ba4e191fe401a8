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
  /** The ramp reversed, for light text on a dark background. */
  invert?: boolean;
  /** What ends each line: "\n" (the default) or "\r\n". */
  lineEnd?: '\n' | '\r\n';
  /** Draw only what Bitmap2Txt draws (8-bit and 24-bit), answering 234 for the rest, as `bmp2txt --strict` does. */
  strict?: boolean;
}

/** A failure of the drawing library. */
export class Bmp2TxtError extends Error {
  constructor(result: number, message: string, report: DrawReport | null);
  name: 'Bmp2TxtError';
  /** The library's result: one of `results`, never TEXT_WRITTEN. */
  result: number;
  /** The library's words for what it found: "a PNG image, not a BMP file", "width must be from 0 (not given) to 16777215". */
  message: string;
  /** What the library found (its holvane_draw_report): the headers, the text's size, the file's first bytes, the field at fault. */
  report: DrawReport | null;
}

/**
 * Loads the WebAssembly module; resolves when bitmapToText can be called.
 * Calling it again is harmless. `source` is where the .wasm is, when not
 * beside this module: a URL (or a path relative to the module), its bytes,
 * or a compiled module.
 */
export function init(source?: string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module): Promise<void>;

/**
 * Throws what bitmapToText would throw for these options (TypeError, or
 * Bmp2TxtError 10 with the library's words), without a bitmap.
 */
export function checkOptions(options?: DrawOptions): void;

/** The bitmap's art, one line per row of characters; throws Bmp2TxtError on failure. */
export function bitmapToText(bitmap: Uint8Array | ArrayBuffer, options?: DrawOptions): string;
