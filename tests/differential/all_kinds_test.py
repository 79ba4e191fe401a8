#!/usr/bin/env python3
"""Differential test of the drawing library's every kind and scaled text:
the text of holvane_draw_memory against the pixels that an independent
decoder reads from the same files, put through the documented formulas
(bit fields scaled to 0-255, alpha composited over white, or black when
inverted; each character the mean of the pixels it covers).

usage: all_kinds_test.py LIBHOLVANEDRAW FIXTURE_DIR WORK_DIR

FIXTURE_DIR holds files of the project's own writer; this script adds files
written by ImageMagick (its BMP2, BMP3 and BMP coders). The reference is
Pillow where it reads the kind, ImageMagick elsewhere: Pillow 9.4 decodes
RLE4 wrongly and refuses many bit-field layouts. Where both read a file,
their pixels are compared too, and a disagreement is reported.
"""
import collections
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import bmp, library, oracle  # noqa: E402

ABI = library.abi()
WRITTEN, NOT_DRAWN, BAD_BIT_COUNT = ABI.TEXT_WRITTEN, ABI.NOT_DRAWN, ABI.BAD_BIT_COUNT
ALL_KINDS, INVERT = ABI.DRAW_ALL_KINDS, ABI.DRAW_INVERT


class Library:
    """The drawing library with its generated bindings: draw(data, flags,
    width, height) is (result, text)."""

    def __init__(self, path):
        self.lib = library.load(path)

    def draw(self, data, flags=0, width=0, height=0):
        result, text, _ = library.draw(self.lib, data, flags=flags, width=width, height=height)
        return result, text


def header(data):
    """(info size, bits, compression, masks) as the headers state them: the
    red, green, blue and alpha masks of a 16- or 32-bit picture, else None."""
    size = struct.unpack_from("<I", data, 14)[0]
    if size == 12:
        return size, struct.unpack_from("<H", data, 24)[0], 0, None
    bits, compression = struct.unpack_from("<HI", data, 28)
    if bits not in (16, 32):
        return size, bits, compression, None
    if compression == 0:
        return size, bits, compression, [0x7C00, 0x3E0, 0x1F, 0] if bits == 16 else [0xFF0000, 0xFF00, 0xFF, 0]
    # In the header from 52 bytes on (alpha from 56), or after a 40-byte
    # one (alpha with BI_ALPHABITFIELDS): at file offset 54 either way.
    count = 4 if (size >= 56 or compression == 6) else 3
    masks = list(struct.unpack_from(f"<{count}I", data, 54)) + [0] * (4 - count)
    return size, bits, compression, [m & 0xFFFF if bits == 16 else m for m in masks]


def shift_of(mask):
    return (mask & -mask).bit_length() - 1


def through_masks(rgba, depth, masks):
    """A reference's channels as the formula has them: the stored value v of
    each mask, as the top bits of the reference's own `depth`-bit value
    (Pillow rounds down, ImageMagick repeats or shifts bits: the top bits
    are v under either), then scaled to 0-255 as the formula scales it."""
    out = rgba.astype(np.int64)
    for channel, mask in enumerate(masks):
        top = mask >> shift_of(mask) if mask else 0
        if top == 0:
            out[..., channel] = 0 if channel < 3 else 255
            continue
        stored = out[..., channel] >> (depth - top.bit_length())
        out[..., channel] = oracle.from_bit_field(stored, top)
    return out


def drawn_by_bitmap2txt(bits, compression):
    return (bits in (8, 24) and compression == 0) or (bits == 8 and compression == 1)


def pillow_rgba(path, alpha_mask):
    try:
        with Image.open(path) as image:
            image.load()
            if alpha_mask and "A" not in image.mode:
                return None  # read, but without its alpha (ARGB1555, say)
            return np.asarray(image.convert("RGBA"), dtype=np.uint8)
    except Exception:  # noqa: BLE001 - any refusal means Pillow does not read the kind
        return None


