#!/usr/bin/python3
"""bmp2txt's GIF, WebP and TIFF decoders against Pillow, and against hostile files.

Differential: pictures written by ImageMagick and Pillow drawn by bmp2txt, and
the same files decoded by Pillow and drawn through the drawing library's pixel
entry: equal byte for byte. GIF: palettes global, local, grey and none,
transparency, interlace, a first frame smaller than its screen or past its
edge, animations. WebP: lossy, lossless, alpha, VP8X with metadata, animations
(Pillow decodes with the same libwebp); where bmp2txt lets libwebp scale the
picture down, the oracle is dwebp's decode at that scale. TIFF: strips and
tiles, compressions, grey of 1 to 16 bits, RGB of 8 and 16, alpha, palettes,
planes, JPEG, both byte orders, every orientation; libtiff premultiplies
associated alpha and turns CMYK by its own rounding, so those two are held to
one step of the ramp. Then truncated and corrupted files (2, nothing written),
bombs drawn small in bounded memory and refused at once by the text's limit,
pictures too large to hold whole (6), and streams.

usage: formats_test.py BMP2TXT LIBHOLVANEDRAW WORK_DIR
"""
import ctypes
import ctypes.util
import io
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import threading
import zlib
from pathlib import Path

import numpy as np
from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from decoders_test import TIMEOUT, Library, Runner, photo, png_bytes, scale_for, text_size  # noqa: E402
from toolkit import oracle  # noqa: E402

MiB = 1 << 20
NAMES = {"gif": "GIF", "webp": "WebP", "tif": "TIFF"}


def magick(data, *arguments, output):
    """ImageMagick's convert from any format it reads on standard input."""
    return subprocess.run(["convert", "-", *arguments, output], input=data, capture_output=True, check=True,
                          timeout=TIMEOUT).stdout


def saved(image, format, **params):
    out = io.BytesIO()
    image.save(out, format, **params)
    return out.getvalue()


def pictures():
    rgb = Image.fromarray(photo(61, 37))
    alpha = Image.fromarray(np.clip(np.add.outer(np.arange(37) * 7, np.arange(61) * 4), 0, 255).astype(np.uint8))
    rgba = rgb.copy()
    rgba.putalpha(alpha)
    return rgb, rgba


# --- GIF ---

def gif_blocks(data):
    """(kind, start, end) of each record after the screen: '!' extensions, ',' frames, ';' the trailer."""
    flags = data[10]
    at = 13 + (3 << ((flags & 7) + 1) if flags & 0x80 else 0)
    blocks = []
    while at < len(data):
        kind, start = chr(data[at]), at
        if kind == ";":
            blocks.append((kind, start, at + 1))
            break
        if kind == "!":
            at += 2
        else:
            local = data[at + 9]
            at += 10 + (3 << ((local & 7) + 1) if local & 0x80 else 0) + 1
        while data[at] != 0:
            at += data[at] + 1
        at += 1
        blocks.append((kind, start, at))
    return blocks


def with_local_table(gif):
    """The screen's colour table moved into the first frame's descriptor."""
    flags = gif[10]
    size = 3 << ((flags & 7) + 1)
    table = gif[13:13 + size]
    frame = next(start for kind, start, _ in gif_blocks(gif) if kind == ",") - size
    out = bytearray(gif[:10] + bytes([flags & 0x7F]) + gif[11:13] + gif[13 + size:])
    out[frame + 9] |= 0x80 | (flags & 7)
    return bytes(out[:frame + 10] + table + out[frame + 10:])


def without_table(gif):
    flags = gif[10]
    return gif[:10] + bytes([flags & 0x7F]) + gif[11:13] + gif[13 + (3 << ((flags & 7) + 1)):]


def gif_cases():
    rgb, rgba = pictures()
    source, transparent = png_bytes(rgb), png_bytes(rgba)
    grey = saved(rgb.convert("L"), "GIF")
    animated = saved(rgb.quantize(64), "GIF", save_all=True, append_images=[Image.fromarray(photo(61, 37, variant=9))],
                     duration=100)
    second = [start for kind, start, _ in gif_blocks(animated) if kind == ","][1]
    return [
        ("256 colours (Pillow)", saved(rgb.quantize(256), "GIF")),
        ("16 colours, a transparent index (Pillow)", saved(rgb.quantize(16), "GIF", transparency=3)),
        ("grey palette (Pillow)", grey),
        ("a local colour table", with_local_table(saved(rgb.quantize(32), "GIF"))),
        ("no colour table: indexes as greys", without_table(grey)),
        ("interlaced (ImageMagick)", magick(source, "-interlace", "GIF", output="gif:-")),
        ("interlaced with transparency (ImageMagick)", magick(transparent, "-interlace", "GIF", output="gif:-")),
        ("GIF87a (ImageMagick)", magick(source, output="gif87:-")),
        ("a frame inside its screen, at an offset (ImageMagick)", magick(source, "-page", "80x50+13+7", output="gif:-")),
        ("a transparent frame at an offset (ImageMagick)", magick(transparent, "-page", "90x45+20+4", output="gif:-")),
        ("a frame past its screen's edge (ImageMagick)", magick(source, "-page", "30x15+5+3", output="gif:-")),
        ("an interlaced frame at an offset (ImageMagick)",
         magick(source, "-interlace", "GIF", "-page", "70x40+9+3", output="gif:-")),
        ("an animation: its first frame (Pillow)", animated),
        ("an animation cut inside its second frame: its first drawn", animated[:second + 30]),
    ]


