"""The keywords every drawing takes, as the library's options. Their types
are checked here; their ranges only by the library, in its own words."""
from __future__ import annotations

import ctypes
import operator
from typing import Optional, Tuple

from . import _abi, _library
from .errors import library_error


def side(name: str, value: Optional[int]) -> int:
    """A width or height as the library takes it: None is 0, not given."""
    if value is None:
        return 0
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int or None, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an int or None, not {type(value).__name__}") from None


def options(width: Optional[int], height: Optional[int], invert: bool,
            strict: bool) -> Tuple[_abi.DrawOptions, _abi.DrawReport]:
    """The options for the keywords, with LF line ends, and their report."""
    flags = (_abi.DRAW_INVERT if invert else 0) | (0 if strict else _abi.DRAW_ALL_KINDS)
    return _library.options(flags=flags, line_end=_abi.LINE_END_LF, width=side("width", width),
                            height=side("height", height))


def checked(width: Optional[int], height: Optional[int], invert: bool,
            strict: bool) -> Tuple[_abi.DrawOptions, _abi.DrawReport]:
    """options(), once the library has found them good: before any file is
    opened, a value it refuses raises InvalidArgumentError."""
    chosen, report = options(width, height, invert, strict)
    result = _library.LIBRARY.holvane_check_options(ctypes.byref(chosen))
    if result != _abi.TEXT_WRITTEN:
        raise library_error(result, report)
    return chosen, report
