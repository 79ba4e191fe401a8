/** Options of a drawing; each has the meaning of the command-line host's. */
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

/** What the library found, filled on failure as on success. */
export interface DrawReport {
  /** 1: the bitmap's side failed, 2: the text's, 0: neither. */
  failedSide: number;
  systemError: number;
  /** The info header's size, 0 when the headers were not read. */
  headerSize: number;
  bitCount: number;
  compression: number;
  pictureWidth: number;
  /** Negative for a top-down picture. */
  pictureHeight: number;
  textWidth: number;
  textHeight: number;
  /** The bitmap's first bytes (16 at most), to name what a file that is not a BMP is. */
  head: Uint8Array;
}

/** A failure of the drawing library. */
export class Bmp2TxtError extends Error {
  name: 'Bmp2TxtError';
  /** The library's result: 234, 1 to 6, or 10 for options it refuses. */
  result: number;
  /** The library's sentence for the result. */
  message: string;
  report: DrawReport | null;
}

/**
 * Loads the WebAssembly module; resolves when bitmapToText can be called.
 * Calling it again is harmless. `source` is where the .wasm is, when not
 * beside this module: a URL (or a path relative to the module), its bytes,
 * or a compiled module.
 */
export function init(source?: string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module): Promise<void>;

/** The bitmap's art, one line per row of characters; throws Bmp2TxtError on failure. */
export function bitmapToText(bitmap: Uint8Array | ArrayBuffer, options?: DrawOptions): string;

export const results: Readonly<{
  TEXT_WRITTEN: 999;
  NOT_DRAWN: 234;
  BITMAP_NOT_OPENED: 1;
  BITMAP_MALFORMED: 2;
  NOT_A_BMP: 4;
  BAD_BIT_COUNT: 5;
  NO_MEMORY: 6;
  INVALID_ARGUMENT: 10;
}>;
