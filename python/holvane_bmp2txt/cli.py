"""python -m holvane_bmp2txt: the arguments, exit statuses and file safety of
the C host bmp2txt.

Every operand is an input ('-' is standard input); the art goes to standard
output unless -o names a file or -O a folder. A regular file is replaced
whole: the library writes a new file beside it, renamed over it only when
complete, so a failure or a signal leaves the old file as it was.
"""
from __future__ import annotations

import concurrent.futures
import getopt
import os
import shlex
import signal
import stat
import struct
import sys
import tempfile
import threading
from collections import deque
from dataclasses import dataclass, field
from typing import BinaryIO, Callable, Deque, List, Optional, Sequence, Set, Tuple

from . import _convert
from ._build import VERSION
from .errors import Bmp2TxtError, result_message

PROG = "holvane_bmp2txt"
WRITTEN = 0
BITMAP_NOT_OPENED = 1
TEXT_NOT_WRITTEN = 3
NO_MEMORY = 6
NOT_DRAWN = 234
USAGE_ERROR = 64  # EX_USAGE
RAMP = b"#M@HX$%+/;:=-,. "
INVERTED = bytes.maketrans(RAMP, RAMP[::-1])
CHUNK = 1 << 20

SHORT_USAGE = f"usage: python -m {PROG} [-o FILE | -O DIR] [-j N] [--invert] [INPUT.bmp ...]\n"
HELP = SHORT_USAGE + """\
Draws Windows bitmaps as character art, one character per pixel.
Each INPUT is a bitmap; '-', or no INPUT when standard input is not a
terminal, reads standard input. The art goes to standard output, in order.
  -o, --output=FILE      write the art to FILE (one INPUT only)
  -O, --output-dir=DIR   write each INPUT's art to DIR/NAME.txt
  -j, --jobs=N           convert N inputs at a time (default 1)
      --invert           swap each character with its mirror, for dark terminals
  -h, --help             show this help and exit
      --version          show the version and exit
A file is replaced only once its new art is complete; on failure it stays as
it was. Exit status: 0 when every input was written, else the result of the
first input that failed: 1 bitmap not opened, 2 malformed, 3 text not
written, 4 not a BMP, 5 bad bit count, 6 out of memory, 8 module refused,
234 depth or compression not drawn; 64 a usage error (nothing touched).
"""


class UsageError(Exception):
    """Arguments that cannot run; nothing has been touched."""


@dataclass
class Options:
    inputs: List[str] = field(default_factory=list)
    output: Optional[str] = None
    output_dir: Optional[str] = None
    jobs: int = 1
    invert: bool = False
    help: bool = False
    version: bool = False


@dataclass
class Outcome:
    """What became of one input: WRITTEN or the library's result, a note
    for the message, and for standard output the art to copy there."""
    result: int
    note: str = ""
    spool: Optional[BinaryIO] = None


@dataclass
class Temporaries:
    """New files not yet renamed into place, removed if a signal ends the run."""
    lock: threading.Lock = field(default_factory=threading.Lock)
    paths: Set[str] = field(default_factory=set)
    stopping: bool = False


TEMPORARIES = Temporaries()
UMASK = [0o022]  # read once, before any thread starts


# ---- Arguments

def parse(argv: Sequence[str], stdin_is_terminal: bool) -> Options:
    """Options and inputs, GNU style: options anywhere, '--' ends them."""
    try:
        pairs, operands = getopt.gnu_getopt(
            list(argv), "o:O:j:h", ["output=", "output-dir=", "jobs=", "invert", "help", "version"])
    except getopt.GetoptError as error:
        raise UsageError(str(error)) from None
    options = Options(inputs=operands)
    for name, value in pairs:
        if name in ("-o", "--output"):
            options.output = value
        elif name in ("-O", "--output-dir"):
            options.output_dir = value
        elif name in ("-j", "--jobs"):
            if not value.isdigit() or int(value) < 1:
                raise UsageError(f"-j takes a number of jobs above 0, not {quote(value)}")
            options.jobs = int(value)
        elif name == "--invert":
            options.invert = True
        elif name in ("-h", "--help"):
            options.help = True
        else:
            options.version = True
    if options.help or options.version:
        return options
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
    if options.inputs.count("-") > 1:
        raise UsageError("standard input ('-') can be read only once")
    if options.output_dir is not None:
        check_folder_names(options.inputs)
    return options


