#!/usr/bin/python3
"""Draws the sample pictures:

- samples/sphere.bmp: a lit sphere over a gradient, 24-bit, bottom-up. Text
  characters are about twice as tall as wide, so the picture is drawn
  squashed to half its height and looks round one character per pixel.
- samples/sphere-rgba.bmp: the sphere alone, 160 x 120 pixels of 32 bits with
  an alpha channel (a V5 header with bit fields, as ImageMagick writes a
  picture with transparency), on a transparent background; drawn round at
  any width, since the drawing corrects for the cells' shape.
- samples/valley.jpg: a photograph-like valley at dusk (sky, sun, three
  ridges of hills, a lake with their reflection, film grain), 480 x 300
  pixels, as a camera's JPEG: the README's first picture."""
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from toolkit import bmp  # noqa: E402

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


def sphere_rgba(x, y, width, height):
    """Red, green, blue and alpha of the sphere alone, its edge softened."""
    dx, dy = (x + 0.5 - width / 2) / (height * 0.45), (y + 0.5 - height / 2) / (height * 0.45)
    d2 = dx * dx + dy * dy
    alpha = max(0.0, min(1.0, (1 - math.sqrt(d2)) * height * 0.45))
    if alpha == 0:
        return (0, 0, 0, 0)
    nz = math.sqrt(max(0.0, 1 - d2))
    light = (-0.5, -0.6, 0.63)
    norm = math.sqrt(sum(c * c for c in light))
    diffuse = max(0.0, (dx * light[0] + dy * light[1] + nz * light[2]) / norm)
    shine = diffuse ** 24
    level = 20 + 200 * diffuse + 40 * shine
    pixel = (level * 0.35 + 255 * shine * 0.6, level * 0.55 + 255 * shine * 0.6, level + 255 * shine * 0.6)
    return tuple(max(0, min(255, int(c))) for c in pixel) + (int(alpha * 255),)


def write_rgba(path, width=160, height=120):
    # A V5 header: the four masks, sRGB and no profile.
    pixels = [[(a << 24 | r << 16 | g << 8 | b) for r, g, b, a in (sphere_rgba(x, y, width, height) for x in range(width))]
              for y in range(height)]
    with open(path, "wb") as out:
        out.write(bmp.picture(pixels, bits=32, compression=3, header=124, masks=bmp.ARGB))


def write_valley(path, width=480, height=300):
    """Made with numpy and written by Pillow (Debian's python3-numpy and python3-pil)."""
    import numpy as np
    from PIL import Image
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    u, v = x / width, y / height
    sky = np.stack([20 + 330 * v ** 1.5, 30 + 250 * v ** 1.5, 80 + 150 * v], axis=-1)  # deep blue above, warm low
    sun = np.exp(-(((u - 0.68) ** 2 + (v - 0.40) ** 2 * 0.36) / 0.0012))
    image = sky + sun[..., None] * np.array([255, 220, 150]) * 0.9
    lake = 0.72
    for depth, (base, wobble, shade) in enumerate(((0.46, 0.08, 120), (0.56, 0.06, 70), (0.63, 0.05, 25))):
        ridge = base - wobble * (np.sin(9 * u + depth) + 0.5 * np.sin(23 * u + 2 * depth) + 0.25 * np.sin(51 * u))
        hill = (v > ridge) & (v < lake)
        image[hill] = np.array([shade * 0.8, shade, shade * 0.7]) * (1.1 - 0.4 * (v[hill] - ridge[hill]) / 0.3)[:, None]
    mirrored = np.clip(2 * lake - v, 0, 1)
    rows = np.clip((mirrored * height).astype(int), 0, height - 1)
    water = v >= lake
    ripple = 1 + 0.08 * np.sin(60 * v + 8 * np.sin(7 * u))
    image[water] = image[rows[water], x[water].astype(int)] * 0.7 * ripple[water][:, None]
    image += rng.normal(0, 7, size=image.shape)
    Image.fromarray(np.clip(image, 0, 255).astype(np.uint8)).save(path, "JPEG", quality=80)


def main(path):
    with open(path, "wb") as out:
        out.write(bmp.picture([[colour(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        main(sys.argv[1])
    else:
        main("samples/sphere.bmp")
        write_rgba("samples/sphere-rgba.bmp")
        write_valley("samples/valley.jpg")
