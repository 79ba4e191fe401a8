#!/usr/bin/env python3
"""Differential test: the library's text against the pixels that Pillow, an
independent decoder, reads from the same files.

usage: differential_test.py LIBRARY FIXTURE_DIR WORK_DIR

FIXTURE_DIR holds files from the project's own writer; this script adds files
written by Pillow and, when it is installed, by ImageMagick.
"""
import collections
import ctypes
import os
import random
import shutil
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import oracle  # noqa: E402

WRITTEN, NOT_DRAWN = 999, 234


def header_fields(data):
    """(bit count, compression, pixel offset) as the headers state them."""
    info_size = struct.unpack_from("<I", data, 14)[0]
    if info_size == 12:
        return struct.unpack_from("<H", data, 24)[0], 0, struct.unpack_from("<I", data, 10)[0]
    bits = struct.unpack_from("<H", data, 28)[0]
    compression = struct.unpack_from("<I", data, 30)[0] if info_size >= 20 else 0
    return bits, compression, struct.unpack_from("<I", data, 10)[0]


def has_rle_delta(data, offset):
    """Pillow 9.4 misreads the RLE8 delta command; such files are left out."""
    at = offset
    while at + 1 < len(data):
        count, value = data[at], data[at + 1]
        at += 2
        if count == 0 and value == 1:
            return False
        if count == 0 and value == 2:
            return True
        if count == 0 and value >= 3:
            at += value + (value & 1)
    return False


def expected(path, data):
    """(result, text) computed from Pillow's pixels, or None to leave out."""
    bits, compression, offset = header_fields(data)
    drawn = (bits == 24 and compression == 0) or (bits == 8 and compression in (0, 1))
    if not drawn:
        return NOT_DRAWN, ""
    if bits == 8 and compression == 1 and has_rle_delta(data, offset):
        return None
    with Image.open(path) as image:
        return WRITTEN, oracle.art(np.asarray(image.convert("RGB")))


def pillow_files(work, rng):
    made = []
    for index in range(60):
        width, height = rng.randint(1, 70), rng.randint(1, 40)
        image = Image.effect_mandelbrot((width, height), (-2 + rng.random(), -1.2, 1, 1.2), 60 + index)
        image = Image.merge("RGB", (image, image.rotate(90 * index % 360, expand=False), Image.linear_gradient("L").resize((width, height))))
        mode = ["RGB", "P", "L", "1"][index % 4]
        if mode == "P":
            image = image.quantize(colors=rng.choice([2, 16, 77, 200, 256]))
        elif mode != "RGB":
            image = image.convert(mode)
        path = os.path.join(work, f"pillow_{index}_{mode}.bmp")
        image.save(path, "BMP")
        made.append(path)
    return made


def imagemagick_files(work, rng):
    convert = shutil.which("convert")
    if convert is None or subprocess.run([convert, "-version"], capture_output=True).returncode != 0:
        print("ImageMagick not installed: its files are left out")
        return []
    made = []
    for index in range(16):
        width, height = rng.randint(1, 64), rng.randint(1, 48)
        source = os.path.join(work, f"im_source_{index}.ppm")
        gradient = Image.linear_gradient("L").resize((width, height))
        noise = Image.effect_noise((width, height), 40 + index)
        Image.merge("RGB", (gradient, noise, gradient.transpose(Image.Transpose.FLIP_LEFT_RIGHT))).save(source)
        for fmt in ["BMP3", "BMP", "BMP2"]:
            for options in ([], ["-colors", str(rng.choice([2, 12, 100, 256]))],
                            ["-colors", "64", "-compress", "None"], ["-type", "Palette", "-compress", "RLE"]):
                path = os.path.join(work, f"im_{index}_{fmt}_{len(made)}.bmp")
                subprocess.run([convert, source, *options, f"{fmt}:{path}"], check=True)
                made.append(path)
    return made


def main():
    library, fixture_dir, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    convert = ctypes.CDLL(os.path.abspath(library)).Bitmap2Txt
    convert.restype = ctypes.c_int32
    convert.argtypes = [ctypes.c_char_p, ctypes.c_char_p]

    def utf16(path):
        return os.path.abspath(path).encode("utf-16-le") + b"\0\0"

    rng = random.Random(2026)
    files = sorted(os.path.join(fixture_dir, name) for name in os.listdir(fixture_dir))
    files += pillow_files(work, rng) + imagemagick_files(work, rng)
    compared = skipped = 0
    failures = []
    text_path = os.path.join(work, "out.txt")
    kinds = collections.Counter()
    for path in files:
        data = open(path, "rb").read()
        kinds[header_fields(data)[:2]] += 1
        want = expected(path, data)
        if want is None:
            skipped += 1
            continue
        result = convert(utf16(path), utf16(text_path))
        text = open(text_path, encoding="latin-1").read()
        compared += 1
        if (result, text) != want:
            failures.append(f"{path}: got {result} and {len(text)} characters, wanted {want[0]} and {len(want[1])}"
                            + (f"\n  got:    {text[:200]!r}\n  wanted: {want[1][:200]!r}" if result == want[0] else ""))
    print(f"compared {compared} files, left out {skipped} with RLE8 deltas; by (bits, compression): {sorted(kinds.items())}")
    for failure in failures:
        print("MISMATCH", failure)
    print(f"{compared - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
