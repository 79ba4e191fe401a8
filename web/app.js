// The page: a bitmap chosen, dropped or pasted is drawn by the package's
// WebAssembly, fitted to the window unless a width or one character per
// pixel is asked for. A failure is shown in the library's own words.
import { init, bitmapToText } from './holvane-bmp2txt/index.js';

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

// The width typed, if any: an empty field, like 0, asks for none. The
// library judges the number.
function widthAsked() {
  const width = widthInput.valueAsNumber;
  return Number.isNaN(width) || width === 0 ? undefined : width;
}

function drawOptions() {
  const options = { invert: invert.checked };
  if (original.checked) {
    return options;
  }
  const width = widthAsked();
  if (width !== undefined) {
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
    show('', error.message);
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
    if (bitmap !== null && !original.checked && widthAsked() === undefined && columnsThatFit() !== fittedColumns) {
      draw();
    }
  });
});

