"""The drawing library this package ships (libholvanedraw), loaded by
absolute path, its entries typed by _abi (written from holvane/draw.h when
the package was built)."""
from __future__ import annotations

import ctypes
import os
from pathlib import Path

from . import _abi, _build

HERE = Path(__file__).resolve().parent

# ctypes.CDLL releases the GIL for the whole of every call.
LIBRARY = _abi.declare(ctypes.CDLL(str(HERE / _build.DRAW)))


def message(result: int) -> str:
    """The library's constant sentence for a result (ASCII)."""
    return LIBRARY.holvane_message(result).decode("ascii")


def _largest(structure: type, field: str) -> int:
    """The largest value an unsigned field of `structure` holds."""
    return (1 << 8 * ctypes.sizeof(dict(structure._fields_)[field])) - 1


def options(**fields: int) -> "tuple[_abi.DrawOptions, _abi.DrawReport]":
    """Options with the given fields, and a report for them to fill. A value
    out of its field's range becomes the field's largest, which the library
    refuses with its own words."""
    report = _abi.DrawReport(size=ctypes.sizeof(_abi.DrawReport))
    chosen = _abi.DrawOptions(size=ctypes.sizeof(_abi.DrawOptions), report=ctypes.pointer(report))
    for name, value in fields.items():
        largest = _largest(_abi.DrawOptions, name)
        setattr(chosen, name, value if 0 <= value <= largest else largest)
    return chosen, report


def describe(report: _abi.DrawReport) -> str:
    """The library's words for a report, with the system's reason when it
    gives one: "malformed or truncated bitmap", "the text cannot be
    written: File too large"."""
    length = LIBRARY.holvane_describe(ctypes.byref(report), None, 0)
    words = ctypes.create_string_buffer(length + 1)
    LIBRARY.holvane_describe(ctypes.byref(report), words, len(words))
    sentence = words.value.decode("ascii")
    return f"{sentence}: {os.strerror(report.system_error)}" if report.system_error else sentence


def report_of(result: int, side: int = _abi.SIDE_NONE, system_error: int = 0) -> _abi.DrawReport:
    """A report of a failure found here rather than by the library (a path
    that cannot be opened), to be put into the library's words."""
    return _abi.DrawReport(size=ctypes.sizeof(_abi.DrawReport), result=result, failed_side=side,
                           system_error=system_error)
