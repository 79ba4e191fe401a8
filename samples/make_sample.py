#!/usr/bin/env python3
"""Draws samples/sphere.bmp: a lit sphere over a gradient, 24-bit, bottom-up.

Text characters are about twice as tall as wide, so the picture is drawn
squashed to half its height and looks round as text."""
import math
import struct
import sys

WIDTH, HEIGHT = 72, 30


def colour(x, y):
    # Sky from light (top) to mid grey, floor darker.
    u, v = (x + 0.5) / WIDTH, (y + 0.5) / HEIGHT
    horizon = 0.78
    if v < horizon:
        level = 235 - 90 * v / horizon
        pixel = (level, level, level + 10)
    else:
        level = 120 - 80 * (v - horizon) / (1 - horizon)
        pixel = (level, level * 0.9, level * 0.8)
    # Shadow on the floor.
    sx, sy = (u - 0.56) / 0.30, (v - 0.86) / 0.07
    if sx * sx + sy * sy < 1:
        pixel = tuple(c * (0.45 + 0.55 * (sx * sx + sy * sy)) for c in pixel)
    # The sphere, lit from the upper left, with a highlight.
    cx, cy, radius = 0.5, 0.45, 0.36
    dx, dy = (u - cx) / (radius * HEIGHT / WIDTH * 2.0), (v - cy) / radius
    d2 = dx * dx + dy * dy
    if d2 < 1:
        nz = math.sqrt(1 - d2)
        light = (-0.5, -0.6, 0.63)
        norm = math.sqrt(sum(c * c for c in light))
        diffuse = max(0.0, (dx * light[0] + dy * light[1] + nz * light[2]) / norm)
        shine = diffuse ** 24
        level = 20 + 200 * diffuse + 40 * shine
        pixel = (level * 1.0, level * 0.55, level * 0.35)
        pixel = tuple(c + 255 * shine * 0.6 for c in pixel)
    return tuple(max(0, min(255, int(c))) for c in pixel)


def main(path):
    stride = (WIDTH * 3 + 3) // 4 * 4
    rows = bytearray()
    for y in reversed(range(HEIGHT)):  # bottom row first
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = colour(x, y)
            row += bytes((b, g, r))
        rows += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/sphere.bmp")
