"""Any object of the buffer protocol, held for the length of one drawing.

The buffer is asked for through the C API (PyObject_GetBuffer), which gives
the address of read-only buffers too (bytes, a read-only memoryview or
mmap), so that they are drawn in place; ctypes' from_buffer takes writable
ones alone. It is released when the drawing returns, on every path: no
exception or traceback keeps it exported, so a bytearray can grow and an
mmap close afterwards."""
from __future__ import annotations

import contextlib
import ctypes
from typing import Iterator, Tuple

# Py_buffer and the request flags, as Python's C API declares them.
_BUF_FORMAT = 0x0004
_BUF_STRIDES = 0x0010 | 0x0008  # with PyBUF_ND
_BUF_RECORDS_RO = _BUF_STRIDES | _BUF_FORMAT


class PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
        ("strides", ctypes.POINTER(ctypes.c_ssize_t)),
        ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
        ("internal", ctypes.c_void_p),
    ]


def _api(name: str, restype: object, *argtypes: object):
    """An entry of Python's C API with prototypes of its own (the shared
    ctypes.pythonapi is left as it is); one that fails raises its error."""
    return ctypes.PYFUNCTYPE(restype, *argtypes)((name, ctypes.pythonapi))


_VIEW = ctypes.POINTER(PyBuffer)
_get_buffer = _api("PyObject_GetBuffer", ctypes.c_int, ctypes.py_object, _VIEW, ctypes.c_int)
_release = _api("PyBuffer_Release", None, _VIEW)
_is_contiguous = _api("PyBuffer_IsContiguous", ctypes.c_int, _VIEW, ctypes.c_char)
_to_contiguous = _api("PyBuffer_ToContiguous", ctypes.c_int, ctypes.c_void_p, _VIEW, ctypes.c_ssize_t, ctypes.c_char)


@contextlib.contextmanager
def held(data: object) -> Iterator[PyBuffer]:
    """The buffer of `data` (its address, length, shape and strides), held
    until the block ends. An object without one raises TypeError."""
    view = PyBuffer()
    _get_buffer(data, ctypes.byref(view), _BUF_RECORDS_RO)
    try:
        yield view
    finally:
        _release(ctypes.byref(view))


def shape(view: PyBuffer) -> Tuple[int, ...]:
    return tuple(view.shape[axis] for axis in range(view.ndim))


def strides(view: PyBuffer) -> Tuple[int, ...]:
    return tuple(view.strides[axis] for axis in range(view.ndim))


def item_format(view: PyBuffer) -> str:
    """The struct format of one item without its byte order: "B" for bytes."""
    return (view.format or b"B").decode("ascii").lstrip("@=<>!")


def is_contiguous(view: PyBuffer) -> bool:
    return bool(_is_contiguous(ctypes.byref(view), b"C"))


def copied(view: PyBuffer) -> ctypes.Array:
    """The buffer's bytes in row-major order, in memory of our own."""
    copy = (ctypes.c_char * view.len)()
    _to_contiguous(copy, ctypes.byref(view), view.len, b"C")
    return copy


@contextlib.contextmanager
def bytes_of(data: object) -> Iterator[Tuple[int, int]]:
    """The address and length of `data`'s bytes for the block: in place
    when they lie in one piece (read-only or not), else a copy."""
    with held(data) as view:
        if is_contiguous(view):
            yield view.buf or 0, view.len
        else:
            copy = copied(view)
            yield ctypes.addressof(copy), view.len
