"""A small BMP writer for the tests: a valid picture, or one with a field
changed to make it wrong."""
import struct
from typing import List, Optional, Sequence, Tuple

Rgb = Tuple[int, int, int]
BLACK, WHITE, RED, GREEN, BLUE, GREY = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128)


def bitmap(width: int, height: int, bits: int, pixels: bytes, compression: int = 0, palette: bytes = b"",
           signature: bytes = b"BM") -> bytes:
    """File header, 40-byte info header, palette, then the pixel bytes as given."""
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    return signature + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def rows_of(data: Sequence[bytes], top_down: bool) -> bytes:
    """Rows padded to four bytes, stored bottom-up unless top-down."""
    padded = [row + b"\0" * (-len(row) % 4) for row in data]
    return b"".join(padded if top_down else reversed(padded))


def bmp24(rows: List[List[Rgb]], top_down: bool = False) -> bytes:
    """A 24-bit picture; `rows` top row first."""
    data = [b"".join(bytes((b, g, r)) for r, g, b in row) for row in rows]
    width = len(rows[0]) if rows else 0
    return bitmap(width, -len(rows) if top_down else len(rows), 24, rows_of(data, top_down))


def bmp8(rows: List[List[int]], palette: List[Rgb], rle: Optional[bytes] = None) -> bytes:
    """An 8-bit picture from palette indices (top row first), or from the
    given RLE8 data for a picture of the rows' size."""
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    width, height = (len(rows[0]) if rows else 0), len(rows)
    if rle is not None:
        return bitmap(width, height, 8, rle, compression=1, palette=table)
    return bitmap(width, height, 8, rows_of([bytes(row) for row in rows], False), palette=table)


# A 4x2 picture and its art, written out by hand: black '#', white ' ',
# pure red 'X', green ';', blue 'M', grey 128 '/'.
SMALL = bmp24([[BLACK, WHITE, RED, GREEN], [BLUE, GREY, WHITE, BLACK]])
SMALL_ART = "# X;\nM/ #\n"
# With --invert each character becomes its mirror in the ramp: '#' and ' ',
# 'M' and '.', 'X' and '=', ';' and '%', '/' and '+'.
SMALL_INVERTED = " #=%\n.+# \n"


def bmp16(rows: List[List[int]]) -> bytes:
    """A 16-bit BI_RGB (5-5-5) picture from 15-bit values, top row first."""
    data = [b"".join(struct.pack("<H", value) for value in row) for row in rows]
    return bitmap(len(rows[0]), len(rows), 16, rows_of(data, False))
