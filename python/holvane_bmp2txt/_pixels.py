"""Pixels of the caller's own, drawn as a BMP of the same pixels would be:
any buffer (a numpy array gives its own size and strides), and Pillow
images. Neither numpy nor Pillow is imported: arrays are read through the
buffer protocol, and images through their own methods."""
from __future__ import annotations

import ctypes
import sys
from typing import Any, Optional, Tuple

from . import _abi, _buffers, _library, _options
from .errors import library_error

# The package's names for the library's pixel formats, as Pillow names its
# modes; each name has a letter a channel.
FORMATS = {"L": _abi.PIXELS_GRAY, "LA": _abi.PIXELS_GRAY_ALPHA, "RGB": _abi.PIXELS_RGB,
           "RGBA": _abi.PIXELS_RGBA, "BGR": _abi.PIXELS_BGR, "BGRA": _abi.PIXELS_BGRA}
DEFAULT_MODES = {len(mode): mode for mode in ("L", "LA", "RGB", "RGBA")}


def _mode(mode: object, channels: Optional[int]) -> str:
    """The mode given, checked against the array's channels, or theirs."""
    if mode is None:
        if channels not in DEFAULT_MODES:
            raise ValueError(f"an array of {channels} channels has no mode: 1 to 4 channels are drawn")
        return DEFAULT_MODES[channels]
    if not isinstance(mode, str):
        raise TypeError(f"mode must be a str or None, not {type(mode).__name__}")
    if mode not in FORMATS:
        raise ValueError(f"mode must be one of {', '.join(FORMATS)}, not {mode!r}")
    if channels is not None and len(mode) != channels:
        raise ValueError(f"mode {mode!r} has {len(mode)} channels, and the array {channels}")
    return mode


def _size(size: object) -> Tuple[int, int]:
    """A flat buffer's (width, height) in pixels, two ints."""
    try:
        sides = tuple(_options.integer("size", side) for side in size)  # type: ignore[attr-defined]
    except TypeError:
        sides = ()
    if len(sides) != 2 or None in sides:
        raise TypeError(f"size must be (width, height), two ints, not {size!r}")
    return sides  # type: ignore[return-value]


def _pixels(view: _buffers.PyBuffer, mode: object, size: object) -> Tuple[_abi.Pixels, Any]:
    """The library's description of the pixels in `view`, and the copy it
    points into when the rows' pixels are not packed in place."""
    copy = None
    if _buffers.item_format(view) not in ("B", "c") or view.itemsize != 1:
        raise TypeError(f"pixels must be bytes (uint8), one a channel, not items of format "
                        f"{_buffers.item_format(view)!r}")
    if view.ndim <= 1:
        if size is None or mode is None:
            raise TypeError("a flat buffer needs size=(width, height) and mode")
        width, height = _size(size)
        mode = _mode(mode, None)
        channels = len(mode)
        stride = width * channels
        sides_drawn = all(0 <= side <= _abi.MAX_SIDE for side in (width, height))
        if sides_drawn and stride * height != view.len:  # sides out of range are the library's to refuse
            raise ValueError(f"{width} x {height} {mode} pixels take {stride * height} bytes, and the buffer "
                             f"holds {view.len}")
        packed = _buffers.is_contiguous(view)
    elif view.ndim <= 3:
        shape, strides = _buffers.shape(view), _buffers.strides(view)
        height, width = shape[:2]
        channels = shape[2] if view.ndim == 3 else 1
        if size is not None and _size(size) != (width, height):
            raise ValueError(f"size {tuple(size)} is not the array's own, {(width, height)}")  # type: ignore
        mode = _mode(mode, channels)
        packed = (width <= 1 or strides[1] == channels) and (channels == 1 or strides[2] == 1)
        stride = strides[0] if packed else width * channels
    else:
        raise TypeError(f"pixels must be of shape (height, width) or (height, width, channels), not of "
                        f"{len(_buffers.shape(view))} dimensions")
    address = view.buf
    if not packed:
        copy = _buffers.copied(view)
        address = ctypes.addressof(copy)
    pixels = _abi.Pixels(size=ctypes.sizeof(_abi.Pixels), format=FORMATS[mode], data=address, stride=stride,
                         width=_library.clamped(_abi.Pixels, "width", width),
                         height=_library.clamped(_abi.Pixels, "height", height))
    return pixels, copy


