"""The drawing library this package ships (libholvanedraw), loaded by
absolute path, its entries declared as holvane/draw.h declares them."""
from __future__ import annotations

import ctypes
from pathlib import Path

from . import _build

HERE = Path(__file__).resolve().parent

LINE_END_LF = 1
DRAW_INVERT = 0x1
DRAW_ALL_KINDS = 0x2


class DrawReport(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("result", ctypes.c_int32), ("failed_side", ctypes.c_int32),
                ("system_error", ctypes.c_int32), ("header_size", ctypes.c_uint32), ("bit_count", ctypes.c_uint32),
                ("compression", ctypes.c_uint32), ("picture_width", ctypes.c_int32),
                ("picture_height", ctypes.c_int32), ("text_width", ctypes.c_uint32),
                ("text_height", ctypes.c_uint32), ("head_length", ctypes.c_uint32), ("head", ctypes.c_ubyte * 16)]


class DrawOptions(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("flags", ctypes.c_uint32), ("line_end", ctypes.c_uint32),
                ("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("max_width", ctypes.c_uint32),
                ("max_height", ctypes.c_uint32), ("report", ctypes.POINTER(DrawReport))]


def _load() -> ctypes.CDLL:
    # ctypes.CDLL releases the GIL for the whole of every call.
    library = ctypes.CDLL(str(HERE / _build.DRAW))
    library.holvane_draw_memory.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p),
                                            ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(DrawOptions))
    library.holvane_draw_memory.restype = ctypes.c_int32
    library.holvane_draw_fd.argtypes = (ctypes.c_int, ctypes.c_int, ctypes.POINTER(DrawOptions))
    library.holvane_draw_fd.restype = ctypes.c_int32
    library.holvane_free.argtypes = (ctypes.c_void_p,)
    library.holvane_free.restype = None
    library.holvane_message.argtypes = (ctypes.c_int32,)
    library.holvane_message.restype = ctypes.c_char_p
    return library


LIBRARY = _load()


def message(result: int) -> str:
    """The library's sentence for a result (ASCII, constant)."""
    return LIBRARY.holvane_message(result).decode("ascii")


def options(flags: int, width: int, height: int) -> "tuple[DrawOptions, DrawReport]":
    """Options for LF line ends, with a report to fill."""
    report = DrawReport(size=ctypes.sizeof(DrawReport))
    chosen = DrawOptions(size=ctypes.sizeof(DrawOptions), flags=flags, line_end=LINE_END_LF, width=width,
                         height=height, report=ctypes.pointer(report))
    return chosen, report
