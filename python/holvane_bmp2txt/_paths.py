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
