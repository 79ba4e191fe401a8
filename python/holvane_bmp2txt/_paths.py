"""Path arguments: any name the system takes, as bytes for the system."""
from __future__ import annotations

import os
from typing import Union

PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def system_path(path: PathArg) -> bytes:
    """The path's bytes, as os.open would pass them (str through the file
    system encoding with surrogateescape, so names from os.listdir work)."""
    value = os.fsencode(os.fspath(path))
    if b"\0" in value:
        raise ValueError(f"embedded null character in path {os.fsdecode(value)!r}")
    return value


def shown(path: bytes) -> str:
    """A path as the exceptions carry it: str, as os.fsdecode gives it."""
    return os.fsdecode(path)


def quoted(path: str) -> str:
    """A path as bmp2txt names it in a message: between single quotes, with
    control characters escaped (\\n, \\t, ... or their bytes in octal),
    bytes that are not UTF-8 in octal and backslashes doubled."""
    words = []
    for character in os.fsencode(path).decode("utf-8", "surrogateescape"):
        code = ord(character)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
            words.append(f"\\{code - 0xDC00:03o}")
        elif 7 <= code <= 13:
            words.append("\\" + "abtnvfr"[code - 7])
        elif character == "\\":
            words.append("\\\\")
        elif code < 0x20 or 0x7F <= code < 0xA0:
            words.append("".join(f"\\{byte:03o}" for byte in character.encode("utf-8")))
        else:
            words.append(character)
    return "'" + "".join(words) + "'"
