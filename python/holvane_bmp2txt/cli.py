"""python -m holvane_bmp2txt: the arguments, exit statuses and file safety of
the C host bmp2txt.

Every operand is an input ('-' is standard input); the art goes to standard
output unless -o names a file or -O a folder. A regular file is replaced
whole: the library writes a new file beside it, renamed over it only when
complete, so a failure or a signal leaves the old file as it was.
"""
from __future__ import annotations

import concurrent.futures
import os
import shlex
import signal
import stat
import sys
from collections import deque
from typing import Deque, Optional, Sequence, Tuple

from . import _outputs
from ._arguments import HELP, PROG, SHORT_USAGE, Options, UsageError, folder_name, parse, quote
from ._build import VERSION
from ._outputs import TEXT_NOT_WRITTEN, WRITTEN, Outcome
from .errors import result_message

NO_MEMORY = 6
MODULE_REFUSED = 8
USAGE_ERROR = 64  # EX_USAGE
INTERNAL_ERROR = 70  # EX_SOFTWARE
DOCUMENTED = {1, 2, 3, 4, 5, 6, 8, 234}
# Signals that end a run: the new files not yet in place go first.
ENDING = [getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGALRM", "SIGUSR1",
                                              "SIGUSR2") if hasattr(signal, name)]


def exit_status(result: int) -> int:
    return result if result in DOCUMENTED else INTERNAL_ERROR


def write_standard(descriptor: int, text: str) -> str:
    """Writes to standard output or error as bmp2txt does, past Python's
    buffers (a buffer left full would fail again at exit, with status 120).
    Returns why it failed, or ""."""
    data = os.fsencode(text)
    try:
        while data:
            data = data[os.write(descriptor, data):]
    except OSError as error:
        return error.strerror or str(error)
    return ""


def input_that_is_standard_output(inputs: Sequence[str]) -> Optional[str]:
    """The first input that standard output is, if it is a file: with
    several inputs the art of the others would be written over it."""
    try:
        output = os.fstat(1)
    except OSError:
        return None
    if not stat.S_ISREG(output.st_mode):
        return None
    for input_path in inputs:
        try:
            source = os.fstat(0) if input_path == "-" else os.stat(input_path)
        except (OSError, ValueError):
            continue
        if (source.st_dev, source.st_ino) == (output.st_dev, output.st_ino):
            return input_path
    return None


def finish_standard_output() -> str:
    """Why standard output did not take the art, or "": some file systems
    (NFS, FUSE) report a failed write only when a descriptor of the file is
    closed, so a duplicate is closed while the status can still say so."""
    try:
        copy = os.dup(1)
    except OSError:
        return ""
    try:
        os.close(copy)
    except OSError as error:
        return error.strerror or str(error)
    return ""


def hold_standard_descriptors() -> None:
    """As bmp2txt: a standard descriptor the process was started without is
    held by /dev/null opened the wrong way, so that using it fails (EBADF)
    and no file opened later takes its number (a spool read back as
    standard input, say)."""
    for descriptor in (0, 1, 2):
        try:
            os.fstat(descriptor)
        except OSError:
            os.open(os.devnull, os.O_WRONLY if descriptor == 0 else os.O_RDONLY)  # the lowest free: this one


def report(input_path: str, outcome: Outcome, hint: str = "") -> None:
    name = "standard input" if input_path == "-" else quote(input_path)
    reason = result_message(outcome.result).rstrip(".")
    if outcome.result not in DOCUMENTED:
        reason += f" ({outcome.result})"
    write_standard(2, f"{PROG}: {name}: {reason}{outcome.note}{hint}\n")


def old_form(options: Options) -> Optional[Outcome]:
    """`bmp2txt INPUT OUTPUT` of earlier versions: a second operand that is
    missing or not a BMP was meant as the output, so nothing is converted."""
    if len(options.inputs) != 2 or options.output is not None or options.output_dir is not None:
        return None
    second = options.inputs[1]
    if second == "-":
        return None
    try:
        if not stat.S_ISREG(os.stat(second).st_mode):
            return None  # a stream is an input, and reading it would use it up; a folder fails as one
        with open(second, "rb") as file:
            start = file.read(2)
    except FileNotFoundError:
        return Outcome(1)
    except OSError:
        return None  # neither missing nor a file that is not a BMP: an input that fails on its own
    return None if start == b"BM" else Outcome(4)


