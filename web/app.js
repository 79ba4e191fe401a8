// The page: a picture chosen, dropped or pasted is drawn by the package in
// a worker (drawer.js), fitted to the window unless a width or one
// character per pixel is asked for, in colour unless that is turned off,
// and shown a block at a time (art.js). A BMP is drawn by the library from
// its bytes; any other picture the browser decodes is drawn from its
// pixels. A failure is shown in the library's own words.
import { parseArtHtml, showArt } from './art.js';
import { createDrawer, STOPPED } from './drawer.js';
import { imagePixels, pixelsReadable } from './pixels.js';

const element = (id) => document.getElementById(id);
const input = element('picture');
const art = element('art');
const widthInput = element('width');
const charsInput = element('chars');
const original = element('original');
const colour = element('colour');
const blocks = element('blocks');
const fill = element('fill');
const background = element('background');
const errorLine = element('error');
const statusLine = element('status');
const progress = element('progress');
const stopButton = element('stop');
const copyButton = element('copy');
const downloads = { txt: element('download-txt'), html: element('download-html'), ans: element('download-ans') };

// The most characters shown in colour: each run of one colour is an
// element of the page, and past about this many they take seconds to make.
const COLOUR_LIMIT = 2 ** 18;
// How long typing may pause before what was typed is drawn.
const TYPING_PAUSE = 300;

const drawer = createDrawer();
const darkTheme = matchMedia('(prefers-color-scheme: dark)');
let picture = null; // { key, name, file, decoded, undrawable }
let shown = null; // { name, text, html, dark, options }
let pictures = 0;
let generation = 0; // of the drawing in hand: a newer one ends an older one
let fittedColumns = 0;

const setState = (state) => {
  document.body.dataset.state = state;
  const ready = state === 'ready' && shown !== null;
  copyButton.disabled = !ready;
  for (const button of Object.values(downloads)) button.disabled = !ready;
};

// ---- Options

// Columns of the art's font that fit in its box.
function columnsThatFit() {
  const probe = document.createElement('span');
  probe.textContent = '#'.repeat(100);
  probe.style.cssText = 'visibility: hidden; position: absolute';
  art.append(probe);
  const characterWidth = probe.getBoundingClientRect().width / 100;
  probe.remove();
  return Math.max(1, Math.floor(art.clientWidth / characterWidth));
}

// The width typed: a number as typed, anything else as it is, for the
// package to name; empty or 0 asks for none.
function widthAsked() {
  const typed = widthInput.value.trim();
  const width = /^[+-]?[0-9]+(\.[0-9]+)?$/.test(typed) ? Number(typed) : typed;
  return width === '' || width === 0 ? undefined : width;
}

const darkBackground = () => background.value === 'dark' || (background.value === 'theme' && darkTheme.matches);

function drawOptions() {
  // Dense characters go where the picture is dark on a light background,
  // where it is light on a dark one.
  const options = { invert: darkBackground() };
  if (charsInput.value !== '') options.chars = charsInput.value;
  if (colour.checked) {
    options.fill = fill.checked;
    options.blocks = blocks.checked;
  }
  if (original.checked) return options;
  const width = widthAsked();
  if (width !== undefined) {
    options.width = width;
  } else {
    fittedColumns = columnsThatFit();
    options.maxWidth = fittedColumns;
  }
  return options;
}

const sourceOf = (taken) => (taken.decoded !== null ? { key: `${taken.key}:pixels`, data: taken.decoded }
  : { key: taken.key, data: { file: taken.file } });

// ---- Progress

let ticker = 0;
function working(words) {
  const since = performance.now();
  clearInterval(ticker);
  const tell = () => {
    statusLine.textContent = `${words} ${((performance.now() - since) / 1000).toFixed(1)} s`;
  };
  tell();
  ticker = setInterval(tell, 200);
  progress.hidden = false;
  progress.removeAttribute('value');
  stopButton.hidden = false;
}

function idle(words) {
  clearInterval(ticker);
  progress.hidden = true;
  stopButton.hidden = true;
  statusLine.textContent = words;
}