def pixels_to_text(pixels: Any, mode: Optional[str] = None, size: Optional[Tuple[int, int]] = None, *,
                   width: Optional[int] = None, height: Optional[int] = None, invert: bool = False,
                   strict: bool = False, color: Optional[int] = None, html: bool = False, fill: bool = False,
                   blocks: bool = False, chars: Optional[str] = None, max_text: Optional[int] = None) -> str:
    """The character art of pixels in memory, 8 bits a channel, exactly as
    a BMP of the same pixels is drawn (alpha over white, or black with
    ``invert``).

    ``pixels`` is any object of the buffer protocol. An array of shape
    (height, width) or (height, width, channels), such as a numpy array of
    uint8, gives its own size and strides, and ``mode`` only says the
    order of its channels: 1 is "L", 2 "LA", 3 "RGB" (or "BGR") and 4
    "RGBA" (or "BGRA"). Its rows are read in place whatever their stride
    (padded, or negative for rows stored bottom up); only pixels not packed
    within a row are copied first. A flat buffer (bytes, bytearray,
    memoryview) needs ``size=(width, height)`` in pixels and ``mode``, one
    of "L", "LA", "RGB", "RGBA", "BGR" and "BGRA", and holds its rows one
    after the other, top row first.

    The keywords are those of :func:`bytes_to_text`: ``width`` and
    ``height`` are the text's size. A buffer that does not match its size
    or mode raises ValueError. The GIL is released while it draws."""
    if isinstance(pixels, str):
        raise TypeError("pixels_to_text takes pixels in a buffer, not a str")
    options, report = _options.options(width, height, invert, strict, color, html, fill, blocks, chars, max_text)
    text = ctypes.c_void_p()
    length = ctypes.c_size_t()
    with _buffers.held(pixels) as view:
        described, _copy = _pixels(view, mode, size)
        result = _library.DRAWING.holvane_draw_pixels_memory(ctypes.byref(described), ctypes.byref(text),
                                                             ctypes.byref(length), ctypes.byref(options))
    if result != _abi.TEXT_WRITTEN:
        raise library_error(result, report)
    return _library.text_of(text.value, length.value)


def _drawn_mode(image: Any) -> str:
    """The mode of the four the library draws that an image becomes:
    grey or colour as it is, with alpha when it has any."""
    mode = image.mode
    palette = getattr(getattr(image, "palette", None), "mode", "")
    alpha = ("transparency" in image.info or mode in ("LA", "La", "PA", "RGBA", "RGBa") or
             (mode == "P" and "A" in palette))
    grey = mode in ("1", "L", "LA", "La", "I", "F") or mode.startswith("I;16")
    return ("LA" if alpha else "L") if grey else ("RGBA" if alpha else "RGB")


def _equal_to(channel: bytes, value: int) -> int:
    """A mask of `channel`'s bytes, 0xFF each where the byte is `value`."""
    return int.from_bytes(channel.translate(bytes(255 if byte == value else 0 for byte in range(256))), "big")


def _grey16(image: Any) -> Tuple[str, bytes]:
    """16-bit greys by the high byte of each value (Pillow's own conversion
    clips them to 255), transparent where a value is the image's
    transparent one, which Pillow gives as a 16-bit value."""
    data = image.tobytes()
    big_endian = image.mode.endswith("B") or (image.mode.endswith("N") and sys.byteorder == "big")
    high, low = (data[0::2], data[1::2]) if big_endian else (data[1::2], data[0::2])
    key = image.info.get("transparency")
    if not isinstance(key, int):
        return "L", high
    transparent = _equal_to(high, key >> 8) & _equal_to(low, key & 0xFF)
    pixels = bytearray(2 * len(high))
    pixels[0::2] = high
    pixels[1::2] = (transparent ^ ((1 << 8 * len(high)) - 1)).to_bytes(len(high), "big")
    return "LA", bytes(pixels)


def _drawable(image: Any) -> Tuple[str, bytes]:
    """A Pillow image's pixels in one of the modes the library draws."""
    if image.mode.startswith("I;16"):
        return _grey16(image)
    drawn = _drawn_mode(image)
    if image.mode != drawn:
        image = image.convert(drawn)
    return drawn, image.tobytes()


def image_to_text(image: Any, **keywords: Any) -> str:
    """The character art of a Pillow image of any mode, with the keywords
    of :func:`bytes_to_text`. It is drawn as L, LA, RGB or RGBA: "1", "P",
    "CMYK", "YCbCr" and other modes through Pillow's own conversion (with
    alpha when the image has transparency; "I" and "F" clipped to 0-255,
    as Pillow converts them to L), 16-bit greys ("I;16", "I;16B") by the
    high byte of each value. Pillow is not imported by this package."""
    mode, data = _drawable(image)
    return pixels_to_text(data, mode, image.size, **keywords)