def pillow_gif(data):
    """Frame 0 as RGBA, transparent around the frame as Pillow reports its extent (Pillow fills it with
    index 0, or the transparent one)."""
    image = Image.open(io.BytesIO(data))
    left, top, right, bottom = image.tile[0][1]
    image.load()
    rgba = np.array(image.convert("RGBA"))
    inside = np.zeros(rgba.shape[:2], bool)
    inside[top:bottom, left:right] = True
    rgba[~inside, 3] = 0
    return Image.fromarray(rgba, "RGBA")


# --- WebP ---

def webp_cases():
    """(name, bytes, animated)."""
    rgb, rgba = pictures()
    big = Image.fromarray(photo(640, 480, variant=2))
    big_alpha = big.copy()
    big_alpha.putalpha(Image.fromarray(np.tile(np.linspace(0, 255, 640).astype(np.uint8), (480, 1))))
    exif = Image.Exif()
    exif[0x010E] = "a description"
    bordered = np.array(rgba)
    bordered[:5, :, 3] = 0
    bordered[:, :7, 3] = 0
    second = Image.fromarray(photo(61, 37, variant=9))
    return [
        ("lossy (Pillow)", saved(rgb, "WEBP", quality=80), False),
        ("lossless (Pillow)", saved(rgb, "WEBP", lossless=True), False),
        ("lossy with alpha (Pillow)", saved(rgba, "WEBP", quality=70), False),
        ("lossless with alpha (Pillow)", saved(rgba, "WEBP", lossless=True), False),
        ("lossy grey (ImageMagick)", magick(png_bytes(rgb.convert("L")), "-quality", "60", output="webp:-"), False),
        ("lossless with alpha (ImageMagick)", magick(png_bytes(rgba), "-define", "webp:lossless=true", output="webp:-"),
         False),
        ("VP8X with Exif (Pillow)", saved(rgb, "WEBP", exif=exif.tobytes(), quality=90), False),
        ("640 x 480 lossy (Pillow)", saved(big, "WEBP", quality=85), False),
        ("640 x 480 lossless with alpha (Pillow)", saved(big_alpha, "WEBP", lossless=True), False),
        ("an animation, lossless, its first frame bordered by transparency (Pillow)",
         saved(Image.fromarray(bordered), "WEBP", save_all=True, append_images=[second], duration=100, lossless=True),
         True),
        ("an animation, lossy (Pillow)",
         saved(rgb, "WEBP", save_all=True, append_images=[second], duration=100, quality=80), True),
    ]


def pillow_webp(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def dwebp(data, width, height, folder):
    """dwebp's decode at width x height, as libwebp's scaler makes it."""
    path = os.path.join(folder + ".tmp", "scaled.webp")
    with open(path, "wb") as file:
        file.write(data)
    pam = subprocess.run(["dwebp", "-quiet", "-resize", str(width), str(height), "-pam", "-o", "-", path],
                         capture_output=True, check=True, timeout=TIMEOUT).stdout
    os.unlink(path)
    header, _, pixels = pam.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:])
    assert (int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), fields[b"DEPTH"]) == (width, height, b"4")
    return Image.fromarray(np.frombuffer(pixels, np.uint8).reshape(height, width, 4), "RGBA")


# --- TIFF ---