const megabytes = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
const STAGES = {
  reading: (taken) => `Reading ${taken.name} (${megabytes(taken.file.size)})…`,
  drawing: (taken) => `Drawing ${taken.name}…`,
};

function fail(taken, words) {
  art.replaceChildren();
  shown = null;
  errorLine.textContent = words;
  idle(taken.name);
  setState('ready');
}

// ---- Drawing

// The picture as the browser decodes it: an SVG through an image element,
// anything else straight from its bytes.
async function decodedImage(file) {
  const settings = { premultiplyAlpha: 'none', colorSpaceConversion: 'default' };
  try {
    return await createImageBitmap(file, settings);
  } catch (error) {
    const url = URL.createObjectURL(file);
    try {
      const image = new Image();
      image.src = url;
      await image.decode();
      return await createImageBitmap(image, settings);
    } catch {
      throw error;
    } finally {
      URL.revokeObjectURL(url);
    }
  }
}

// Takes the picture's pixels from the browser, for a file that is no BMP.
async function decode(taken, notBmp) {
  working(`Decoding ${taken.name}…`);
  try {
    const bitmap = await decodedImage(taken.file);
    if (!pixelsReadable(bitmap)) {
      taken.undrawable = `${notBmp}; and this browser does not let a page read its pixels`;
      return;
    }
    taken.decoded = (await drawer.readsPixels()) ? { bitmap } : { pixels: imagePixels(bitmap) };
  } catch {
    taken.undrawable = `${notBmp}; nor can this browser decode it`;
  }
}

async function present(taken, answer, options, turn) {
  let shape;
  try {
    shape = answer.html !== undefined ? { lines: parseArtHtml(answer.html) } : { text: answer.text };
  } catch (error) {
    fail(taken, `The art could not be shown: ${error.message}`);
    return;
  }
  setState('showing');
  working(`Showing ${taken.name}…`);
  art.classList.toggle('dark', options.invert);
  const size = await showArt(art, shape, {
    progress: (fraction) => { progress.value = fraction; },
    wanted: () => turn === generation,
  });
  if (size === null) return;
  const text = shape.text ?? shape.lines.map((runs) => `${runs.map((run) => run.text).join('')}\n`).join('');
  shown = { name: taken.name, text, html: answer.html ?? null, dark: options.invert, options };
  const how = answer.html !== undefined ? ', in colour'
    : answer.withoutColour !== undefined ? `, without colour: in colour ${answer.withoutColour}` : '';
  idle(`${taken.name}: ${size.columns} × ${size.lines} characters${how}`);
  setState('ready');
}

async function draw() {
  clearTimeout(typing);
  typing = 0;
  if (picture === null) {
    setState('ready');
    return;
  }
  const taken = picture;
  const turn = ++generation;
  setState('drawing');
  errorLine.textContent = '';
  if (taken.undrawable !== null) {
    fail(taken, taken.undrawable);
    return;
  }
  const options = drawOptions();
  const job = { options, show: { colour: colour.checked, colourLimit: COLOUR_LIMIT } };
  working(`Drawing ${taken.name}…`);
  let answer;
  try {
    answer = await drawer.draw(job, sourceOf(taken), (stage) => working(STAGES[stage](taken)));
  } catch (error) {
    if (error === STOPPED) return;
    answer = { error: { message: `The drawing library could not be loaded: ${error.message}` } };
  }
  if (turn !== generation) return;
  if (answer.notBmp) {
    await decode(taken, answer.error.message);
    if (turn === generation) draw();
    return;
  }
  if (answer.error !== undefined) {
    fail(taken, answer.error.message);
    return;
  }
  await present(taken, answer, options, turn);
}

// Typing is drawn once it pauses; Enter draws at once.
let typing = 0;
function drawOnPause() {
  clearTimeout(typing);
  setState('waiting');
  typing = setTimeout(draw, TYPING_PAUSE);
}

function take(file) {
  if (!file) return;
  picture = { key: `picture-${++pictures}`, name: file.name || 'pasted picture', file, decoded: null, undrawable: null };
  shown = null;
  draw();
}

// ---- Controls

