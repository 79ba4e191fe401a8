"""The library's results, as exceptions and as words. Each class's RESULT
is the library's value for it, from holvane/results.h."""
from __future__ import annotations

from typing import ClassVar, Dict, Optional, Type

from . import _abi, _library
from ._paths import quoted


def result_message(result: int) -> str:
    """A constant English sentence for a result of the library, and one for
    any other value: the C library's own (holvane_message)."""
    return _library.message(result)


class Bmp2TxtError(Exception):
    """A drawing that failed.

    ``result`` is the library's value (for :func:`convert`, bmp2txt's exit
    status, which is the same value; negative when bmp2txt was killed by a
    signal). ``message`` says why: for :func:`convert`, bmp2txt's message;
    otherwise the library's words for what it found (``"a PNG image, not a
    BMP file"``, ``"width must be from 0 (not given) to 16777215"``),
    followed by the system's reason where there is one (``"cannot be read:
    Is a directory"``). ``bitmap`` and ``text`` are the paths as ``str``
    (None where there is none). No existing file was changed.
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
        where = "" if self.bitmap is None or self._names_its_files else f"{quoted(self.bitmap)}: "
        return f"{where}{self.message} (result {self.result})"


class NotDrawnError(Bmp2TxtError):
    """A kind that is not drawn: a BMP holding a JPEG or PNG image, or, with
    strict, any kind but Bitmap2Txt's (8-bit, uncompressed or RLE8, and
    uncompressed 24-bit bitmaps)."""

    RESULT = _abi.NOT_DRAWN


class BitmapNotOpenedError(Bmp2TxtError):
    """The bitmap is missing, unreadable, not a regular file, could not be
    read, or its path names no file (a lone surrogate, as undecodable bytes
    give)."""

    RESULT = _abi.BITMAP_NOT_OPENED


class MalformedBitmapError(Bmp2TxtError):
    """Headers or pixel data malformed or truncated."""

    RESULT = _abi.BITMAP_MALFORMED


class TextNotWrittenError(Bmp2TxtError):
    """The text could not be written (a file, or the memory a text is
    drawn into: past the file size limit, say), its path names no file, or
    it is the bitmap itself."""

    RESULT = _abi.TEXT_NOT_WRITTEN


class NotABitmapError(Bmp2TxtError):
    """The file does not start with "BM"; the message says what it is, by
    its first bytes."""

    RESULT = _abi.NOT_A_BMP


class BadBitCountError(Bmp2TxtError):
    """The bit count is not one a BMP may have."""

    RESULT = _abi.BAD_BIT_COUNT


class OutOfMemoryError(Bmp2TxtError, MemoryError):
    """Memory ran out (also a MemoryError)."""

    RESULT = _abi.NO_MEMORY


class ModuleRefusedError(Bmp2TxtError):
    """The framework refused the module when it was loaded; nothing is
    converted and no file is touched."""

    RESULT = _abi.MODULE_REFUSED


class InvalidArgumentError(Bmp2TxtError, ValueError):
    """A keyword's value is out of the library's range; the message names
    it and says what it may be (also a ValueError). Raised before any file
    is opened."""

    RESULT = _abi.INVALID_ARGUMENT


class TextTooLargeError(Bmp2TxtError):
    """The text would be larger than its limit on characters (max_text, or
    the library's default), so nothing was drawn; the message gives its
    size and the limit."""

    RESULT = _abi.TEXT_TOO_LARGE


_CLASSES: Dict[int, Type[Bmp2TxtError]] = {
    cls.RESULT: cls for cls in Bmp2TxtError.__subclasses__() if cls.RESULT is not None
}


def error_for(result: int, bitmap: Optional[str] = None, text: Optional[str] = None,
              message: Optional[str] = None) -> Bmp2TxtError:
    """The exception for a result other than TEXT_WRITTEN: its own class,
    or Bmp2TxtError itself for another value. ``message`` is bmp2txt's,
    which names the files; without one, the library's sentence for the
    result."""
    return _CLASSES.get(result, Bmp2TxtError)(result, bitmap, text, message)


def library_error(result: int, report: _abi.DrawReport, bitmap: Optional[str] = None) -> Bmp2TxtError:
    """The exception for a result of the library, in its words for `report`."""
    error = error_for(result, bitmap, message=_library.describe(report))
    error._names_its_files = False
    return error
