#!/usr/bin/python3
"""The command-line host tried as its users try it.

A table of command lines (arguments, standard input and output, environment,
limits), each with the exit status, the first line of standard error, the
text on standard output and the state of every file afterwards: a file the
case does not name in `after` must be exactly as it was, and nothing else
may appear, in the case's folder or in TMPDIR. Then what a table cannot
hold: signals in the middle of a conversion, SIGPIPE, streaming, a full disk.

usage: cli_test.py BMP2TXT FAULTS_LIBRARY WORK_DIR DRAW_FILE [--sanitized] [--decodes=png,jpeg]

DRAW_FILE is holvane_draw_file, which draws with the library's own options: colour is
compared with the library's, not derived again. --decodes names the formats this bmp2txt
decodes itself.
"""
import json
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import threading
import time
import zlib
from dataclasses import dataclass, replace
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import bmp, oracle  # noqa: E402
from toolkit.command_line import (A, A_TEXT, B, B_TEXT, BITFIELDS, C, C_TEXT, FIFO, FOLDER, HAND, NOT_A_BMP,  # noqa: E402
                                  NOT_BMP, NO_PLAIN_BLOCKS, RAMP_SENTENCE, STRICT_KINDS, TOO_LARGE, TRUNCATED, Case,
                                  Hardlink, Link, Mode, cases_for, differences, expected_state, inverted, make_files,
                                  snapshot, usage_case, varied)

