"""A writer of BMP files for the tests: a valid picture of any kind by
default, with every header field open to change.

    picture([[BLACK, WHITE]])                       a 24-bit picture, rows top first
    picture(rows, bits=4, palette=grey_palette(16), compression=2)   RLE4
    encode(Layout(width=2, height=1, bits=32, compression=3, header=124, masks=ARGB, pixels=...))
    picture(rows, offset=200)                       one field changed
"""
import struct
from dataclasses import dataclass, replace
from typing import Optional, Sequence, Tuple

import numpy as np

Rgb = Tuple[int, int, int]
BLACK, WHITE, GREY = (0, 0, 0), (255, 255, 255), (128, 128, 128)
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)

SRGB = 0x73524742  # 'sRGB', a V4 or V5 header's colour space
RGB565 = (0xF800, 0x07E0, 0x001F)
ARGB = (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)


@dataclass(frozen=True)
class Layout:
    """Every field of a BMP file; `encode` writes it as it stands."""
    width: int = 1
    height: int = 1                     # negative: top-down
    bits: int = 24
    compression: int = 0
    header: int = 40                    # 12: OS/2 core; 16 to 64: OS/2 2.x; 40, 52, 56, 108 (V4), 124 (V5)
    palette: Sequence[Rgb] = ()         # the colour table as stored: 3 bytes an entry after a 12-byte header, else 4
    colours_used: Optional[int] = None  # default: the palette's size, or 0 when the palette is full
    masks: Sequence[int] = ()           # red, green, blue (and alpha): in the header from 52 bytes on, after a 40-byte one
    pixels: bytes = b""                 # stored rows or RLE data, as they go in the file
    offset: Optional[int] = None        # bfOffBits; default right after the colour table (past it: a gap of zeros)
    image_size: Optional[int] = None    # biSizeImage; default the pixels' length
    file_size: Optional[int] = None     # bfSize; default the file's length
    signature: bytes = b"BM"
    planes: int = 1
    colour_space: int = SRGB            # V4 and V5 headers
    intent: int = 4                     # V5 headers: LCS_GM_IMAGES


def encode(layout: Layout) -> bytes:
    """The file `layout` describes."""
    if layout.header == 12:
        info = struct.pack("<IHHHH", 12, layout.width & 0xFFFF, layout.height & 0xFFFF, layout.planes, layout.bits)
        table = b"".join(bytes((b, g, r)) for r, g, b in layout.palette)
        masks = b""
    else:
        full = 1 << layout.bits if layout.bits <= 8 else 0
        used = layout.colours_used
        if used is None:
            used = 0 if len(layout.palette) == full else len(layout.palette)
        size = len(layout.pixels) if layout.image_size is None else layout.image_size
        info = bytearray(struct.pack("<IiiHHIIiiII", layout.header, layout.width, layout.height, layout.planes,
                                     layout.bits, layout.compression, size, 2835, 2835, used, 0))
        info += bytes(max(0, layout.header - 40))
        inside = struct.pack(f"<{len(layout.masks)}I", *layout.masks) if layout.header > 40 else b""
        info[40:40 + len(inside)] = inside
        if layout.header >= 108:
            struct.pack_into("<I", info, 56, layout.colour_space)
        if layout.header >= 124:
            struct.pack_into("<I", info, 108, layout.intent)
        info = bytes(info[:layout.header])  # a short OS/2 2.x header simply ends early
        masks = struct.pack(f"<{len(layout.masks)}I", *layout.masks) if layout.header == 40 else b""
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in layout.palette)
    before = 14 + len(info) + len(masks) + len(table)
    offset = before if layout.offset is None else layout.offset
    gap = bytes(max(0, offset - before))
    length = before + len(gap) + len(layout.pixels)
    file_size = length if layout.file_size is None else layout.file_size
    head = layout.signature + struct.pack("<IHHI", file_size & 0xFFFFFFFF, 0, 0, offset)
    return head + info + masks + table + gap + layout.pixels


def picture(rows, bits: int = 24, palette: Sequence[Rgb] = (), compression: int = 0, top_down: bool = False,
            **fields) -> bytes:
    """A whole file of `rows`, top row first: (red, green, blue) at 24 bits,
    indexes into `palette` at 1 to 8 bits, pixel values at 16 and 32 (with
    `masks` for bit fields); compression 1 or 2 encodes them as RLE8 or RLE4.
    Any Layout field may be given to change it (width= for a picture of no rows)."""
    height = len(rows)
    width = len(rows[0]) if height else fields.pop("width", 0)
    if compression in (1, 2):
        pixels = (rle8 if compression == 1 else rle4)(rows, top_down)
    else:
        pixels = stored_rows(rows, bits, top_down)
    layout = Layout(width=width, height=-height if top_down else height, bits=bits, compression=compression,
                    palette=tuple(palette), pixels=pixels)
    return encode(replace(layout, **fields))


