// Paired timing of a 12 MP 24-bit picture: the package in this Node.js
// against the native drawing library (draw_reference --time), alternately,
// each timing only the drawing call. Prints the medians and the median of
// the per-round ratios; no pass or fail.
// usage: HOLVANE_DRAW_REFERENCE=... node tests/js/bench.mjs [ROUNDS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { photo, REPO, tool } from './support.mjs';

const rounds = Number(process.argv[2] ?? 9);
const packageFolder = join(REPO, 'build/js/package');
if (!readdirSync(packageFolder).includes('holvane-bmp2txt.wasm')) {
  throw new Error('run scripts/build-js.sh first');
}
const { init, bitmapToText } = await import(pathToFileURL(join(packageFolder, 'index.js')));
await init();

const folder = mkdtempSync(join(tmpdir(), 'holvane-js-bench-'));
try {
  const bitmap = photo(4000, 3000);
  const file = join(folder, 'twelve.bmp');
  writeFileSync(file, bitmap);
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  for (const [label, options, args] of [['one character per pixel', {}, []], ['200 columns', { width: 200 }, ['--width=200']]]) {
    const native = () => {
      const answer = execFileSync(tool('HOLVANE_DRAW_REFERENCE'), [...args, '--time', file]).toString();
      const [status, figure] = answer.split('\n');
      if (!status.startsWith('999 ')) throw new Error(`native: ${answer}`);
      return Number(figure);
    };
    const wasm = () => {
      const started = performance.now();
      bitmapToText(bitmap, options);
      return performance.now() - started;
    };
    wasm();
    native();
    // Each round runs both, the order alternating.
    const pairs = [];
    for (let round = 0; round < rounds; ++round) {
      if (round % 2) {
        const n = native();
        pairs.push([n, wasm()]);
      } else {
        const w = wasm();
        pairs.push([native(), w]);
      }
    }
    const nativeMs = median(pairs.map(([n]) => n));
    const wasmMs = median(pairs.map(([, w]) => w));
    const ratio = median(pairs.map(([n, w]) => w / n));
    console.log(`12 MP 24-bit, ${label}, ${rounds} paired rounds (Node.js ${process.version}):`);
    console.log(`  native drawing library  ${nativeMs.toFixed(1)} ms (median)`);
    console.log(`  WebAssembly in Node.js  ${wasmMs.toFixed(1)} ms (median)`);
    console.log(`  WebAssembly / native    ${ratio.toFixed(2)} (median of the rounds' ratios)`);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