TIMEOUT = 120
NOBODY = 65534
# The formats this bmp2txt decodes itself (--decodes=png,jpeg): those are drawn, not pointed to ImageMagick.
DECODES = next((a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--decodes=")), [])


# --- bitmaps of this table's own ---

LARGE, LARGE_TEXT = varied(1200, 1000, offset=3)  # 1.2 MB of text: more than any pipe holds
TALL, _ = varied(10, 400)
# Black, 67.2 MB: more than a stream's 64 MiB held in memory.
BIG = bmp.encode(bmp.Layout(width=4000, height=5600, pixels=bytes(12000 * 5600)))
BIG_TOP_DOWN = bmp.encode(bmp.Layout(width=4000, height=-5600, pixels=bytes(12000 * 5600)))
BIG_TEXT = b"########\n" * 6
WIDE, _ = varied(400, 10)
BOUND, _ = varied(60, 25)
ZERO_WIDTH = bmp.picture([[]] * 3)
BAD_BIT_COUNT = bmp.encode(bmp.Layout(width=2, height=2, bits=7, pixels=bytes(8)))
BLACKS = [bmp.BLACK] * 256
NOT_DRAWN = {  # name: (bitmap, what the message must say it found)
    "sixteen.bmp": (BITFIELDS, "a 16-bit bit-field bitmap"),
    "one.bmp": (bmp.encode(bmp.Layout(width=8, height=2, bits=1, palette=BLACKS[:2], pixels=bytes(8))),
                "a 1-bit uncompressed bitmap"),
    "rle4.bmp": (bmp.encode(bmp.Layout(width=4, height=2, bits=4, compression=2, palette=BLACKS[:16],
                                       pixels=bytes([4, 0x0F, 0, 0, 4, 0xF0, 0, 1]))), "a 4-bit RLE4 bitmap"),
    "thirtytwo.bmp": (bmp.encode(bmp.Layout(width=2, height=1, bits=32, pixels=bytes(8))), "a 32-bit uncompressed bitmap"),
}
# The library's words for kinds it does not draw: an OS/2 2.x header's compression 3 is Huffman
# 1D and 4 is RLE24; a Windows header's 4 and 5 hold a JPEG or PNG.
HUFFMAN = bmp.encode(bmp.Layout(width=8, bits=1, compression=3, header=64, palette=BLACKS[:2], pixels=bytes(4)))
RLE24 = bmp.encode(bmp.Layout(compression=4, header=64, pixels=bytes(4)))
JPEG_INSIDE = bmp.encode(bmp.Layout(compression=4, pixels=b"\xff\xd8\xff\xe0"))
PNG_INSIDE = bmp.encode(bmp.Layout(compression=5, pixels=b"\x89PNG"))
RANGE = "must be from 0 (not given) to 16777215"


def png(pixels):
    """A PNG of 8-bit RGB pixels, given top row first as (red, green, blue)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# --- the table: the one both hosts run, then bmp2txt's own cases ---

TERMINAL = object()  # standard input a terminal

def decoded(case):
    """The shared table's cases of a PNG signature alone, as a bmp2txt that decodes PNG says them."""
    if "png" in DECODES and case.status == 4 and re.escape("a PNG image, not a BMP file") in case.stderr:
        name = case.args[-1]
        return replace(case, name=case.name + " (decoded: its decoder's words)", status=2,
                       stderr=re.escape(f"bmp2txt: '{name}': malformed PNG: ") + ".+")
    return case


CASES = cases_for("posix", [
    # Arguments: every operand an input, options anywhere, -- ends them.
    Case("an option after the input", ["a.bmp", "--invert"], {"a.bmp": A}, output=inverted(A_TEXT)),
    Case("-- ends the options", ["--", "a.bmp"], {"a.bmp": A}, output=A_TEXT),
    Case("a file named like an option, after --", ["--", "-w80"], {"-w80": A}, output=A_TEXT),
    usage_case("an unknown long option", ["a.bmp", "--colour=80"], "unknown option '--colour'"),
    usage_case("an abbreviated long option", ["--inv", "a.bmp"], "unknown option '--inv'"),
    usage_case("a value for a flag", ["--invert=yes", "a.bmp"], "option --invert takes no value"),
    usage_case("-o without its value", ["a.bmp", "-o"], "option -o needs a value"),
    usage_case("--output without its value", ["a.bmp", "--output"], "option --output needs a value"),
    usage_case("-o with an empty name", ["a.bmp", "-o", ""], "option -o needs a name, not ''"),
    usage_case("-o with -O", ["a.bmp", "-o", "out.txt", "-O", "."], "options -o and -O cannot be used together"),
    usage_case("-j 0", ["-j", "0", "a.bmp"], "option -j takes a number of threads from 1 to 256, not '0'"),
    usage_case("-j 257", ["-j257", "a.bmp"], "option -j takes a number of threads from 1 to 256, not '257'"),
    usage_case("--jobs=many", ["--jobs=many", "a.bmp"], "option --jobs takes a number of threads from 1 to 256, not 'many'"),
    usage_case("-O with standard input", ["-O", ".", "-"],
               "option -O writes DIR/NAME.txt, and standard input has no name (use -o)"),
    usage_case("-O with two inputs of one name", ["-O", "out", "a.bmp", "sub/a.bmp"],
               "two inputs would both write 'out/a.txt'", {"a.bmp": A, "sub": FOLDER, "sub/a.bmp": B, "out": FOLDER}),
    Case("no operand while standard input is a terminal", [], stdin=TERMINAL, status=64,
         stderr=re.escape("bmp2txt: no input given, and standard input is a terminal")),
    Case("--help", ["--help"], output=re.compile(rb"usage: bmp2txt .*--max-text.*\n  error, 70 internal error\. "
                                                 rb"See bmp2txt\(1\)\.\n", re.S)),
    Case("--help fits in 80 columns", ["--help"], output=re.compile(rb"(?:[^\n]{0,79}\n)+")),
] + [
    usage_case(f"size options: {' '.join(args)}", args + ["a.bmp"], error) for args, error in (
        (["--height=16777216"], "height must be from 0 (not given) to 16777215"),
        (["--width", "x"], "option --width takes a number of characters, not 'x'"),
        (["--size=80"], "option --size takes WIDTHxHEIGHT, two numbers of characters, not '80'"),
        (["--size=80x"], "option --size takes WIDTHxHEIGHT, two numbers of characters, not '80x'"),
        (["--fit", "--original"], "options --fit and --original cannot be used together"),
        (["--fit", "--width=3"], "options --fit and --width, --height or --size cannot be used together"),
        (["--original", "--size=3x2"], "options --original and --width, --height or --size cannot be used together"),
        (["--strict=yes"], "option --strict takes no value"))
] + [
] + [
    Case(f"{option} on a full disk", [option], stdout="/dev/full", status=3,
         stderr=re.escape("bmp2txt: cannot write to standard output: No space left on device"))
    for option in ("--help", "--version")
] + [
    Case("-oFILE, --output=FILE, -j2 spelled together", ["-j2", "a.bmp", "--output=o1.txt"], {"a.bmp": A},
         after={"o1.txt": A_TEXT}),
    Case("-oFILE", ["-oo2.txt", "a.bmp"], {"a.bmp": A}, after={"o2.txt": A_TEXT}),
    Case("-o - is standard output", ["a.bmp", "-o", "-"], {"a.bmp": A}, output=A_TEXT),

    # The old form `bmp2txt IN OUT`: OUT is an input now.
    Case("two bitmaps, both drawn", ["a.bmp", "b.bmp"], {"a.bmp": A, "b.bmp": B}, output=A_TEXT + B_TEXT),
    Case("swapped operands: the text is no bitmap, the bitmap still drawn", ["art.txt", "photo.bmp"],
         {"art.txt": b"old art\n", "photo.bmp": A}, status=4, stderr="bmp2txt: 'art.txt': " + NOT_A_BMP,
         output=A_TEXT),

    # Several inputs: in order, the status of the first that failed, the others still converted.
    Case("-j 4 keeps the order on standard output", ["-j", "4", "c.bmp", "large.bmp", "a.bmp", "nope.bmp", "b.bmp", "c.bmp"],
         {"a.bmp": A, "b.bmp": B, "c.bmp": C, "large.bmp": LARGE, "nope.bmp": NOT_BMP}, status=4,
         stderr="bmp2txt: 'nope.bmp': " + NOT_A_BMP, output=C_TEXT + LARGE_TEXT + A_TEXT + B_TEXT + C_TEXT),
    Case("-O -j 3 with a failure", ["-j3", "--output-dir=out/", "a.bmp", "bad.bmp", "c.bmp", "large.bmp"],
         {"a.bmp": A, "bad.bmp": TRUNCATED, "c.bmp": C, "large.bmp": LARGE, "out": FOLDER, "out/bad.txt": b"old\n"},
         status=2, stderr=re.escape("bmp2txt: 'bad.bmp': malformed or truncated bitmap"),
         after={"out/a.txt": A_TEXT, "out/c.txt": C_TEXT, "out/large.txt": LARGE_TEXT}),
    Case("-j 8 under a low descriptor limit: fewer at a time, every one written",
         ["-j8"] + [f"l{k}.bmp" for k in range(8)], {"large.bmp": LARGE, **{f"l{k}.bmp": Hardlink("large.bmp") for k in range(8)}},
         limits={resource.RLIMIT_NOFILE: 24}, output=LARGE_TEXT * 8),
    Case("-O -j 8 under a low descriptor limit", ["-j8", "-O", "out"] + [f"l{k}.bmp" for k in range(8)],
         {"large.bmp": LARGE, **{f"l{k}.bmp": Hardlink("large.bmp") for k in range(8)}, "out": FOLDER},
         limits={resource.RLIMIT_NOFILE: 24}, after={f"out/l{k}.txt": LARGE_TEXT for k in range(8)}),
    Case("-O into a missing folder, every input failing: no folder left", ["-O", "art", "bad.bmp"], {"bad.bmp": TRUNCATED},
         status=2, stderr=re.escape("bmp2txt: 'bad.bmp': malformed or truncated bitmap")),
    Case("-O naming a file", ["-O", "a.bmp", "a.bmp"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': not a directory")),
    Case("-O: two outputs that are one file (a hard link)", ["-O", "out", "a.bmp", "b.bmp"],
         {"a.bmp": A, "b.bmp": B, "out": FOLDER, "out/a.txt": b"old\n", "out/b.txt": Hardlink("out/a.txt")}, status=64,
         stderr=re.escape("bmp2txt: two inputs would both write 'out/b.txt'")),

    # -o: the output is replaced whole or not at all.
    Case("-o replaces a writable file, not as root", ["a.bmp", "-o", "out.txt"],
         {"a.bmp": A, "out.txt": Mode(b"old\n", 0o640)}, unprivileged=True, after={"out.txt": Mode(A_TEXT, 0o640)}),
    Case("-o a write-protected file, not as root: refused", ["a.bmp", "-o", "out.txt"],
         {"a.bmp": A, "out.txt": Mode(b"old\n", 0o444)}, unprivileged=True, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'out.txt': Permission denied")),
    Case("-O with a write-protected NAME.txt: the others still written", ["-O", "out", "a.bmp", "b.bmp"],
         {"a.bmp": A, "b.bmp": B, "out": FOLDER, "out/a.txt": Mode(b"old\n", 0o444)}, unprivileged=True, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'out/a.txt': Permission denied"),
         after={"out/b.txt": B_TEXT}),
    Case("-o through a dangling link: its target made", ["a.bmp", "-o", "link.txt"],
         {"a.bmp": A, "link.txt": Link("made.txt")}, after={"made.txt": A_TEXT}),
    Case("-o a FIFO nobody reads: at once", ["a.bmp", "-o", "f"], {"a.bmp": A, "f": FIFO}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'f': no process reads it")),
    Case("-o /dev/stdout, a pipe", ["a.bmp", "-o", "/dev/stdout"], {"a.bmp": A}, output=A_TEXT),
    Case("-o /dev/stdout, >> a file: appended, the file not replaced", ["a.bmp", "-o", "/dev/stdout"],
         {"a.bmp": A, "log.txt": b"before\n"}, stdout=("file", "log.txt", "a"), after={"log.txt": b"before\n" + A_TEXT}),
    Case("-o /dev/fd/1, standard output closed", ["a.bmp", "-o", "/dev/fd/1"], {"a.bmp": A}, stdout="closed", status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to '/dev/fd/1': Bad file descriptor")),
    Case("-o /dev/stdout whose close reports a failed write (NFS, FUSE): 3", ["a.bmp", "-o", "/dev/stdout"],
         {"a.bmp": A}, stdout=("file", "art.txt", "w"), faults={"HOLVANE_FAULT_CLOSE_EIO": "art.txt"}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to '/dev/stdout': Input/output error"),
         after={"art.txt": A_TEXT}),
    Case("-o /dev/fd/N of the host's own (the spooled input): refused as the shell's >&N would", ["-o", "/dev/fd/3"],
         stdin=A, status=3, stderr=re.escape("bmp2txt: standard input: cannot write the text to '/dev/fd/3': ") + ".*"),
    Case("-o /dev/stdout, 1<>bitmap", ["v.bmp", "-o", "/dev/stdout"], {"v.bmp": A}, stdout=("file", "v.bmp", "rw"),
         status=3, stderr=re.escape("bmp2txt: 'v.bmp': the output '/dev/stdout' is this very file; refused")),
    Case("-o /proc/self/fd/1, a pipe, --invert", ["--invert", "a.bmp", "-o", "/proc/self/fd/1"], {"a.bmp": A},
         output=inverted(A_TEXT)),
    Case("-o /dev/tty without a controlling terminal", ["a.bmp", "-o", "/dev/tty"], {"a.bmp": A}, new_session=True,
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to '/dev/tty': No such device or address")),
    Case("-o /dev/full", ["a.bmp", "-o", "/dev/full"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to '/dev/full': No space left on device")),
    Case("-o where O_TMPFILE is missing: a hidden file, renamed", ["a.bmp", "-o", "out.txt"],
         {"a.bmp": A, "out.txt": b"old\n"}, faults={"HOLVANE_FAULT_NO_TMPFILE": "1"}, after={"out.txt": A_TEXT}),
    Case("-o where O_TMPFILE is missing, failing: no hidden file left", ["bad.bmp", "-o", "out.txt"],
         {"bad.bmp": TRUNCATED, "out.txt": b"old\n"}, faults={"HOLVANE_FAULT_NO_TMPFILE": "1"}, status=2,
         stderr=re.escape("bmp2txt: 'bad.bmp': malformed or truncated bitmap")),
    Case("-o where O_TMPFILE is missing and an open name cannot be removed, failing: no hidden file left",
         ["bad.bmp", "-o", "out.txt"], {"bad.bmp": TRUNCATED, "out.txt": b"old\n"},
         faults={"HOLVANE_FAULT_NO_TMPFILE": "1", "HOLVANE_FAULT_UNLINK_OPEN": "1"}, status=2,
         stderr=re.escape("bmp2txt: 'bad.bmp': malformed or truncated bitmap")),
    Case("-o past the file size limit (SIGXFSZ): the old output stays", ["large.bmp", "-o", "out.txt"],
         {"large.bmp": LARGE, "out.txt": b"old\n"}, limits={resource.RLIMIT_FSIZE: 65536}, status=3,
         stderr=re.escape("bmp2txt: 'large.bmp': cannot write the text to 'out.txt' (is the disk full?); "
                          "it is left as it was")),
    Case("-o past the file size limit, no O_TMPFILE", ["large.bmp", "-o", "out.txt"],
         {"large.bmp": LARGE, "out.txt": b"old\n"}, limits={resource.RLIMIT_FSIZE: 65536},
         faults={"HOLVANE_FAULT_NO_TMPFILE": "1"}, status=3, stderr=r"bmp2txt: 'large.bmp': cannot write the text .*"),

    # Standard output: streamed, appended to, refused when it is the bitmap.
    Case("a picture with no columns", ["zero.bmp"], {"zero.bmp": ZERO_WIDTH}, output=b"\n\n\n"),
    Case("> a file whose close reports a failed write (NFS, FUSE): 3", ["a.bmp"], {"a.bmp": A},
         stdout=("file", "art.txt", "w"), faults={"HOLVANE_FAULT_CLOSE_EIO": "art.txt"}, status=3,
         stderr=re.escape("bmp2txt: cannot write to standard output: Input/output error"), after={"art.txt": A_TEXT}),
    Case(">> appends", ["a.bmp"], {"a.bmp": A, "log.txt": b"before\n"}, stdout=("file", "log.txt", "a"),
         after={"log.txt": b"before\n" + A_TEXT}),
    Case("> a file, large", ["large.bmp"], {"large.bmp": LARGE}, stdout=("file", "art.txt", "w"),
         after={"art.txt": LARGE_TEXT}),
] + [
    Case("1<>bitmap as standard input among several", ["a.bmp", "-"], {"a.bmp": A, "v.bmp": B},
         stdin=("file", "v.bmp", 0), stdout=("file", "v.bmp", "rw"), status=3,
         stderr=re.escape("bmp2txt: standard input: standard output is this very file; refused, and no other text "
                          "written over it")),
    Case("standard output closed", ["a.bmp"], {"a.bmp": A}, stdout="closed", status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write to standard output: Bad file descriptor")),
    Case("standard output closed, -o still works", ["a.bmp", "-o", "out.txt"], {"a.bmp": A}, stdout="closed",
         after={"out.txt": A_TEXT}),
    Case("standard input closed", [], stdin="closed", status=1,
         stderr=re.escape("bmp2txt: standard input: cannot read: Bad file descriptor")),
    Case("standard output on a full disk", ["a.bmp"], {"a.bmp": A}, stdout="/dev/full", status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write to standard output: No space left on device")),
    Case("standard output past the file size limit", ["large.bmp"], {"large.bmp": LARGE},
         stdout=("file", "art.txt", "w"), limits={resource.RLIMIT_FSIZE: 65536}, status=3,
         stderr=re.escape("bmp2txt: 'large.bmp': cannot write to standard output: File too large"),
         after={"art.txt": LARGE_TEXT[:65536]}),

    # Standard input and pipes: spooled without a name.
    Case("standard input a file, read from its offset", [], {"a.bmp": A}, stdin=("file", "a.bmp", 2), status=4,
         stderr="bmp2txt: standard input: " + NOT_A_BMP),
    Case("a FIFO operand is waited for and read", ["p"], {"p": FIFO}, stdin=("fifo-writer", "p", C), output=C_TEXT),
    Case("a FIFO operand whose writer has already gone is read", ["p"], {"p": FIFO}, stdin=("fifo-written", "p", C),
         output=C_TEXT),
    Case("a non-blocking pipe on standard input, its writer late", [], stdin=("nonblocking", C), output=C_TEXT),
    # A stream is held in memory up to 64 MiB, past that in an unnamed file in TMPDIR (else a memfd);
    # one drawn as it comes (top-down) is let go of as it goes, and needs neither.
    Case("TMPDIR missing", ["-"], env={"TMPDIR": "/nonexistent"}, stdin=A, output=A_TEXT),
    Case("no memfd, a small stream: held in memory", [], stdin=C, faults={"HOLVANE_FAULT_NO_MEMFD": "1"}, output=C_TEXT),
    Case("a bottom-up stream past 64 MiB: in an unnamed file in TMPDIR", ["--width=8"], stdin=BIG, output=BIG_TEXT,
         faults={"HOLVANE_FAULT_NO_MEMFD": "1"}),
    Case("a bottom-up stream past 64 MiB, TMPDIR missing: in a memfd", ["--width=8"], stdin=BIG, output=BIG_TEXT,
         env={"TMPDIR": "/nonexistent"}),
    Case("a bottom-up stream past 64 MiB, no memfd and TMPDIR missing", ["--width=8"], stdin=BIG,
         env={"TMPDIR": "/nonexistent"}, faults={"HOLVANE_FAULT_NO_MEMFD": "1"}, status=1,
         stderr=re.escape("bmp2txt: standard input: cannot hold the bitmap read from a pipe: No such file or directory")),
    Case("a bottom-up stream past 64 MiB and the file size limit", ["--width=8"], stdin=BIG,
         limits={resource.RLIMIT_FSIZE: 65536}, status=1,
         stderr=re.escape("bmp2txt: standard input: cannot hold the bitmap read from a pipe: File too large")),
    Case("a top-down stream past 64 MiB: let go of as drawn, no file", ["--width=8"], stdin=BIG_TOP_DOWN,
         output=BIG_TEXT, env={"TMPDIR": "/nonexistent"}, faults={"HOLVANE_FAULT_NO_MEMFD": "1"},
         limits={resource.RLIMIT_NOFILE: 4}),
    Case("standard input a folder", [], stdin=("file", ".", 0), status=1,
         stderr=re.escape("bmp2txt: standard input: standard input is a directory")),

    # What the messages say.
    Case("a name with an escape sequence and a newline", ["e\x1b[31m\n\\.bmp"], {"e\x1b[31m\n\\.bmp": NOT_BMP},
         status=4, stderr=re.escape("bmp2txt: 'e\\033[31m\\n\\\\.bmp': ") + NOT_A_BMP),
    Case("a name that is not UTF-8", [b"\xff\xc3.bmp"], {b"\xff\xc3.bmp": NOT_BMP}, status=4,
         stderr=re.escape("bmp2txt: '\\377\\303.bmp': ") + NOT_A_BMP),
    Case("a device as input", ["/dev/zero"], status=1,
         stderr=re.escape("bmp2txt: '/dev/zero': not a regular file, a pipe or a FIFO")),
    Case("a bad bit count", ["seven.bmp"], {"seven.bmp": BAD_BIT_COUNT}, status=5,
         stderr=re.escape("bmp2txt: 'seven.bmp': bit count 7 is not one a BMP may have (0, 1, 2, 4, 8, 16, 24, 32)")),
    Case("a bad bit count, --strict", ["--strict", "seven.bmp"], {"seven.bmp": BAD_BIT_COUNT}, status=5,
         stderr=re.escape("bmp2txt: 'seven.bmp': bit count 7 is not one a BMP may have (0, 1, 4, 8, 16, 24, 32)")),
    Case("too many open files to spool standard input", ["--width=8"], stdin=BIG, limits={resource.RLIMIT_NOFILE: 4},
         status=1,
         stderr=re.escape("bmp2txt: standard input: cannot hold the bitmap read from a pipe: too many open files")),
    Case("too many open files for -o", ["a.bmp", "-o", "out.txt"], {"a.bmp": A}, limits={resource.RLIMIT_NOFILE: 5},
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'out.txt': too many open files")),
    # A thread's stack as large as the stack limit, which the address space cannot hold.
    Case("no memory for a thread's stack: 6", ["-j2", "a.bmp", "a.bmp"], {"a.bmp": A},
         limits={resource.RLIMIT_STACK: 1 << 30, resource.RLIMIT_AS: 512 << 20}, status=6,
         stderr=re.escape("bmp2txt: cannot start a thread: Resource temporarily unavailable"), native_only=True),
] + [
    # The library is handed the descriptors the host holds: it opens none of its own, nor anything under /proc.
    Case("standard output within 4 descriptors", ["a.bmp"], {"a.bmp": A}, limits={resource.RLIMIT_NOFILE: 4},
         output=A_TEXT),
    Case("-o within 6 descriptors", ["a.bmp", "-o", "out.txt"], {"a.bmp": A}, limits={resource.RLIMIT_NOFILE: 6},
         after={"out.txt": A_TEXT}),
] + [
    Case(f"/proc not mounted, {where}", args, {"a.bmp": A, "out.txt": b"old\n"}, faults={"HOLVANE_FAULT_NO_PROC": "1"},
         output=output, after=after)
    for where, args, output, after in (("standard output", ["a.bmp"], A_TEXT, {}),
                                       ("-o: a hidden file, renamed", ["a.bmp", "-o", "out.txt"], b"", {"out.txt": A_TEXT}),
                                       ("-o, a new output", ["a.bmp", "-o", "new.txt"], b"", {"new.txt": A_TEXT}))
] + [
    Case("bmp2txt loads no module: a framework that would refuse it changes nothing", ["a.bmp", "b.bmp", "c.bmp"],
         {"a.bmp": A, "b.bmp": B, "c.bmp": C}, faults={"HOLVANE_FAULT_REFUSE_MODULE": "1"}, output=A_TEXT + B_TEXT + C_TEXT),
    Case("out of memory spooling standard input", [], stdin=A, faults={"HOLVANE_FAULT_ALLOC_LIMIT": "1000000"},
         status=6, stderr=re.escape("bmp2txt: standard input: out of memory"), native_only=True),
    Case("--invert takes no buffer of the host's (no second pass)", ["--invert", "a.bmp"], {"a.bmp": A},
         faults={"HOLVANE_FAULT_ALLOC_LIMIT": "1000000"}, output=inverted(A_TEXT), native_only=True),
] + [
    Case(f"--strict, not drawn: {what}", ["--strict", name, "-o", "out.txt"], {name: picture, "out.txt": b"old\n"},
         status=234, stderr=re.escape(f"bmp2txt: '{name}': {what}, not drawn: only Bitmap2Txt's kinds are (8-bit "
                                      "uncompressed or RLE8, and 24-bit uncompressed); to draw it: convert bmp:- "
                                      f"-type TrueColor BMP3:- < '{name}' | bmp2txt --strict -"))
    for name, (picture, what) in NOT_DRAWN.items()
] + [
    # Files that are not BMPs, named by their first bytes, with a command that draws them: the
    # file on ImageMagick's standard input, in the format found.
    Case(f"not a BMP: {what}", [name], {name: content}, status=4,
         stderr=re.escape(f"bmp2txt: '{name}': {what}, not a BMP file; to draw it: convert {format}:- -type "
                          f"TrueColor BMP3:- < '{name}' | bmp2txt -"))
    if format not in DECODES else
    # A signature alone, decoded: its decoder's words for a file that ends there.
    Case(f"decoded: {what}, its signature alone", [name], {name: content}, status=2,
         stderr=re.escape(f"bmp2txt: '{name}': malformed {what.split()[1]}: ") + ".+")
    for name, content, what, format in (
        ("photo.jpg", b"\xff\xd8\xff\xe0\0\x10JFIF\0", "a JPEG image", "jpeg"),
        ("anim.gif", b"GIF89a\x01\0\x01\0", "a GIF image", "gif"),
        ("old.gif", b"GIF87a\x01\0\x01\0", "a GIF image", "gif"),
        ("photo.webp", b"RIFF\x24\0\0\0WEBPVP8 ", "a WebP image", "webp"),
        ("scan.tif", b"II*\0\x08\0\0\0", "a TIFF image", "tiff"),
        ("scan.tiff", b"MM\0*\0\0\0\x08", "a TIFF image", "tiff"),
        ("favicon.ico", b"\0\0\x01\0\x01\0\x10\x10", "an ICO icon", "ico"),
        ("pic.pbm", b"P4\n8 1\n\xff", "a PBM image", "pbm"),
        ("pic.pgm", b"P2\n# grey\n1 1\n255\n0\n", "a PGM image", "pgm"),
        ("pic.ppm", b"P6 1 1 255 abc", "a PPM image", "ppm"))
] + [
    Case("not a BMP: an empty file", ["empty.bmp"], {"empty.bmp": b""}, status=4,
         stderr=re.escape("bmp2txt: 'empty.bmp': an empty file, not a BMP file")),
    Case("not a BMP: one byte", ["b.bmp"], {"b.bmp": b"B"}, status=4, stderr="bmp2txt: 'b.bmp': " + NOT_A_BMP),
    Case("not a BMP: a RIFF that is not WebP", ["s.wav"], {"s.wav": b"RIFF\x24\0\0\0WAVEfmt "}, status=4,
         stderr="bmp2txt: 's.wav': " + NOT_A_BMP),
    Case("a PPM on standard input", [], stdin=b"P6 1 1 255 abc", status=4,
         stderr=re.escape("bmp2txt: standard input: a PPM image, not a BMP file; to draw it: convert ppm:- -type "
                          "TrueColor BMP3:- | bmp2txt -")),
] + [
    # Decoded from a pipe and a file alike; --strict draws only Bitmap2Txt's kinds, in the library's words.
    case for case in (
        Case("a PNG on standard input", [], stdin=png([[(0, 0, 0), (255, 255, 255)]]), output=b"# \n"),
        Case("a PNG, --strict: 234", ["--strict", "p.png"], {"p.png": png([[(0, 0, 0)]])}, status=234,
             stderr=re.escape("bmp2txt: 'p.png': a PNG image, not drawn: only Bitmap2Txt's kinds are (8-bit "
                              "uncompressed or RLE8, and 24-bit uncompressed); to draw it: convert png:- -type "
                              "TrueColor BMP3:- < 'p.png' | bmp2txt --strict -")),
        Case("a PNG as the old form's second operand: both drawn", ["a.bmp", "p.png"],
             {"a.bmp": A, "p.png": png([[(255, 255, 255), (0, 0, 0)]])}, output=A_TEXT + b" #\n"),
    ) if "png" in DECODES
] + [
    # Without --strict every kind is drawn; the texts written out by hand.
    Case(f"drawn without --strict: {what}", [name], {name: picture}, output=text)
    for name, picture, text, what in (
        ("one.bmp", bmp.picture([[0, 0, 0, 0, 1, 1, 1, 1], [1, 1, 1, 1, 0, 0, 0, 0]], bits=1,
                                palette=[bmp.BLACK, bmp.WHITE]), b"####    \n    ####\n", "1-bit"),
        ("rle4.bmp", bmp.encode(bmp.Layout(width=4, height=2, bits=4, compression=2,
                                           palette=[bmp.BLACK, bmp.WHITE] + BLACKS[:14],
                                           pixels=bytes([4, 0x01, 0, 0, 4, 0x10, 0, 1]))), b" # #\n# # \n", "4-bit RLE4"),
        ("sixteen.bmp", bmp.encode(bmp.Layout(width=2, height=2, bits=16, compression=3, masks=bmp.RGB565,
                                              pixels=b"\xff\xff\0\0\0\0\xff\xff")), b"# \n #\n", "16-bit 5-6-5 bit fields"),
        ("thirtytwo.bmp", bmp.encode(bmp.Layout(width=2, height=1, bits=32, pixels=b"\xff\xff\xff\0\0\0\0\xff")), b" #\n",
         "32-bit, whose fourth byte is no alpha"))
] + [
    Case("--strict: 'an 8-bit' kind not drawn", ["--strict", "e.bmp"],
         {"e.bmp": bmp.encode(bmp.Layout(width=4, height=2, bits=8, compression=2, palette=BLACKS, pixels=bytes(8)))},
         status=234,
         stderr=r"bmp2txt: 'e\.bmp': an 8-bit RLE4 bitmap, not drawn: .*"),
] + [
    # A kind not drawn, named as the library names it; a hint only for what ImageMagick reads
    # (no Huffman 1D, RLE24, JPEG or PNG inside a BMP, no QOI), and none at all without --strict.
    Case(f"the library's words: {name}{' --strict' if strict else ''}", (["--strict"] if strict else []) + [name],
         {name: picture}, status=status, stderr=re.escape(f"bmp2txt: '{name}': {said}"))
    for name, picture, strict, status, said in (
        ("huffman.bmp", HUFFMAN, False, 234, "a 1-bit Huffman 1D bitmap, a kind that is not drawn"),
        ("huffman.bmp", HUFFMAN, True, 234, f"a 1-bit Huffman 1D bitmap, not drawn: {STRICT_KINDS}"),
        ("rle24.bmp", RLE24, False, 234, "a 24-bit RLE24 bitmap, a kind that is not drawn"),
        ("rle24.bmp", RLE24, True, 234, f"a 24-bit RLE24 bitmap, not drawn: {STRICT_KINDS}"),
        ("jpeg.bmp", JPEG_INSIDE, False, 234, "a 24-bit JPEG bitmap, a kind that is not drawn"),
        ("jpeg.bmp", JPEG_INSIDE, True, 234, f"a 24-bit JPEG bitmap, not drawn: {STRICT_KINDS}"),
        ("png.bmp", PNG_INSIDE, False, 234, "a 24-bit PNG bitmap, a kind that is not drawn"),
        ("png.bmp", PNG_INSIDE, True, 234, f"a 24-bit PNG bitmap, not drawn: {STRICT_KINDS}"),
        ("pic.qoi", b"qoif\0\0\0\x01\0\0\0\x01\x03\0", False, 4, "a QOI image, not a BMP file"))
] + [
    # 0 is a side not given, everywhere: one character per pixel, and no clash with --fit.
    Case(f"{' '.join(args)}: a side not given", args + ["a.bmp"], {"a.bmp": A}, output=A_TEXT)
    for args in (["--width=0"], ["--height=0"], ["--size=0x0"], ["--fit", "--width=0"], ["--original", "--size=0x0"])
] + [
    # The library checks the range, before any file is touched (no -O folder made).
    usage_case(f"out of range: {' '.join(args)}", args + ["a.bmp"], error) for args, error in (
        (["--width=16777216"], f"width {RANGE}"),
        (["--width=99999999999"], f"width {RANGE}"),
        (["--height=4294967296"], f"height {RANGE}"),
        (["--size=16777216x1"], f"width {RANGE}"),
        (["--size=1x99999999999999999999"], f"height {RANGE}"),
        (["-O", "art", "--width=16777216"], f"width {RANGE}"))
])


def argument_table_cases():
    """The table of arguments every host runs (tests/arguments.json), as
    --width and --height: its answer, with a refused value a usage error in
    the library's words. bmp2txt takes digits; a negative or fractional
    value it refuses itself."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "arguments.json"), encoding="utf-8") as file:
        table = json.load(file)
    picture, _ = varied(table["picture"]["width"], table["picture"]["height"])
    cases = []
    for row in table["cases"]:
        given = row["arguments"]
        if not set(given) <= {"width", "height"} or not all(type(value) in (int, float) for value in given.values()):
            continue
        args = [f"--{name}={value}" for name, value in given.items()] + ["a.bmp"]
        name = f"the table of arguments: {row['name']}"
        if not all(re.fullmatch(r"[0-9]+", str(value)) for value in given.values()):
            cases.append(Case(name, args, {"a.bmp": picture}, status=64, stderr=r"bmp2txt: option --(width|height) .*"))
        elif "text" in row:
            columns, lines = row["text"]
            cases.append(Case(name, args, {"a.bmp": picture}, output=re.compile(rb"(?:[^\n]{%d}\n){%d}" % (columns, lines))))
        elif row["result"] == 10:
            cases.append(Case(name, args, {"a.bmp": picture}, status=64, stderr=re.escape(f"bmp2txt: {row['says']}")))
        else:
            # bmp2txt says how to insist on a text past the limit.
            characters = re.search(r"= ([0-9]+) characters", row["says"]) if row["result"] == 11 else None
            insist = f"; use --max-text={characters.group(1)}, or 0 for no limit" if characters else ""
            cases.append(Case(name, args, {"a.bmp": picture}, status=row["result"],
                              stderr=re.escape(f"bmp2txt: 'a.bmp': {row['says']}{insist}")))
    assert len(cases) >= 15, f"{len(cases)} cases of the table for bmp2txt"
    return cases


CASES += argument_table_cases()
CASES = [decoded(case) for case in CASES]


# --- colour, half blocks, ramps and the text's limit: bmp2txt's own (the shared table has more) ---

HOSTILE = "<img src=x onerror=alert(1)>.bmp"


@dataclass(frozen=True)
class Library:
    """What the drawing library itself draws of `bitmap` with holvane_draw_file's `options` (every
    kind drawn, LF line ends), as bmp2txt must write it: its colours are tested with the library."""
    bitmap: str
    options: list


HUGE = ["--width=20000", "--height=20000"]  # 400,000,000 characters, past the default 2^28

COLOUR_CASES = [
    # Into a pipe the text is plain unless colour is asked for, whatever the terminal's variables say.
    Case("--color=auto into a pipe, TERM and COLORTERM set: plain", ["--color=auto", "a.bmp"], {"a.bmp": A},
         env={"TERM": "xterm-256color", "COLORTERM": "truecolor"}, output=A_TEXT),
    Case("--center into a pipe: no margin", ["--center", "a.bmp"], {"a.bmp": A}, output=A_TEXT),
] + [
    # Colour asked for: the library's own ANSI, at the depth the variables give.
    Case(f"{' '.join(args)} into a pipe, {env or 'no TERM'}: {depth} bits", args + ["c.bmp"], {"c.bmp": C},
         env={"TERM": "", "COLORTERM": "", **env}, output=Library("c.bmp", ["--format=1", f"--depth={depth}"] + more))
    for args, env, depth, more in (
        (["--color"], {}, 4, []),
        (["--color=always"], {"TERM": "xterm"}, 4, []),
        (["--color"], {"TERM": "xterm-256color"}, 8, []),
        (["--color"], {"TERM": "screen-256color-bce"}, 8, []),
        (["--color"], {"COLORTERM": "truecolor", "TERM": "xterm-256color"}, 24, []),
        (["--color"], {"COLORTERM": "24bit"}, 24, []),
        (["--color", "--color-depth=8"], {"COLORTERM": "truecolor"}, 8, []),
        (["--color-depth=24", "--color"], {}, 24, []),
        (["--color", "--fill"], {"COLORTERM": "truecolor"}, 24, ["--fill"]),
        (["--color", "--invert", "--width=7"], {"COLORTERM": "24bit"}, 24, ["--invert", "--width=7"]),
        (["--blocks"], {}, 4, ["--blocks"]),
        (["--blocks", "--width=9"], {"COLORTERM": "truecolor"}, 24, ["--blocks", "--width=9"]),
        (["--blocks", "--fill", "--color-depth=8"], {}, 8, ["--blocks", "--fill"]),
        (["--chars=.oO@", "--color"], {}, 4, ["--ramp=.oO@"]))
] + [
    Case("--blocks -O: half blocks into DIR/NAME.txt", ["--blocks", "-O", "art", "c.bmp"], {"c.bmp": C},
         env={"TERM": "", "COLORTERM": ""}, after={"art": FOLDER, "art/c.txt": Library("c.bmp", ["--format=1", "--depth=4",
                                                                                                   "--blocks"])}),
    usage_case("--chars not UTF-8", [b"--chars=ab\xff", "a.bmp"], RAMP_SENTENCE),

    # The text's limit: the library's default, and a limit lifted, drawn (here into a full disk, which
    # its first write finds).
    Case("a text past --max-text: 11, nothing written", ["--max-text=1000", "large.bmp"], {"large.bmp": LARGE},
         status=11, stderr=re.escape("bmp2txt: 'large.bmp': " + TOO_LARGE.format("1200 x 1000 = 1200000", 1000, 1200000))),
    Case("a text past the default limit of 2^28 characters", HUGE + ["a.bmp"], {"a.bmp": A}, status=11,
         stderr=re.escape("bmp2txt: 'a.bmp': " + TOO_LARGE.format("20000 x 20000 = 400000000", 268435456, 400000000))),
] + [
    Case(f"{option} lifts the default limit", [option] + HUGE + ["a.bmp"], {"a.bmp": A}, stdout="/dev/full", status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write to standard output: No space left on device"))
    for option in ("--max-text=0", "--max-text=400000000")
]
CASES += COLOUR_CASES


# --- running a case ---

def as_bytes(name):
    return name if isinstance(name, bytes) else os.fsencode(name)


def open_to_others(path):
    """Whether a user of no group may reach `path`: every folder on the way searchable, the end too."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == os.path.dirname(path):
            return True
        path = os.path.dirname(path)


class Runner:
    def __init__(self, tool, faults, work, sanitized, draw_file):
        self.tool, self.faults, self.work, self.sanitized = tool, faults, work, sanitized
        self.draw_file = draw_file
        self.failures = 0
        self.passed = 0

    def library(self, folder, wanted):
        """The library's own text for `wanted` (a Library), drawn by holvane_draw_file."""
        drawn = subprocess.run([self.draw_file, "--all"] + wanted.options + [os.path.join(folder, wanted.bitmap), "-"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if drawn.returncode != 0:
            raise RuntimeError(f"holvane_draw_file {wanted.options} {wanted.bitmap}: {drawn.stderr!r}")
        return drawn.stdout


    def fail(self, name, problem):
        print(f"FAILED {name}: {problem}")
        self.failures += 1

    def environment(self, folder, env, faults):
        environment = dict(os.environ)
        environment["TMPDIR"] = folder + ".tmp"
        environment.update(env)
        if faults:
            environment.update(faults)
            environment["LD_PRELOAD"] = self.faults
            if self.sanitized:
                environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return environment

    def fresh_folder(self, index, name):
        folder = os.path.join(self.work, f"{index:02d}-" + re.sub(r"[^a-z0-9]+", "-", name.lower())[:40])
        for path in (folder, folder + ".tmp"):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
        return folder

    def run_case(self, index, case):
        if case.native_only and self.sanitized:
            return
        folder = self.fresh_folder(index, case.name)
        make_files(folder, case.files)
        if isinstance(case.output, Library):
            case = replace(case, output=self.library(folder, case.output))
        if any(isinstance(content, Library) for content in case.after.values()):
            case = replace(case, after={name: self.library(folder, content) if isinstance(content, Library) else content
                                        for name, content in case.after.items()})
        as_nobody = case.unprivileged and os.geteuid() == 0
        if as_nobody and not (open_to_others(self.tool) and open_to_others(folder)):
            print(f"skipped {case.name}: nobody cannot reach the host or the work folder")
            return
        if as_nobody:
            for path in (folder, folder + ".tmp"):
                for root, names, files in os.walk(path):
                    for name in [root] + [os.path.join(root, n) for n in names + files]:
                        os.lchown(name, NOBODY, NOBODY)
        before = snapshot(folder)
        opened = []
        stdin, stdout, feed = subprocess.DEVNULL, subprocess.PIPE, None
        writer = None
        if case.stdin is TERMINAL:
            leader, follower = os.openpty()
            opened += [leader, follower]
            stdin = follower
        elif isinstance(case.stdin, bytes):
            stdin, feed = None, case.stdin
        elif isinstance(case.stdin, tuple) and case.stdin[0] == "file":
            stdin = os.open(os.path.join(folder, case.stdin[1]), os.O_RDONLY)
            os.lseek(stdin, case.stdin[2], os.SEEK_SET)
            opened.append(stdin)
        elif isinstance(case.stdin, tuple) and case.stdin[0] == "fifo-writer":
            def write_fifo(path=os.path.join(folder, case.stdin[1]), content=case.stdin[2]):
                time.sleep(0.2)  # the host opens first and must wait
                with open(path, "wb") as fifo:
                    fifo.write(content)
            writer = threading.Thread(target=write_fifo)
            writer.start()
        elif isinstance(case.stdin, tuple) and case.stdin[0] == "fifo-written":
            # The writer has been and gone before the host starts: its
            # picture waits in the pipe, which a reader of ours keeps.
            path = os.path.join(folder, case.stdin[1])
            opened.append(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
            with open(path, "wb") as fifo:
                fifo.write(case.stdin[2])
        elif isinstance(case.stdin, tuple) and case.stdin[0] == "nonblocking":
            stdin, write_end = os.pipe()
            os.set_blocking(stdin, False)
            opened.append(stdin)

            def write_late(fd=write_end, content=case.stdin[1]):
                time.sleep(0.2)  # the host finds nothing to read at first
                with open(fd, "wb") as pipe:
                    pipe.write(content)
            writer = threading.Thread(target=write_late)
            writer.start()
        if isinstance(case.stdout, tuple):
            flags = {"w": os.O_WRONLY | os.O_CREAT | os.O_TRUNC, "a": os.O_WRONLY | os.O_APPEND, "rw": os.O_RDWR}
            stdout = os.open(os.path.join(folder, case.stdout[1]), flags[case.stdout[2]] | os.O_CREAT, 0o644)
            opened.append(stdout)
        elif case.stdout == "closed":
            stdout = subprocess.DEVNULL
        elif isinstance(case.stdout, str):
            stdout = os.open(case.stdout, os.O_WRONLY)
            opened.append(stdout)

        def prepare():
            for fd, stream in ((0, case.stdin), (1, case.stdout)):
                if stream == "closed":
                    os.close(fd)
            os.umask(case.umask)
            if case.new_session:
                os.setsid()
            if as_nobody:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            for which, value in case.limits.items():
                resource.setrlimit(which, (value, value))

        try:
            process = subprocess.run([self.tool] + [as_bytes(a) for a in case.args], cwd=folder, stdin=stdin,
                                     stdout=stdout, stderr=subprocess.PIPE, input=feed, preexec_fn=prepare,
                                     env=self.environment(folder, case.env, case.faults), timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(case.name, f"still running after {TIMEOUT} s")
            return
        finally:
            for fd in opened:
                os.close(fd)
            if writer:
                writer.join()
        problems = []
        if process.returncode != case.status:
            problems.append(f"exit status {process.returncode}, wanted {case.status}")
        lines = process.stderr.decode(errors="replace").splitlines()
        if case.stderr == "" and lines:
            problems.append(f"standard error {lines[:3]}, wanted nothing")
        elif case.stderr and (not lines or not re.fullmatch(case.stderr, lines[0])):
            problems.append(f"standard error's first line {lines[0] if lines else None!r}, wanted /{case.stderr}/")
        if case.stderr and case.status != 64 and len(lines) != case.stderr_lines:
            problems.append(f"{len(lines)} lines on standard error, wanted {case.stderr_lines}: {lines}")
        if isinstance(case.output, re.Pattern):
            if not case.output.fullmatch(process.stdout):
                problems.append(f"standard output {process.stdout[:60]!r}..., wanted /{case.output.pattern!r}/")
        elif stdout == subprocess.PIPE and process.stdout != case.output:
            problems.append(f"standard output of {len(process.stdout)} bytes {process.stdout[:60]!r}, "
                            f"wanted {len(case.output)} bytes {case.output[:60]!r}")
        problems += differences(snapshot(folder), expected_state(before, case.after))
        left = os.listdir(folder + ".tmp")
        if left:
            problems.append(f"left in TMPDIR: {left}")
        self.check(case.name, problems)

    # --- what a table cannot hold ---

    def start(self, folder, args, faults=None, stdout=subprocess.PIPE, ignore_sigpipe=False):
        def prepare():
            # As a terminal's session gives them, whatever this test inherited (nohup ignores SIGHUP).
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(number, signal.SIG_DFL)
            if ignore_sigpipe:
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        return subprocess.Popen([self.tool] + args, cwd=folder, stdin=subprocess.DEVNULL, stdout=stdout,
                                stderr=subprocess.PIPE, preexec_fn=prepare,
                                env=self.environment(folder, {}, faults or {}))

    def wait(self, name, process):
        try:
            _, errors = process.communicate(timeout=TIMEOUT)
            return process.returncode, errors.decode(errors="replace").splitlines()
        except subprocess.TimeoutExpired:
            process.kill()
            self.fail(name, f"still running after {TIMEOUT} s")
            return None, []

    def check(self, name, problems):
        for problem in problems:
            self.fail(name, problem)
        self.passed += not problems

    def closed_pipe(self, index):
        for ignored in (False, True):
            name = "a closed pipe, SIGPIPE " + ("ignored: status 3 and one line" if ignored else "default: killed, silent")
            folder = self.fresh_folder(index, name)
            make_files(folder, {"large.bmp": LARGE})
            process = self.start(folder, ["large.bmp"], ignore_sigpipe=ignored)
            first = process.stdout.readline()  # as `| head -1` does
            process.stdout.close()
            status, lines = self.wait(name, process)
            wanted = (3, ["bmp2txt: 'large.bmp': cannot write to standard output: Broken pipe"]) if ignored \
                else (-signal.SIGPIPE, [])
            problems = [] if first == LARGE_TEXT.split(b"\n")[0] + b"\n" else [f"first line {first[:40]!r}"]
            if (status, lines) != wanted:
                problems.append(f"status {status} and standard error {lines}, wanted {wanted[0]} and {wanted[1]}")
            problems += [f"left in TMPDIR: {os.listdir(folder + '.tmp')}"] if os.listdir(folder + ".tmp") else []
            self.check(name, problems)
            index += 1

    def streaming(self, index):
        name = "standard output streams: the first line before the last is drawn"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"large.bmp": LARGE})
        process = self.start(folder, ["large.bmp"], faults={"HOLVANE_FAULT_SLOW_WRITE": "300"})
        first = process.stdout.readline()
        running = process.poll() is None
        rest = process.stdout.read()
        status, lines = self.wait(name, process)
        problems = [] if running else ["the host had finished before its first line arrived"]
        if (status, lines, first + rest) != (0, [], LARGE_TEXT):
            problems.append(f"status {status}, standard error {lines}, {len(first + rest)} bytes of text, "
                            f"wanted 0, none, {len(LARGE_TEXT)}")
        self.check(name, problems)

    def signals(self, index):
        """A signal in the middle of writing -o: the old output stays and no file is left."""
        for faults in ({}, {"HOLVANE_FAULT_NO_TMPFILE": "1"}):
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                name = f"{signal.Signals(number).name} while -o is written" + (", no O_TMPFILE" if faults else "")
                folder = self.fresh_folder(index, name)
                index += 1
                make_files(folder, {"large.bmp": LARGE, "out.txt": b"old\n"})
                before = snapshot(folder)
                process = self.start(folder, ["large.bmp", "-o", "out.txt"],
                                     faults={"HOLVANE_FAULT_SLOW_WRITE": "300", **faults})
                started = self.text_begun(process.pid, folder)
                process.send_signal(number)
                status, lines = self.wait(name, process)
                problems = [] if started else ["the text was never seen being written"]
                if (status, lines) != (-number, []):
                    problems.append(f"status {status} and standard error {lines}, wanted {-number} and none")
                problems += differences(snapshot(folder), before)
                self.check(name, problems)

    def signals_in_folders(self, index):
        """A signal in the middle of -O: a folder the run made and wrote no text into goes, as
        after a failure; a folder that was there stays as it was."""
        for faults in ({}, {"HOLVANE_FAULT_NO_TMPFILE": "1"}):
            for made in (True, False):
                name = f"SIGINT while -O writes into a folder it {'made' if made else 'found'}" + \
                    (", no O_TMPFILE" if faults else "")
                folder = self.fresh_folder(index, name)
                index += 1
                make_files(folder, {"large.bmp": LARGE} if made else {"large.bmp": LARGE, "art": FOLDER,
                                                                     "art/old.txt": b"old\n"})
                before = snapshot(folder)
                process = self.start(folder, ["-O", "art", "large.bmp"],
                                     faults={"HOLVANE_FAULT_SLOW_WRITE": "300", **faults})
                started = self.text_begun(process.pid, folder)
                process.send_signal(signal.SIGINT)
                status, lines = self.wait(name, process)
                problems = [] if started else ["the text was never seen being written"]
                if (status, lines) != (-signal.SIGINT, []):
                    problems.append(f"status {status} and standard error {lines}, wanted {-signal.SIGINT} and none")
                problems += differences(snapshot(folder), before)
                self.check(name, problems)

    @staticmethod
    def text_begun(pid, folder):
        """Waits until the process holds a text file in `folder` with bytes in it."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                descriptors = os.listdir(f"/proc/{pid}/fd")
            except OSError:
                return False  # it has ended
            for fd in descriptors:
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                    info = os.stat(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue  # closed meanwhile
                if target.startswith(folder) and not target.endswith(".bmp") and stat.S_ISREG(info.st_mode) \
                        and info.st_size > 0:
                    return True
            time.sleep(0.01)
        return False

    def endless_input(self, index):
        """A stream is read only as far as its headers say: `yes | bmp2txt -` is 4 at once, and a
        bitmap followed by endless bytes is drawn without reading them."""
        for name, first, wanted in (("an endless stream that is not a BMP: 4 at once", b"y\n", (4, b"")),
                                    ("a BMP followed by endless bytes: drawn, the rest never read", A, (0, A_TEXT))):
            folder = self.fresh_folder(index, name)
            index += 1
            process = subprocess.Popen([self.tool, "-"], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=self.environment(folder, {}, {}))
            written = [0]

            def feed(pipe=process.stdin, start=first):
                try:
                    pipe.write(start)
                    written[0] += len(start)
                    while written[0] < 64 << 20:
                        pipe.write(b"y\n" * 32768)
                        written[0] += 65536
                except (BrokenPipeError, ValueError):
                    pass
            writer = threading.Thread(target=feed)
            writer.start()
            try:
                text, _ = process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                text = b""
            writer.join()
            process.stdin.close() if not process.stdin.closed else None
            problems = [] if (process.returncode, text) == wanted else \
                [f"status {process.returncode} and {len(text)} bytes of text, wanted {wanted[0]} and {len(wanted[1])}"]
            if written[0] >= 64 << 20:
                problems.append("the host read all 64 MiB offered")
            self.check(name, problems)

    def held_open_input(self, index):
        """A writer that has sent a bitmap, or a signature that is not one, and holds the pipe open
        gets its answer at once, and the bytes after the bitmap stay on the pipe for the next reader."""
        for name, sent, wanted in (("a BMP on a pipe held open: drawn at once", A, (0, A_TEXT)),
                                   ("a QOI's signature on a pipe held open: 4 at once", b"qoif", (4, b"")),
                                   ("a few bytes of no format on a pipe held open: 4 at once", b"hello\n", (4, b""))):
            folder = self.fresh_folder(index, name)
            index += 1
            process = subprocess.Popen([self.tool, "-"], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=self.environment(folder, {}, {}))
            process.stdin.write(sent)
            process.stdin.flush()  # and held open
            try:
                text = process.stdout.read() if process.wait(timeout=4) is not None else b""
                problems = [] if (process.returncode, text) == wanted else \
                    [f"status {process.returncode} and {len(text)} bytes of text, wanted {wanted[0]} and {len(wanted[1])}"]
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                problems = ["still waiting for the writer to close the pipe after 4 s"]
            process.stdin.close()
            process.stdout.close()
            self.check(name, problems)
        folder = self.fresh_folder(index, "what follows a bitmap on a pipe")
        with open(os.path.join(folder, "first"), "wb") as file:
            file.write(A + b"TRAILER\n")
        done = subprocess.run(["sh", "-c", 'cat first | { "$0" - > text; cat; }', self.tool], cwd=folder,
                              capture_output=True, env=self.environment(folder, {}, {}), timeout=30)
        self.check("what follows a bitmap on a pipe is left for the next reader",
                   [] if done.stdout == b"TRAILER\n" else [f"the next reader got {done.stdout!r}"])

    def protected_symlinks(self, index):
        """A symbolic link in a sticky, world-writable folder is followed only when the caller or the
        folder's owner owns it, as the kernel's protected_symlinks rule says, whatever the sysctl says."""
        if os.geteuid() != 0:
            print("skipped the protected-symlink cases: they need root to give a link to another user")
            return
        for option in ("-o", "-O"):
            for owner, folder_owner, followed in ((NOBODY, 0, False), (0, 0, True), (NOBODY, NOBODY, True)):
                name = f"{option} through a link of uid {owner} in a sticky folder of uid {folder_owner}"
                folder = self.fresh_folder(index, name)
                index += 1
                make_files(folder, {"a.bmp": A, "target": FOLDER, "target/a.txt": b"root's\n", "tmp": FOLDER})
                sticky = os.path.join(folder, "tmp")
                os.chmod(sticky, 0o1777)
                os.chown(sticky, folder_owner, folder_owner)
                link = os.path.join(sticky, "a.txt") if option == "-o" else os.path.join(sticky, "art")
                os.symlink(os.path.join(folder, "target", "a.txt" if option == "-o" else ""), link)
                os.lchown(link, owner, owner)
                before = snapshot(folder)
                args = ["a.bmp", "-o", "tmp/a.txt"] if option == "-o" else ["-O", "tmp/art", "a.bmp"]
                process = subprocess.run([self.tool] + args, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                         env=self.environment(folder, {}, {}), timeout=TIMEOUT)
                lines = process.stderr.decode(errors="replace").splitlines()
                refused = re.escape("bmp2txt: ") + ".*a symbolic link of another user in a sticky, world-writable folder; " \
                    "not followed"
                if followed:
                    problems = [] if (process.returncode, lines) == (0, []) else [f"status {process.returncode}, {lines}"]
                    problems += differences(snapshot(folder), expected_state(before, {"target/a.txt": A_TEXT}))
                else:
                    problems = [] if process.returncode == 3 and len(lines) == 1 and re.fullmatch(refused, lines[0]) else \
                        [f"status {process.returncode} and {lines}, wanted 3 and /{refused}/"]
                    problems += differences(snapshot(folder), before)
                self.check(name, problems)
        # The kernel checks every link a lookup follows, not only the last part's.
        for args, owner, followed in ((["a.bmp", "-o", "tmp/dl/a.txt"], NOBODY, False),
                                      (["-O", "tmp/dl/", "a.bmp"], NOBODY, False),
                                      (["-O", "tmp/dl/.", "a.bmp"], NOBODY, False),
                                      (["a.bmp", "-o", "chain/a.txt"], NOBODY, False),
                                      (["a.bmp", "-o", "tmp/dl/a.txt"], 0, True)):
            name = f"{' '.join(args)}, tmp/dl a folder's link of uid {owner} in a sticky folder"
            folder = self.fresh_folder(index, name)
            index += 1
            make_files(folder, {"a.bmp": A, "target": FOLDER, "target/a.txt": b"root's\n", "tmp": FOLDER})
            os.chmod(os.path.join(folder, "tmp"), 0o1777)
            os.symlink(os.path.join(folder, "target"), os.path.join(folder, "tmp", "dl"))
            os.lchown(os.path.join(folder, "tmp", "dl"), owner, owner)
            os.symlink("tmp/dl", os.path.join(folder, "chain"))  # the caller's own link, to the stranger's
            before = snapshot(folder)
            process = subprocess.run([self.tool] + args, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                     env=self.environment(folder, {}, {}), timeout=TIMEOUT)
            lines = process.stderr.decode(errors="replace").splitlines()
            if followed:
                problems = [] if (process.returncode, lines) == (0, []) else [f"status {process.returncode}, {lines}"]
                problems += differences(snapshot(folder), expected_state(before, {"target/a.txt": A_TEXT}))
            else:
                problems = [] if process.returncode == 3 and len(lines) == 1 and lines[0].endswith(
                    "a symbolic link of another user in a sticky, world-writable folder; not followed") else \
                    [f"status {process.returncode} and {lines}, wanted 3 and the link refused"]
                problems += differences(snapshot(folder), before)
            self.check(name, problems)

    def racing_folders(self, index):
        """Runs that make one -O folder at once: each finds it made, by itself or by another."""
        name = "eight runs making one -O folder at once"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"a.bmp": A})
        failures = []
        for round in range(40):
            runs = [subprocess.Popen([self.tool, "-O", f"art{round}", "a.bmp"], cwd=folder, stdin=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=self.environment(folder, {}, {})) for _ in range(8)]
            for run in runs:
                _, errors = run.communicate(timeout=TIMEOUT)
                if run.returncode != 0:
                    failures.append(f"status {run.returncode}: {errors.decode(errors='replace').strip()}")
        self.check(name, failures[:3])

    def pasted_hints(self, index):
        """The commands the messages suggest name the very file when pasted into a shell, whatever the
        name holds: a quote, a backslash, a newline, an escape, bytes that are not UTF-8, a leading '-'.
        ImageMagick reads it on its standard input."""
        if shutil.which("bash") is None:
            print("skipped the pasted hints: no bash")
            return
        ppm = b"P6 1 1 255 abc"  # a format bmp2txt leaves to ImageMagick
        one_bit = NOT_DRAWN["one.bmp"][0]
        names = [b"it's.ppm", b"-rf.ppm", b"a\\b.ppm", b"nl\n.ppm", b"\x1b[31m\xff.ppm", b"$(touch pwned).ppm"]
        for kind, content, options in (("not a BMP", ppm, []), ("not drawn", one_bit, ["--strict"])):
            for base in names:
                name = f"the {kind} hint for {base!r}, pasted"
                folder = self.fresh_folder(index, name)
                index += 1
                tools = os.path.join(folder + ".tmp", "bin")  # an ImageMagick that keeps what it reads
                os.makedirs(tools)
                with open(os.path.join(tools, "convert"), "w") as script:
                    script.write('#!/bin/sh\ncase "$1" in *:-) cat > "$HINT_GOT";; esac\n')
                os.chmod(os.path.join(tools, "convert"), 0o755)
                make_files(folder, {base: content + base})  # bytes after the headers that tell the files apart
                process = subprocess.run([self.tool] + options + ["--", base],
                                         cwd=folder, capture_output=True, env=self.environment(folder, {}, {}),
                                         timeout=TIMEOUT)
                line = process.stderr.decode(errors="surrogateescape").rstrip("\n")
                command = re.split(r"; (?:to draw it|try): ", line)[-1]
                got = os.path.join(folder + ".tmp", "got")
                subprocess.run(["bash", "-c", command], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=TIMEOUT, env=dict(self.environment(folder, {}, {}), HINT_GOT=got,
                                                         PATH=tools + ":" + os.environ["PATH"]))
                named = os.path.exists(got) and open(got, "rb").read() == content + base
                problems = [] if "\n" not in line and named and not os.path.exists(os.path.join(folder, "pwned")) \
                    else [f"{command!r} does not name the file"]
                self.check(name, problems)
        for base in names:
            name = f"the old form's -o hint for {base!r}, pasted"
            folder = self.fresh_folder(index, name)
            index += 1
            first = b"-" + base
            make_files(folder, {first: A})
            process = subprocess.run([self.tool, "--", first, base], cwd=folder, capture_output=True,
                                     env=self.environment(folder, {}, {}), timeout=TIMEOUT)
            command = process.stderr.decode(errors="surrogateescape").rstrip("\n").split("; to write the text of ")[-1]
            command = command.split(" into it, use: ", 1)[-1]
            subprocess.run(["bash", "-c", command], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT, env=dict(self.environment(folder, {}, {}),
                                                     PATH=os.path.dirname(self.tool) + ":" + os.environ["PATH"]))
            path = os.path.join(os.fsencode(folder), base)
            written = os.path.exists(path) and open(path, "rb").read() == A_TEXT
            self.check(name, [] if written else [f"{command!r} did not write {base!r}"])

    def imagemagick_hints(self, index):
        """The hints pasted into bash and run by ImageMagick itself draw the very file named, in every
        format the library names, also where ImageMagick reads more into a name: a frame (x.png[0]), a
        crop (name.png[1x1+0+0]), a list of names (@list.png), an option (-x.png). Beside each lies the
        file ImageMagick would read instead, drawn the other way round."""
        if shutil.which("bash") is None or shutil.which("convert") is None:
            print("skipped the ImageMagick hints: no bash or no convert")
            return
        black, white = (0, 0, 0), (255, 255, 255)
        dark_light, light_dark = png([[black, white]]), png([[white, black]])  # "# " and " #"
        source = dark_light
        if "png" in DECODES:  # the names ImageMagick reads more into, on a format bmp2txt leaves to it
            dark_light, light_dark = (subprocess.run(["convert", "png:-", "ppm:-"], input=picture, capture_output=True,
                                                     timeout=TIMEOUT).stdout for picture in (dark_light, light_dark))
        palette = [bmp.BLACK, bmp.WHITE]
        one_bit, one_bit_reversed = bmp.picture([[0, 1]], bits=1, palette=palette), bmp.picture([[1, 0]], bits=1, palette=palette)
        runs = [(name, {name: dark_light, decoy: light_dark}, []) for name, decoy in (
            ("x.png[0]", "x.png"), ("name.png[1x1+0+0]", "name.png"), ("@list.png", "list.png"), ("-x.png", "x.png"))]
        if "png" in DECODES:
            runs = [(n.replace(".png", ".ppm"), {k.replace(".png", ".ppm"): v for k, v in f.items()}, o) for n, f, o in runs]
        runs.append(("y.bmp[0]", {"y.bmp[0]": one_bit, "y.bmp": one_bit_reversed}, ["--strict"]))
        for format in ("jpeg", "gif", "webp", "tiff", "ico", "pbm", "pgm", "ppm"):
            made = subprocess.run(["convert", "png:-", f"{format}:-"], input=source, capture_output=True,
                                  timeout=TIMEOUT)
            runs.append((f"made.{format}", {f"made.{format}": made.stdout}, []))
        for base, files, options in runs:
            name = f"the hint for {base!r}{' ' if options else ''}{' '.join(options)}, pasted and run by ImageMagick"
            folder = self.fresh_folder(index, name)
            index += 1
            make_files(folder, files)
            environment = dict(self.environment(folder, {}, {}),
                               PATH=os.path.dirname(self.tool) + ":" + os.environ["PATH"])
            ran = subprocess.run([self.tool] + options + ["--", base], cwd=folder, capture_output=True,
                                 env=environment, timeout=TIMEOUT)
            said = ran.stderr.decode(errors="replace").rstrip("\n")
            command = said.partition("; to draw it: ")[2]
            drawn = subprocess.run(["bash", "-c", command], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                   env=environment, timeout=TIMEOUT).stdout if command else b""
            if base.rpartition(".")[2] in DECODES:
                said, drawn = "drawn by bmp2txt itself", ran.stdout  # no hint: nothing to convert
            # JPEG and WebP are lossy: the dark pixel must stay the darker.
            exact = drawn == b"# \n"
            ramp = oracle.RAMP.encode()
            ordered = len(drawn) == 3 and drawn[2:] == b"\n" and ramp.index(drawn[0]) < ramp.index(drawn[1])
            problems = [] if exact or (ordered and base.endswith((".jpeg", ".webp"))) else \
                [f"{said!r}: pasted, it drew {drawn!r}, wanted '# \\n'"]
            self.check(name, problems)

    def on_terminal(self, folder, args, size, env=None):
        """Runs the host with standard output a pseudo-terminal of `size` (rows, columns), its line
        ends kept as written; returns the status, what the terminal got and standard error's lines."""
        import fcntl
        import pty
        import termios
        leader, follower = pty.openpty()
        fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
        attributes = termios.tcgetattr(follower)
        attributes[1] &= ~termios.OPOST  # no CR added to the line ends
        termios.tcsetattr(follower, termios.TCSANOW, attributes)
        environment = dict(self.environment(folder, {}, {}), TERM="xterm", COLUMNS="7", LINES="3")
        environment.pop("NO_COLOR", None)
        environment.pop("COLORTERM", None)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        process = subprocess.Popen([self.tool] + args, cwd=folder, stdin=subprocess.DEVNULL, stdout=follower,
                                   stderr=subprocess.PIPE, env=environment)
        os.close(follower)
        text = b""
        while True:
            try:
                chunk = os.read(leader, 1 << 16)
            except OSError:
                break  # the terminal's last writer has gone
            if not chunk:
                break
            text += chunk
        os.close(leader)
        _, errors = process.communicate(timeout=TIMEOUT)
        return process.returncode, text, errors.decode(errors="replace").splitlines()

    @staticmethod
    def text_size(text):
        """Characters a line (escapes and UTF-8 continuation bytes take no room) and lines."""
        lines = [re.sub(rb"\x1b\[[0-9;]*m", b"", line) for line in text.split(b"\n")[:-1]]
        widths = [sum(1 for byte in line if byte & 0xC0 != 0x80) for line in lines]
        return max(widths, default=0), len(lines)

    def terminal_fit(self, index):
        """Standard output a terminal of known size (a pseudo-terminal, whose size wins over COLUMNS
        and LINES): fitted into its columns and its rows less one by default, never enlarged; the
        same with --fit (also for -o); one character per pixel with --original, into a pipe or -o."""
        folder = self.fresh_folder(index, "a terminal's size")
        make_files(folder, {"large.bmp": LARGE, "c.bmp": C, "tall.bmp": TALL, "wide.bmp": WIDE, "bound.bmp": BOUND})
        texts = []
        # 1200 x 1000, 17 x 9, 10 x 400, 400 x 10 and 60 x 25 pixels; the sizes worked out by hand
        # from the README's formula.
        for size, args, wanted in (
                ((30, 100), ["large.bmp"], (70, 29)), ((30, 100), ["--fit", "large.bmp"], (70, 29)),
                ((30, 100), ["--original", "large.bmp"], (1200, 1000)), ((30, 100), ["--width=30", "large.bmp"], (30, 13)),
                ((30, 100), ["c.bmp"], (17, 9)), ((30, 100), ["--fit", "c.bmp"], (17, 9)),
                ((30, 100), ["--fit", "large.bmp", "-o", "out.txt"], (70, 29)),
                ((30, 100), ["--fit", "-O", "art", "large.bmp"], (70, 29)),
                ((30, 100), ["large.bmp", "-o", "out.txt"], (1200, 1000)),
                ((1, 1), ["--fit", "tall.bmp"], (1, 1)), ((1, 1), ["tall.bmp"], (1, 1)),
                ((24, 80), ["tall.bmp"], (1, 23)), ((10, 40), ["tall.bmp"], (1, 9)), ((50, 200), ["tall.bmp"], (2, 49)),
                ((24, 80), ["wide.bmp"], (80, 1)), ((10, 40), ["wide.bmp"], (40, 1)), ((50, 200), ["wide.bmp"], (200, 3)),
                ((24, 80), ["c.bmp"], (17, 9)), ((10, 40), ["c.bmp"], (17, 9)), ((50, 200), ["c.bmp"], (17, 9)),
                ((24, 80), ["large.bmp"], (55, 23)),
                # Both bounds at once: the rows' bound widens it past the columns, which then cut it.
                ((24, 80), ["bound.bmp"], (80, 17)), ((24, 80), ["--color", "bound.bmp"], (80, 17)),
                ((24, 80), ["--blocks", "tall.bmp"], (1, 23))):
            status, text, errors = self.on_terminal(folder, args, size)
            written = "out.txt" if "-o" in args else "art/large.txt" if "-O" in args else None
            if written:
                with open(os.path.join(folder, written), "rb") as file:
                    text = file.read()
                os.unlink(os.path.join(folder, written))
            texts.append((args, size, text))
            got = self.text_size(text)
            name = f"a terminal of {size[1]} x {size[0]}, {' '.join(args)}"
            self.check(name, [] if (status, errors, got) == (0, [], wanted) else
                       [f"status {status}, {errors} and {got[0]} x {got[1]} characters, wanted 0 and {wanted[0]} x "
                        f"{wanted[1]}"])
        name = "a pipe, with COLUMNS set: one character per pixel"
        process = subprocess.run([self.tool, "large.bmp"], cwd=folder, capture_output=True,
                                 env=dict(self.environment(folder, {}, {}), COLUMNS="100"), timeout=TIMEOUT)
        self.check(name, [] if process.stdout == LARGE_TEXT else ["the text is not the exact one"])
        name = "--fit into a pipe: COLUMNS=50 and LINES=20"
        process = subprocess.run([self.tool, "--fit", "large.bmp"], cwd=folder, capture_output=True,
                                 env=dict(self.environment(folder, {}, {}), COLUMNS="50", LINES="20"), timeout=TIMEOUT)
        got = self.text_size(process.stdout)
        self.check(name, [] if got == (46, 19) else [f"{got[0]} x {got[1]} characters, wanted 46 x 19"])
        name = "the small picture on the terminal is the library's text in colour"
        small = next((t for a, size, t in texts if a == ["c.bmp"] and size == (30, 100)), b"")
        wanted = self.library(folder, Library("c.bmp", ["--format=1", "--depth=4"]))
        self.check(name, [] if small == wanted else [f"got {small[:60]!r}, wanted {wanted[:60]!r}"])

    def terminal_colours(self, index):
        """--color=auto on a terminal: colour unless NO_COLOR is set and not empty, or TERM is dumb
        or missing; the depth from --color-depth, else COLORTERM, else TERM. Each text is the
        library's own for that depth."""
        folder = self.fresh_folder(index, "colours on a terminal")
        make_files(folder, {"c.bmp": C})
        for args, env, depth in (
                ([], {}, 4), (["--color=auto"], {"NO_COLOR": ""}, 4), ([], {"NO_COLOR": "1"}, None),
                ([], {"TERM": "dumb"}, None), ([], {"TERM": None}, None), ([], {"TERM": ""}, None),
                (["--color=never"], {}, None), (["--color"], {"TERM": "dumb"}, 4), (["--color"], {"NO_COLOR": "1"}, 4),
                ([], {"TERM": "xterm-256color"}, 8), ([], {"COLORTERM": "truecolor"}, 24), ([], {"COLORTERM": "24bit"}, 24),
                ([], {"COLORTERM": "yes", "TERM": "rxvt-unicode-256color"}, 8),
                (["--color-depth=8"], {"COLORTERM": "truecolor"}, 8), (["--color-depth=24"], {}, 24),
                (["--color=never", "--html"], {}, "page"), (["--html"], {"NO_COLOR": "1"}, "coloured page")):
            status, text, errors = self.on_terminal(folder, args + ["c.bmp"], (24, 80), env)
            if depth == "page":
                good = text.startswith(b"<!DOCTYPE html>") and b"<span" not in text
            elif depth == "coloured page":
                good = text.startswith(b"<!DOCTYPE html>") and b"<span style=\"color:#" in text
            else:
                options = ["--format=1", f"--depth={depth}"] if depth else []
                good = text == self.library(folder, Library("c.bmp", options))
            name = f"on a terminal, {' '.join(args) or 'no option'}, {env or 'TERM=xterm'}: " + \
                (f"{depth} bits" if isinstance(depth, int) else depth or "plain")
            self.check(name, [] if (status, errors, good) == (0, [], True) else
                       [f"status {status}, {errors}, text {text[:60]!r}"])

    def terminal_center(self, index):
        """--center on a terminal of known width: each line after (columns - width) / 2 spaces, in
        plain text and in colour (the spaces before the line's first escape); none for art as wide as
        the terminal or wider."""
        folder = self.fresh_folder(index, "centered on a terminal")
        make_files(folder, {"c.bmp": C, "h.bmp": HAND, "zero.bmp": ZERO_WIDTH})
        for args, columns, library, margin in (
                (["--color=never", "zero.bmp"], 80, [], 0),
                (["--color=never", "c.bmp"], 80, [], 31), (["c.bmp"], 80, ["--format=1", "--depth=4"], 31),
                (["--color=never", "c.bmp"], 40, [], 11), (["--color=never", "c.bmp"], 18, [], 0),
                (["--color=never", "--width=100", "c.bmp"], 80, ["--width=100"], 0),
                (["--color=never", "c.bmp"], 17, [], 0), (["--blocks", "h.bmp"], 9, ["--format=1", "--depth=4", "--blocks"], 3),
                (["--color=never", "--chars=\u2588\u2593\u2592\u2591", "h.bmp"], 10,
                 ["--ramp=\u2588\u2593\u2592\u2591"], 3),
                (["--color=never", "-j2", "c.bmp", "h.bmp"], 80, None, None)):
            status, text, errors = self.on_terminal(folder, ["--center"] + args, (24, columns))
            if library is None:  # two pictures, each centered on its own width
                wanted = b"".join(b" " * 31 + line + b"\n" for line in C_TEXT.split(b"\n")[:-1]) + b" " * 38 + b"# X\n" + \
                    b" " * 38 + b";M/\n"
            else:
                drawn = self.library(folder, Library(args[-1], library))
                wanted = b"".join(b" " * margin + line + b"\n" for line in drawn.split(b"\n")[:-1])
            name = f"--center {' '.join(args)} on {columns} columns"
            self.check(name, [] if (status, errors, text) == (0, [], wanted) else
                       [f"status {status}, {errors}, {len(text)} bytes {text[:80]!r}, wanted {wanted[:80]!r}"])

    def html_pages(self, index):
        """--html writes one page: parsed by Python's html.parser it holds one title, the input's name
        (escaped, so that a hostile name makes no markup), one <pre> of spans, and no other element
        than the page's own; -O DIR writes the same page to DIR/NAME.html."""
        import html.parser

        class Page(html.parser.HTMLParser):
            def __init__(self):
                super().__init__(convert_charrefs=True)
                self.tags, self.title, self.pre, self.open = [], "", "", []

            def handle_starttag(self, tag, attributes):
                self.tags.append(tag)
                self.open.append(tag)

            def handle_endtag(self, tag):
                if self.open and self.open[-1] == tag:
                    self.open.pop()

            def handle_data(self, data):
                if "title" in self.open:
                    self.title += data
                elif "pre" in self.open:
                    self.pre += data

        names = [HOSTILE, "it's \"quoted\" & <b>.bmp", "caf\u00e9.bmp"]
        for base in names:
            for args in (["--html"], ["--html", "--color=never"], ["--html", "-O", "out"]):
                name = f"{' '.join(args)} {base!r}: one title, escaped, one <pre>"
                folder = self.fresh_folder(index, name)
                index += 1
                make_files(folder, {base: C})
                process = subprocess.run([self.tool] + args + [base], cwd=folder, stdin=subprocess.DEVNULL,
                                         capture_output=True, env=self.environment(folder, {}, {}), timeout=TIMEOUT)
                page = process.stdout
                if "-O" in args:
                    path = os.path.join(folder, "out", base[:-len(".bmp")] + ".html")
                    page = open(path, "rb").read() if os.path.exists(path) else b""
                parser = Page()
                parser.feed(page.decode("utf-8"))
                parser.close()
                own = {"html", "head", "meta", "title", "style", "body", "pre"} | ({"span"} if "--color=never" not in args else set())
                problems = [] if process.returncode == 0 else [f"status {process.returncode}: {process.stderr!r}"]
                if parser.tags.count("title") != 1 or parser.title != base:
                    problems.append(f"{parser.tags.count('title')} titles, {parser.title!r}, wanted one, {base!r}")
                if parser.tags.count("pre") != 1 or set(parser.tags) != own:
                    problems.append(f"elements {sorted(set(parser.tags))}, {parser.tags.count('pre')} <pre>, wanted "
                                    f"{sorted(own)} and one")
                if parser.pre != C_TEXT.decode():
                    problems.append(f"the <pre> holds {parser.pre[:40]!r}, wanted the text {C_TEXT[:40]!r}")
                if "--color=never" not in args and self.library(folder, Library(base, ["--format=2"])) not in page:
                    problems.append("the page does not hold the library's own <pre>")
                if not page.startswith(b"<!DOCTYPE html>\n") or b'<meta charset="utf-8">' not in page:
                    problems.append(f"the page starts {page[:60]!r}")
                self.check(name, problems)

    def racing_failures(self, index):
        """Runs that fail race runs that succeed, all with one -O folder made by them: a failing run
        removes the folder it made only when no other run holds it, so that the others' unnamed
        files in it can still be linked there, and every good run writes its texts."""
        name = "8 good runs and 4 failing ones racing for one -O folder, 50 times"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"in.bmp": A, "in2.bmp": C})
        failures = []
        for round in range(50):
            shutil.rmtree(os.path.join(folder, "race"), ignore_errors=True)
            # A failing run first, so that it is likely to make the folder, and one before every
            # two good runs: a fifth of the rounds lost a text before the folder was held.
            runs = [(args, subprocess.Popen([self.tool, "-O", "race"] + args, cwd=folder, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            env=self.environment(folder, {}, {})))
                    for args in [["/nonexistent.bmp"], ["in.bmp", "in2.bmp"], ["in.bmp", "in2.bmp"]] * 4]
            for args, run in runs:
                _, errors = run.communicate(timeout=TIMEOUT)
                wanted = 1 if args == ["/nonexistent.bmp"] else 0
                if run.returncode != wanted:
                    failures.append(f"round {round}: {' '.join(args)}: status {run.returncode}, wanted {wanted}: "
                                    f"{errors.decode(errors='replace').strip()}")
            left = {name: entry[1] for name, entry in snapshot(os.path.join(folder, "race")).items()}
            if left != {"in.txt": A_TEXT, "in2.txt": C_TEXT}:
                failures.append(f"round {round}: the folder holds {sorted(left)}")
        self.check(name, failures[:3])

    def options_in_the_readme(self, index):
        """The README lists the options as --help prints them."""
        readme = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md"),
                      encoding="utf-8").read()
        shown = re.search(r"The options, as `bmp2txt --help` prints them:\n\n```\n(.*?)```", readme, re.S)
        helped = subprocess.run([self.tool, "--help"], capture_output=True, timeout=TIMEOUT).stdout.decode()
        options = re.search(r"\n\n(  -o, --output.*?\n)\n", helped, re.S)
        problems = [] if shown and options and shown.group(1) == options.group(1) else \
            ["the README's list of options is not the one --help prints"]
        self.check("the README's options, as --help prints them", problems)

    def full_disk(self, index):
        """A small tmpfs when we may mount one, else the file size limit."""
        folder = self.fresh_folder(index, "a full disk")
        disk = os.path.join(folder, "disk")
        os.makedirs(disk)
        mounted = os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                                                       stderr=subprocess.DEVNULL).returncode == 0
        try:
            limits = {} if mounted else {resource.RLIMIT_FSIZE: 262144}
            reason = "No space left on device" if mounted else "File too large"
            how = "on a full tmpfs" if mounted else "at the file size limit (not root: no tmpfs)"
            with open(os.path.join(disk, "out.txt"), "wb") as old:
                old.write(b"old\n")
            make_files(folder, {"large.bmp": LARGE})
            for args, stdout, wanted in (
                    (["large.bmp", "-o", "disk/out.txt"], None,
                     "bmp2txt: 'large.bmp': cannot write the text to 'disk/out.txt' (is the disk full?); "
                     "it is left as it was"),
                    (["large.bmp"], "disk/art.txt", f"bmp2txt: 'large.bmp': cannot write to standard output: {reason}")):
                name = f"{'standard output' if stdout else '-o'} {how}"
                before = snapshot(disk)
                target = os.open(os.path.join(folder, stdout), os.O_WRONLY | os.O_CREAT, 0o644) if stdout else None

                def prepare():
                    for which, value in limits.items():
                        resource.setrlimit(which, (value, value))
                process = subprocess.run([self.tool] + args, cwd=folder, stdin=subprocess.DEVNULL,
                                         stdout=target if stdout else subprocess.PIPE, stderr=subprocess.PIPE,
                                         preexec_fn=prepare, env=self.environment(folder, {}, {}), timeout=TIMEOUT)
                if target is not None:
                    os.close(target)
                lines = process.stderr.decode(errors="replace").splitlines()
                problems = [] if (process.returncode, lines) == (3, [wanted]) else \
                    [f"status {process.returncode} and standard error {lines}, wanted 3 and {[wanted]}"]
                after = snapshot(disk)
                if stdout:
                    after.pop("art.txt", None)  # the shell's file: partly written, as with any program
                problems += differences(after, before)
                self.check(name, problems)
        finally:
            if mounted:
                subprocess.run(["umount", disk])


def main():
    tool, faults, work, draw_file = sys.argv[1:5]
    sanitized = "--sanitized" in sys.argv[5:]
    tool, faults, work, draw_file = (os.path.abspath(path) for path in (tool, faults, work, draw_file))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = Runner(tool, faults, work, sanitized, draw_file)
    for index, case in enumerate(CASES):
        runner.run_case(index, case)
    index = len(CASES)
    runner.closed_pipe(index)
    runner.streaming(index + 2)
    runner.signals(index + 3)
    runner.signals_in_folders(index + 9)
    runner.full_disk(index + 10)
    runner.endless_input(index + 12)
    runner.held_open_input(index + 40)
    runner.protected_symlinks(index + 14)
    runner.terminal_fit(index + 30)
    runner.terminal_colours(index + 30)
    runner.terminal_center(index + 30)
    runner.html_pages(index + 60)
    runner.racing_folders(index + 31)
    runner.racing_failures(index + 31)
    runner.options_in_the_readme(index + 31)
    runner.pasted_hints(index + 32)
    runner.imagemagick_hints(index + 50)
    print(f"{runner.passed} passed, {runner.failures} failed")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