def stored_rows(rows, bits: int, top_down: bool = False) -> bytes:
    """Rows (top row first, lists or a numpy array) as a BMP stores them:
    bottom-up unless top-down, blue-green-red at 24 bits, indexes packed
    from each byte's top bits, 16- and 32-bit values little-endian, each
    row padded to 4 bytes."""
    height = len(rows)
    if height == 0:
        return b""
    values = rows if isinstance(rows, np.ndarray) else np.asarray(rows, dtype=_STORED.get(bits, np.int64))
    if values.dtype.kind not in "iu":
        values = values.astype(np.int64)
    width = values.shape[1] if values.ndim > 1 else 0
    if bits == 24:
        data = values.reshape(height, width, 3)[..., ::-1].astype(np.uint8).reshape(height, width * 3)
    elif bits in (16, 32):
        data = values.reshape(height, width).astype(f"<u{bits // 8}").view(np.uint8).reshape(height, -1)
    elif bits in (1, 2, 4, 8):
        per_byte = 8 // bits
        padded = np.zeros((height, -(-width // per_byte) * per_byte), dtype=np.int32)
        padded[:, :width] = values.reshape(height, width)
        groups = padded.reshape(height, -1, per_byte)
        data = sum(groups[..., k] << (8 - bits * (k + 1)) for k in range(per_byte)).astype(np.uint8)
    else:
        raise ValueError(f"no rows of {bits} bits")
    stride = (width * bits + 31) // 32 * 4
    stored = np.zeros((height, stride), dtype=np.uint8)
    stored[:, :data.shape[1]] = data if top_down else data[::-1]
    return stored.tobytes()


# The narrowest type of each kind's values: the tests that measure memory
# run in the process that writes their pictures.
_STORED = {1: np.uint8, 2: np.uint8, 4: np.uint8, 8: np.uint8, 16: np.uint16, 24: np.uint8, 32: np.uint32}


def rle8(rows, top_down: bool = False, absolute: bool = False) -> bytes:
    """RLE8 data of indexes given top row first: runs of one index, absolute
    runs between them, an end of line after every row and an end of bitmap.
    `absolute`: every pixel in absolute runs of up to 254, as a noisy
    photograph encodes."""
    return _rle(rows, top_down, absolute, 8)


def rle4(rows, top_down: bool = False, absolute: bool = False) -> bytes:
    """RLE4 data of 4-bit indexes, as `rle8` makes RLE8's."""
    return _rle(rows, top_down, absolute, 4)


def _rle(rows, top_down, absolute, bits):
    """RLE8 (bits 8) or RLE4 (bits 4) data of `rows`."""
    data = bytearray()
    ordered = list(rows) if top_down else list(rows)[::-1]
    for row in ordered:
        row = np.asarray(row, dtype=np.int64).reshape(-1)
        if absolute:
            pieces = [("literal", row[start:start + 254]) for start in range(0, len(row), 254)]
        else:
            pieces = _pieces(row)
        for kind, values in pieces:
            if kind == "run":
                index = int(values[0])
                data += bytes((len(values), index if bits == 8 else index << 4 | index))
            elif len(values) < 3:  # too short for an absolute run
                data += b"".join(bytes((1, int(v) if bits == 8 else int(v) << 4)) for v in values)
            else:
                body = values.astype(np.uint8) if bits == 8 else _nibbles(values)
                data += bytes((0, len(values))) + body.tobytes() + bytes(len(body) % 2)
        data += b"\0\0"
    return bytes(data + b"\0\1")


def _pieces(row):
    """The row as runs of two or more equal indexes (at most 255) and the
    literal stretches between them (at most 255)."""
    if len(row) == 0:
        return []
    starts = np.concatenate(([0], np.flatnonzero(np.diff(row)) + 1))
    ends = np.append(starts[1:], len(row))
    pieces, literal = [], []
    for start, end in zip(starts.tolist(), ends.tolist()):
        if end - start == 1:
            literal.append(start)
            continue
        pieces += _literal_pieces(row, literal)
        literal = []
        pieces += [("run", row[at:min(at + 255, end)]) for at in range(start, end, 255)]
    return pieces + _literal_pieces(row, literal)


def _literal_pieces(row, positions):
    """The literal stretch of `row` over `positions` (one after another), in pieces of at most 255."""
    if not positions:
        return []
    stretch = row[positions[0]:positions[-1] + 1]
    return [("literal", stretch[at:at + 255]) for at in range(0, len(stretch), 255)]


def _nibbles(values):
    """4-bit indexes two a byte, the first in the top bits."""
    padded = np.zeros(len(values) + len(values) % 2, dtype=np.int64)
    padded[:len(values)] = values
    return (padded[0::2] << 4 | padded[1::2]).astype(np.uint8)


def grey_palette(count: int):
    """`count` greys from black up to white."""
    return [(level, level, level) for level in (i * 255 // max(1, count - 1) for i in range(count))]


def patched(data: bytes, at: int, layout: str, *values) -> bytes:
    """`data` with `values` packed little-endian (struct's `layout`) at `at`:
    one field of a file from any writer changed."""
    changed = bytearray(data)
    struct.pack_into("<" + layout, changed, at, *values)
    return bytes(changed)
