"""The drawing library through ctypes, for the tests, with its constants,
structures and entries as tools/abi/make_bindings.py writes them from the
header (never typed here).

    lib = library.load("build/lib/libholvanedraw.so")
    result, text, report = library.draw(lib, data, format=lib.abi.FORMAT_ANSI, width=40)
"""
import ctypes
import functools
import importlib.util
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


@functools.lru_cache(maxsize=None)
def abi():
    """The generated bindings module, made once a process."""
    # Written, loaded and gone again: the module lives on in memory.
    with tempfile.TemporaryDirectory(prefix="holvane-abi-") as folder:
        path = os.path.join(folder, "_abi.py")
        subprocess.run([sys.executable, str(ROOT / "tools" / "abi" / "make_bindings.py"), "--include",
                        str(ROOT / "include"), "--python", path], check=True)
        spec = importlib.util.spec_from_file_location("holvane_test_abi", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
    return module


def load(path):
    """The library at `path`, its entries declared; `.abi` is the bindings module."""
    lib = abi().declare(ctypes.CDLL(os.path.abspath(path)))
    lib.abi = abi()
    return lib


def _options(lib, report, ramp=None, line_end=None, **fields):
    a = lib.abi
    options = a.DrawOptions(size=ctypes.sizeof(a.DrawOptions),
                                     line_end=a.LINE_END_LF if line_end is None else line_end,
                                     report=ctypes.pointer(report), **fields)
    if ramp is not None:
        options.ramp = ramp.encode() if isinstance(ramp, str) else ramp
    return options


def _text(lib, text, length):
    drawn = ctypes.string_at(text, length.value) if text else b""
    lib.holvane_free(text)
    return drawn


def draw(lib, data, **fields):
    """(result, text bytes, report) of holvane_draw_memory on `data` with
    options of `fields` (flags, width, format, ramp, ...); LF line ends."""
    a = lib.abi
    report = a.DrawReport(size=ctypes.sizeof(a.DrawReport))
    options = _options(lib, report, **fields)
    text, length = ctypes.c_void_p(), ctypes.c_size_t()
    result = lib.holvane_draw_memory(data, len(data), ctypes.byref(text), ctypes.byref(length), ctypes.byref(options))
    return result, _text(lib, text, length), report


def draw_pixels(lib, pixels, pixel_format, **fields):
    """The same through holvane_draw_pixels_memory, for a C-contiguous numpy
    array of shape (H, W, channels) or (H, W) in `pixel_format`."""
    a = lib.abi
    report = a.DrawReport(size=ctypes.sizeof(a.DrawReport))
    options = _options(lib, report, **fields)
    height, width = pixels.shape[:2]
    described = a.Pixels(size=ctypes.sizeof(a.Pixels), width=width, height=height, format=pixel_format,
                                 data=pixels.ctypes.data, stride=pixels.strides[0])
    text, length = ctypes.c_void_p(), ctypes.c_size_t()
    result = lib.holvane_draw_pixels_memory(ctypes.byref(described), ctypes.byref(text), ctypes.byref(length),
                                            ctypes.byref(options))
    return result, _text(lib, text, length), report


def describe(lib, report):
    """The library's words for a report."""
    buffer = ctypes.create_string_buffer(512)
    lib.holvane_describe(ctypes.byref(report), buffer, len(buffer))
    return buffer.value.decode("ascii")
