"""The descriptors of to_text: the bitmap, opened to be read at offsets, and
a file of no name in memory that the text is drawn into.

The spool's system calls, and the closes, take microseconds and are made
through libc with the GIL held: os.close and the like release it for each
call, and on many threads every release is a hand-over to another thread
and a wait to get it back, which made eight threads slower than one. The
bitmap is opened with os.open, which lets the other threads run while a
file system takes its time."""
from __future__ import annotations

import ctypes
import errno
import os
import tempfile

_libc = ctypes.PyDLL(None, use_errno=True)  # the C library the interpreter runs on
_libc.close.argtypes = [ctypes.c_int]
_libc.lseek.argtypes = [ctypes.c_int, ctypes.c_int64, ctypes.c_int]
_libc.lseek.restype = ctypes.c_int64
_libc.pread.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int64]
_libc.pread.restype = ctypes.c_ssize_t
_memfd_create = getattr(_libc, "memfd_create", None)  # glibc 2.27 and later
if _memfd_create is not None:
    _memfd_create.argtypes = [ctypes.c_char_p, ctypes.c_uint]


def _call(entry, *arguments) -> int:
    """A system call's result; -1 raises OSError, and EINTR tries again."""
    while True:
        result = entry(*arguments)
        if result != -1:
            return result
        code = ctypes.get_errno()
        if code != errno.EINTR:
            raise OSError(code, os.strerror(code))


def open_bitmap(path: bytes) -> int:
    """`path` opened to be read. O_NONBLOCK: a FIFO is refused by the
    library instead of waiting here for a writer."""
    return os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NOCTTY | os.O_NONBLOCK)


def close(descriptor: int) -> None:
    _libc.close(descriptor)  # the descriptor is gone whatever close says


def spool() -> int:
    """A file with no name for the text: it is memory, as a str would be."""
    if _memfd_create is not None:
        try:
            return _call(_memfd_create, b"holvane-text", os.MFD_CLOEXEC)
        except OSError:
            pass  # a kernel without memfd_create, or a sandbox that refuses it
    with tempfile.TemporaryFile() as fallback:
        return os.dup(fallback.fileno())


def read_text(descriptor: int) -> str:
    """The text drawn into the spool (UTF-8), which ends where it was left."""
    length = _call(_libc.lseek, descriptor, 0, os.SEEK_CUR)
    text = (ctypes.c_char * length)()
    done = 0
    while done < length:
        got = _call(_libc.pread, descriptor, ctypes.addressof(text) + done, length - done, done)
        if got == 0:
            raise OSError(errno.EIO, "the text ended early")
        done += got
    return str(text, "utf-8")