def run_one(input_path: str, options: Options) -> Outcome:
    try:
        if options.output is not None:
            return _outputs.to_file(input_path, options.output, options.invert)
        if options.output_dir is not None:
            return _outputs.to_file(input_path, os.path.join(options.output_dir, folder_name(input_path)),
                                    options.invert)
        return _outputs.to_standard_output(input_path)
    except MemoryError:
        return Outcome(NO_MEMORY)


def run(options: Options) -> int:
    """Converts every input, at most `jobs` at a time, and copies art for
    standard output in input order. The first failure's result is the status."""
    mistaken = old_form(options)
    if mistaken is not None:
        first, second = options.inputs
        report(second, mistaken, f"; to write the art of {quote(first)} to {quote(second)},"
                                 f" use: -o {shlex.quote(second)} {shlex.quote(first)}")
        return mistaken.result
    if options.output is None and options.output_dir is None and len(options.inputs) > 1:
        same = input_that_is_standard_output(options.inputs)
        if same is not None:
            report(same, Outcome(TEXT_NOT_WRITTEN, " (standard output is this bitmap; no other art written over it)"))
            return exit_status(TEXT_NOT_WRITTEN)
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
            if status == WRITTEN and options.output is None and options.output_dir is None:
                failure = finish_standard_output()
                if failure:
                    write_standard(2, f"{PROG}: cannot write to standard output: {failure}\n")
                    return exit_status(TEXT_NOT_WRITTEN)
            return status
        input_path, future = pending.popleft()
        outcome = future.result()
        stop = outcome.result == MODULE_REFUSED  # no input can be converted
        if outcome.spool is not None:
            with outcome.spool:
                try:
                    _outputs.copy_out(outcome.spool, 1, options.invert)
                except OSError as error:
                    outcome = Outcome(TEXT_NOT_WRITTEN, f" (standard output: {error.strerror})")
                    stop = True
        if outcome.result != WRITTEN:
            report(input_path, outcome)
            status = status or exit_status(outcome.result)
        if stop:
            for _, waiting in pending:
                waiting.cancel()
            pool.shutdown(wait=False)
            return status


class Interrupted(BaseException):
    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


def on_signal(signum: int, _frame: object) -> None:
    raise Interrupted(signum)


def end_by_signal(signum: int) -> None:
    """Removes the new files not yet in place, then dies of the signal."""
    for ending in ENDING:
        signal.signal(ending, signal.SIG_IGN)
    _outputs.remove_temporaries()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)
    os._exit(128 + signum)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line; returns the exit status."""
    hold_standard_descriptors()
    try:
        options = parse(sys.argv[1:] if argv is None else argv, os.isatty(0))
    except UsageError as error:
        write_standard(2, f"{PROG}: {error}\n{SHORT_USAGE}")
        return USAGE_ERROR
    if options.help or options.version:
        failure = write_standard(1, HELP if options.help else f"{PROG} (HolvaneBMP2TXT) {VERSION}\n")
        if failure:
            write_standard(2, f"{PROG}: cannot write to standard output: {failure}\n")
            return exit_status(TEXT_NOT_WRITTEN)
        return 0
    ending = list(ENDING)
    if hasattr(signal, "SIGPIPE"):
        if options.output is None and options.output_dir is None:
            # Art for standard output has no name: a reader that goes ends
            # the run at once and quietly, as it ends other filters.
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        else:
            ending.append(signal.SIGPIPE)
    if hasattr(signal, "SIGXFSZ"):
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a file size limit is a write error
    for signum in ending:
        signal.signal(signum, on_signal)
    _outputs.UMASK[0] = os.umask(0)
    os.umask(_outputs.UMASK[0])
    try:
        return run(options)
    except Interrupted as interrupted:
        end_by_signal(interrupted.signum)
        return 128 + interrupted.signum
