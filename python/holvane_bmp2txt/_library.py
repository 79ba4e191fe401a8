"""The drawing library this package ships (libholvanedraw), loaded by
absolute path, its entries typed by _abi (written from holvane/draw.h when
the package was built).

Two handles on the one library: DRAWING releases the GIL for the whole of
each call, for the entries that draw; LIBRARY keeps it, for the entries that
answer in microseconds (checks, words, holvane_free). On many threads each
release hands the GIL to another thread and waits to get it back, which
costs more than such a call itself."""
from __future__ import annotations

import ctypes
import os
from pathlib import Path

from . import _abi, _build

HERE = Path(__file__).resolve().parent

DRAWING = _abi.declare(ctypes.CDLL(str(HERE / _build.DRAW)))
LIBRARY = _abi.declare(ctypes.PyDLL(str(HERE / _build.DRAW)))


def message(result: int) -> str:
    """The library's constant sentence for a result (ASCII)."""
    return LIBRARY.holvane_message(result).decode("ascii")


def _largest_values(structure: type) -> "dict[str, int]":
    """The largest value each unsigned integer field of `structure` holds."""
    return {name: (1 << 8 * ctypes.sizeof(kind)) - 1 for name, kind in structure._fields_
            if issubclass(kind, ctypes._SimpleCData) and kind._type_ in "BHILQN"}


LARGEST = {structure: _largest_values(structure) for structure in (_abi.DrawOptions, _abi.Pixels)}


def clamped(structure: type, field: str, value: int) -> int:
    """`value` for an unsigned field, or the field's largest when it is out
    of range (the library then refuses it in its words)."""
    most = LARGEST[structure][field]
    return value if 0 <= value <= most else most


def options(**fields: int) -> "tuple[_abi.DrawOptions, _abi.DrawReport]":
    """Options with the given fields, and a report for them to fill. A value
    out of its field's range becomes the field's largest, which the library
    refuses with its own words."""
    report = _abi.DrawReport(size=ctypes.sizeof(_abi.DrawReport))
    chosen = _abi.DrawOptions(size=ctypes.sizeof(_abi.DrawOptions), report=ctypes.pointer(report),
                              **{name: clamped(_abi.DrawOptions, name, value) for name, value in fields.items()})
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


def text_of(address: int, length: int) -> str:
    """The text the library drew at `address` (UTF-8), freed once read."""
    try:
        return str((ctypes.c_char * length).from_address(address), "utf-8") if length else ""
    finally:
        LIBRARY.holvane_free(address)
