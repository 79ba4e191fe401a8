// The page: a bitmap chosen, dropped or pasted is drawn by the package's
// WebAssembly, fitted to the window unless a width or one character per
// pixel is asked for.
import { init, bitmapToText, Bmp2TxtError, results } from './holvane-bmp2txt/index.js';

const element = (id) => document.getElementById(id);
const input = element('bitmap');
const art = element('art');
const widthInput = element('width');
const original = element('original');
const invert = element('invert');
const errorLine = element('error');
const statusLine = element('status');
const copyButton = element('copy');
const downloadButton = element('download');

const ready = init().catch((error) => {
  errorLine.textContent = `The drawing library could not be loaded: ${error.message}`;
  throw error;
});
let bitmap = null; // { name, bytes }
let text = '';
let fittedColumns = 0;

// What a file that is not a BMP most likely is, by its first bytes.
const signatures = [
  ['a PNG image', [0x89, 0x50, 0x4e, 0x47]],
  ['a JPEG image', [0xff, 0xd8, 0xff]],
  ['a GIF image', [0x47, 0x49, 0x46, 0x38]],
  ['a TIFF image', [0x49, 0x49, 0x2a, 0x00]],
  ['a TIFF image', [0x4d, 0x4d, 0x00, 0x2a]],
  ['a QOI image', [0x71, 0x6f, 0x69, 0x66]],
  ['an icon (ICO)', [0x00, 0x00, 0x01, 0x00]],
];

function whatItIs(head) {
  const starts = (bytes) => bytes.every((byte, i) => head[i] === byte);
  if (starts([0x52, 0x49, 0x46, 0x46]) && String.fromCharCode(...head.slice(8, 12)) === 'WEBP') {
    return 'It looks like a WebP image.';
  }
  if (head[0] === 0x50 && head[1] >= 0x31 && head[1] <= 0x36) {
    return 'It looks like a PBM, PGM or PPM image.';
  }
  const found = signatures.find(([, bytes]) => starts(bytes));
  return found ? `It looks like ${found[0]}.` : '';
}

const compressions = ['none', 'RLE8', 'RLE4', 'bit fields', 'JPEG', 'PNG', 'bit fields with alpha'];

function failureText(error) {
  const report = error.report;
  let more = '';
  if (report && report.head.length < 2) {
    more = report.head.length === 0 ? 'The file is empty.' : 'The file holds one byte.';
  } else if (error.result === results.NOT_DRAWN && report) {
    const name = compressions[report.compression];
    more = `Found: ${report.bitCount} bits per pixel, compression ${report.compression}${name ? ` (${name})` : ''}.`;
  } else if (error.result === results.NOT_A_BMP && report) {
    more = whatItIs(report.head);
  }
  return more ? `${error.message} ${more}` : error.message;
}

// Columns of the art's font that fit in its box.
function columnsThatFit() {
  const probe = document.createElement('span');
  probe.textContent = '#'.repeat(100);
  probe.style.visibility = 'hidden';
  art.append(probe);
  const characterWidth = probe.getBoundingClientRect().width / 100;
  probe.remove();
  return Math.max(1, Math.floor(art.clientWidth / characterWidth));
}

function drawOptions() {
  const options = { invert: invert.checked };
  if (original.checked) {
    return options;
  }
  const width = widthInput.valueAsNumber;
  if (Number.isInteger(width) && width > 0) {
    options.width = width;
  } else {
    fittedColumns = columnsThatFit();
    options.maxWidth = fittedColumns;
  }
  return options;
}

function show(newText, error) {
  text = newText;
  art.textContent = newText;
  art.classList.toggle('inverted', invert.checked);
  errorLine.textContent = error;
  copyButton.disabled = downloadButton.disabled = newText === '';
}

function draw() {
  if (bitmap === null) {
    return;
  }
  try {
    const drawn = bitmapToText(bitmap.bytes, drawOptions());
    show(drawn, '');
    const firstLine = drawn.indexOf('\n');
    const lines = drawn.split('\n').length - 1;
    statusLine.textContent = `${bitmap.name}: ${firstLine < 0 ? 0 : firstLine} × ${lines} characters`;
  } catch (error) {
    show('', error instanceof Bmp2TxtError ? failureText(error) : String(error));
    statusLine.textContent = bitmap.name;
  }
}

// The last file taken wins, however long the earlier ones take to read.
let taken = 0;
async function take(file) {
  if (!file) {
    return;
  }
  const turn = ++taken;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    show('', `The file could not be read: ${error.message}`);
    return;
  }
  await ready;
  if (turn === taken) {
    bitmap = { name: file.name || 'pasted.bmp', bytes };
    draw();
  }
}

input.addEventListener('change', () => take(input.files[0]));
for (const control of [widthInput, original, invert]) {
  control.addEventListener('input', draw);
}
element('controls').addEventListener('submit', (event) => {
  event.preventDefault();
  draw();
});

element('sample').addEventListener('click', async () => {
  const response = await fetch('sample.bmp');
  await take(new File([await response.arrayBuffer()], 'sample.bmp'));
});

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  take(event.dataTransfer.files[0]);
});
document.addEventListener('paste', (event) => {
  const file = [...event.clipboardData.files][0];
  if (file) {
    event.preventDefault();
    take(file);
  }
});

copyButton.addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText(text);
    statusLine.textContent = 'Copied to the clipboard.';
  } catch {
    const range = document.createRange();
    range.selectNodeContents(art);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    statusLine.textContent = document.execCommand('copy') ? 'Copied to the clipboard.' : 'Select the art and copy it.';
  }
});

downloadButton.addEventListener('click', () => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = `${bitmap.name.replace(/\.[^.]*$/, '') || 'art'}.txt`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
});

// A fitted drawing follows the window's width.
let resizePending = false;
window.addEventListener('resize', () => {
  if (resizePending) return;
  resizePending = true;
  requestAnimationFrame(() => {
    resizePending = false;
    if (bitmap !== null && !original.checked && !(widthInput.valueAsNumber > 0) && columnsThatFit() !== fittedColumns) {
      draw();
    }
  });
});

