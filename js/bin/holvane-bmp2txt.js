#!/usr/bin/env node
// npx holvane-bmp2txt FILE, with the options of `usage` below: the art to
// standard output; the library's sentence and its result as the exit status
// on failure. The command line of the project is bmp2txt; this
// is a way to try the package.
import { readFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { init, bitmapToText, Bmp2TxtError } from '../index.js';

const usage = 'usage: holvane-bmp2txt [--width=N] [--height=N] [--invert] [--strict] [--crlf] FILE';
let parsed;
try {
  parsed = parseArgs({
    allowPositionals: true,
    options: {
      width: { type: 'string' },
      height: { type: 'string' },
      invert: { type: 'boolean' },
      strict: { type: 'boolean' },
      crlf: { type: 'boolean' },
      help: { type: 'boolean', short: 'h' },
    },
  });
} catch (error) {
  console.error(`holvane-bmp2txt: ${error.message}\n${usage}`);
  process.exit(64);
}
const { values, positionals } = parsed;
if (values.help) {
  console.log(usage);
  process.exit(0);
}
const count = (name) => {
  if (values[name] === undefined) return undefined;
  if (!/^[0-9]+$/.test(values[name])) {
    console.error(`holvane-bmp2txt: --${name} takes a number of characters\n${usage}`);
    process.exit(64);
  }
  return Number(values[name]);
};
if (positionals.length !== 1) {
  console.error(usage);
  process.exit(64);
}
const width = count('width');
const height = count('height');
const name = positionals[0];

let bitmap;
try {
  bitmap = await readFile(name);
} catch (error) {
  console.error(`holvane-bmp2txt: '${name}': ${error.message}`);
  process.exit(1);
}
await init();
try {
  process.stdout.write(bitmapToText(bitmap, {
    width, height, invert: values.invert, strict: values.strict, lineEnd: values.crlf ? '\r\n' : '\n',
  }));
} catch (error) {
  if (!(error instanceof Bmp2TxtError)) throw error;
  console.error(`holvane-bmp2txt: '${name}': ${error.message}`);
  process.exitCode = error.result;
}
