"""The command line's arguments, as bmp2txt takes them: every operand an
input, options before or after operands, '--' ends the options."""
from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Sequence

PROG = "holvane_bmp2txt"
MAX_JOBS = 256

SHORT_USAGE = f"usage: python -m {PROG} [-o FILE | -O DIR] [-j N] [--invert] [INPUT.bmp ...]\n"
HELP = SHORT_USAGE + """\
Draws Windows bitmaps as character art, one character per pixel.
Each INPUT is a bitmap; '-', or no INPUT when standard input is not a
terminal, reads standard input. The art goes to standard output, in order.
  -o, --output=FILE      write the art to FILE (one INPUT only; '-' is standard output)
  -O, --output-dir=DIR   write each INPUT's art to DIR/NAME.txt
  -j, --jobs=N           convert up to N inputs at a time (1 to 256; default 1)
      --invert           swap each character with its mirror, for dark terminals
  -h, --help             show this help and exit
      --version          show the version and exit
A file is replaced only once its new art is complete; on failure it stays as
it was. Exit status: 0 when every input was written, else the result of the
first input that failed: 1 bitmap not opened, 2 malformed, 3 text not
written, 4 not a BMP, 5 bad bit count, 6 out of memory, 8 module refused,
234 depth or compression not drawn; 64 a usage error (nothing touched);
70 an internal error.
"""

# Long option names, spelled in full, and whether each takes an argument.
LONG: Dict[str, bool] = {"output": True, "output-dir": True, "jobs": True, "invert": False, "help": False,
                         "version": False}
SHORT: Dict[str, str] = {"o": "output", "O": "output-dir", "j": "jobs", "h": "help"}


class UsageError(Exception):
    """Arguments that cannot run; nothing has been touched."""


@dataclass
class Options:
    inputs: List[str] = field(default_factory=list)
    output: Optional[str] = None  # a file; None is standard output
    output_dir: Optional[str] = None
    jobs: int = 1
    invert: bool = False
    help: bool = False
    version: bool = False


def parse(argv: Sequence[str], stdin_is_terminal: bool) -> Options:
    """The options and inputs; UsageError for any that cannot run."""
    options = Options()
    args = list(argv)
    at = 0
    while at < len(args):
        arg = args[at]
        at += 1
        if arg == "--":
            options.inputs += args[at:]
            break
        if arg.startswith("--"):
            name, has_value, value = arg[2:].partition("=")
            if name not in LONG:
                raise UsageError(f"unknown option {quote('--' + name)}")
            if LONG[name] and not has_value:
                if at == len(args):
                    raise UsageError(f"--{name} takes an argument")
                value, at = args[at], at + 1
            elif has_value and not LONG[name]:
                raise UsageError(f"--{name} takes no argument")
            set_option(options, name, value)
        elif arg.startswith("-") and arg != "-":
            for k in range(1, len(arg)):
                name = SHORT.get(arg[k], "")
                if not name:
                    raise UsageError(f"unknown option {quote('-' + arg[k])}")
                if not LONG[name]:
                    set_option(options, name, "")
                    continue
                value = arg[k + 1:]  # -oFILE, -j4
                if not value:
                    if at == len(args):
                        raise UsageError(f"-{arg[k]} takes an argument")
                    value, at = args[at], at + 1
                set_option(options, name, value)
                break
        else:
            options.inputs.append(arg)
    if not (options.help or options.version):
        check(options, stdin_is_terminal)
    return options


def set_option(options: Options, name: str, value: str) -> None:
    """The last of an option given twice counts."""
    if name == "output":
        options.output = value
    elif name == "output-dir":
        options.output_dir = value
    elif name == "jobs":
        if not (value.isascii() and value.isdigit()) or not 1 <= int(value) <= MAX_JOBS:
            raise UsageError(f"-j takes a number of jobs from 1 to {MAX_JOBS}, not {quote(value)}")
        options.jobs = int(value)
    elif name == "invert":
        options.invert = True
    elif name == "help":
        options.help = True
    else:
        options.version = True


def check(options: Options, stdin_is_terminal: bool) -> None:
    if options.output is not None and options.output_dir is not None:
        raise UsageError("-o and -O do not go together")
    if options.output == "" or options.output_dir == "":
        raise UsageError("-o and -O take a name")
    if not options.inputs:
        if stdin_is_terminal:
            raise UsageError("no input given, and standard input is a terminal")
        options.inputs = ["-"]
    if options.output is not None and len(options.inputs) > 1:
        raise UsageError(f"-o takes one input, not {len(options.inputs)}; -O DIR writes several")
    if options.output == "-":
        options.output = None
    if options.inputs.count("-") > 1:
        raise UsageError("standard input ('-') can be read only once")
    if options.output_dir is not None:
        seen = set()
        for input_path in options.inputs:
            if input_path == "-":
                raise UsageError("standard input has no name for -O; use -o FILE")
            name = folder_name(input_path)
            if name in seen:
                raise UsageError(f"two inputs would both write {quote(name)}")
            seen.add(name)


def folder_name(input_path: str) -> str:
    """NAME.txt for an input NAME.bmp under -O (a name that starts with a
    dot and has no other is kept whole)."""
    return os.path.splitext(os.path.basename(input_path))[0] + ".txt"


def quote(name: str) -> str:
    """The name in quotes, with control characters, characters that do not
    print and bytes that are not UTF-8 escaped as `ls -b` escapes them."""
    escapes = {"\\": "\\\\", "\a": "\\a", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\v": "\\v",
               "\f": "\\f", "\r": "\\r"}
    out = []
    for char in name:
        if char in escapes:
            out.append(escapes[char])
        elif char.isprintable():
            out.append(char)
        else:
            out.append("".join(f"\\{byte:03o}" for byte in char.encode("utf-8", "surrogateescape")))
    return "'" + "".join(out) + "'"
