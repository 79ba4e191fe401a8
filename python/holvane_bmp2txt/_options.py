"""The keywords every drawing takes, as the library's options. Their types
are checked here; their ranges only by the library, in its own words."""
from __future__ import annotations

import ctypes
import operator
from typing import Optional, Tuple

from . import _abi, _library
from .errors import library_error

Drawing = Tuple[_abi.DrawOptions, _abi.DrawReport]


def integer(name: str, value: object) -> Optional[int]:
    """An int keyword, None kept: bool and other types are a TypeError."""
    if value is None:
        return None
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int or None, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int or None, not {type(value).__name__}") from None


def side(name: str, value: object) -> int:
    """A width or height as the library takes it: None is 0, not given."""
    given = integer(name, value)
    return 0 if given is None else given


def ramp(chars: object) -> Optional[bytes]:
    """The characters as the library reads them: UTF-8 ending in a 0 byte.
    A lone surrogate goes through as it is, for the library to refuse."""
    if chars is None:
        return None
    if not isinstance(chars, str):
        raise TypeError(f"chars must be a str or None, not {type(chars).__name__}")
    if "\0" in chars:
        raise ValueError("embedded null character in chars")
    return chars.encode("utf-8", "surrogatepass")


def text_limit(max_text: object) -> int:
    """max_text as the library takes it: None its default, 0 no limit."""
    limit = integer("max_text", max_text)
    if limit is None:
        return 0
    if limit < 0:
        raise ValueError(f"max_text must be None (the library's default), 0 (no limit) or a number of "
                         f"characters, not {limit}")
    return _abi.NO_MAX_TEXT if limit == 0 else min(limit, _abi.NO_MAX_TEXT)


def options(width: Optional[int] = None, height: Optional[int] = None, invert: bool = False, strict: bool = False,
            color: Optional[int] = None, html: bool = False, fill: bool = False, blocks: bool = False,
            chars: Optional[str] = None, max_text: Optional[int] = None) -> Drawing:
    """The options for the keywords, with LF line ends, and their report."""
    depth = integer("color", color)
    flags = ((_abi.DRAW_INVERT if invert else 0) | (0 if strict else _abi.DRAW_ALL_KINDS) |
             (_abi.DRAW_FILL if fill else 0) | (_abi.DRAW_BLOCKS if blocks else 0))
    text_format = _abi.FORMAT_HTML if html else _abi.FORMAT_ANSI if depth else _abi.FORMAT_TEXT
    chosen, report = _library.options(flags=flags, line_end=_abi.LINE_END_LF, width=side("width", width),
                                      height=side("height", height), format=text_format,
                                      color_depth=depth or 0, max_text=text_limit(max_text))
    chosen.ramp = ramp(chars)  # kept alive by the options themselves
    return chosen, report


def checked(**keywords: object) -> Drawing:
    """options(), once the library has found them good: before any file is
    opened, a value it refuses raises InvalidArgumentError."""
    chosen, report = options(**keywords)  # type: ignore[arg-type]
    result = _library.LIBRARY.holvane_check_options(ctypes.byref(chosen))
    if result != _abi.TEXT_WRITTEN:
        raise library_error(result, report)
    return chosen, report