def folder_name(input_path: str) -> str:
    """NAME.txt for an input NAME.bmp under -O."""
    return os.path.splitext(os.path.basename(input_path))[0] + ".txt"


def check_folder_names(inputs: Sequence[str]) -> None:
    seen = set()
    for input_path in inputs:
        if input_path == "-":
            raise UsageError("standard input has no name for -O; use -o FILE")
        if not os.path.basename(input_path):
            raise UsageError(f"{quote(input_path)} has no file name for -O")
        name = folder_name(input_path)
        if name in seen:
            raise UsageError(f"two inputs would both write {quote(name)}")
        seen.add(name)


# ---- Messages

def quote(name: str) -> str:
    """The name in quotes, with control characters and bytes that are not
    UTF-8 escaped as `ls -b` escapes them."""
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


def found_kind(bitmap: str, shown: str) -> str:
    """For 234: what the headers say, and a command that makes a file that
    is drawn."""
    try:
        with open(bitmap, "rb") as file:
            head = file.read(34)
        info_size = struct.unpack_from("<I", head, 14)[0]
        if info_size == 12:
            bits, compression = struct.unpack_from("<H", head, 24)[0], 0
        else:
            bits = struct.unpack_from("<H", head, 28)[0]
            compression = struct.unpack_from("<I", head, 30)[0] if info_size >= 20 else 0
    except (OSError, struct.error):
        return ""
    names = {0: "none", 1: "RLE8", 2: "RLE4", 3: "bit fields", 4: "JPEG", 5: "PNG", 6: "alpha bit fields"}
    source, made = ("-", "-") if shown == "-" else (shown, os.path.splitext(shown)[0] + "-24bit.bmp")
    return (f" (found {bits} bits per pixel, compression {names.get(compression, compression)};"
            f" to convert it: convert {shlex.quote(source)} -alpha off -type TrueColor BMP3:{shlex.quote(made)})")


def report(input_path: str, outcome: Outcome, options: Options) -> None:
    name = "standard input" if input_path == "-" else quote(input_path)
    hint = ""
    if (len(options.inputs) == 2 and input_path == options.inputs[1] and outcome.result in (1, 4)
            and options.output is None and options.output_dir is None):
        # The old form, bmp2txt INPUT OUTPUT.
        hint = (f"; to write the art of {quote(options.inputs[0])} to {quote(input_path)},"
                f" use: -o {shlex.quote(input_path)} {shlex.quote(options.inputs[0])}")
    reason = result_message(outcome.result).rstrip(".")
    sys.stderr.write(f"{PROG}: {name}: {reason}{outcome.note}{hint}\n")


# ---- One input

def spool_standard_input() -> BinaryIO:
    """Standard input, read whole into a file without a name."""
    try:
        spool: BinaryIO = open(os.memfd_create("holvane-stdin", os.MFD_CLOEXEC), "w+b")  # type: ignore[attr-defined]
    except (AttributeError, OSError):
        spool = tempfile.TemporaryFile()  # unlinked at once
    try:
        while True:
            chunk = os.read(0, CHUNK)
            if not chunk:
                break
            spool.write(chunk)
        spool.flush()
    except BaseException:
        spool.close()
        raise
    return spool


def with_input(input_path: str, step: Callable[[str, str], Outcome]) -> Outcome:
    """step(path to read, name to show) on a named input or on standard input."""
    if input_path != "-":
        return step(input_path, input_path)
    try:
        bitmap = spool_standard_input()
    except OSError as error:
        return Outcome(BITMAP_NOT_OPENED, f" ({error.strerror})")
    with bitmap:
        return step(_convert.descriptor_path(bitmap.fileno()), "-")


