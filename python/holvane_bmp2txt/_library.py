"""The C library this package ships, loaded by absolute path, and its one
function declared as the header declares it."""
from __future__ import annotations

import ctypes
import os
import sys
from pathlib import Path
from typing import Any, Optional, Union

from . import _build

WINDOWS = sys.platform == "win32"
HERE = Path(__file__).resolve().parent

# What a path argument may be.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _load() -> "tuple[Any, Any, Any]":
    # The framework first, by absolute path: the module's dependency on it is
    # then met by the copy already loaded, never by one that LD_LIBRARY_PATH
    # or the system would find. Both stay loaded for the life of the process.
    loader = ctypes.WinDLL if WINDOWS else ctypes.CDLL  # type: ignore[attr-defined]
    framework = loader(str(HERE / _build.FRAMEWORK))
    module = loader(str(HERE / _build.MODULE))
    function = module.Bitmap2Txt
    if WINDOWS:
        function.argtypes = (ctypes.c_wchar_p, ctypes.c_wchar_p)
    else:
        # holvane_char16 is uint16_t; c_wchar_p would be 32-bit UTF-32 here.
        function.argtypes = (ctypes.POINTER(ctypes.c_uint16), ctypes.POINTER(ctypes.c_uint16))
    function.restype = ctypes.c_int32
    return framework, module, function


# ctypes.CDLL releases the GIL for the whole of every call.
_FRAMEWORK, _MODULE, _BITMAP2TXT = _load()
_UTF16 = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"


def path_text(path: PathArg) -> str:
    """A path argument as text: bytes are UTF-8 (the library's file names);
    bytes that are not become lone surrogates, which name no file."""
    value = os.fspath(path)
    text = value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value
    if "\0" in text:
        raise ValueError(f"embedded null character in path {text!r}")
    return text


def _units(text: str) -> Optional[Any]:
    """The argument Bitmap2Txt takes for `text`, or None when it names no
    file (a lone surrogate cannot be UTF-16)."""
    try:
        encoded = text.encode(_UTF16)
    except UnicodeEncodeError:
        return None
    if WINDOWS:
        return text
    return (ctypes.c_uint16 * (len(encoded) // 2 + 1)).from_buffer_copy(encoded + b"\0\0")


def bitmap2txt(bitmap: str, text: str) -> int:
    """Bitmap2Txt on two paths. A path that cannot be UTF-16 gives 3 (the
    text, checked first, as the library does) or 1 without a call, so no
    file is touched."""
    text_units = _units(text)
    if text_units is None:
        return 3
    bitmap_units = _units(bitmap)
    if bitmap_units is None:
        return 1
    return int(_BITMAP2TXT(bitmap_units, text_units))