def tiff_cases():
    """(name, bytes, exact): inexact ones are held to one step of the ramp."""
    rgb, rgba = pictures()
    source, with_alpha, grey = png_bytes(rgb), png_bytes(rgba), png_bytes(rgb.convert("L"))
    cases = [
        ("RGB, uncompressed strips (Pillow)", saved(rgb, "TIFF"), True),
        ("RGB, LZW (Pillow)", saved(rgb, "TIFF", compression="tiff_lzw"), True),
        ("RGB, deflate with a predictor (ImageMagick)",
         magick(source, "-compress", "zip", "-define", "tiff:predictor=2", output="tiff:-"), True),
        ("RGB, uncompressed tiles of 16 x 16 (ImageMagick)",
         magick(source, "-define", "tiff:tile-geometry=16x16", output="tiff:-"), True),
        ("RGB, deflate tiles of 32 x 16 (ImageMagick)",
         magick(source, "-compress", "zip", "-define", "tiff:tile-geometry=32x16", output="tiff:-"), True),
        ("RGB, separate planes (ImageMagick)", magick(source, "-interlace", "plane", output="tiff:-"), True),
        ("RGB, big-endian (ImageMagick)", magick(source, "-endian", "MSB", output="tiff:-"), True),
        ("RGB, JPEG (Pillow)", saved(rgb, "TIFF", compression="jpeg"), True),
        ("RGB 16-bit (ImageMagick)", magick(source, "-depth", "16", output="tiff:-"), True),
        ("grey 8-bit (Pillow)", saved(rgb.convert("L"), "TIFF"), True),
        ("grey 4-bit (ImageMagick)", magick(grey, "-depth", "4", output="tiff:-"), True),
        ("grey 16-bit (ImageMagick)", magick(grey, "-depth", "16", output="tiff:-"), True),
        ("bilevel (Pillow)", saved(rgb.convert("1"), "TIFF"), True),
        ("min-is-white (ImageMagick)", magick(grey, "-define", "quantum:polarity=min-is-white", output="tiff:-"), True),
        ("palette of 16 (Pillow)", saved(rgb.quantize(16), "TIFF"), True),
        ("RGBA, unassociated alpha (Pillow)", saved(rgba, "TIFF"), True),
        ("grey and alpha (Pillow)", saved(rgba.convert("LA"), "TIFF"), True),
        ("RGBA 16-bit, unassociated alpha (ImageMagick)", magick(with_alpha, "-depth", "16", output="tiff:-"), True),
        ("two pages: the first (Pillow)",
         saved(rgb, "TIFF", save_all=True, append_images=[Image.fromarray(photo(30, 20, variant=4))]), True),
        ("RGBA, associated alpha (ImageMagick)", magick(with_alpha, "-define", "tiff:alpha=associated", output="tiff:-"),
         False),
        ("CMYK (ImageMagick)", magick(source, "-colorspace", "CMYK", output="tiff:-"), False),
    ]
    cases += [(f"orientation {n} (Pillow)", saved(rgb, "TIFF", tiffinfo={274: n}), True) for n in range(1, 9)]
    return cases


def pillow_tiff(data):
    """The first page as Pillow decodes it (upright: Pillow turns it by its Orientation tag as it loads
    it), in 8 bits a channel as libtiff's RGBA interface makes them (16-bit grey by its high byte; the
    16-bit samples here are 8-bit ones times 257, which both roundings take back)."""
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.mode.startswith("I;16"):
        image = Image.fromarray((np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8), "L")
    elif image.mode not in ("L", "LA", "RGB", "RGBA"):
        image = image.convert("RGBA" if "A" in image.mode or "transparency" in image.info else "RGB")
    return image


def within_a_step(text, wanted):
    """Every character at most one step of the ramp from the wanted one, the shapes equal."""
    lines, wanted_lines = text.split(b"\n"), wanted.split(b"\n")
    if [len(line) for line in lines] != [len(line) for line in wanted_lines]:
        return False
    ramp = oracle.RAMP.encode()
    return all(abs(ramp.index(a) - ramp.index(b)) <= 1 for line, other in zip(lines, wanted_lines)
               for a, b in zip(line, other))


# --- bombs and pictures too large to hold ---

def gif_bomb():
    """A logical screen of 65,535 x 65,535 and a black frame of 2 x 2 in it: 43 bytes."""
    return (b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(3) + b"\xff" * 3 +
            b"\x2c" + struct.pack("<HHHHB", 30000, 30000, 2, 2, 0) + b"\x02\x02\x84\x51\x00\x3b")


def interlaced_gif_header(side):
    """A screen and an interlaced frame of side x side, and the start of its data."""
    return (b"GIF89a" + struct.pack("<HHBBB", side, side, 0x80, 0, 0) + bytes(3) + b"\xff" * 3 +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, side, side, 0x40) + b"\x02\x02\x84\x51")


