"""Drawing in this process through the drawing library: from bytes in
memory, and from a file opened here."""
from __future__ import annotations

import ctypes
from typing import Optional, Union

from . import _abi, _buffers, _files, _library, _options
from ._paths import PathArg, shown, system_path
from .errors import library_error

BytesLike = Union[bytes, bytearray, memoryview]


def bytes_to_text(data: BytesLike, width: Optional[int] = None, height: Optional[int] = None,
                  invert: bool = False, strict: bool = False, *, color: Optional[int] = None, html: bool = False,
                  fill: bool = False, blocks: bool = False, chars: Optional[str] = None,
                  max_text: Optional[int] = None) -> str:
    """The character art of a bitmap held in memory (any object of the
    buffer protocol: bytes, bytearray, memoryview, mmap, array), lines
    ending in ``"\\n"``. The bytes are read in place, read-only ones too,
    and the buffer is let go when the call returns, whatever it raised.

    ``width`` and ``height`` are the text's size in characters (one given:
    the other follows the picture's shape, with cells twice as tall as
    wide; neither, or 0: one character per pixel). ``invert`` reverses the
    ramp; ``strict`` draws only the kinds ``Bitmap2Txt`` draws (else every
    kind of BMP).

    ``color`` None (or 0) draws plain text; 24, 8 or 4 draws the characters in
    ANSI colour of that many bits (exact colours, the xterm 256-colour
    palette, or the 16 terminal colours). ``html`` draws an HTML ``<pre>``
    in the exact colours instead, whatever ``color`` says. ``fill`` gives
    each cell its colour as background too, and ``blocks`` draws two pixels
    a cell, as upper half blocks (U+2580); both need ``color`` or ``html``,
    and without them the library refuses them. ``chars`` is the ramp, a str
    of the characters darkest first (None: the library's own). ``max_text``
    is the most characters drawn: None the library's default, 0 no limit; a
    larger text raises :class:`TextTooLargeError` before anything is
    drawn.

    A keyword of the wrong type raises TypeError; a value the library
    refuses, :class:`InvalidArgumentError` in its words. Any failure raises
    a :class:`Bmp2TxtError` subclass, with the library's words for it. The
    result is a str (UTF-8 as the library draws it). The GIL is released
    while it draws."""
    if isinstance(data, str):
        raise TypeError("bytes_to_text takes the bitmap's bytes; to_text takes a path")
    options, report = _options.options(width, height, invert, strict, color, html, fill, blocks, chars, max_text)
    text = ctypes.c_void_p()
    length = ctypes.c_size_t()
    with _buffers.bytes_of(data) as (address, size):
        result = _library.DRAWING.holvane_draw_memory(address, size, ctypes.byref(text), ctypes.byref(length),
                                                      ctypes.byref(options))
    if result != _abi.TEXT_WRITTEN:
        raise library_error(result, report)
    return _library.text_of(text.value, length.value)


def to_text(bitmap: PathArg, width: Optional[int] = None, height: Optional[int] = None,
            invert: bool = False, strict: bool = False, *, color: Optional[int] = None, html: bool = False,
            fill: bool = False, blocks: bool = False, chars: Optional[str] = None,
            max_text: Optional[int] = None) -> str:
    """The character art of the bitmap at the path ``bitmap`` (``str``,
    ``bytes`` or ``os.PathLike``; any name the system takes), with the
    keywords of :func:`bytes_to_text`. The file is read where the headers
    say, never whole into memory; nothing is left behind. Raises a
    :class:`Bmp2TxtError` subclass (``BitmapNotOpenedError`` for a file
    that cannot be opened or read at offsets, such as a pipe;
    ``TextNotWrittenError`` for a text that cannot be held, past the file
    size limit say). The keywords are checked before the file is opened."""
    options, report = _options.checked(width=width, height=height, invert=invert, strict=strict, color=color,
                                       html=html, fill=fill, blocks=blocks, chars=chars, max_text=max_text)
    path = system_path(bitmap)
    try:
        source = _files.open_bitmap(path)
    except OSError as error:
        unopened = _library.report_of(_abi.BITMAP_NOT_OPENED, _abi.SIDE_BITMAP, error.errno)
        raise library_error(_abi.BITMAP_NOT_OPENED, unopened, shown(path)) from None
    try:
        spool = _files.spool()
        try:
            result = _library.DRAWING.holvane_draw_fd(source, spool, ctypes.byref(options))
            if result != _abi.TEXT_WRITTEN:
                raise library_error(result, report, shown(path))
            return _files.read_text(spool)
        finally:
            _files.close(spool)
    finally:
        _files.close(source)