def magick_rgba(path):
    """16 bits a channel, so that masks wider than 8 bits keep their values."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True)
    pixels = subprocess.run(["convert", path, "-depth", "16", "-endian", "LSB", "RGBA:-"], capture_output=True)
    if size.returncode != 0 or pixels.returncode != 0:
        return None
    width, height = map(int, size.stdout.split()[:2])
    return np.frombuffer(pixels.stdout, dtype="<u2").reshape(height, width, 4)


def numpy_two_bits(data):
    """2-bit pictures, which neither decoder reads: unpacked here."""
    size = struct.unpack_from("<I", data, 14)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    offset = struct.unpack_from("<I", data, 10)[0]
    used = struct.unpack_from("<I", data, 46)[0] or 4
    palette = np.frombuffer(data, dtype=np.uint8, count=4 * used, offset=14 + size).reshape(used, 4)
    stride = (width * 2 + 31) // 32 * 4
    rows = np.frombuffer(data, dtype=np.uint8, count=stride * abs(height), offset=offset).reshape(abs(height), stride)
    indexes = np.stack([rows >> 6, rows >> 4 & 3, rows >> 2 & 3, rows & 3], axis=-1).reshape(abs(height), -1)[:, :width]
    if height > 0:
        indexes = indexes[::-1]
    rgba = np.full(indexes.shape + (4,), 255, dtype=np.uint8)
    rgba[..., :3] = palette[indexes][..., 2::-1]
    return rgba


def readable_copy(data, size, compression):
    """Layouts that neither decoder reads, in one that they do, byte for byte
    but for the header's size and compression: BI_ALPHABITFIELDS after a
    40-byte header is a 56-byte V3 header with BI_BITFIELDS, and the masks
    of a 52-byte V2 header are those after a 40-byte one."""
    if size == 40 and compression == 6:
        return bmp.patched(bmp.patched(data, 14, "I", 56), 30, "I", 3)
    if size == 52:
        return bmp.patched(data, 14, "I", 40)
    return data


def magick_files(work):
    if shutil.which("convert") is None:
        print("ImageMagick not installed: its files are left out")
        return []
    sources = []
    for alpha in (False, True):
        source = os.path.join(work, f"source_{int(alpha)}.png")
        # ImageMagick's own built-in picture: many colours, the same every time.
        command = ["convert", "logo:", "-resize", "37x23!"]
        if alpha:
            command += ["(", "-size", "37x23", "gradient:", "-rotate", "0", ")", "-alpha", "off", "-compose",
                        "CopyOpacity", "-composite"]
        subprocess.run([*command, source], check=True)
        sources.append((alpha, source))
    made = []
    variants = [
        ("BMP2", ["-type", "Bilevel"]), ("BMP2", ["-colors", "16"]), ("BMP2", ["-colors", "200"]),
        ("BMP2", ["-type", "TrueColor"]),
        ("BMP3", ["-type", "Bilevel"]), ("BMP3", ["-colors", "16"]), ("BMP3", ["-colors", "100"]),
        ("BMP3", ["-colors", "100", "-compress", "RLE"]), ("BMP3", ["-type", "TrueColor"]),
        ("BMP", []), ("BMP", ["-define", "bmp:subtype=ARGB4444"]), ("BMP", ["-define", "bmp:subtype=ARGB1555"]),
        ("BMP", ["-alpha", "off", "-define", "bmp:subtype=RGB565"]),
        ("BMP", ["-alpha", "off", "-define", "bmp:subtype=RGB555"]),
    ]
    for alpha, source in sources:
        for index, (coder, options) in enumerate(variants):
            path = os.path.join(work, f"magick_{int(alpha)}_{index}_{coder}.bmp")
            subprocess.run(["convert", source, *options, f"{coder}:{path}"], check=True)
            made.append(path)
    return made


def main():
    library_path, fixture_dir, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    drawing = Library(library_path)
    files = sorted(os.path.join(fixture_dir, name) for name in os.listdir(fixture_dir))
    files += magick_files(work)
    failures = []
    kinds = collections.Counter()
    references = collections.Counter()
    disagreements = collections.Counter()

    def check(name, got, want):
        if got != want:
            failures.append(f"{name}: got {got[0]} {got[1][:120]!r}, wanted {want[0]} {want[1][:120]!r}")

    for path in files:
        data = open(path, "rb").read()
        size, bits, compression, masks = header(data)
        kind = (bits, compression)
        kinds[kind] += 1
        readable = path
        if (size == 40 and compression == 6) or size == 52:
            readable = os.path.join(work, "readable.bmp")
            open(readable, "wb").write(readable_copy(data, size, compression))
        alpha_mask = masks[3] if masks else 0
        pillow = None if kind == (4, 2) else pillow_rgba(readable, alpha_mask)
        magick = magick_rgba(readable)
        if masks is not None:
            pillow = None if pillow is None else through_masks(pillow, 8, masks)
            magick = None if magick is None else through_masks(magick, 16, masks)
        else:
            pillow = None if pillow is None else pillow.astype(np.int64)
            magick = None if magick is None else (magick.astype(np.int64) * 255 + 32767) // 65535
        if pillow is not None and magick is not None:
            rgb_differs = not np.array_equal(pillow[..., :3], magick[..., :3])
            if rgb_differs or (alpha_mask and not np.array_equal(pillow[..., 3], magick[..., 3])):
                disagreements[kind] += 1
        reference, name = (pillow, "pillow") if pillow is not None else (magick, "imagemagick")
        if reference is None and bits == 2:
            reference, name = numpy_two_bits(data).astype(np.int64), "numpy"
        if reference is None:
            failures.append(f"{path}: no reference decoder reads it")
            continue
        references[(kind, name)] += 1
        base = os.path.basename(path)
        pixels = reference if alpha_mask else reference[..., :3]  # alpha laid over the background, when it has one
        height, width = pixels.shape[:2]
        for invert in (False, True):
            flags = ALL_KINDS | (INVERT if invert else 0)
            check(f"{base} exact{' inverted' if invert else ''}", drawing.draw(data, flags),
                  (WRITTEN, oracle.art(pixels, invert=invert).encode()))
            sizes = [(width, height), (max(1, width // 2), max(1, height // 2)),
                     (max(1, width * 2 // 3), max(1, height * 3 // 4)), (2 * width + 1, 3 * height), (1, 1),
                     (width + 3, max(1, height - 1))]
            for w, h in sizes:
                want = oracle.art(pixels, w, h, invert).encode()
                check(f"{base} at {w}x{h}{' inverted' if invert else ''}", drawing.draw(data, flags, w, h), (WRITTEN, want))
            # Only a width, or only a height: the other follows the picture's aspect.
            w = max(1, width // 3)
            check(f"{base} width {w}", drawing.draw(data, flags, w, 0), (WRITTEN, oracle.art(pixels, w, 0, invert).encode()))
            h = max(1, height // 2)
            check(f"{base} height {h}", drawing.draw(data, flags, 0, h), (WRITTEN, oracle.art(pixels, 0, h, invert).encode()))
        # Without every kind, Bitmap2Txt's kinds only.
        plain = drawing.draw(data)
        if drawn_by_bitmap2txt(bits, compression):
            check(f"{base} Bitmap2Txt's kind", plain, drawing.draw(data, ALL_KINDS))
        else:
            check(f"{base} not Bitmap2Txt's kind", plain, (BAD_BIT_COUNT if bits == 2 else NOT_DRAWN, b""))

    print(f"{len(files)} files; by (bits, compression): {sorted(kinds.items())}")
    print(f"references: {sorted(references.items())}")
    print(f"Pillow and ImageMagick disagree on: {sorted(disagreements.items())}")
    for failure in failures[:int(os.environ.get("SHOW", "40"))]:
        print("MISMATCH", failure)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