def spool_art(bitmap: str, shown: str) -> Outcome:
    try:
        return Outcome(WRITTEN, spool=_convert.text_spool(bitmap))
    except Bmp2TxtError as error:
        return Outcome(error.result, found_kind(bitmap, shown) if error.result == NOT_DRAWN else "")


def copy_out(spool: BinaryIO, descriptor: int, invert: bool, offset: Optional[int] = None) -> None:
    """Copies the art to the descriptor in large writes (at `offset`, when
    given, without moving the descriptor's own offset)."""
    while True:
        chunk = spool.read(CHUNK)
        if not chunk:
            return
        if invert:
            chunk = chunk.translate(INVERTED)
        view = memoryview(chunk)
        while view:
            put = os.write(descriptor, view) if offset is None else os.pwrite(descriptor, view, offset)
            view = view[put:]
            if offset is not None:
                offset += put


def is_the_input(destination: os.stat_result, input_path: str) -> bool:
    if input_path == "-":
        return False
    try:
        source = os.stat(input_path)
    except (OSError, ValueError):
        return False
    return (source.st_dev, source.st_ino) == (destination.st_dev, destination.st_ino)


def to_standard_output(input_path: str) -> Outcome:
    """Converts into a spool; the main thread copies it out, in input order."""
    try:
        stdout = os.fstat(1)
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" (standard output: {error.strerror})")
    if stat.S_ISREG(stdout.st_mode) and is_the_input(stdout, input_path):
        return Outcome(TEXT_NOT_WRITTEN, " (standard output is the bitmap)")
    return with_input(input_path, spool_art)


def to_file(input_path: str, destination: str, invert: bool) -> Outcome:
    """A regular file (or none yet) is replaced whole; a symlink is written
    through; a FIFO, terminal or device is written directly."""
    target = os.path.realpath(destination)
    try:
        existing: Optional[os.stat_result] = os.stat(target)
    except FileNotFoundError:
        existing = None
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    if existing is not None and is_the_input(existing, input_path):
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)} is the bitmap)")
    if existing is not None and stat.S_ISDIR(existing.st_mode):
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)} is a folder)")
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        return to_device(input_path, destination, invert)
    return replace_file(input_path, target, existing, invert)


def to_device(input_path: str, destination: str, invert: bool) -> Outcome:
    try:
        # Non-blocking only to open: a FIFO with no reader fails at once.
        descriptor = os.open(destination, os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
        os.set_blocking(descriptor, True)
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    try:
        outcome = with_input(input_path, spool_art)
        if outcome.spool is not None:
            with outcome.spool:
                copy_out(outcome.spool, descriptor, invert)
        return Outcome(outcome.result, outcome.note)
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    finally:
        os.close(descriptor)


def replace_file(input_path: str, target: str, existing: Optional[os.stat_result], invert: bool) -> Outcome:
    """The new file is made first, as the library makes its text file before
    it reads the bitmap; it is renamed over the target only when complete."""
    folder = os.path.dirname(target)
    with TEMPORARIES.lock:
        if TEMPORARIES.stopping:
            return Outcome(TEXT_NOT_WRITTEN)
        try:
            descriptor, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.", suffix=".part",
                                                     dir=folder)
        except OSError as error:
            return Outcome(TEXT_NOT_WRITTEN, f" (cannot create a file in {quote(folder)}: {error.strerror})")
        TEMPORARIES.paths.add(temporary)
    try:
        # The library writes the open new file through its descriptor where
        # the system names one, so no other file can take its place.
        text = _convert.descriptor_path(descriptor) if sys.platform.startswith("linux") else temporary

        def write(bitmap: str, shown: str) -> Outcome:
            try:
                _convert.convert(bitmap, text)
            except Bmp2TxtError as error:
                return Outcome(error.result, found_kind(bitmap, shown) if error.result == NOT_DRAWN else "")
            return Outcome(WRITTEN)

        outcome = with_input(input_path, write)
        if outcome.result != WRITTEN:
            return outcome
        if invert:
            with os.fdopen(os.dup(descriptor), "rb") as art:
                copy_out(art, descriptor, True, offset=0)
        os.fchmod(descriptor, existing.st_mode & 0o7777 if existing is not None else 0o666 & ~UMASK[0])
        closing, descriptor = descriptor, -1
        os.close(closing)
        with TEMPORARIES.lock:
            if TEMPORARIES.stopping:
                return Outcome(TEXT_NOT_WRITTEN)
            os.replace(temporary, target)
            TEMPORARIES.paths.discard(temporary)
        return Outcome(WRITTEN)
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(target)}: {error.strerror})")
    finally:
        if descriptor >= 0:
            os.close(descriptor)
        with TEMPORARIES.lock:
            if temporary in TEMPORARIES.paths:
                TEMPORARIES.paths.discard(temporary)
                remove_quietly(temporary)


