"""The keywords every drawing takes, checked once for both ways of drawing."""
from __future__ import annotations

import operator
from typing import Optional

MAX_SIDE = 0xFFFFFF  # HOLVANE_MAX_TEXT_SIDE


def side(name: str, value: Optional[int]) -> int:
    """A width or height as the library takes it: 0 when not given."""
    if value is None:
        return 0
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int or None, not bool")
    number = operator.index(value)
    if not 1 <= number <= MAX_SIDE:
        raise ValueError(f"{name} must be from 1 to {MAX_SIDE}, or None; got {number}")
    return number