def webp_bomb(width, height):
    """Flat grey 130, lossy, encoded by the system's libwebp (about 120 KB at 16383 x 4096)."""
    lib = ctypes.CDLL(ctypes.util.find_library("webp"))
    lib.WebPEncodeRGB.restype = ctypes.c_size_t
    lib.WebPEncodeRGB.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_float,
                                  ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8))]
    out = ctypes.POINTER(ctypes.c_uint8)()
    size = lib.WebPEncodeRGB(bytes([130]) * (width * height * 3), width, height, width * 3, 0.0, ctypes.byref(out))
    data = ctypes.string_at(out, size)
    lib.WebPFree(out)
    return data


def riff(chunks):
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WEBP" + chunks


def vp8x_chunk(width, height):
    """An extended WebP's header, its sides 24 bits each less one."""
    return b"VP8X" + struct.pack("<I", 10) + bytes(4) + (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")


def lossless_webp_header(side):
    """A VP8L bitstream's header claiming side x side, and no pixels."""
    bits = (side - 1) | ((side - 1) << 14)
    body = b"\x2f" + struct.pack("<I", bits) + bytes(16)
    return riff(b"VP8L" + struct.pack("<I", len(body)) + body)


def tiff_of(width, height, strip, rows, orientation=1, compression=8, bits=8, samples=1, photometric=1, data_at=None):
    """A little-endian TIFF whose strips of `rows` rows all share the bytes `strip`."""
    count = (height + rows - 1) // rows
    tags = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, bits), (259, 3, 1, compression),
            (262, 3, 1, photometric), (273, 4, count, None), (274, 3, 1, orientation), (277, 3, 1, samples),
            (278, 4, 1, rows), (279, 4, count, None)]
    arrays = 8 * count if count > 1 else 0  # one strip's offset and count are in their entries
    offsets_at = 8 + 2 + 12 * len(tags) + 4
    counts_at = offsets_at + arrays // 2
    pixels_at = offsets_at + arrays if data_at is None else data_at
    entries = b""
    for tag, kind, n, value in tags:
        if tag in (273, 279):
            value = (offsets_at if tag == 273 else counts_at) if count > 1 else pixels_at if tag == 273 else len(strip)
        entries += struct.pack("<HHI", tag, kind, n) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    arrays = struct.pack(f"<{count}I", *[pixels_at] * count) + struct.pack(f"<{count}I", *[len(strip)] * count) \
        if count > 1 else b""
    return b"II*\0" + struct.pack("<IH", 8, len(tags)) + entries + bytes(4) + arrays + strip


def tiff_bomb(side, orientation=1):
    """Grey 200 in deflated strips of 64 rows that all share one strip's 2 KB."""
    return tiff_of(side, side, zlib.compress(bytes([200]) * (side * 64), 9), 64, orientation)


