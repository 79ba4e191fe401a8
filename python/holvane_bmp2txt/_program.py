"""The bmp2txt this package ships: run in place of this process (the
command line), or as a child that writes one file (convert)."""
from __future__ import annotations

import os
import signal
import subprocess
import sys
from pathlib import Path
from typing import List, NoReturn, Optional

from . import _build, _options
from ._paths import PathArg, shown, system_path
from .errors import Bmp2TxtError, error_for

BMP2TXT = Path(__file__).resolve().parent / _build.BMP2TXT


def main() -> NoReturn:
    """Becomes bmp2txt with this process's arguments, streams and
    environment. The interpreter ignored SIGPIPE and SIGXFSZ at start-up;
    they go back to their defaults, as a shell would have left them."""
    for signum in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(signum, signal.SIG_DFL)
    try:
        os.execv(BMP2TXT, ["bmp2txt", *sys.argv[1:]])
    except OSError as error:
        sys.stderr.write(f"bmp2txt: cannot run {BMP2TXT}: {error.strerror}\n")
        sys.exit(70)


def _operand(path: PathArg) -> bytes:
    """A name bmp2txt takes as a file: one that starts with '-' (an option,
    or '-' for a standard stream) is said as ./NAME."""
    name = system_path(path)
    return b"./" + name if name.startswith(b"-") else name


def options(width: Optional[int], height: Optional[int], invert: bool, strict: bool) -> List[str]:
    """bmp2txt's options for the package's keywords, once the library has
    found them good (else InvalidArgumentError, before bmp2txt runs)."""
    chosen, _ = _options.checked(width=width, height=height, invert=invert, strict=strict)
    sizes = [f"--{name}={value}" for name, value in (("width", chosen.width), ("height", chosen.height)) if value]
    return sizes + (["--invert"] if invert else []) + (["--strict"] if strict else [])


def _message(stderr: bytes) -> str:
    line = stderr.decode("utf-8", "replace").partition("\n")[0]
    return line[len("bmp2txt: "):] if line.startswith("bmp2txt: ") else line


def convert(bitmap: PathArg, text: PathArg, width: Optional[int] = None, height: Optional[int] = None,
            invert: bool = False, strict: bool = False) -> None:
    """Draws the bitmap at ``bitmap`` into the file ``text``, exactly as
    ``bmp2txt BITMAP -o TEXT`` does (it runs the bmp2txt this package
    ships): ``text`` is replaced only by a whole, finished text, with its
    mode kept; a failure leaves every existing file as it was and nothing
    behind. Paths are ``str``, ``bytes`` or ``os.PathLike``; the keywords
    are the first four of :func:`bytes_to_text`, checked by the library
    before bmp2txt runs. Raises a :class:`Bmp2TxtError` subclass for bmp2txt's
    exit status, with its message."""
    arguments = [*options(width, height, invert, strict), "-o", _operand(text), "--", _operand(bitmap)]
    # Standard input and output are this process's, as a shell would give them.
    done = subprocess.run([BMP2TXT, *arguments], stderr=subprocess.PIPE)
    if done.returncode == 0:
        return
    message = _message(done.stderr)
    if done.returncode < 0:
        raise Bmp2TxtError(done.returncode, shown(system_path(bitmap)), shown(system_path(text)),
                           message=message or f"bmp2txt was killed by {signal.Signals(-done.returncode).name}")
    raise error_for(done.returncode, shown(system_path(bitmap)), shown(system_path(text)), message=message)
