// The page's drawings, made in a worker (draw-worker.js), or on the page
// itself where a module worker cannot run. A job names the picture it
// draws by a key; the picture comes with the first job of its key: a file
// (drawn by the package as a BMP) or an image the browser decoded (drawn
// from its pixels).
import { init, bitmapToText, pixelsToText, Bmp2TxtError, results } from './holvane-bmp2txt/index.js';
import { imagePixels } from './pixels.js';

export const ready = init();

let picture = null; // { key, bytes } or { key, pixels }

async function take(key, source) {
  if (source.file !== undefined) {
    return { key, bytes: new Uint8Array(await source.file.arrayBuffer()) };
  }
  return { key, pixels: source.pixels ?? imagePixels(source.bitmap) };
}

const drawn = (options) => (picture.pixels !== undefined ? pixelsToText(picture.pixels, options)
  : bitmapToText(picture.bytes, options));

const failed = (error) => ({ error: { name: error.name, message: error.message, result: error.result ?? null } });

// The art to show: in colour, as the library's HTML, when it has at most
// `colourLimit` characters; else plain text, and why.
function toShow({ options, colour, colourLimit }) {
  const plain = { ...options, fill: false, blocks: false };
  if (colour) {
    try {
      return { html: drawn({ ...options, html: true, maxText: colourLimit }) };
    } catch (error) {
      const tooMany = error instanceof Bmp2TxtError && error.result === results.TEXT_TOO_LARGE
        && error.report.limitInBytes === 0 && error.report.limit === colourLimit;
      if (!tooMany) throw error;
      return { text: drawn(plain), withoutColour: error.message };
    }
  }
  return { text: drawn(plain) };
}

const FORMATS = {
  txt: (options) => ({ ...options, fill: false, blocks: false }),
  html: (options) => ({ ...options, html: true }),
  ans: (options) => ({ ...options, color: true }),
};

async function answer(job, stage) {
  const { id } = job;
  try {
    if (job.source !== undefined) {
      stage('reading');
      picture = null;
      picture = await take(job.key, job.source);
    }
    if (picture?.key !== job.key) {
      return { id, error: { name: 'Error', message: 'the picture is not here (the page asked for another)', result: null } };
    }
    stage('drawing');
    if (job.show !== undefined) {
      return { id, ...toShow({ ...job.show, options: job.options }) };
    }
    return { id, text: drawn(FORMATS[job.format](job.options)) };
  } catch (error) {
    if (error instanceof Bmp2TxtError && error.result === results.NOT_A_BMP && picture?.bytes !== undefined) {
      return { id, notBmp: true, ...failed(error) };
    }
    return { id, ...failed(error) };
  }
}

/**
 * Answers one job: { id, key, source?, options, show?: { colour,
 * colourLimit } | format: 'txt' | 'html' | 'ans' }. `stage(name)` is told
 * when reading and drawing start. The answer says which picture is held
 * for the jobs after it.
 */
export async function run(job, stage) {
  return { ...(await answer(job, stage)), holds: picture?.key ?? null };
}