def remove_quietly(path: str) -> None:
    try:
        os.unlink(path)
    except OSError:
        pass


def run_one(input_path: str, options: Options) -> Outcome:
    try:
        if options.output is not None:
            return to_file(input_path, options.output, options.invert)
        if options.output_dir is not None:
            return to_file(input_path, os.path.join(options.output_dir, folder_name(input_path)), options.invert)
        return to_standard_output(input_path)
    except MemoryError:
        return Outcome(NO_MEMORY)


# ---- The run

def run(options: Options) -> int:
    """Converts every input, at most `jobs` at a time, and copies art for
    standard output in input order. The first failure's result is the status."""
    status = WRITTEN
    pending: Deque[Tuple[str, "concurrent.futures.Future[Outcome]"]] = deque()
    inputs = iter(options.inputs)
    # No `with`: after a signal the run ends without waiting for conversions.
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs)
    while True:
        # A bounded window ahead, so art waiting for its turn does not pile up.
        while len(pending) < 2 * options.jobs:
            input_path = next(inputs, None)
            if input_path is None:
                break
            pending.append((input_path, pool.submit(run_one, input_path, options)))
        if not pending:
            pool.shutdown()
            return status
        input_path, future = pending.popleft()
        outcome = future.result()
        if outcome.spool is not None:
            with outcome.spool:
                try:
                    copy_out(outcome.spool, 1, options.invert)
                except OSError as error:
                    outcome = Outcome(TEXT_NOT_WRITTEN, f" (standard output: {error.strerror})")
        if outcome.result != WRITTEN:
            report(input_path, outcome, options)
            status = status or outcome.result


class Interrupted(BaseException):
    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


ENDING_SIGNALS = [getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name)]


def on_signal(signum: int, _frame: object) -> None:
    raise Interrupted(signum)


def end_by_signal(signum: int) -> None:
    """Removes the new files not yet in place, then dies of the signal."""
    for ending in ENDING_SIGNALS:
        signal.signal(ending, signal.SIG_IGN)
    with TEMPORARIES.lock:
        TEMPORARIES.stopping = True
        for temporary in TEMPORARIES.paths:
            remove_quietly(temporary)
        TEMPORARIES.paths.clear()
    sys.stderr.flush()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)
    os._exit(128 + signum)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line; returns the exit status."""
    if hasattr(signal, "SIGPIPE"):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that goes ends the run quietly
    if hasattr(signal, "SIGXFSZ"):
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a file size limit is a write error
    for ending in ENDING_SIGNALS:
        signal.signal(ending, on_signal)
    UMASK[0] = os.umask(0)
    os.umask(UMASK[0])
    try:
        try:
            options = parse(sys.argv[1:] if argv is None else argv, os.isatty(0))
        except UsageError as error:
            sys.stderr.write(f"{PROG}: {error}\n{SHORT_USAGE}")
            return USAGE_ERROR
        if options.help:
            sys.stdout.write(HELP)
            return 0
        if options.version:
            sys.stdout.write(f"{PROG} (HolvaneBMP2TXT) {VERSION}\n")
            return 0
        return run(options)
    except Interrupted as interrupted:
        end_by_signal(interrupted.signum)
        return 128 + interrupted.signum
