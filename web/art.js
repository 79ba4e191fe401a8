// The art as the page shows it. The library's HTML is taken apart against
// an allow-list of exactly what it writes (a <pre>, spans whose style is a
// colour and maybe a background colour, &amp; &lt; &gt;, text, line ends)
// and built again from nodes of the page's own, their text set as text and
// their colours as style properties, so that nothing in a picture, its name
// or a ramp can become markup. Anything else refuses the whole text.

const TOKEN = /<span style="color:(#[0-9a-f]{6})(?:;background-color:(#[0-9a-f]{6}))?">|<\/span>|&(amp|lt|gt);|\n|[^<&\n]+/y;
const ENTITIES = { amp: '&', lt: '<', gt: '>' };

/**
 * The library's HTML as lines of runs: { text, color, background } (no
 * colours for text outside a span). Throws when anything is not as the
 * library writes it.
 */
export function parseArtHtml(html) {
  const body = html.replace(/\n$/, '');
  if (!body.startsWith('<pre>') || !body.endsWith('</pre>')) {
    throw new Error('the art is not a <pre>');
  }
  const inner = body.slice('<pre>'.length, -'</pre>'.length);
  const lines = [];
  let line = [];
  let span = null;
  TOKEN.lastIndex = 0;
  while (TOKEN.lastIndex < inner.length) {
    const at = TOKEN.lastIndex;
    const match = TOKEN.exec(inner);
    if (match === null) {
      throw new Error(`the art holds markup that is not the library's at ${at}`);
    }
    const [token, color, background, entity] = match;
    if (color !== undefined) {
      if (span !== null) throw new Error('the art has a span inside a span');
      span = { text: '', color, background: background ?? null };
    } else if (token === '</span>') {
      if (span === null) throw new Error('the art closes a span it did not open');
      line.push(span);
      span = null;
    } else if (token === '\n') {
      if (span !== null) throw new Error('the art ends a line inside a span');
      lines.push(line);
      line = [];
    } else {
      const text = entity === undefined ? token : ENTITIES[entity];
      if (span !== null) {
        span.text += text;
      } else {
        line.push({ text, color: null, background: null });
      }
    }
  }
  if (span !== null || line.length > 0) {
    throw new Error('the art ends inside a line');
  }
  return lines;
}

// The nodes of one line of runs, then its line end.
function appendRuns(parent, runs) {
  for (const { text, color, background } of runs) {
    if (color === null) {
      parent.append(text);
      continue;
    }
    const span = document.createElement('span');
    span.style.color = color;
    if (background !== null) span.style.backgroundColor = background;
    span.textContent = text;
    parent.append(span);
  }
  parent.append('\n');
}

const columnsOf = (line) => [...line].length;
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Shows `art` ({ text } for plain text, { lines } from parseArtHtml) in
 * `pre`, a block of lines at a time, letting the page answer between
 * blocks. Each block is laid out only when it is scrolled into view, so that
 * a text of millions of characters shows at once. `progress(fraction)` is
 * told how far it got; when `wanted()` turns false it stops. Resolves to
 * the text's size: { columns, lines }.
 */
export async function showArt(pre, art, { progress = () => {}, wanted = () => true } = {}) {
  pre.replaceChildren();
  const plainLines = art.text === undefined ? null : art.text.split('\n').slice(0, -1);
  const lines = plainLines ?? art.lines;
  const columns = lines.length === 0 ? 0
    : plainLines !== null ? columnsOf(plainLines[0]) : art.lines[0].reduce((sum, run) => sum + columnsOf(run.text), 0);
  // About 16k characters a block.
  const perBlock = Math.max(1, Math.floor(16384 / Math.max(columns, 1)));
  let started = performance.now();
  for (let first = 0; first < lines.length; first += perBlock) {
    if (performance.now() - started > 12) {
      progress(first / lines.length);
      await nextTurn();
      if (!wanted()) return null;
      started = performance.now();
    }
    const count = Math.min(perBlock, lines.length - first);
    const block = document.createElement('span');
    block.className = 'block';
    block.style.containIntrinsicSize = `auto ${columns}ch auto ${count}em`;
    if (plainLines !== null) {
      block.textContent = `${plainLines.slice(first, first + count).join('\n')}\n`;
    } else {
      for (let i = first; i < first + count; ++i) appendRuns(block, lines[i]);
    }
    pre.append(block);
  }
  progress(1);
  return { columns, lines: lines.length };
}
