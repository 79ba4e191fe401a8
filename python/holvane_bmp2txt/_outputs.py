"""Where one input's art goes, without destroying any file: standard output,
a file replaced whole, or a FIFO or device written directly."""
from __future__ import annotations

import errno
import os
import shlex
import stat
import struct
import sys
import tempfile
import threading
from dataclasses import dataclass, field
from typing import BinaryIO, Callable, Optional, Set

from . import _convert
from ._arguments import quote
from .errors import Bmp2TxtError

WRITTEN = 0
BITMAP_NOT_OPENED = 1
TEXT_NOT_WRITTEN = 3
NOT_DRAWN = 234
RAMP = b"#M@HX$%+/;:=-,. "
INVERTED = bytes.maketrans(RAMP, RAMP[::-1])
CHUNK = 1 << 20
LARGEST_INPUT = 1 << 32  # the most a BMP header can declare
UMASK = [0o022]  # read once, before any thread starts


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


# ---- Inputs

class TooLarge(Exception):
    """A stream that holds more than any bitmap can."""


def spool_stream(descriptor: int) -> BinaryIO:
    """A pipe's or FIFO's bytes, read whole into a file without a name."""
    try:
        spool: BinaryIO = open(os.memfd_create("holvane-input", os.MFD_CLOEXEC), "w+b")  # type: ignore[attr-defined]
    except (AttributeError, OSError):
        spool = tempfile.TemporaryFile()  # unlinked at once
    try:
        size = 0
        while chunk := os.read(descriptor, CHUNK):
            size += len(chunk)
            if size > LARGEST_INPUT:
                raise TooLarge()
            spool.write(chunk)
        spool.flush()
    except BaseException:
        spool.close()
        raise
    return spool


def with_input(input_path: str, step: Callable[[str, str], Outcome]) -> Outcome:
    """step(path to read, name to show) on the input: a file as it is, or
    opened here when its name is not UTF-8; standard input, a pipe or a
    FIFO spooled first (the library reads regular files only)."""
    if input_path == "-":
        return with_spool(0, input_path, step)
    try:
        is_fifo = stat.S_ISFIFO(os.stat(input_path).st_mode)
    except (OSError, ValueError):
        is_fifo = False  # the library says why it cannot open it
    if not is_fifo:
        return step(input_path, input_path) if is_utf8(input_path) else with_descriptor(input_path, step)
    try:
        descriptor = os.open(input_path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as error:
        return Outcome(BITMAP_NOT_OPENED, f" ({error.strerror})")
    try:
        return with_spool(descriptor, input_path, step)
    finally:
        os.close(descriptor)


def is_utf8(name: str) -> bool:
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:  # bytes that are not UTF-8, held as lone surrogates
        return False
    return True


def with_descriptor(input_path: str, step: Callable[[str, str], Outcome]) -> Outcome:
    """A name the library cannot take (it takes UTF-16, so file names in
    UTF-8) is opened here, as bmp2txt opens it, and handed over as the
    open file's descriptor path."""
    try:
        descriptor = os.open(input_path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as error:
        return Outcome(BITMAP_NOT_OPENED, f" ({error.strerror})")
    try:
        return step(_convert.descriptor_path(descriptor), input_path)
    finally:
        os.close(descriptor)


def with_spool(descriptor: int, shown: str, step: Callable[[str, str], Outcome]) -> Outcome:
    try:
        bitmap = spool_stream(descriptor)
    except TooLarge:
        return Outcome(BITMAP_NOT_OPENED, " (more than 4 GiB, more than a bitmap can hold)")
    except OSError as error:
        return Outcome(BITMAP_NOT_OPENED, f" ({error.strerror})")
    with bitmap:
        return step(_convert.descriptor_path(bitmap.fileno()), shown)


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


def failed(error: Bmp2TxtError, bitmap: str, shown: str) -> Outcome:
    return Outcome(error.result, found_kind(bitmap, shown) if error.result == NOT_DRAWN else "")


def spool_art(bitmap: str, shown: str) -> Outcome:
    try:
        return Outcome(WRITTEN, spool=_convert.text_spool(bitmap))
    except Bmp2TxtError as error:
        return failed(error, bitmap, shown)


# ---- Outputs

def copy_out(spool: BinaryIO, descriptor: int, invert: bool, offset: Optional[int] = None) -> None:
    """Copies the art to the descriptor in large writes (at `offset`, when
    given, without moving the descriptor's own offset)."""
    while chunk := spool.read(CHUNK):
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


def own_descriptor(destination: str) -> Optional[int]:
    """N when `destination` leads, through links, to /proc's link of this
    process's descriptor N (as /dev/stdout and /dev/fd/N do), else None."""
    path = destination
    for _ in range(40):
        try:
            if not stat.S_ISLNK(os.lstat(path).st_mode):
                return None
            folder, name = os.path.split(path)
            if name.isdigit() and os.path.realpath(folder or ".") == f"/proc/{os.getpid()}/fd":
                return int(name)
            path = os.path.join(folder, os.readlink(path))
        except (OSError, ValueError):
            return None
    return None


def to_file(input_path: str, destination: str, invert: bool) -> Outcome:
    """A regular file (or none yet) is replaced whole; a symlink is written
    through; a FIFO, terminal or character device is written directly, and
    so is one of the descriptors the run was given (-o /dev/stdout)."""
    given = own_descriptor(destination)
    if given is not None:
        return to_descriptor(input_path, given, destination, invert)
    target = os.path.realpath(destination)
    try:
        existing: Optional[os.stat_result] = os.stat(target)
    except FileNotFoundError:
        existing = None
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    if existing is not None and is_the_input(existing, input_path):
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)} is the bitmap)")
    if existing is not None and (stat.S_ISDIR(existing.st_mode) or stat.S_ISBLK(existing.st_mode)):
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)} is not a file to write)")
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
    return copy_art_to(input_path, descriptor, destination, invert)