class Formats(Runner):
    def written(self, folder, name, data):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)

    def compare(self, label, folder, name, args, oracle_image, flags, width, height, exact=True):
        status, text, errors, _ = self.run(args + [name], folder)
        _, wanted = self.library.draw(oracle_image, flags, width, height)
        same = text == wanted if exact else within_a_step(text, wanted)
        self.check(label, [] if status == 0 and same else
                   [f"status {status} ({errors.strip()}), text {text[:48]!r}..., wanted 0 and Pillow's "
                    f"{wanted[:48]!r}... ({oracle_image.mode} {oracle_image.size})"])

    def gif_differential(self):
        for name, data in gif_cases():
            folder = self.folder("gif " + name)
            self.written(folder, "picture.gif", data)
            picture = pillow_gif(data)
            for args, flags, width in (([], 0, 0), (["--width=23"], 0, 23), (["--invert", "--width=40"],
                                                                            self.library.abi.DRAW_INVERT, 40)):
                self.compare(f"GIF {name} {' '.join(args)}", folder, "picture.gif", args, picture, flags, width, 0)

    def webp_differential(self):
        for name, data, animated in webp_cases():
            folder = self.folder("webp " + name)
            self.written(folder, "picture.webp", data)
            whole = pillow_webp(data)
            for args in ([], ["--width=13"], ["--width=40"], ["--width=100"], ["--height=20", "--invert"]):
                flags = self.library.abi.DRAW_INVERT if "--invert" in args else 0
                given = [int(a.split("=")[1]) for a in args if a.startswith("--width=")] or [0]
                lines = [int(a.split("=")[1]) for a in args if a.startswith("--height=")] or [0]
                _, text_width, text_height = self.library.measure(whole.width, whole.height, flags, given[0], lines[0])
                scale = 1 if animated else scale_for(whole.width, whole.height, text_width, text_height)
                label = f"WebP {name} {' '.join(args)}" + (f" (scaled by 1/{scale})" if scale > 1 else "")
                if scale == 1:
                    self.compare(label, folder, "picture.webp", args, whole, flags, given[0], lines[0])
                else:
                    scaled = dwebp(data, -(-whole.width // scale), -(-whole.height // scale), folder)
                    self.compare(label, folder, "picture.webp", args, scaled, flags, text_width, text_height)

    def tiff_differential(self):
        for name, data, exact in tiff_cases():
            folder = self.folder("tiff " + name)
            self.written(folder, "picture.tif", data)
            picture = pillow_tiff(data)
            for args, flags, width in (([], 0, 0), (["--width=23"], 0, 23), (["--invert", "--width=40"],
                                                                            self.library.abi.DRAW_INVERT, 40)):
                self.compare(f"TIFF {name} {' '.join(args)}", folder, "picture.tif", args, picture, flags, width, 0,
                             exact)

    def orientations(self):
        """A black and a grey pixel in the top left of a 4 x 2 white picture, turned as each orientation
        says; the texts by hand."""
        stored = [[0, 128, 255, 255], [255] * 4]
        wanted = {1: "#/  \n    \n", 2: "  /#\n    \n", 3: "    \n  /#\n", 4: "    \n#/  \n",
                  5: "# \n/ \n  \n  \n", 6: " #\n /\n  \n  \n", 7: "  \n  \n /\n #\n", 8: "  \n  \n/ \n# \n"}
        for orientation, text in wanted.items():
            folder = self.folder(f"orientation {orientation}")
            strip = bytes(value for row in stored for value in row)
            self.written(folder, "turned.tif", tiff_of(4, 2, strip, 2, orientation, compression=1))
            status, drawn, errors, _ = self.run(["turned.tif"], folder)
            self.check(f"TIFF orientation {orientation}, by hand", [] if (status, drawn) == (0, text.encode()) else
                       [f"status {status} ({errors.strip()}), text {drawn!r}, wanted {text!r}"])

    # --- hostile files ---

    def hostile(self):
        rgb, _ = pictures()
        gif = saved(rgb.quantize(64), "GIF")
        frame = next(start for kind, start, _ in gif_blocks(gif) if kind == ",")
        lossy, lossless = saved(rgb, "WEBP", quality=80), saved(rgb, "WEBP", lossless=True)
        animated = saved(rgb, "WEBP", save_all=True, append_images=[Image.fromarray(photo(61, 37, variant=9))],
                         lossless=True)
        tiff = saved(rgb, "TIFF", compression="tiff_lzw")
        at_end = magick(png_bytes(rgb), "-compress", "zip", output="tiff:-")  # its directory after its strips
        cases = [(f"GIF cut at {n} of {len(gif)} bytes", "picture.gif", gif[:n])
                 for n in sorted({6, 11, 40, frame + 5, frame + 14, len(gif) // 2, len(gif) - 4})]
        wrong_record = gif[:frame] + b"X" + gif[frame + 1:]
        code_size = gif[:frame + 10] + b"\x0c" + gif[frame + 11:]
        no_frame = gif[:frame] + b";"
        cases += [("GIF with a record of no kind", "picture.gif", wrong_record),
                  ("GIF with codes of 12 bits at the start", "picture.gif", code_size),
                  ("GIF without a frame", "picture.gif", no_frame)]
        cases += [(f"WebP cut at {n} of {len(data)} bytes ({kind})", "picture.webp", data[:n])
                  for kind, data in (("lossy", lossy), ("lossless", lossless))
                  for n in sorted({12, 20, 30, len(data) // 2, len(data) - 10})]
        cases += [(f"animated WebP cut at {n} of {len(animated)} bytes", "picture.webp", animated[:n])
                  for n in (40, len(animated) // 4)]
        vp8 = lossy.index(b"\x9d\x01\x2a")
        cases += [("WebP whose VP8 start code is wrong", "picture.webp", lossy[:vp8] + b"\x9d\x01\x2b" + lossy[vp8 + 3:]),
                  ("WebP whose VP8L signature is wrong", "picture.webp", lossless[:20] + b"\x2e" + lossless[21:]),
                  ("WebP whose VP8X canvas is 16,777,216 wide", "picture.webp", riff(vp8x_chunk(1 << 24, 16)))]
        directory = struct.unpack("<I", at_end[4:8])[0] if at_end[:2] == b"II" else struct.unpack(">I", at_end[4:8])[0]
        cases += [(f"TIFF cut at {n} of {len(data)} bytes ({kind})", "picture.tif", data[:n])
                  for kind, data, inside in (("directory first", tiff, len(tiff) - 6), ("directory last", at_end, directory + 20))
                  for n in sorted({8, 20, len(data) // 2, inside})]
        strip = zlib.compress(bytes(16 * 4), 9)
        cases += [("TIFF whose directory is past its end", "picture.tif", b"II*\0" + struct.pack("<I", 1 << 20) + bytes(8)),
                  ("TIFF of an unknown compression", "picture.tif", tiff_of(16, 4, strip, 4, compression=12345)),
                  ("TIFF of 3-bit samples", "picture.tif", tiff_of(16, 4, strip, 4, bits=3)),
                  ("TIFF whose strips are past its end", "picture.tif", tiff_of(16, 4, strip, 4, data_at=1 << 20)),
                  ("TIFF whose strip inflates to garbage", "picture.tif", tiff_of(16, 4, b"\x78\x9c" + bytes(30), 4))]
        for name, file, data in cases:
            folder = self.folder("hostile " + name)
            self.written(folder, file, data)
            self.written(folder, "out.txt", b"old\n")
            status, text, errors, _ = self.run([file, "-o", "out.txt"], folder)
            kind = NAMES[file.rpartition(".")[2]]
            problems = []
            if status != 2 or not re.fullmatch(rf"bmp2txt: '{file}': malformed {kind}: .+\n", errors):
                problems.append(f"status {status} and {errors!r}, wanted 2 and 'malformed {kind}: ...'")
            with open(os.path.join(folder, "out.txt"), "rb") as out:
                if out.read() != b"old\n":
                    problems.append("out.txt was changed")
            if sorted(os.listdir(folder)) != sorted([file, "out.txt"]) or os.listdir(folder + ".tmp"):
                problems.append(f"files left: {os.listdir(folder)} {os.listdir(folder + '.tmp')}")
            piped = self.run(["-"], folder, stdin=data)
            if piped[0] != 2:
                problems.append(f"from a pipe: status {piped[0]} ({piped[2].strip()}), wanted 2")
            self.check(f"hostile: {name}", problems)

    # --- memory ---

    def bombs(self):
        """Small files that claim huge pictures, drawn small within 64 MiB of peak memory at 80 and 200
        columns, and refused at once when the text would pass the limit: the default one for the GIF's
        65,535 x 65,535 and the TIFF's 30,000 x 30,000, --max-text's for the WebP's 16,383 x 4,096
        (within the default limit)."""
        made = {"bomb.gif": (gif_bomb(), 65535, 65535, b" "),  # transparent over white: a 2 x 2 frame is lost
                "bomb.webp": (webp_bomb(16383, 4096), 16383, 4096, b"/"),  # grey 130
                "bomb.tif": (tiff_bomb(30000), 30000, 30000, b"-")}  # grey 200
        folder = self.folder("bombs")
        for name, (data, *_) in made.items():
            self.written(folder, name, data)
        runs = [(name, width) for name in made for width in (80, 200)]
        found = {}
        threads = [threading.Thread(target=lambda n=n, w=w: found.__setitem__((n, w), self.run([f"--width={w}", n], folder)))
                   for n, w in runs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for (name, width), (status, text, errors, peak) in sorted(found.items()):
            data, side_x, side_y, character = made[name]
            wanted = (character * width + b"\n") * self.library.measure(side_x, side_y, 0, width)[2]
            problems = [] if status == 0 and text == wanted else [f"status {status} ({errors.strip()}), text {text[:40]!r}"]
            if peak > 64 * 1024:
                problems.append(f"peak memory {peak // 1024} MiB, wanted under 64 MiB")
            print(f"{name} ({len(data) // 1024} KiB) at {width} columns: peak {peak / 1024:.1f} MiB")
            self.check(f"{name} ({len(data) // 1024} KiB) at {width} columns: {peak // 1024} MiB peak", problems)
        for name, limit in (("bomb.gif", None), ("bomb.tif", None), ("bomb.webp", 1000000)):
            args = [name] + ([f"--max-text={limit}"] if limit else [])
            status, text, errors, peak = self.run(args, folder, limits={resource.RLIMIT_CPU: 5})
            pattern = rf"bmp2txt: '{name}': the text would be \d+ x \d+ = \d+ characters, more than the limit of " \
                      rf"{limit or 268435456}; .+\n"
            problems = [] if (status, text) == (11, b"") and re.fullmatch(pattern, errors) and peak < 64 * 1024 else \
                [f"status {status}, {errors!r}, peak {peak // 1024} MiB"]
            self.check(f"{name} one character a pixel{' within --max-text' if limit else ''}: refused at once", problems)
        status, text, errors, peak = self.run(["--width=80", "-"], folder, stdin=made["bomb.tif"][0])
        self.check(f"the TIFF bomb from a pipe: {peak // 1024} MiB peak",
                   [] if status == 0 and peak < 64 * 1024 and not os.listdir(folder + ".tmp") else
                   [f"status {status} ({errors.strip()}), peak {peak // 1024} MiB, TMPDIR {os.listdir(folder + '.tmp')}"])

    def webp_chunks(self):
        """Empty unknown chunks between a WebP's VP8X and its pixels, each 8 bytes: libwebp parses
        them again from the start each time it is handed more, so 32 MB of them are drawn in
        bounded time only when it is handed as many bytes again each time, and a pipe of them
        that never ends (here 272 MB) is refused once 256 MiB is held; before an animation's first
        frame, more than 1000 of them are refused."""
        rgb, _ = pictures()
        lossless = saved(rgb, "WEBP", lossless=True)
        vp8l = lossless[12:]
        empty = b"XYZW" + bytes(4)
        folder = self.folder("webp chunks")
        self.written(folder, "plain.webp", lossless)
        self.written(folder, "chunks.webp", riff(vp8x_chunk(61, 37) + empty * (4 << 20) + vp8l))
        wanted = self.run(["--width=20", "plain.webp"], folder)
        status, text, errors, _ = self.run(["--width=20", "chunks.webp"], folder, limits={resource.RLIMIT_CPU: 3})
        self.check("WebP after 4 Mi empty chunks (32 MB): drawn as without them",
                   [] if (status, text) == (0, wanted[1]) and wanted[0] == 0 else
                   [f"status {status} ({errors.strip()}), text {text[:42]!r}..., wanted 0 and {wanted[1][:42]!r}..."])
        endless = b"RIFF" + struct.pack("<I", 0xFFFFFFF0) + b"WEBP" + vp8x_chunk(61, 37) + empty * (34 << 20)
        status, _, errors, _ = self.run(["--width=20", "-"], folder, stdin=endless, limits={resource.RLIMIT_CPU: 5})
        pattern = r"bmp2txt: standard input: too large to hold whole \(chunks before its pixels\): 256 MiB, more than " \
                  r"the 256 MiB bmp2txt holds at once\n"
        self.check("WebP on a pipe, empty chunks past 256 MiB after its VP8X: refused, 6",
                   [] if status == 6 and re.fullmatch(pattern, errors) else [f"status {status} and {errors!r}"])
        # An animation's: WebPDemux keeps a record of each (2.6 GB for these 256 MiB).
        animated = saved(rgb, "WEBP", save_all=True, append_images=[rgb.rotate(90)], lossless=True)
        anim = animated.index(b"ANIM")
        few = riff(animated[12:anim + 14] + empty * 990 + animated[anim + 14:])
        self.written(folder, "few.webp", few)
        self.written(folder, "animated.webp", animated)
        wanted = self.run(["--width=20", "animated.webp"], folder)
        status, text, errors, _ = self.run(["--width=20", "few.webp"], folder)
        self.check("animated WebP after 990 empty chunks: drawn as without them",
                   [] if (status, text) == (0, wanted[1]) and wanted[0] == 0 else
                   [f"status {status} ({errors.strip()}), text {text[:42]!r}..., wanted 0 and {wanted[1][:42]!r}..."])
        endless = b"RIFF" + struct.pack("<I", 0xFFFFFFF0) + animated[8:anim + 14] + empty * (34 << 20)
        status, _, errors, peak = self.run(["--width=20", "-"], folder, stdin=endless, limits={resource.RLIMIT_CPU: 5})
        pattern = r"bmp2txt: standard input: malformed WebP: more than 1000 chunks before its first frame\n"
        problems = [] if status == 2 and re.fullmatch(pattern, errors) else [f"status {status} and {errors!r}"]
        if peak > 64 * 1024:
            problems.append(f"peak memory {peak // 1024} MiB, wanted under 64 MiB")
        self.check("animated WebP on a pipe, empty chunks past 256 MiB before its first frame: refused, 2", problems)

    def held_whole(self):
        """What must be held whole past 256 MiB is refused at once (6), in the host's words."""
        cases = [("interlaced GIF frame of 65535 x 65535", "big.gif", interlaced_gif_header(65535), "interlaced"),
                 ("lossless WebP of 16383 x 16383", "big.webp", lossless_webp_header(16383), "as libwebp decodes it"),
                 ("TIFF of 30000 x 30000 turned upside down", "big.tif", tiff_bomb(30000, orientation=3),
                  "turned by its orientation"),
                 ("TIFF in one strip of 30000 x 30000", "strip.tif",
                  tiff_of(30000, 30000, zlib.compress(bytes(30000), 9), 30000), "in strips that tall"),
                 # 229 MiB of band, and libtiff's own 57 MiB of the strip as decoded
                 ("TIFF of 15,000,000 x 8 in strips of 4 rows", "wide.tif",
                  tiff_of(15000000, 8, zlib.compress(bytes(15000000 * 4), 9), 4), "in strips that tall")]
        for name, file, data, why in cases:
            folder = self.folder("whole " + name)
            self.written(folder, file, data)
            status, text, errors, peak = self.run(["--width=80", file], folder, limits={resource.RLIMIT_CPU: 20})
            pattern = rf"bmp2txt: '{file}': too large to hold whole \({why}\): \d+ MiB, more than the 256 MiB bmp2txt " \
                      r"holds at once\n"
            problems = [] if status == 6 and re.fullmatch(pattern, errors) else [f"status {status} and {errors!r}"]
            if peak > 64 * 1024:
                problems.append(f"peak memory {peak // 1024} MiB before refusing")
            self.check(f"{name}: refused, 6", problems)

    def streams(self):
        """From a pipe, the same text as from the file: a TIFF whose directory follows its strips read
        back through the spool, nothing of these small ones in TMPDIR."""
        rgb, rgba = pictures()
        cases = [("GIF", saved(rgb.quantize(64), "GIF")),
                 ("interlaced GIF", magick(png_bytes(rgba), "-interlace", "GIF", output="gif:-")),
                 ("lossy WebP", saved(rgb, "WEBP", quality=80)),
                 ("animated WebP", saved(rgb, "WEBP", save_all=True, append_images=[Image.fromarray(photo(61, 37, variant=9))],
                                          lossless=True)),
                 ("TIFF, its directory last", magick(png_bytes(rgb), "-compress", "zip", output="tiff:-")),
                 ("tiled TIFF", magick(png_bytes(rgba), "-define", "tiff:tile-geometry=16x16", output="tiff:-"))]
        for name, data in cases:
            folder = self.folder("stream " + name)
            self.written(folder, "picture", data)
            from_file = self.run(["--width=30", "picture"], folder)
            piped = self.run(["--width=30", "-"], folder, stdin=data + b"trailing bytes")
            problems = [] if from_file[0] == 0 and piped[:2] == from_file[:2] and not os.listdir(folder + ".tmp") else \
                [f"from a pipe: status {piped[0]} ({piped[2].strip()}), wanted the file's text"]
            self.check(f"{name} from a pipe", problems)
        # A TIFF whose directory lies 1 GiB out: from a file, malformed at
        # once; from a pipe, refused before the spool keeps more than a TIFF
        # is held whole (a pipe that never ends would fill the disk).
        folder = self.folder("stream TIFF far out")
        far = b"II*\0" + struct.pack("<I", 1 << 30) + bytes(1 << 20)
        status, _, errors, peak = self.run(["--width=30", "-"], folder, stdin=far)
        pattern = r"bmp2txt: standard input: too large to hold whole \(on a stream, which is kept whole for libtiff to " \
                  r"seek in\): 1025 MiB, more than the 256 MiB bmp2txt holds at once\n"
        problems = [] if status == 6 and re.fullmatch(pattern, errors) else [f"status {status} and {errors!r}"]
        if peak > 64 * 1024 or os.listdir(folder + ".tmp"):
            problems.append(f"peak memory {peak // 1024} MiB, spooled {os.listdir(folder + '.tmp')}")
        self.check("a TIFF on a pipe, its directory 1 GiB out: refused, 6", problems)
        # Its directory near, its one strip 1 GiB out: refused as above when
        # libtiff reads the strip (a failed read once cleared the byte before
        # libtiff's buffer).
        entries = [(256, 4, 1, 4), (257, 4, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                   (273, 4, 1, 1 << 30), (277, 3, 1, 1), (278, 4, 1, 2), (279, 4, 1, 8)]
        strip_far = b"II*\0" + struct.pack("<IH", 8, len(entries)) + \
            b"".join(struct.pack("<HHII", *entry) for entry in entries) + bytes(4)
        folder = self.folder("stream TIFF strip far out")
        status, _, errors, _ = self.run(["--width=2", "-"], folder, stdin=strip_far)
        problems = [] if status == 6 and re.fullmatch(pattern, errors) else [f"status {status} and {errors!r}"]
        self.check("a TIFF on a pipe, its strip 1 GiB out: refused, 6", problems)


def main():
    tool, library_path, work = (os.path.abspath(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = Formats(tool, library_path, work, False)
    runner.gif_differential()
    runner.webp_differential()
    runner.tiff_differential()
    runner.orientations()
    runner.hostile()
    runner.held_whole()
    runner.webp_chunks()
    runner.streams()
    runner.bombs()
    print(f"{runner.passed} passed, {runner.failures} failed")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
