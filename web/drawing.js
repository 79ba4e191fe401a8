// The page's drawings, made in a worker (draw-worker.js), or on the page
// itself where a module worker cannot run. A job names the picture it
// draws by a key; the picture comes with the first job of its key: a file
// (drawn by the package as a BMP) or an image the browser decoded (drawn
// from its pixels).
import { init, bitmapToText, pixelsToText, Bmp2TxtError, results } from './holvane-bmp2txt/index.js';
import { imagePixels } from './pixels.js';

export const ready = init();

// The picture of the latest key, as a promise of it being read: a job of
// that key waits for it, and one whose picture was replaced while it read
// draws nothing. (On the page's own thread a stopped job runs on; in a
// worker it ends with the worker.)
let picture = null; // { key, taken: a promise of { bytes } or { pixels } }

async function take(source) {
  if (source.file !== undefined) {
    return { bytes: new Uint8Array(await source.file.arrayBuffer()) };
  }
  return { pixels: source.pixels ?? imagePixels(source.bitmap) };
}

const drawn = (taken, options) => (taken.pixels !== undefined ? pixelsToText(taken.pixels, options)
  : bitmapToText(taken.bytes, options));

const failed = (error) => ({ error: { name: error.name, message: error.message, result: error.result ?? null } });

// The art to show: in colour, as the library's HTML, when it has at most
// `colourLimit` characters; else plain text, and why.
function toShow(taken, { options, colour, colourLimit }) {
  const plain = { ...options, fill: false, blocks: false };
  if (colour) {
    try {
      return { html: drawn(taken, { ...options, html: true, maxText: colourLimit }) };
    } catch (error) {
      const tooMany = error instanceof Bmp2TxtError && error.result === results.TEXT_TOO_LARGE
        && error.report.limitInBytes === 0 && error.report.limit === colourLimit;
      if (!tooMany) throw error;
      return { text: drawn(taken, plain), withoutColour: error.message };
    }
  }
  return { text: drawn(taken, plain) };
}

const FORMATS = {
  txt: (options) => ({ ...options, fill: false, blocks: false }),
  html: (options) => ({ ...options, html: true }),
  ans: (options) => ({ ...options, color: true }),
};

const elsewhere = (id) => ({ id, error: { name: 'Error', message: 'the picture is not here (the page asked for another)',
  result: null } });

async function answer(job, stage) {
  const { id } = job;
  let taken;
  try {
    if (job.source !== undefined) {
      stage('reading');
      picture = { key: job.key, taken: take(job.source) };
    }
    const held = picture;
    if (held?.key !== job.key) return elsewhere(id);
    taken = await held.taken;
    if (picture !== held) return elsewhere(id);
    stage('drawing');
    if (job.show !== undefined) {
      return { id, ...toShow(taken, { ...job.show, options: job.options }) };
    }
    return { id, text: drawn(taken, FORMATS[job.format](job.options)) };
  } catch (error) {
    if (error instanceof Bmp2TxtError && error.result === results.NOT_A_BMP && taken?.bytes !== undefined) {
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
