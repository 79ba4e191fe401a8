#!/usr/bin/env node
// npx holvane-bmp2txt FILE, with the options of `usage` below: the art to
// standard output; on failure one line, as bmp2txt writes it, and the
// library's result as the exit status (64, a usage error, for an argument
// it refuses; 3 when standard output cannot be written, quietly when its
// reader has gone). The command line of the project is bmp2txt; this is a
// way to try the package.
import { readFile } from 'node:fs/promises';
import { getSystemErrorMap, parseArgs } from 'node:util';
import { init, bitmapToText, checkOptions, Bmp2TxtError, results } from '../index.js';

const usage = 'usage: holvane-bmp2txt [--width=N] [--height=N] [--invert] [--strict] [--crlf] FILE';
const say = (message) => process.stderr.write(`holvane-bmp2txt: ${message}\n`);
const usageError = (message) => {
  say(`${message}\n${usage}`);
  process.exit(64);
};

// A name between single quotes, its control characters escaped as bmp2txt
// writes them (\n, \t, ... or octal bytes) and its backslashes doubled.
const quoted = (name) => `'${name.replace(/[\\\p{Cc}]/gu, (character) => {
  const letter = '\\abtnvfr'['\\\x07\b\t\n\v\f\r'.indexOf(character)];
  if (letter !== undefined) return `\\${letter}`;
  return [...Buffer.from(character)].map((byte) => `\\${byte.toString(8).padStart(3, '0')}`).join('');
})}'`;

// The system's words for an error, as strerror gives them.
const because = (error) => {
  const words = getSystemErrorMap().get(error.errno)?.[1] ?? error.message;
  return words.charAt(0).toUpperCase() + words.slice(1);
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
  process.stdout.write(`${usage}\n`);
  process.exit(0);
}
// Digits, however many: the library judges the number (0: not given).
const count = (name) => {
  if (values[name] === undefined) return undefined;
  if (!/^[0-9]+$/.test(values[name])) {
    usageError(`--${name} takes a number of characters, not ${quoted(values[name])}`);
  }
  return Number(values[name]);
};
if (positionals.length !== 1) {
  process.stderr.write(`${usage}\n`);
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
  if (error.code === 'EISDIR') {
    say(`${quoted(name)}: is a directory`);
  } else {
    say(`${quoted(name)}: ${error.syscall === 'open' ? 'cannot open' : 'cannot read'}: ${because(error)}`);
  }
  process.exit(results.BITMAP_NOT_OPENED);
}
let text;
try {
  text = bitmapToText(bitmap, options);
} catch (error) {
  if (!(error instanceof Bmp2TxtError)) throw error;
  say(`${quoted(name)}: ${error.message}`);
  process.exit(error.result);
}
process.stdout.on('error', (error) => {
  if (error.code !== 'EPIPE') {
    say(`${quoted(name)}: cannot write to standard output: ${because(error)}`);
  }
  process.exit(results.TEXT_NOT_WRITTEN);
});
process.stdout.write(text);
