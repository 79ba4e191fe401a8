"""Conversions: to a file, and to text in memory."""
from __future__ import annotations

import io
import os
import sys
import tempfile
from typing import BinaryIO

from . import _library
from .errors import TEXT_WRITTEN, error_for

PathArg = _library.PathArg


def convert(bitmap: PathArg, text: PathArg) -> None:
    """Draws the bitmap at ``bitmap`` as character art into the file ``text``.

    Both paths are ``str``, ``bytes`` or ``os.PathLike``. The text file is
    created or replaced: one ASCII character per pixel from
    ``"#M@HX$%+/;:=-,. "`` (darkest first), one line per pixel row, the top
    row first, lines ending in LF (CR LF on Windows). Raises a
    :class:`Bmp2TxtError` subclass for any result but 999; the text file is
    then empty, or untouched when it could not be opened or is the bitmap, or
    when a path cannot be said in UTF-16 (lone surrogates: checked before the
    call). ValueError for a path holding a null character. The GIL is
    released during the conversion.
    """
    bitmap_text = _library.path_text(bitmap)
    text_text = _library.path_text(text)
    result = _library.bitmap2txt(bitmap_text, text_text)
    if result != TEXT_WRITTEN:
        raise error_for(result, bitmap_text, text_text)


def descriptor_path(descriptor: int) -> str:
    """A path that opens the file behind an open descriptor."""
    return f"/proc/self/fd/{descriptor}" if sys.platform.startswith("linux") else f"/dev/fd/{descriptor}"


def text_spool(bitmap: PathArg) -> BinaryIO:
    """The art of ``bitmap`` in an open binary file at offset 0 that has no
    name: on Linux a memfd; elsewhere a copy in memory of a file written in
    a temporary folder, removed at once. Raises as :func:`convert` does,
    with no text path."""
    bitmap_text = _library.path_text(bitmap)
    try:
        descriptor = os.memfd_create("holvane-text", os.MFD_CLOEXEC)  # type: ignore[attr-defined]
    except (AttributeError, OSError):
        return _spool_in_folder(bitmap_text)
    spool = open(descriptor, "rb")
    try:
        result = _library.bitmap2txt(bitmap_text, descriptor_path(descriptor))
        if result != TEXT_WRITTEN:
            raise error_for(result, bitmap_text)
    except BaseException:
        spool.close()
        raise
    return spool


def _spool_in_folder(bitmap: str) -> BinaryIO:
    with tempfile.TemporaryDirectory(prefix="holvane-") as folder:
        path = os.path.join(folder, "art.txt")
        result = _library.bitmap2txt(bitmap, path)
        if result != TEXT_WRITTEN:
            raise error_for(result, bitmap)
        with open(path, "rb") as art:
            return io.BytesIO(art.read())


def to_text(bitmap: PathArg) -> str:
    """The character art of the bitmap at ``bitmap``, as :func:`convert`
    would write it, with lines ending in ``"\\n"`` on every platform. No file
    is left behind. Raises as :func:`convert` does (``text`` is None)."""
    with text_spool(bitmap) as spool:
        art = spool.read().decode("ascii")
    return art.replace("\r\n", "\n") if _library.WINDOWS else art