def to_descriptor(input_path: str, given: int, destination: str, invert: bool) -> Outcome:
    """Written through a duplicate, as the shell's >&N writes: appended
    after >>, at its offset. Only a descriptor the run was given, which is
    inheritable: the shell would not find one of the run's own either."""
    try:
        if not os.get_inheritable(given):
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))
        descriptor = os.dup(given)
        output = os.fstat(descriptor)
    except OSError as error:
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    if stat.S_ISREG(output.st_mode) and is_the_input(output, input_path):
        os.close(descriptor)
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)} is the bitmap)")
    return copy_art_to(input_path, descriptor, destination, invert)


def copy_art_to(input_path: str, descriptor: int, destination: str, invert: bool) -> Outcome:
    """Converts into a spool and copies it to `descriptor`, which is closed
    and checked: NFS and FUSE may report a failed write only then."""
    try:
        outcome = with_input(input_path, spool_art)
        if outcome.spool is not None:
            with outcome.spool:
                copy_out(outcome.spool, descriptor, invert)
    except OSError as error:
        outcome = Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    try:
        os.close(descriptor)
    except OSError as error:
        if outcome.result == WRITTEN and error.errno != errno.EINTR:
            outcome = Outcome(TEXT_NOT_WRITTEN, f" ({quote(destination)}: {error.strerror})")
    return Outcome(outcome.result, outcome.note)


def replace_file(input_path: str, target: str, existing: Optional[os.stat_result], invert: bool) -> Outcome:
    """The new file is made first, as the library makes its text file before
    it reads the bitmap; it gets the old file's permissions (or 0666 less
    the umask) and is renamed over the target only when complete."""
    folder = os.path.dirname(target)
    # The shell's > refuses a file the user may not write; replacing it would not.
    if existing is not None and not os.access(target, os.W_OK, effective_ids=os.access in os.supports_effective_ids):
        return Outcome(TEXT_NOT_WRITTEN, f" ({quote(target)}: {os.strerror(errno.EACCES)})")
    with TEMPORARIES.lock:
        if TEMPORARIES.stopping:
            return Outcome(TEXT_NOT_WRITTEN)
        try:
            descriptor, temporary = tempfile.mkstemp(prefix=f".{os.path.basename(target)}.bmp2txt-", dir=folder)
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
                return failed(error, bitmap, shown)
            return Outcome(WRITTEN)

        outcome = with_input(input_path, write)
        if outcome.result != WRITTEN:
            return outcome
        if invert:
            with os.fdopen(os.dup(descriptor), "rb") as art:
                copy_out(art, descriptor, True, offset=0)
        if hasattr(os, "fchmod"):  # not on Windows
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


def remove_temporaries() -> None:
    """From now on nothing is renamed into place; what is not is removed."""
    with TEMPORARIES.lock:
        TEMPORARIES.stopping = True
        for temporary in TEMPORARIES.paths:
            remove_quietly(temporary)
        TEMPORARIES.paths.clear()
