"""Drawing in this process through the drawing library: from bytes in
memory, and from a file opened here."""
from __future__ import annotations

import ctypes
import mmap
import os
from typing import Optional, Union

from . import _abi, _library, _options
from ._paths import PathArg, shown, system_path
from .errors import library_error

BytesLike = Union[bytes, bytearray, memoryview]


def bytes_to_text(data: BytesLike, width: Optional[int] = None, height: Optional[int] = None,
                  invert: bool = False, strict: bool = False) -> str:
    """The character art of a bitmap held in memory (any bytes-like object),
    lines ending in ``"\\n"``. ``width`` and ``height`` are the text's size
    in characters (one given: the other follows the picture's shape, with
    cells twice as tall as wide; neither, or 0: one character per pixel);
    ``invert`` reverses the ramp; ``strict`` draws only the kinds
    ``Bitmap2Txt`` draws (else every kind of BMP). A size that is not an
    int raises TypeError; one out of the library's range,
    :class:`InvalidArgumentError` in its words. Raises a
    :class:`Bmp2TxtError` subclass on any failure, with the library's
    words for it. The GIL is released while it draws."""
    if isinstance(data, str):
        raise TypeError("bytes_to_text takes the bitmap's bytes; to_text takes a path")
    options, report = _options.options(width, height, invert, strict)
    view = memoryview(data)
    if isinstance(data, bytes):
        held: object = data  # passed as it is: immutable, no copy
    elif view.readonly or not view.c_contiguous:
        held = view.tobytes()
    else:
        flat = view.cast("B")
        held = (ctypes.c_char * flat.nbytes).from_buffer(flat)
    text = ctypes.c_void_p()
    length = ctypes.c_size_t()
    result = _library.LIBRARY.holvane_draw_memory(held, view.nbytes, ctypes.byref(text), ctypes.byref(length),
                                                  ctypes.byref(options))
    if result != _abi.TEXT_WRITTEN:
        raise library_error(result, report)
    try:
        return str((ctypes.c_char * length.value).from_address(text.value), "ascii") if length.value else ""
    finally:
        _library.LIBRARY.holvane_free(text)


def _spool() -> int:
    """A file with no name for the text: it is memory, as a str would be."""
    try:
        return os.memfd_create("holvane-text", os.MFD_CLOEXEC)
    except (AttributeError, OSError):
        import tempfile
        with tempfile.TemporaryFile() as spool:
            return os.dup(spool.fileno())


def _read_all(descriptor: int) -> str:
    length = os.fstat(descriptor).st_size
    if length == 0:
        return ""
    with mmap.mmap(descriptor, length, access=mmap.ACCESS_READ) as text:
        return str(text, "ascii")


def to_text(bitmap: PathArg, width: Optional[int] = None, height: Optional[int] = None,
            invert: bool = False, strict: bool = False) -> str:
    """The character art of the bitmap at the path ``bitmap`` (``str``,
    ``bytes`` or ``os.PathLike``; any name the system takes), with the
    keywords of :func:`bytes_to_text`. The file is read where the headers
    say, never whole into memory; nothing is left behind. Raises a
    :class:`Bmp2TxtError` subclass (``BitmapNotOpenedError`` for a file
    that cannot be opened or read at offsets, such as a pipe;
    ``TextNotWrittenError`` for a text that cannot be held, past the file
    size limit say). The keywords are checked before the file is opened."""
    options, report = _options.checked(width, height, invert, strict)
    path = system_path(bitmap)
    try:
        # O_NONBLOCK: a FIFO is refused by the library instead of waiting here for a writer.
        source = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as error:
        unopened = _library.report_of(_abi.BITMAP_NOT_OPENED, _abi.SIDE_BITMAP, error.errno)
        raise library_error(_abi.BITMAP_NOT_OPENED, unopened, shown(path)) from None
    try:
        spool = _spool()
        try:
            result = _library.LIBRARY.holvane_draw_fd(source, spool, ctypes.byref(options))
            if result != _abi.TEXT_WRITTEN:
                raise library_error(result, report, shown(path))
            return _read_all(spool)
        finally:
            os.close(spool)
    finally:
        os.close(source)
