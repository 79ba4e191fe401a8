#!/usr/bin/env node
// npx holvane-bmp2txt FILE, with the options of `usage` below: the art to
// standard output; on failure the library's words, and its result as the
// exit status (64, a usage error, for an argument it refuses). The command
// line of the project is bmp2txt; this is a way to try the package.
import { readFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { init, bitmapToText, checkOptions, Bmp2TxtError } from '../index.js';

const usage = 'usage: holvane-bmp2txt [--width=N] [--height=N] [--invert] [--strict] [--crlf] FILE';
const usageError = (message) => {
  console.error(`holvane-bmp2txt: ${message}\n${usage}`);
  process.exit(64);
};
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
  usageError(error.message);
}
const { values, positionals } = parsed;
if (values.help) {
  console.log(usage);
  process.exit(0);
}
// Digits, however many: the library judges the number (0: not given).
const count = (name) => {
  if (values[name] === undefined) return undefined;
  if (!/^[0-9]+$/.test(values[name])) {
    usageError(`--${name} takes a number of characters, not '${values[name]}'`);
  }
  return Number(values[name]);
};
if (positionals.length !== 1) {
  console.error(usage);
  process.exit(64);
}
const name = positionals[0];
const options = {
  width: count('width'), height: count('height'), invert: values.invert, strict: values.strict,
  lineEnd: values.crlf ? '\r\n' : '\n',
};
await init();
try {
  checkOptions(options);
} catch (error) {
  if (!(error instanceof Bmp2TxtError)) throw error;
  usageError(error.message);
}

let bitmap;
try {
  bitmap = await readFile(name);
} catch (error) {
  console.error(`holvane-bmp2txt: '${name}': ${error.message}`);
  process.exit(1);
}
try {
  process.stdout.write(bitmapToText(bitmap, options));
} catch (error) {
  if (!(error instanceof Bmp2TxtError)) throw error;
  console.error(`holvane-bmp2txt: '${name}': ${error.message}`);
  process.exitCode = error.result;
}
