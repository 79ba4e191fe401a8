"""The library's results, as exceptions and as words."""
from __future__ import annotations

from typing import ClassVar, Dict, Optional, Type

TEXT_WRITTEN = 999

# The sentences of holvane_result_message() in holvane/bmp2txt.h, word for word.
_MESSAGES: Dict[int, str] = {
    999: "The text file was written.",
    234: "The bitmap is of a kind that is not drawn: only 8-bit (uncompressed or RLE8) and "
         "uncompressed 24-bit bitmaps are.",
    1: "The bitmap could not be opened or read: it is missing, unreadable or not a regular "
       "file, or its path is not valid.",
    2: "The bitmap's headers or pixel data are malformed or truncated.",
    3: "The text file could not be opened or written, or it is the bitmap itself.",
    4: 'The file is not a bitmap: it does not start with "BM".',
    5: "The bitmap's bit count is not one of 0, 1, 4, 8, 16, 24 and 32.",
    6: "Memory ran out.",
    8: "The host's framework refused the module when it was loaded, so nothing was converted.",
}
_UNKNOWN = "The value is not a result of Bitmap2Txt."


def result_message(result: int) -> str:
    """A constant English sentence for a result of the library, and one for
    any other value (as holvane_result_message() in C)."""
    return _MESSAGES.get(result, _UNKNOWN)


class Bmp2TxtError(Exception):
    """A conversion that did not write its text file.

    ``result`` is the library's value, ``message`` its sentence; ``bitmap``
    and ``text`` are the paths as they were given (``text`` is None for
    :func:`to_text`). The text file is then empty, or as it was when the call
    failed before emptying it.
    """

    RESULT: ClassVar[Optional[int]] = None

    def __init__(self, result: int, bitmap: Optional[str] = None, text: Optional[str] = None) -> None:
        super().__init__(result, bitmap, text)
        self.result = result
        self.message = result_message(result)
        self.bitmap = bitmap
        self.text = text

    def __str__(self) -> str:
        where = "" if self.bitmap is None else f"{self.bitmap!r}: "
        if self.result == TextNotWrittenError.RESULT and self.text not in (None, self.bitmap):
            where = f"{self.bitmap!r} to {self.text!r}: "  # the fault is the text file's
        return f"{where}{self.message} (result {self.result})"


class NotDrawnError(Bmp2TxtError):
    """234: a bit count or compression that is not drawn (only 8-bit,
    uncompressed or RLE8, and uncompressed 24-bit bitmaps are)."""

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


def error_for(result: int, bitmap: Optional[str] = None, text: Optional[str] = None) -> Bmp2TxtError:
    """The exception for a result other than 999: its own class, or
    Bmp2TxtError itself for a value the library does not document."""
    return _CLASSES.get(result, Bmp2TxtError)(result, bitmap, text)