input.addEventListener('change', () => take(input.files[0]));
for (const control of [widthInput, charsInput]) {
  control.addEventListener('input', drawOnPause);
  // Enter, or leaving the field: what was typed is drawn now.
  control.addEventListener('change', () => {
    if (typing !== 0) draw();
  });
}
for (const control of [original, colour, blocks, fill, background]) {
  control.addEventListener('change', draw);
}
const colourOnly = () => {
  blocks.disabled = fill.disabled = !colour.checked;
};
colour.addEventListener('change', colourOnly);
colourOnly();
darkTheme.addEventListener('change', () => {
  if (background.value === 'theme') draw();
});
element('controls').addEventListener('submit', (event) => {
  event.preventDefault();
  draw();
});
stopButton.addEventListener('click', () => {
  drawer.stop();
  ++generation;
  art.replaceChildren();
  shown = null;
  if (picture !== null) idle(`${picture.name}: stopped`);
  setState('ready');
});

element('sample').addEventListener('click', async () => {
  const response = await fetch('sample.bmp');
  take(new File([await response.arrayBuffer()], 'sample.bmp', { type: 'image/bmp' }));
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

// ---- Copy and download

copyButton.addEventListener('click', async () => {
  const { text, html } = shown;
  try {
    if (html !== null && typeof ClipboardItem === 'function') {
      await navigator.clipboard.write([new ClipboardItem({
        'text/plain': new Blob([text], { type: 'text/plain' }),
        'text/html': new Blob([html], { type: 'text/html' }),
      })]);
    } else {
      await navigator.clipboard.writeText(text);
    }
    statusLine.textContent = 'Copied to the clipboard.';
  } catch {
    const range = document.createRange();
    range.selectNodeContents(art);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    statusLine.textContent = document.execCommand('copy') ? 'Copied to the clipboard.' : 'Select the art and copy it.';
  }
});

const escaped = (text) => text.replace(/[&<>"']/g, (character) => `&#${character.charCodeAt(0)};`);

// The library's HTML in a whole document, on the background it was drawn for.
const htmlDocument = (name, fragment, dark) => `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${escaped(name)}</title>
<style>body { margin: 0; background: ${dark ? '#000' : '#fff'}; color: ${dark ? '#eee' : '#000'}; }
pre { margin: 0; font-family: "DejaVu Sans Mono", ui-monospace, Menlo, Consolas, monospace; line-height: 1; }</style>
</head>
<body>
${fragment}</body>
</html>
`;

const TYPES = { txt: 'text/plain;charset=utf-8', html: 'text/html;charset=utf-8', ans: 'text/plain;charset=utf-8' };

// The art in `format`: what is shown when it is that, else drawn again so.
async function artAs(format) {
  if (format === 'txt' && shown.html === null) return shown.text;
  if (format === 'html' && shown.html !== null) return shown.html;
  const taken = picture;
  const turn = generation;
  setState('drawing');
  working(`Drawing ${taken.name} as .${format}…`);
  try {
    const answer = await drawer.draw({ options: shown.options, format }, sourceOf(taken),
      (stage) => working(STAGES[stage](taken)));
    if (answer.error !== undefined) {
      errorLine.textContent = answer.error.message;
      return null;
    }
    return answer.text;
  } finally {
    // Unless a newer drawing stopped this one, and is the page's now.
    if (turn === generation) {
      idle(`${taken.name}: .${format} drawn`);
      setState('ready');
    }
  }
}

for (const [format, button] of Object.entries(downloads)) {
  button.addEventListener('click', async () => {
    const { name, dark } = shown;
    let text = await artAs(format).catch(() => null);
    if (text === null) return;
    if (format === 'html') {
      parseArtHtml(text);
      text = htmlDocument(name, text, dark);
    }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: TYPES[format] }));
    link.download = `${name.replace(/\.[^.]*$/, '') || 'art'}.${format}`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  });
}

// A fitted drawing follows the window's width.
let resizing = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizing);
  resizing = setTimeout(() => {
    if (picture !== null && !original.checked && widthAsked() === undefined && columnsThatFit() !== fittedColumns) {
      draw();
    }
  }, 100);
});
