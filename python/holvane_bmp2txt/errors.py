"""The library's results, as exceptions and as words."""
from __future__ import annotations

from typing import ClassVar, Dict, Optional, Type

from . import _library

TEXT_WRITTEN = 999


def result_message(result: int) -> str:
    """A constant English sentence for a result of the library, and one for
    any other value: the C library's own (holvane_message)."""
    return _library.message(result)


class Bmp2TxtError(Exception):
    """A drawing that failed.

    ``result`` is the library's value (for :func:`convert`, bmp2txt's exit
    status, which is the same value; negative when bmp2txt was killed by a
    signal). ``message`` is bmp2txt's message for :func:`convert`, and the
    library's sentence otherwise, with the system's reason when there is
    one. ``bitmap`` and ``text`` are the paths as ``str`` (None where there
    is none). No existing file was changed.
    """

    RESULT: ClassVar[Optional[int]] = None

    def __init__(self, result: int, bitmap: Optional[str] = None, text: Optional[str] = None,
                 message: Optional[str] = None) -> None:
        super().__init__(result, bitmap, text, message)
        self.result = result
        self.message = result_message(result) if message is None else message
        self.bitmap = bitmap
        self.text = text
        self._names_its_files = message is not None  # bmp2txt's messages name the file at fault

    def __str__(self) -> str:
        where = "" if self.bitmap is None or self._names_its_files else f"{self.bitmap!r}: "
        return f"{where}{self.message} (result {self.result})"


class NotDrawnError(Bmp2TxtError):
    """234: a kind that is not drawn: a BMP holding a JPEG or PNG image, or,
    with strict, any kind but Bitmap2Txt's (8-bit, uncompressed or RLE8, and
    uncompressed 24-bit bitmaps)."""

    RESULT = 234


class BitmapNotOpenedError(Bmp2TxtError):
    """1: the bitmap is missing, unreadable, not a regular file, could not be
    read, or its path names no file (a lone surrogate, as undecodable bytes
    give)."""

    RESULT = 1


class MalformedBitmapError(Bmp2TxtError):
    """2: headers or pixel data malformed or truncated."""

    RESULT = 2


class TextNotWrittenError(Bmp2TxtError):
    """3: the text file could not be opened or written, its path names no
    file, or it is the bitmap itself."""

    RESULT = 3


class NotABitmapError(Bmp2TxtError):
    """4: the file does not start with "BM"."""

    RESULT = 4


class BadBitCountError(Bmp2TxtError):
    """5: the bit count is not one of 0, 1, 4, 8, 16, 24 and 32."""

    RESULT = 5


class OutOfMemoryError(Bmp2TxtError, MemoryError):
    """6: memory ran out (also a MemoryError)."""

    RESULT = 6


class ModuleRefusedError(Bmp2TxtError):
    """8: the framework refused the module when it was loaded; nothing is
    converted and no file is touched."""

    RESULT = 8


_CLASSES: Dict[int, Type[Bmp2TxtError]] = {
    cls.RESULT: cls
    for cls in (NotDrawnError, BitmapNotOpenedError, MalformedBitmapError, TextNotWrittenError,
                NotABitmapError, BadBitCountError, OutOfMemoryError, ModuleRefusedError)
    if cls.RESULT is not None
}


def error_for(result: int, bitmap: Optional[str] = None, text: Optional[str] = None,
              message: Optional[str] = None, detail: Optional[str] = None) -> Bmp2TxtError:
    """The exception for a result other than 999: its own class, or
    Bmp2TxtError itself for another value. ``message`` replaces the
    library's sentence; ``detail`` (the system's reason) follows it."""
    cls = _CLASSES.get(result, Bmp2TxtError)
    if message is not None or not detail:
        return cls(result, bitmap, text, message)
    error = cls(result, bitmap, text, f"{result_message(result)} ({detail})")
    error._names_its_files = False
    return error
