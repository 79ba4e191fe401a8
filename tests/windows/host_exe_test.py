#!/usr/bin/python3
"""bmp2txt.exe tried under Wine as a Windows user would try it.

A table of command lines, each with the exit status, the first line of
standard error, the text on standard output and the state of every file
afterwards: a file the case does not name in `after` must be exactly as it
was, and nothing else may appear in the case's folder, nor any bmp2txt file
in the Wine prefix's temporary folder. Then what a table cannot hold: a reader
that goes away, standard output that takes nothing, Ctrl-C and a hard kill in
the middle of writing -o, racing runs of one -o, messages on a console. And
the pictures bmp2txt.exe draws through WIC (PNG, JPEG, GIF, TIFF), made here by
Pillow and ImageMagick, from files and pipes, against Pillow's decode of the
same file drawn by the toolkit's oracle.

usage: host_exe_test.py BMP2TXT_EXE WORK_DIR CONSOLE_STATE_EXE   (WINEPREFIX and WINEDEBUG set)
"""
import glob
import io
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import zlib
from dataclasses import replace
from pathlib import Path

import numpy as np
from PIL import Image, ImageOps

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import bmp, oracle  # noqa: E402
from toolkit.command_line import (A, A_TEXT, B, B_TEXT, FOLDER, HAND, HAND_PRE, HAND_TEXT, NOT_A_BMP, NOT_BMP, OLD,  # noqa: E402
                                  PNG, REFUSED, Case, Hardlink, Mode, cases_for, crlf, describe, differences,
                                  expected_state, make_files, page, snapshot)

TIMEOUT = 120


# --- bitmaps of this table's own ---

def rle8(width, height):
    """A small file with a large picture: runs of 255 pixels, one end of line per row."""
    y, x = np.mgrid[0:height, 0:width]
    palette = [((i * 5) % 256, 255 - i, i) for i in range(256)]
    return bmp.picture((x // 255 * 255 + y) % 256, bits=8, palette=palette, compression=1)


LARGE = rle8(4000, 4000)  # 137 KB, 16 MB of text: more than any pipe holds, and half a second to draw
LARGE_TEXT_LENGTH = 4002 * 4000

# Names beyond ASCII: Latin, CJK, and one outside the BMP (a surrogate pair in UTF-16).
PIC = "p\u00efc \u753b\U0001F600.bmp"
OUT = "\u00f6ut \U0001F4C4.txt"
DIR = "d\u00edr \U0001F4C1"


def here(folder, name):
    """A name in the case's folder as Wine shows it: Z: and backslashes."""
    return "Z:" + os.path.join(folder, name).replace("/", "\\")


# --- the table: the one both hosts run, then bmp2txt.exe's own cases ---

# The commands messages suggest, for cmd and PowerShell alike: the name in double quotes, ".\\"
# before what ImageMagick would take for an option, a list or a home folder; none where a shell
# or ImageMagick would read more into the name ($, `, %NAME%, typographic quotes, a trailing [...]).
# An icon: a format bmp2txt.exe leaves to ImageMagick.
ICO = b"\0\0\x01\0\x01\0\x10\x10"
HINT_CASES = [
    Case(f"the hint for {name!r}", ["--", name], {name: ICO}, status=4,
         stderr=re.escape(f"bmp2txt: '{name}': an ICO icon, not a BMP file" +
                          (f"; to draw it: magick {word} -type TrueColor BMP3:- | bmp2txt -" if word else "")))
    for name, word in (("-x.ico", '".\\-x.ico"'), ("+x.ico", '".\\+x.ico"'), ("@list.ico", '".\\@list.ico"'),
                       ("~x.ico", '".\\~x.ico"'), ("a b&c.ico", '"a b&c.ico"'), ("50%.ico", '"50%.ico"'),
                       ("x.ico[0]", None), ("%OS%.ico", None), ("$x.ico", None), ("a`b.ico", None),
                       ("\u201cq\u201d.ico", None))
] + [
    Case("the hint for an icon on standard input", [], stdin=ICO, status=4,
         stderr=re.escape("bmp2txt: standard input: an ICO icon, not a BMP file; to draw it: magick ico:- -type TrueColor "
                          "BMP3:- | bmp2txt -")),
    Case("the old form's -o hint for a name with a leading '-'", ["--", "-a.bmp", "out.txt"], {"-a.bmp": A}, status=1,
         stderr=re.escape("bmp2txt: 'out.txt': no such file; to write the text of '-a.bmp' into it, use: "
                          'bmp2txt ".\\-a.bmp" -o "out.txt"')),
    Case("the old form without an -o hint where no word names the file", ["a.bmp", "$out.txt"], {"a.bmp": A}, status=1,
         stderr=re.escape("bmp2txt: '$out.txt': no such file")),
]


# --- pictures bmp2txt.exe draws through WIC, made here ---

def saved(image, format, **options):
    """`image` as Pillow writes it in `format`."""
    out = io.BytesIO()
    image.save(out, format, **options)
    return out.getvalue()


def magick(data, *arguments, into):
    """`data` read by ImageMagick, changed by `arguments` and written as `into` ("png48", "tiff")."""
    return subprocess.run(["convert", "-", *arguments, f"{into}:-"], input=data, capture_output=True, check=True,
                          timeout=TIMEOUT).stdout


def gradient(width, height):
    """RGB and alpha that vary along both sides, so that a row or a column out of place shows."""
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([x * 4 % 256, y * 6 % 256, (x * y) % 256], -1).astype(np.uint8)
    return rgb, ((x * 5 + y * 3) % 256).astype(np.uint8)


def oriented(orientation):
    """Exif that says `orientation`."""
    exif = Image.Exif()
    exif[0x0112] = orientation
    return exif


def tiff_claiming(width, height, orientation=None):
    """A TIFF's header and directory alone, for a picture of 8-bit grey whose one strip is not there."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8),
               (277, 3, 1), (278, 4, height), (279, 4, width * height % 2**32)]
    entries += [(274, 3, orientation)] if orientation else []
    entries.sort()
    directory = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, 1, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, 1, value, 0)
        for tag, kind, value in entries)
    return b"II*\0" + struct.pack("<I", 8) + directory + b"\0\0\0\0"


RGB, ALPHA = gradient(53, 37)  # 37 rows: two bands of 16 rows and a short one
RGB_IMAGE, GREY_IMAGE = Image.fromarray(RGB), Image.fromarray(RGB[..., 1])
RGBA_IMAGE = Image.fromarray(np.dstack([RGB, ALPHA]))
PALETTE = RGB_IMAGE.quantize(64)
# 16 bits a sample whose low bytes are not 0: Pillow's 8 bits are the high bytes.
GREY16 = Image.fromarray((RGB[..., 1].astype(np.uint16) * 257 + ALPHA // 2).astype(np.uint16))
WIDE, _ = gradient(20000, 100)  # rows of 80,000 bytes of BGRA: bands of 13 rows

def upright(pixels, orientation):
    """Pixels as stored turned upright as Exif's `orientation` says (6: a quarter turn clockwise)."""
    turns = {1: lambda p: p, 2: np.fliplr, 3: lambda p: np.rot90(p, 2), 4: np.flipud,
             5: lambda p: p.transpose(1, 0, 2), 6: lambda p: np.rot90(p, -1),
             7: lambda p: np.rot90(p, 2).transpose(1, 0, 2), 8: lambda p: np.rot90(p, 1)}
    return turns[orientation](np.asarray(pixels))


def pillow_pixels(data):
    """The first frame or page as Pillow decodes it, as stored (16-bit grey: its high bytes)."""
    image = Image.open(io.BytesIO(data))
    if image.mode in ("I;16", "I;16B", "I"):
        grey = (np.asarray(image, dtype=np.uint32) >> 8).astype(np.uint8)
        return np.dstack([grey] * 3)
    return np.asarray(image.convert("RGBA"))


# ImageMagick puts a tiled TIFF's directory after its pixels, and the values it points to last.
TILED_TIFF = magick(saved(RGB_IMAGE, "PNG"), "-define", "tiff:tile-geometry=16x16", into="tiff")

# (what, file name, bytes, options, the most a character's place in the ramp may differ from the
# pixels wanted: Pillow's decode, where none are given)
PICTURES = [
    ("PNG, grey", "grey.png", saved(GREY_IMAGE, "PNG"), [], 0),
    ("PNG, RGB", "rgb.png", saved(RGB_IMAGE, "PNG"), [], 0),
    ("PNG, RGBA", "rgba.png", saved(RGBA_IMAGE, "PNG"), [], 0),
    ("PNG, grey and alpha", "ga.png", saved(Image.fromarray(np.dstack([RGB[..., 1], ALPHA])), "PNG"), [], 0),
    ("PNG, palette with tRNS", "trns.png", saved(PALETTE, "PNG", transparency=bytes(range(0, 256, 4))), [], 0),
    ("PNG, 1-bit grey", "one.png", saved(GREY_IMAGE.convert("1"), "PNG"), [], 0),
    ("PNG, 4-bit palette", "four.png", saved(RGB_IMAGE.quantize(12), "PNG", bits=4), [], 0),
    ("PNG, 16-bit grey", "grey16.png", saved(GREY16, "PNG"), [], 0),
    ("PNG, 16-bit RGB", "rgb16.png", magick(saved(RGB_IMAGE, "PNG"), "-depth", "16", "-evaluate", "add", "150",
                                            into="png48"), [], 0),
    ("PNG, 16-bit RGBA", "rgba16.png", magick(saved(RGBA_IMAGE, "PNG"), "-depth", "16", "-evaluate", "add", "150",
                                              into="png64"), [], 0),
    ("PNG, interlaced", "adam7.png", magick(saved(RGBA_IMAGE, "PNG"), "-interlace", "PNG", into="png32"), [], 0),
    ("PNG, 20000 x 100, in bands of 13 rows", "wide.png", saved(Image.fromarray(WIDE), "PNG"),
     ["--width=80", "--height=25"], 0),
    ("GIF, with a transparent index", "trns.gif", saved(PALETTE, "GIF", transparency=5), [], 0),
    ("GIF, interlaced", "interlaced.gif", magick(saved(PALETTE, "GIF", transparency=5), "-interlace", "GIF",
                                                 into="gif"), [], 0),
    ("GIF, animated: its first frame", "anim.gif",
     saved(PALETTE, "GIF", save_all=True, append_images=[GREY_IMAGE.convert("P")]), [], 0),
    ("TIFF, in strips", "strips.tif", saved(RGB_IMAGE, "TIFF"), [], 0),
    ("TIFF, RGBA, LZW", "lzw.tif", saved(RGBA_IMAGE, "TIFF", compression="tiff_lzw"), [], 0),
    ("TIFF, 1-bit", "one.tif", saved(GREY_IMAGE.convert("1"), "TIFF"), [], 0),
    ("TIFF, CMYK", "cmyk.tif", saved(RGB_IMAGE.convert("CMYK"), "TIFF"), [], 0),
    ("TIFF, in tiles of 16 x 16", "tiles.tif", TILED_TIFF, [], 0),
    ("TIFF, two pages: the first", "pages.tif", saved(RGB_IMAGE, "TIFF", save_all=True, append_images=[GREY_IMAGE]), [], 0),
] + [
    # Wine's WIC gives a TIFF's orientation (not a JPEG's): each drawn upright. Pillow turns a TIFF
    # as it loads it (and Exif's turn then again), so the pixels wanted are the ones made, turned here.
    (f"TIFF, orientation {orientation}", f"turned{orientation}.tif",
     saved(RGB_IMAGE, "TIFF", exif=oriented(orientation)), [], 0, upright(RGB, orientation))
    for orientation in range(2, 9)
] + [
    # WIC's libjpeg may upsample and round otherwise than Pillow's.
    ("JPEG, grey", "grey.jpg", saved(GREY_IMAGE, "JPEG", quality=90), [], 1),
    ("JPEG, colour", "colour.jpg", saved(RGB_IMAGE, "JPEG", quality=90), [], 1),
    ("JPEG, colour, 4:4:4", "full.jpg", saved(RGB_IMAGE, "JPEG", quality=90, subsampling=0), [], 1),
    ("JPEG, progressive", "progressive.jpg", saved(RGB_IMAGE, "JPEG", quality=90, progressive=True), [], 1),
    ("JPEG, CMYK (Adobe's, inverted)", "cmyk.jpg", saved(RGB_IMAGE.convert("CMYK"), "JPEG", quality=90), [], 1),
]
# Windows' WIC gives a JPEG's orientation, Wine 8's none: upright, or as stored where WIC says nothing.
TURNED_JPEG = saved(RGB_IMAGE, "JPEG", quality=95, exif=oriented(6))


def wanted_text(pixels, options):
    sizes = {option.split("=")[0]: int(option.split("=")[1]) for option in options}
    return oracle.art(pixels, sizes.get("--width", 0), sizes.get("--height", 0), line_end="\r\n").encode()


def ramp_distance(got, wanted):
    """The most two texts of one shape differ in a character's place in the ramp; None when their shapes differ."""
    got_lines, wanted_lines = got.split(b"\r\n"), wanted.split(b"\r\n")
    ramp = oracle.RAMP.encode()
    if [len(line) for line in got_lines] != [len(line) for line in wanted_lines] or \
            any(c not in ramp for line in got_lines for c in line):
        return None
    return max((abs(ramp.index(a) - ramp.index(b)) for g, w in zip(got_lines, wanted_lines) for a, b in zip(g, w)),
               default=0)


# The toolkit's HAND, whose text is written out by hand, as pixels.
HAND_PIXELS = np.array([[bmp.BLACK, bmp.WHITE, bmp.RED], [bmp.GREEN, bmp.BLUE, bmp.GREY]], dtype=np.uint8)
HAND_IMAGE = Image.fromarray(HAND_PIXELS)
WEBP = saved(RGB_IMAGE, "WEBP")
# WIC's words for what it refused, with the HRESULT.
WIC_WORDS = r".+ \((WINCODEC_ERR_[A-Z]+, )?0x[0-9A-F]{8}\)"


def gif_image_start(data):
    """Where a GIF's first image descriptor is: past the screen, its palette and any extensions."""
    at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
    while data[at] == 0x21:  # an extension: its label, then blocks until an empty one
        at += 2
        while data[at]:
            at += data[at] + 1
        at += 1
    return at


def corrupted(data, at, value):
    changed = bytearray(data)
    changed[at] = value
    return bytes(changed)


def tiff_compression(data, value):
    """A TIFF whose first directory names compression `value`."""
    directory = struct.unpack("<I", data[4:8])[0]
    for k in range(struct.unpack("<H", data[directory:directory + 2])[0]):
        entry = directory + 2 + 12 * k
        if struct.unpack("<H", data[entry:entry + 2])[0] == 259:
            return data[:entry + 8] + struct.pack("<H", value) + data[entry + 10:]
    raise ValueError("no compression tag")


def png_of_zeros(width, height):
    """An 8-bit grey PNG of `width` x `height` black pixels, its IDAT made without deflating them all: one deflated
    MiB of zeros, flushed whole, repeated; a zero byte leaves Adler-32's first sum 1 and adds 1 to its second."""
    length = (width + 1) * height
    block = zlib.compressobj(9, zlib.DEFLATED, -15)
    mib = block.compress(bytes(1 << 20)) + block.flush(zlib.Z_FULL_FLUSH)
    rest = zlib.compressobj(9, zlib.DEFLATED, -15)
    tail = rest.compress(bytes(length % (1 << 20))) + rest.flush()
    idat = b"\x78\xda" + mib * (length >> 20) + tail + struct.pack(">I", (length % 65521) << 16 | 1)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def jpeg_claiming(width, height, mode="RGB"):
    """A small JPEG of `mode` whose frame header claims `width` x `height`."""
    data = bytearray(saved(Image.new(mode, (16, 16), 100), "JPEG"))
    at = data.index(b"\xff\xc0") + 5
    data[at:at + 4] = struct.pack(">HH", height, width)
    return bytes(data)


def refused(what, name, data, format):
    return Case(f"{what}: 2, the old output kept", [name, "-o", "out.txt"], {name: data, "out.txt": OLD}, status=2,
                stderr=re.escape(f"bmp2txt: '{name}': malformed {format}: ") + WIC_WORDS)


PNG_FILE, JPEG_FILE = saved(RGB_IMAGE, "PNG"), saved(RGB_IMAGE, "JPEG")
GIF_FILE, TIFF_FILE = saved(PALETTE, "GIF"), saved(RGB_IMAGE, "TIFF")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


# Streams that never end, as a head and what follows it again and again: WIC reads a TIFF's stream
# to its end, a PNG's chunks and a JPEG's markers as they come.
ENDLESS = [
    ("a TIFF followed by zeros", TIFF_FILE, bytes(1 << 16)),
    ("a PNG's header, then ancillary chunks", PNG_FILE[:33], png_chunk(b"zzZz", bytes(1 << 16))),
    ("a JPEG's start, then APP5 segments", b"\xff\xd8", b"\xff\xe5\xff\xff" + bytes(0xFFFD)),
]

PICTURE_CASES = [
    Case("PNG, GIF and TIFF of the hand-drawn picture, and a BMP, on two threads",
         ["-j", "2", "h.png", "h.gif", "h.tif", "a.bmp"],
         {"h.png": saved(HAND_IMAGE, "PNG"), "h.gif": saved(HAND_IMAGE, "GIF"), "h.tif": saved(HAND_IMAGE, "TIFF"),
          "a.bmp": A}, output=HAND_TEXT * 3 + A_TEXT),
    *[Case(f"a transparent pixel of a PNG over {background}", options + ["t.png"],
           {"t.png": saved(Image.fromarray(np.array([[[0, 0, 0, 255], [0, 0, 0, 0], [255, 255, 255, 255]]],
                                                     dtype=np.uint8)), "PNG")}, output=text)
      for background, options, text in (("white", [], b"#  \n"), ("black with --invert", ["--invert"], b"  #\n"))],
    Case("a PNG -o a file", ["h.png", "-o", "out.txt"], {"h.png": saved(HAND_IMAGE, "PNG"), "out.txt": OLD},
         after={"out.txt": HAND_TEXT}),
    Case("a PNG, --strict: the library's words (234)", ["--strict", "h.png"], {"h.png": saved(HAND_IMAGE, "PNG")},
         status=234, stderr=re.escape("bmp2txt: 'h.png': a PNG image, not drawn: only Bitmap2Txt's kinds are (8-bit "
                                      "uncompressed or RLE8, and 24-bit uncompressed); to draw it: magick \"h.png\" "
                                      "-type TrueColor BMP3:- | bmp2txt --strict -")),
    Case("WebP, no codec (Wine has none): the library's words and the hint", ["photo.webp"], {"photo.webp": WEBP},
         status=4, stderr=re.escape("bmp2txt: 'photo.webp': a WebP image, not a BMP file; to draw it: magick "
                                    '"photo.webp" -type TrueColor BMP3:- | bmp2txt -')),
    Case("WebP on standard input, no codec: the hint", [], stdin=WEBP, status=4,
         stderr=re.escape("bmp2txt: standard input: a WebP image, not a BMP file; to draw it: magick webp:- -type "
                          "TrueColor BMP3:- | bmp2txt -")),
    refused("PNG, cut in half", "cut.png", PNG_FILE[:len(PNG_FILE) // 2], "PNG"),
    refused("PNG, its zlib stream's header broken", "zlib.png", corrupted(PNG_FILE, PNG_FILE.index(b"IDAT") + 4, 0xFF),
            "PNG"),
    refused("JPEG, cut in half", "cut.jpg", JPEG_FILE[:len(JPEG_FILE) // 2], "JPEG"),
    refused("JPEG, 7 bits a sample", "seven.jpg", corrupted(JPEG_FILE, JPEG_FILE.index(b"\xff\xc0") + 4, 7), "JPEG"),
    refused("GIF, cut in half", "cut.gif", GIF_FILE[:len(GIF_FILE) // 2], "GIF"),
    refused("GIF, an unknown block where the image should start", "block.gif",
            corrupted(GIF_FILE, gif_image_start(GIF_FILE), 0x99), "GIF"),
    refused("TIFF, cut in half", "cut.tif", TIFF_FILE[:len(TIFF_FILE) // 2], "TIFF"),
    refused("TIFF, an unknown compression", "compression.tif", tiff_compression(TIFF_FILE, 12345), "TIFF"),
    Case("a PNG cut in half on standard input: 2, nothing written", [], stdin=PNG_FILE[:len(PNG_FILE) // 2], status=2,
         stderr=re.escape("bmp2txt: standard input: malformed PNG: ") + WIC_WORDS),
    Case("a TIFF wider than the library draws: 2", ["wide.tif"], {"wide.tif": tiff_claiming(16777216, 1)}, status=2,
         stderr=re.escape("bmp2txt: 'wide.tif': malformed TIFF: 16777216 x 1 pixels: a side longer than 16777215")),
    Case("a TIFF claiming 100000 x 100000 pixels at a character a pixel: the library's limit, at once", ["huge.tif"],
         {"huge.tif": tiff_claiming(100000, 100000)}, status=11,
         stderr=re.escape("bmp2txt: 'huge.tif': the text would be 100000 x 100000 = 10000000000 characters, more than "
                          "the limit of 268435456") + ".*"),
    # Wine's JPEG decoder counts the frame it decodes whole in 32 signed bits, and crashed past them.
    *[Case(f"a JPEG claiming {width} x {width} {mode} {options or 'at a character a pixel'}: 6, at once",
           options + ["big.jpg"], {"big.jpg": jpeg_claiming(width, width, mode)}, status=6,
           stderr=re.escape(f"bmp2txt: 'big.jpg': too large to hold whole: {width} x {width} pixels: 2 GiB or more "
                            "decoded, and WIC may decode a picture whole"))
      for width, mode, options in ((65500, "RGB", ["--width=80"]), (65500, "RGB", []), (26800, "RGB", ["--width=80"]),
                                   (46400, "L", ["--width=80"]))],
    Case("a 2 MB PNG of 46400 x 46400 grey, 2 GiB decoded: 6, at once", ["--width=80", "big.png"],
         {"big.png": png_of_zeros(46400, 46400)}, status=6,
         stderr=re.escape("bmp2txt: 'big.png': too large to hold whole: 46400 x 46400 pixels: 2 GiB or more decoded, "
                          "and WIC may decode a picture whole")),
    Case("a TIFF of 10000 x 10000 turned by its orientation: more than bmp2txt holds (6)", ["--width=80", "big.tif"],
         {"big.tif": tiff_claiming(10000, 10000, orientation=6)}, status=6,
         stderr=re.escape("bmp2txt: 'big.tif': too large to hold whole (turned by its orientation): 382 MiB, more than "
                          "the 256 MiB bmp2txt holds at once")),
]


def decoded(case):
    """The shared table's PNG signature alone, as bmp2txt.exe says it: WIC's words for a file that ends there."""
    if case.status == 4 and re.escape("a PNG image, not a BMP file") in case.stderr:
        return replace(case, name=case.name + " (decoded: WIC's words)", status=2,
                       stderr=re.escape(f"bmp2txt: '{case.args[-1]}': malformed PNG: ") + WIC_WORDS)
    return case


CASES = cases_for("windows", [
    Case("-O: two inputs whose names differ in case only", ["-O", "out", "a.bmp", "sub/A.bmp"],
         {"a.bmp": A, "sub": FOLDER, "sub/A.bmp": B, "out": FOLDER}, status=64,
         stderr=re.escape("bmp2txt: two inputs would both write 'out\\A.txt'")),
    Case("-O: inputs named as DOS devices (nul, com1, aux) write files, not the devices",
         ["-O", "art", "\\\\?\\{folder}\\nul.bmp", "\\\\?\\{folder}\\com1.bmp", "\\\\?\\{folder}\\aux.bmp"],
         {"nul.bmp": A, "com1.bmp": B, "aux.bmp": A},
         after={"art": FOLDER, "art/nul.txt": A_TEXT, "art/com1.txt": B_TEXT, "art/aux.txt": A_TEXT}),
    Case("-O: inputs named as a DOS device with a space or a dot write files of their own",
         ["-O", "art", "\\\\?\\{folder}\\nul .bmp", "\\\\?\\{folder}\\nul..bmp", "\\\\?\\{folder}\\nul.bmp"],
         {"nul .bmp": A, "nul..bmp": B, "nul.bmp": A},
         after={"art": FOLDER, "art/nul .txt": A_TEXT, "art/nul..txt": B_TEXT, "art/nul.txt": A_TEXT}),
    Case("/? gives the help", ["/?"], output=re.compile(rb"usage: bmp2txt .*See bmp2txt\(1\)\.\r\n", re.S)),
    Case("-o a disk or a volume: refused before it is opened", ["a.bmp", "-o", "\\\\.\\Z:"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to '\\\\.\\Z:': it is a disk or a volume")),
    Case("-o a physical drive: refused", ["a.bmp", "-o", "\\\\.\\PhysicalDrive0"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': cannot write the text to .*: it is a disk or a volume"),
    Case("a named pipe as the bitmap: refused before it is opened", ["\\\\.\\pipe\\bmp2txt-test"], status=1,
         stderr=re.escape("bmp2txt: '\\\\.\\pipe\\bmp2txt-test': a device or a named pipe, not a file; not opened")),
    *[Case(f"a named pipe spelt {spelling!r} as the bitmap: refused before it is opened", [spelling + "bmp2txt-test"],
           status=1, stderr=re.escape(f"bmp2txt: '{spelling}bmp2txt-test': a device or a named pipe, not a file; not opened"))
      for spelling in ["\\\\?\\pipe\\", "//?/pipe/", "\\\\.\\Global\\pipe\\", "\\\\?\\GLOBAL\\pipe\\",
                       "\\\\.\\GLOBALROOT\\Device\\NamedPipe\\", "\\\\localhost\\pipe\\"]],
    *[Case(f"-o a drive spelt {spelling!r}: refused as a disk", ["a.bmp", "-o", spelling], {"a.bmp": A}, status=3,
           stderr=re.escape(f"bmp2txt: 'a.bmp': cannot write the text to '{spelling}': it is a disk or a volume"))
      for spelling in ["\\\\?\\Z:", "//?/Z:", "\\\\.\\Global\\Z:", "\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1"]],
    Case("an output name of 206 units with a surrogate pair where the hidden name is cut",
         ["a.bmp", "-o", "a" * 199 + "\U0001F600" + "b.txt"], {"a.bmp": A}, after={"a" * 199 + "\U0001F600" + "b.txt": A_TEXT}),
    Case("-o naming the input in another case", ["a.bmp", "-o", "A.BMP"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("A.BMP"))),
    Case("-o naming the input with forward slashes", ["a.bmp", "-o", "{unix_folder}/a.bmp"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': the output 'Z:/[^\\]*/a\.bmp' is this very file; refused"),
    Case("-o naming the input in the \\\\?\\ form", ["a.bmp", "-o", "\\\\?\\{folder}\\a.bmp"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': the output '\\\\\?\\Z:\\.*\\a\.bmp' is this very file; refused"),
    Case("-o naming the input by its short name", ["longpicturename.bmp", "-o", "{short:longpicturename.bmp}"],
         {"longpicturename.bmp": A}, status=3,
         stderr=r"bmp2txt: 'longpicturename\.bmp': the output '[^.]{1,8}\.BMP' is this very file; refused"),
    Case("-o naming the input in the \\\\.\\ form", ["a.bmp", "-o", "\\\\.\\{folder}\\a.bmp"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': the output '\\\\\.\\Z:\\.*\\a\.bmp' is this very file; refused"),
    Case("-o an existing file in the \\\\.\\ form: replaced whole", ["a.bmp", "-o", "\\\\.\\{folder}\\out.txt"],
         {"a.bmp": A, "out.txt": OLD}, after={"out.txt": A_TEXT}),
    Case("-o a new file in the \\\\.\\ form", ["a.bmp", "-o", "\\\\.\\{folder}\\out.txt"], {"a.bmp": A},
         after={"out.txt": A_TEXT}),
    Case("-o a read-only file: refused before converting", ["a.bmp", "-o", "ro.txt"], {"a.bmp": A, "ro.txt": Mode(OLD, 0o444)},
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'ro.txt': it is read-only")),
    Case("-o a stream of a file: refused, the file kept", ["a.bmp", "-o", "t.txt:art"], {"a.bmp": A, "t.txt": OLD}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 't.txt:art': a stream of a file cannot be replaced whole")),


    # Inputs and standard output.
    Case("a control character in a name is escaped", ["e\x1b[31m.bmp"], status=1,
         stderr=r"bmp2txt: 'e\\033\[31m\.bmp': cannot open: .+"),
    Case("standard input a file redirected by cmd (read through its own name)", [], {"a.bmp": A}, shell="{exe} - < a.bmp",
         output=A_TEXT),
    Case("standard output one of several inputs, from cmd (>>)", [], {"a.bmp": A, "v.bmp": B},
         shell="{exe} a.bmp v.bmp >> v.bmp", status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused, and no other text written over it")),
    Case("standard output that is the input (cmd's >>): refused", [], {"v.bmp": A}, shell="{exe} v.bmp >> v.bmp", status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused")),

    # Names beyond ASCII, surrogate pairs among them, for inputs, -o outputs and -O folders.
    Case("a non-ASCII input to standard output", [PIC], {PIC: A}, output=A_TEXT),
    Case("a non-ASCII input to a non-ASCII -o", [PIC, "-o", OUT], {PIC: A}, after={OUT: A_TEXT}),
    Case("a non-ASCII -o replaced", [PIC, "-o", OUT], {PIC: B, OUT: OLD}, after={OUT: B_TEXT}),
    Case("a non-ASCII -O folder", ["-O", DIR, PIC, "a.bmp"], {PIC: B, "a.bmp": A, DIR: FOLDER},
         after={DIR + "/" + PIC[:-4] + ".txt": B_TEXT, DIR + "/a.txt": A_TEXT}),
    Case("a non-ASCII name in a message, as UTF-8", ["n\u00f6 \U0001F600.bmp"], {"n\u00f6 \U0001F600.bmp": NOT_BMP}, status=4,
         stderr="bmp2txt: 'n\u00f6 \U0001F600.bmp': " + NOT_A_BMP),
    Case("a non-ASCII -o naming the input through a hard link", [PIC, "-o", OUT], {PIC: A, OUT: Hardlink(PIC)},
         status=3, stderr=re.escape(f"bmp2txt: '{PIC}': " + REFUSED.format(OUT))),
] + HINT_CASES + [
    # Colour and pages as bmp2txt.exe writes them (the shared table has the rest).
    Case("--help fits in 80 columns", ["--help"], output=re.compile(rb"(?:[^\r\n]{0,79}\r\n)+")),
    Case("--html -O writes DIR\\NAME.html, the name escaped in its title", ["--html", "-O", "out", "it's & co.bmp"],
         {"it's & co.bmp": HAND}, after={"out": FOLDER, "out/it's & co.html": page(b"it&#39;s &amp; co.bmp", HAND_PRE,
                                                                                 windows=True)}),
] + PICTURE_CASES)
CASES = [decoded(case) for case in CASES]


# --- running a case ---

def shown(content):
    return f"{len(content)} bytes {content[:40]!r}{'...' if len(content) > 40 else ''}"


class Runner:
    def __init__(self, exe, work, console_state):
        self.exe, self.work, self.console_state = exe, work, console_state
        self.failures = 0
        self.passed = 0
        prefix = os.environ["WINEPREFIX"]
        self.temp_folders = glob.glob(os.path.join(prefix, "drive_c/users/*/Temp")) + \
            glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Local/Temp"))
        # Arguments and file names cross between Unix and Windows in UTF-8.
        self.env = dict(os.environ, LC_ALL="C.UTF-8")

    def ours_in_temp(self):
        return [name for folder in self.temp_folders for name in os.listdir(folder) if name.lower().startswith("bmp2txt")]

    def check(self, name, problems):
        for problem in problems:
            print(f"FAILED {name}: {problem}")
        self.failures += len(problems) > 0
        self.passed += not problems

    def fresh_folder(self, index, name):
        folder = os.path.join(self.work, f"{index:02d}-" + re.sub(r"[^a-z0-9]+", "-", name.lower())[:40])
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def short_name(self, folder, name):
        """The 8.3 name Windows (here Wine) gives a long one, as cmd's dir /x lists it."""
        listing = subprocess.run(["wine", "cmd", "/c", "dir", "/x", name], cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, timeout=TIMEOUT)
        found = re.search(r"\s(\S+) +" + re.escape(name) + r"\r?$", listing.stdout.decode(errors="replace"), re.M)
        return found.group(1) if found else "<no short name>"

    def argument(self, text, folder):
        if text.startswith("{short:"):
            return self.short_name(folder, text[len("{short:"):-1])
        return text.format(folder=here(folder, "")[:-1], unix_folder="Z:" + folder)

    def command(self, case, folder):
        if case.shell:
            exe = "Z:" + self.exe.replace("/", "\\")
            return ["wine", "cmd", "/c", case.shell.format(exe=exe)]
        return ["wine", self.exe] + [self.argument(a, folder) for a in case.args]

    def run(self, command, folder, stdin=subprocess.DEVNULL, feed=None, stdout=None):
        """Status, standard output and standard error. Wine's start.exe now and then fails to start
        a program at all just after the prefix was booted, and on a loaded machine a program now and
        then loses its wineserver ("wine client error:0: recvmsg: Connection reset by peer"): those
        runs are tried again."""
        kept = stdout.read() if stdout else b""
        start = stdin.tell() if stdin not in (None, subprocess.DEVNULL) else 0
        for attempt in range(3):
            if stdin not in (None, subprocess.DEVNULL):
                stdin.seek(start)
            if stdout:  # as it was: start.exe's complaint goes there too
                stdout.seek(0)
                stdout.write(kept)
                stdout.truncate()
                stdout.seek(0)
            status, text, stderr = self.run_once(command, folder, stdin, feed, stdout)
            if stdout:
                stdout.seek(0)
                text = stdout.read(64)
            lost_by_wine = status == 1 and (text.startswith(b"Application could not be started") or
                                            stderr.startswith(b"wine client error:"))
            if not lost_by_wine:
                break
        return status, b"" if stdout else text, stderr

    def run_once(self, command, folder, stdin, feed, stdout=None):
        """They are caught in files, not pipes: a wineserver that the run starts keeps its
        descriptors for seconds after the run has ended."""
        with open(folder + ".out", "w+b") as out, open(folder + ".err", "w+b") as err:
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE if feed is not None else stdin,
                                       stdout=stdout or out, stderr=err, env=self.env)
            if feed is not None:
                try:
                    process.stdin.write(feed)
                except BrokenPipeError:
                    pass  # it has read all it wanted
                process.stdin.close()
            try:
                process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                raise
            out.seek(0)
            err.seek(0)
            return process.returncode, out.read(), err.read()

    def run_case(self, index, case):
        folder = self.fresh_folder(index, case.name)
        make_files(folder, case.files)
        before = snapshot(folder, modes=False)  # Windows has no Unix permissions to keep
        stdin, feed = subprocess.DEVNULL, None
        if isinstance(case.stdin, bytes):
            stdin, feed = None, case.stdin
        elif isinstance(case.stdin, tuple):  # ("file", NAME, OFFSET)
            stdin = open(os.path.join(folder, case.stdin[1]), "rb")
            stdin.seek(case.stdin[2])
        # ("file", NAME, "rw"): 1<>NAME
        stdout_file = open(os.path.join(folder, case.stdout[1]), "r+b") if case.stdout else None
        try:
            status, stdout, stderr = self.run(self.command(case, folder), folder, stdin, feed, stdout_file)
        except subprocess.TimeoutExpired:
            self.check(case.name, [f"still running after {TIMEOUT} s"])
            return
        finally:
            if stdin not in (None, subprocess.DEVNULL):
                stdin.close()
            if stdout_file:
                stdout_file.close()
        problems = []
        if status != case.status:
            problems.append(f"exit status {status}, wanted {case.status}")
        lines = stderr.decode(errors="replace").splitlines()
        if case.stderr == "" and lines:
            problems.append(f"standard error {lines[:3]}, wanted nothing")
        elif case.stderr and (not lines or not re.fullmatch(case.stderr, lines[0])):
            problems.append(f"standard error's first line {lines[0] if lines else None!r}, wanted /{case.stderr}/")
        if case.stderr and case.status != 64 and len(lines) != case.stderr_lines:
            problems.append(f"{len(lines)} lines on standard error, wanted {case.stderr_lines}: {lines}")
        if case.stderr and not stderr.endswith(b"\r\n"):
            problems.append(f"standard error {stderr[-20:]!r} does not end in CR LF")
        if isinstance(case.output, re.Pattern):
            if not case.output.fullmatch(stdout):
                problems.append(f"standard output {shown(stdout)}, wanted /{case.output.pattern!r}/")
        elif stdout != case.output:
            problems.append(f"standard output {shown(stdout)}, wanted {shown(case.output)}")
        problems += differences(snapshot(folder, modes=False), expected_state(before, case.after, modes=False))
        left = self.ours_in_temp()
        if left:
            problems.append(f"left in the temporary folder: {left}")
        self.check(case.name, problems)

    # --- what a table cannot hold ---

    def decoded_pictures(self, index):
        """Each picture from a file at a character a pixel and at its size, and from a pipe at its size,
        against Pillow's decode drawn by the oracle."""
        folder = self.fresh_folder(index, "pictures")
        turned = ("JPEG, orientation 6: upright, or as stored where WIC gives no orientation", "turned.jpg",
                  TURNED_JPEG, [], 1, None)
        for what, name, data, options, tolerance, *pixels in PICTURES + [turned]:
            make_files(folder, {name: data})
            stored = pillow_pixels(data)
            candidates = [upright(stored, 6), stored] if name == "turned.jpg" else [pixels[0] if pixels else stored]
            sized = options or ["--width=20"]
            for way, arguments, feed in (("a file", [name], None), ("a file", sized + [name], None),
                                         ("a pipe", sized + ["-"], data)):
                wanted = [wanted_text(candidate, arguments[:-1]) for candidate in candidates]
                status, got, stderr = self.run(["wine", self.exe] + arguments, folder, stdin=None if feed else
                                               subprocess.DEVNULL, feed=feed)
                distances = [ramp_distance(got, text) for text in wanted]
                near = [d for d in distances if d is not None and d <= tolerance]
                problems = [] if status == 0 and not stderr and near else [
                    f"status {status}, standard error {stderr[:200]!r}, standard output {shown(got)}; wanted {shown(wanted[0])}"
                    f" (differing by {distances} places in the ramp, at most {tolerance})"]
                self.check(f"{what}, from {way} {' '.join(arguments[:-1]) or 'at a character a pixel'}", problems)
            os.remove(os.path.join(folder, name))

    def finished(self, name, process):
        """Waits for the process; one still running after TIMEOUT is killed and reported."""
        try:
            process.wait(timeout=TIMEOUT)
            return True
        except subprocess.TimeoutExpired:
            process.kill()
            self.check(name, [f"still running after {TIMEOUT} s"])
            return False

    def short_name_outputs(self, index):
        """-O with two inputs whose outputs are one file, the second named by the first's 8.3 name."""
        name = "-O: an output that is another's 8.3 name: 64, nothing written"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"longname-picture.bmp": A, "out": FOLDER, "out/longname-picture.txt": OLD})
        stem = self.short_name(os.path.join(folder, "out"), "longname-picture.txt").rsplit(".", 1)[0]
        make_files(folder, {stem + ".bmp": B})
        before = snapshot(folder)
        status, stdout, stderr = self.run(["wine", self.exe, "-O", "out", "longname-picture.bmp", stem + ".bmp"], folder)
        wanted = f"bmp2txt: two inputs would both write 'out\\{stem}.txt'"
        lines = stderr.decode(errors="replace").splitlines()
        problems = [] if status == 64 and lines[:1] == [wanted] else [f"status {status} and {lines}, wanted 64 and {wanted!r}"]
        self.check(name, problems + differences(snapshot(folder), before))

    def closed_pipe(self, index):
        name = "a reader that goes: status 3 and one line, at once"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"large.bmp": LARGE})
        for attempt in range(3):
            reader, writer = os.pipe()
            with open(folder + ".err", "w+b") as err:
                process = subprocess.Popen(["wine", self.exe, "large.bmp"], cwd=folder, stdin=subprocess.DEVNULL,
                                           stdout=writer, stderr=err, env=self.env)
                os.close(writer)
                with os.fdopen(reader, "rb") as text:
                    first = text.readline()  # as `| head -1` does
                if not self.finished(name, process):
                    return
                err.seek(0)
                lines = err.read().decode(errors="replace").splitlines()
            if not first.startswith(b"Application could not be started"):  # Wine's start.exe, now and then
                break
        problems = [] if len(first) == 4002 and first.endswith(b"\r\n") else [f"first line {first[:40]!r}"]
        if process.returncode != 3 or len(lines) != 1 or \
                not re.fullmatch(r"bmp2txt: 'large\.bmp': cannot write to standard output: .+", lines[0]):
            problems.append(f"status {process.returncode} and standard error {lines}, wanted 3 and one line")
        self.check(name, problems)

    def failing_standard_output(self, index):
        """Standard output that takes nothing: one line for the first input, nothing more converted, 3,
        with -j 1 as with -j 2."""
        ways = [("a full disk", lambda: os.open("/dev/full", os.O_WRONLY)), ("a pipe whose reader has gone", self.reader_gone)]
        for way, (name, open_stdout) in enumerate(ways):
            for jobs in ("1", "2"):
                case = f"standard output {name}, -j {jobs}: one line, nothing more converted"
                folder = self.fresh_folder(index * 10 + way * 2 + int(jobs), case)
                make_files(folder, {"a.bmp": LARGE, "b.bmp": A, "c.bmp": B})
                stdout = open_stdout()
                try:
                    status, _, stderr = self.run_once(["wine", self.exe, "-j", jobs, "a.bmp", "b.bmp", "c.bmp"], folder,
                                                      subprocess.DEVNULL, None, stdout)
                finally:
                    os.close(stdout)
                lines = stderr.decode(errors="replace").splitlines()
                wanted = r"bmp2txt: 'a\.bmp': cannot write to standard output: .+"
                problems = [] if status == 3 and len(lines) == 1 and re.fullmatch(wanted, lines[0]) else \
                    [f"status {status} and standard error {lines}, wanted 3 and one line /{wanted}/"]
                self.check(case, problems)

    @staticmethod
    def reader_gone():
        reader, writer = os.pipe()
        os.close(reader)
        return writer

    def windows_process(self, folder, besides=b"start.exe"):
        """The Unix process that runs bmp2txt.exe (wine starts it from start.exe, or a cmd whose command
        names it: `besides`), found by its folder."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                command = open(f"/proc/{pid}/cmdline", "rb").read()
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                continue
            if cwd == folder and b"bmp2txt.exe" in command and b"start.exe" not in command and besides not in command:
                return int(pid)
        return None

    def ctrl_c(self, index):
        """Ctrl-C (Wine turns SIGINT into CTRL_C_EVENT) while -o is written: the old output stays, no file is left.
        The bitmap comes through a pipe that stops half way, so that the
        conversion is surely under way, its hidden file made, when Ctrl-C comes."""
        name = "Ctrl-C while -o is written"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"out.txt": OLD})
        before = snapshot(folder)
        reader, writer = os.pipe()
        with open(folder + ".err", "w+b") as err:
            process = subprocess.Popen(["wine", self.exe, "-", "-o", "out.txt"], cwd=folder, stdin=reader,
                                       stdout=subprocess.DEVNULL, stderr=err, env=self.env)
            os.close(reader)
            with os.fdopen(writer, "wb") as feed:
                feed.write(LARGE[:len(LARGE) // 2])
                feed.flush()
                deadline = time.monotonic() + 60
                target, hidden = None, []
                while process.poll() is None and not (target and hidden) and time.monotonic() < deadline:
                    hidden = [n for n in os.listdir(folder) if n.startswith(".out.txt.bmp2txt-")]
                    target = self.windows_process(folder)
                    time.sleep(0.01)
                if target and hidden:
                    os.kill(target, signal.SIGINT)
                if not self.finished(name, process):
                    return
            err.seek(0)
            errors = err.read()
        if not hidden:
            self.check(name, ["the conversion was never caught with its hidden file"])
            return
        status_control_c_exit = 0xC000013A & 0xFF  # what Wine's exit status keeps of STATUS_CONTROL_C_EXIT
        problems = [] if (process.returncode, errors) == (status_control_c_exit, b"") else \
            [f"status {process.returncode} and standard error {errors!r}, wanted {status_control_c_exit} and none"]
        self.settled(folder, before)
        problems += differences(snapshot(folder), before)
        self.check(name, problems)

    def racing_outputs(self, index):
        """Twelve runs at once writing one -o, new or old, from two bitmaps: every run ends well and
        says nothing, the output is one whole text, and nothing else is left."""
        for start in ("an existing", "a new"):
            name = f"12 runs at once replacing {start} -o: one whole text, nothing else"
            folder = self.fresh_folder(index, name)
            index += 1
            make_files(folder, {"a.bmp": A, "b.bmp": B, **({"out.txt": OLD} if start == "an existing" else {})})
            runs = []
            for run in range(12):
                err = open(os.path.join(folder + f".err{run}"), "w+b")
                runs.append((subprocess.Popen(["wine", self.exe, "ab"[run % 2] + ".bmp", "-o", "out.txt"], cwd=folder,
                                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                              env=self.env), err))
            problems = []
            for run, (process, err) in enumerate(runs):
                if not self.finished(name, process):
                    return
                err.seek(0)
                said = err.read().decode(errors="replace").splitlines()
                err.close()
                if process.returncode != 0 or said:
                    problems.append(f"run {run}: status {process.returncode} and {said}, wanted 0 and nothing")
            got = snapshot(folder, modes=False)
            if got.get("out.txt") not in [("file", crlf(text), None) for text in (A_TEXT, B_TEXT)]:
                found = describe(got["out.txt"]) if "out.txt" in got else "missing"
                problems.append(f"out.txt is {found}, wanted one whole text")
            problems += [f"{left!r} was left behind" for left in sorted(set(got) - {"a.bmp", "b.bmp", "out.txt"})]
            self.check(name, problems)

    def hard_kill(self, index):
        """A run of -o killed mid-write (SIGKILL, which is how Wine carries out TerminateProcess and
        taskkill /F): the hidden file is delete-pending while it is written, so the system takes it
        away with the process; the old output stays."""
        name = "killed while -o is written: nothing left"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"out.txt": OLD})
        before = snapshot(folder)
        reader, writer = os.pipe()
        process = subprocess.Popen(["wine", self.exe, "-", "-o", "out.txt"], cwd=folder, stdin=reader,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        os.close(reader)
        with os.fdopen(writer, "wb") as feed:
            feed.write(LARGE[:len(LARGE) // 2])  # and no more, so that the conversion waits half way
            feed.flush()
            deadline = time.monotonic() + 60
            target, hidden = None, []
            while process.poll() is None and not (target and hidden) and time.monotonic() < deadline:
                hidden = [n for n in os.listdir(folder) if n.startswith(".out.txt.bmp2txt-")]
                target = self.windows_process(folder)
                time.sleep(0.01)
            if target and hidden:
                os.kill(target, signal.SIGKILL)
            if not self.finished(name, process):
                return
        if not hidden:
            self.check(name, ["the conversion was never caught with its hidden file"])
            return
        self.settled(folder, before)
        self.check(name, differences(snapshot(folder), before))

    @staticmethod
    def settled(folder, before):
        """Waits a little for the folder to be as it was: a delete-pending file goes when the wineserver
        closes the ended process's handles, a moment after the process is reported gone."""
        deadline = time.monotonic() + 10
        while snapshot(folder) != before and time.monotonic() < deadline:
            time.sleep(0.05)

    def on_console(self, folder, args, stream="stderr", env=None):
        """Runs bmp2txt.exe ARGS with standard error (or standard output) a terminal, which Wine makes a
        console."""
        leader, follower = os.openpty()
        streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: follower}
        process = subprocess.Popen(["wine", self.exe] + args, cwd=folder, stdin=subprocess.DEVNULL,
                                   env=dict(self.env, **(env or {})), **streams)
        os.close(follower)
        said = b""
        deadline = time.monotonic() + TIMEOUT
        # Until the process has ended and the console has nothing more (a wineserver may hold it open).
        while time.monotonic() < deadline:
            if not select.select([leader], [], [], 0.5)[0]:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break  # the console has closed
            if not chunk:
                break
            said += chunk
        os.close(leader)
        process.wait(timeout=TIMEOUT)
        return process.returncode, said

    def console(self, index):
        """Standard error a console: the name is written in UTF-16 (WriteConsoleW), so it shows as typed."""
        name = "a message on a console"
        folder = self.fresh_folder(index, name)
        bitmap = "n\u00fc \u753b.bmp"  # Wine's console shows no surrogate pairs: they are tried above, in UTF-8
        make_files(folder, {bitmap: NOT_BMP})
        for attempt in range(3):
            status, said = self.on_console(folder, [bitmap])
            if status != 1:  # Wine's start.exe now and then fails to start it
                break
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", said).decode(errors="replace")  # the console's own sequences
        wanted = f"bmp2txt: '{bitmap}': not a BMP file"
        problems = [] if status == 4 and wanted in text else \
            [f"status {status} and the console showed {text!r}, wanted 4 and {wanted!r}"]
        self.check(name, problems)


    def metadata_cut_short(self, index):
        """A TIFF whose pixels are all there but whose directory points past its end (its white point and
        primaries cut off): drawn as the whole file is, or refused in WIC's words, from a file and from a
        pipe; never a crash (Wine's metadata query reader crashed on such a directory)."""
        folder = self.fresh_folder(index, "metadata cut short")
        whole = wanted_text(pillow_pixels(TILED_TIFF), ["--width=20"])
        for what, cut in (("its white point's last byte", 1), ("its white point and primaries", 64)):
            make_files(folder, {"cut.tif": TILED_TIFF[:-cut]})
            for way, arguments, feed, named in (("a file", ["cut.tif"], None, "'cut.tif'"),
                                                ("a pipe", ["-"], TILED_TIFF[:-cut], "standard input")):
                status, got, stderr = self.run(["wine", self.exe, "--width=20"] + arguments, folder,
                                               stdin=None if feed else subprocess.DEVNULL, feed=feed)
                lines = stderr.decode(errors="replace").splitlines()
                drawn = status == 0 and got == whole and not lines
                refused = status == 2 and not got and len(lines) == 1 and \
                    re.fullmatch(re.escape(f"bmp2txt: {named}: malformed TIFF: ") + WIC_WORDS, lines[0])
                self.check(f"a tiled TIFF without {what}, from {way}: drawn whole or refused", [] if drawn or refused else [
                    f"status {status}, standard error {lines[:2]}, standard output {shown(got)}; wanted 0 and "
                    f"{shown(whole)}, or 2 and WIC's words"])

    def endless_streams(self, index):
        """A picture on a pipe that never ends: refused (6) once it passes the 256 MiB bmp2txt holds of a
        stream for WIC, which may go back to any byte of it; nothing left in the temporary folder."""
        folder = self.fresh_folder(index, "endless streams")
        wanted = ("bmp2txt: standard input: too large to hold whole (on a stream, which is kept whole for WIC to go back "
                  "in): 257 MiB, more than the 256 MiB bmp2txt holds at once")
        for what, head, body in ENDLESS:
            name = f"{what}, on a pipe that never ends: 6"
            reader, writer = os.pipe()
            stop = threading.Event()
            feeder = threading.Thread(target=feed_forever, args=(writer, head, body, stop))
            with open(folder + ".err", "w+b") as err:
                process = subprocess.Popen(["wine", self.exe, "--width=20", "-"], cwd=folder, stdin=reader,
                                           stdout=subprocess.DEVNULL, stderr=err, env=self.env)
                os.close(reader)
                feeder.start()
                try:
                    ended = self.finished(name, process)
                finally:
                    stop.set()
                    feeder.join()
                    os.close(writer)
                if not ended:
                    continue
                err.seek(0)
                lines = err.read().decode(errors="replace").splitlines()
            problems = [] if process.returncode == 6 and lines == [wanted] else \
                [f"status {process.returncode} and standard error {lines}, wanted 6 and {[wanted]}"]
            left = self.ours_in_temp()
            self.check(name, problems + ([f"left in the temporary folder: {left}"] if left else []))

    def console_put_back(self, index):
        """The console's code page and mode as bmp2txt.exe found them once it has ended, as cmd goes on in
        that console: after drawing (in UTF-8, with escapes turned on) and after Ctrl-C in the middle of
        it, which comes once the first text shows, while the second waits for standard input."""
        folder = self.fresh_folder(index, "console put back")
        make_files(folder, {"h.bmp": HAND})
        for way, operands, interrupted in (("after drawing", ["h.bmp"], False),
                                           ("after Ctrl-C while drawing", ["h.bmp", "-"], True)):
            name = f"the console's code page and mode as they were, {way}"
            for attempt in range(3):
                caught, shown_text = self.console_states(folder, operands, interrupted)
                states = re.findall(r"console\s*state:\s*code\s*page\s*(\d+),\s*mode\s*(\d+)", shown_text)
                if len(states) == 2:  # Wine's start.exe now and then fails to start a program
                    break
            problems = [] if caught or not interrupted else ["bmp2txt.exe was never caught drawing"]
            if len(states) != 2 or states[0] != states[1]:
                problems.append(f"the console's code page and mode before and after: {states}, wanted two alike "
                                f"(the console showed {shown_text[-300:]!r})")
            self.check(name, problems)

    def console_states(self, folder, operands, interrupted):
        """Runs `STATE & bmp2txt.exe OPERANDS & STATE` in cmd on a console, standard input a pipe that gives
        part of a bitmap and then waits; with `interrupted`, bmp2txt.exe gets Ctrl-C once HAND's text
        shows. Whether it was caught so, and what the console showed, escapes taken out."""
        windows = lambda path: "Z:" + path.replace("/", "\\")
        leader, follower = os.openpty()
        reader, writer = os.pipe()
        command = f"{windows(self.console_state)} & {windows(self.exe)} {' '.join(operands)} & {windows(self.console_state)}"
        process = subprocess.Popen(["wine", "cmd", "/c", command], cwd=folder, stdin=reader, stdout=follower,
                                   stderr=follower, env=self.env)
        os.close(reader)
        os.close(follower)
        os.write(writer, LARGE[:1 << 15])  # less than a pipe holds: the rest never comes
        said, caught = b"", False
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if interrupted and not caught and b";M/" in re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", said):
                target = self.windows_process(folder, besides=b"cmd")
                if target:
                    os.kill(target, signal.SIGINT)
                    caught = True
            if not select.select([leader], [], [], 0.2)[0]:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break  # the console has closed
            if not chunk:
                break
            said += chunk
        os.close(writer)
        os.close(leader)
        process.wait(timeout=TIMEOUT)
        return caught, re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", said).decode(errors="replace")

    def console_colours(self, index):
        """Standard output a console: virtual terminal processing turned on, so that --color=auto gives
        24-bit colour, the library's escapes passed through to the terminal (none under NO_COLOR); the
        text in UTF-8, so that a ramp beyond ASCII shows as it is."""
        folder = self.fresh_folder(index, "colours on a console")
        make_files(folder, {"h.bmp": HAND})
        for args, env, wanted, unwanted in (
                (["h.bmp"], {}, [b"\x1b[38;2;0;0;0m#", b"\x1b[38;2;128;128;128m/"], []),
                (["h.bmp"], {"NO_COLOR": "1"}, [b"# X", b";M/"], [b"\x1b[38;"]),
                (["--color=never", "--chars=\u2588\u2593\u2592\u2591", "h.bmp"], {},
                 ["\u2588\u2591\u2593".encode(), "\u2592\u2588\u2592".encode()], [b"\x1b[38;"])):
            name = f"on a console, {' '.join(args)} {env or ''}"
            for attempt in range(3):
                status, said = self.on_console(folder, args, "stdout", env)
                if status != 1:  # Wine's start.exe now and then fails to start it
                    break
            problems = [] if status == 0 and all(w in said for w in wanted) and not any(u in said for u in unwanted) \
                else [f"status {status} and the console showed {said[:200]!r}, wanted 0 with {wanted} and none of {unwanted}"]
            self.check(name, problems)


def feed_forever(writer, head, body, stop):
    """Writes `head`, then `body` again and again, until the reader goes or `stop` is set."""
    os.set_blocking(writer, False)
    pending = memoryview(head)
    while not stop.is_set():
        if not pending:
            pending = memoryview(body)
        if not select.select([], [writer], [], 0.2)[1]:
            continue
        try:
            pending = pending[os.write(writer, pending):]
        except BlockingIOError:
            continue
        except OSError:  # the reader has gone
            return


def main():
    exe, work, console_state = (os.path.abspath(argument) for argument in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = Runner(exe, work, console_state)
    start = time.monotonic()
    for index, case in enumerate(CASES):
        runner.run_case(index, case)
    runner.closed_pipe(len(CASES))
    runner.ctrl_c(len(CASES) + 1)
    runner.console(len(CASES) + 2)
    runner.short_name_outputs(len(CASES) + 3)
    runner.failing_standard_output(len(CASES) + 4)
    runner.hard_kill(len(CASES) + 5)
    runner.racing_outputs(len(CASES) + 6)
    runner.console_colours(len(CASES) + 7)
    runner.decoded_pictures(len(CASES) + 8)
    runner.endless_streams(len(CASES) + 9)
    runner.metadata_cut_short(len(CASES) + 11)
    runner.console_put_back(len(CASES) + 10)
    left = runner.ours_in_temp()
    runner.check("nothing of ours in the temporary folder at the end", [f"left: {left}"] if left else [])
    print(f"{runner.passed} passed, {runner.failures} failed ({time.monotonic() - start:.1f} s)")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
