#!/usr/bin/python3
"""bmp2txt's PNG and JPEG decoders against Pillow, and against hostile files.

Differential: pictures written by ImageMagick and Pillow (every PNG colour
type and depth, with and without alpha, tRNS and interlace; JPEG grey,
colour, CMYK with and without Adobe's marker, progressive, every Exif
orientation) drawn by bmp2txt, and the same files decoded by Pillow (which
links the same libjpeg-turbo) and drawn through the drawing library's pixel
entry: the texts must be equal, byte for byte. Then truncated and corrupted
files (2, nothing written), decompression bombs (drawn small in bounded
memory, refused at once when the text would be too large), pictures that
would have to be held whole past bmp2txt's limit (6), and streams.

usage: decoders_test.py BMP2TXT LIBHOLVANEDRAW WORK_DIR [--sanitized]
"""
import ctypes
import io
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib
from pathlib import Path

import numpy as np
from PIL import Image, ImageChops, ImageOps

TIMEOUT = 300
MiB = 1 << 20


# --- the drawing library, through the toolkit's generated bindings ---

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import library  # noqa: E402


class Library:
    def __init__(self, path):
        self.lib = library.load(path)
        self.abi = a = self.lib.abi
        self.formats = {"L": a.PIXELS_GRAY, "LA": a.PIXELS_GRAY_ALPHA, "RGB": a.PIXELS_RGB, "RGBA": a.PIXELS_RGBA}

    def draw(self, image, flags=0, width=0, height=0):
        """An image of mode L, LA, RGB or RGBA drawn from its pixels."""
        array = np.ascontiguousarray(np.asarray(image, dtype=np.uint8))
        result, text, _ = library.draw_pixels(self.lib, array, self.formats[image.mode],
                                              flags=flags | self.abi.DRAW_ALL_KINDS, width=width, height=height)
        return result, text

    def measure(self, width, height, flags=0, text_width=0, text_height=0):
        """holvane_measure's result and the text's width and height."""
        a = self.abi
        report = a.DrawReport(size=ctypes.sizeof(a.DrawReport))
        options = a.DrawOptions(size=ctypes.sizeof(a.DrawOptions), flags=flags | a.DRAW_ALL_KINDS,
                                line_end=a.LINE_END_LF, width=text_width, height=text_height,
                                report=ctypes.pointer(report))
        result = self.lib.holvane_measure(width, height, ctypes.byref(options))
        return result, report.text_width, report.text_height


# --- pictures, made here ---

def photo(width, height, variant=1):
    """Gradients, shapes and noise, as a photograph has."""
    rng = np.random.default_rng(variant)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    x /= width
    y /= height
    channels = []
    for phase in range(3):
        field = (np.sin(6 * x + phase + 3 * np.sin(4 * y)) + np.cos(5 * y - 2 * phase + 2 * x * x)) * 60 + 128
        field += rng.normal(0, 14, size=field.shape).astype(np.float32)
        channels.append(np.clip(field, 0, 255).astype(np.uint8))
    return np.stack(channels, axis=-1)


def png_bytes(image, **params):
    out = io.BytesIO()
    image.save(out, "PNG", **params)
    return out.getvalue()


def magick(source_png, *arguments, output="png:-"):
    return subprocess.run(["convert", "png:-", *arguments, output], input=source_png, capture_output=True,
                          check=True, timeout=TIMEOUT).stdout


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bomb(side):
    """1-bit grey, every pixel black: 100,000 x 100,000 pixels in about 1.2 MB."""
    packer = zlib.compressobj(9)
    row = bytes(1 + (side + 7) // 8)
    parts = [packer.compress(row * 1000) for _ in range(side // 1000)]
    parts += [packer.compress(row * (side % 1000)), packer.flush()]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def interlaced_bomb(side):
    """1-bit grey, interlaced: its rows are only whole once every pass is in."""
    packer = zlib.compressobj(1)
    parts = []
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        columns, rows = (side - x0 + dx - 1) // dx, (side - y0 + dy - 1) // dy
        row = bytes(1 + (columns + 7) // 8)
        for start in range(0, rows, 1000):
            parts.append(packer.compress(row * min(1000, rows - start)))
    parts.append(packer.flush())
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 1))
            + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def jpeg_segment(marker, body):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg_bomb(side, progressive=False):
    """Baseline grey with one-bit Huffman codes for a DC difference of 0 and
    for the end of block: each block two zero bits, every pixel grey 128."""
    blocks = ((side + 7) // 8) ** 2
    data = bytes(blocks * 2 // 8) + (b"\x3f" if blocks * 2 % 8 else b"")  # padded with ones
    frame = 0xC2 if progressive else 0xC0
    scan = b"\x01\x01\x00\x00\x00\x00" if progressive else b"\x01\x01\x00\x00\x3f\x00"
    return (b"\xff\xd8" + jpeg_segment(0xDB, b"\x00" + bytes([1]) * 64)
            + jpeg_segment(frame, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
            + jpeg_segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
            + jpeg_segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
            + jpeg_segment(0xDA, scan) + (data if not progressive else bytes(64)) + b"\xff\xd9")


def many_scans_jpeg(side, scans):
    """Progressive grey, every block's DC 0 in its first scan, then `scans` scans of its AC
    coefficients that each end every block at once (end-of-block runs of 16,384 blocks, 15 zero
    bits each): some 25 bytes a scan, every block visited by each."""
    blocks = ((side + 7) // 8) ** 2
    ac = bytes(blocks // 16384 * 15 // 8 + 1)
    return (b"\xff\xd8" + jpeg_segment(0xDB, b"\x00" + bytes([1]) * 64)
            + jpeg_segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
            + jpeg_segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
            + jpeg_segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xe0")
            + jpeg_segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + bytes(blocks // 8)
            + (jpeg_segment(0xDA, b"\x01\x01\x00\x01\x3f\x00") + ac) * scans + b"\xff\xd9")


def exif_marker(orientation):
    """An APP1 of the longest length, an Exif block of one Orientation entry and zeros after it."""
    body = b"Exif\0\0II*\0" + struct.pack("<IHHHIHH", 8, 1, 0x0112, 3, 1, orientation, 0) + bytes(4)
    return jpeg_segment(0xE1, body + bytes(65533 - len(body)))


def without_adobe_marker(jpeg):
    """The same JPEG without its APP14: four components then mean plain CMYK."""
    at = jpeg.index(b"\xff\xee")
    length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    return jpeg[:at] + jpeg[at + 2 + length:]


def with_orientation(image, orientation, **params):
    exif = Image.Exif()
    exif[0x0112] = orientation
    out = io.BytesIO()
    image.save(out, "JPEG", exif=exif.tobytes(), **params)
    return out.getvalue()


def png_cases():
    """(name, bytes): every colour type and depth, from both writers."""
    rgb = photo(61, 37)
    image = Image.fromarray(rgb)
    grey = image.convert("L")
    alpha = Image.fromarray(np.clip(np.add.outer(np.arange(37) * 7, np.arange(61) * 4), 0, 255).astype(np.uint8))
    rgba = image.copy()
    rgba.putalpha(alpha)
    source = png_bytes(rgba)
    opaque = png_bytes(image)
    cases = []
    for depth in (1, 2, 4, 8, 16):
        cases.append((f"grey {depth}-bit (ImageMagick)", magick(png_bytes(grey), "-define", "png:color-type=0",
                                                                 "-define", f"png:bit-depth={depth}")))
    for depth in (8, 16):
        for kind, code in (("RGB", 2), ("grey and alpha", 4), ("RGBA", 6)):
            picture = opaque if code == 2 else source
            cases.append((f"{kind} {depth}-bit (ImageMagick)", magick(picture, "-define", f"png:color-type={code}",
                                                                       "-define", f"png:bit-depth={depth}")))
    for depth in (1, 2, 4, 8):
        palette = image.quantize(colors=1 << depth)
        cases.append((f"palette {depth}-bit (Pillow)", png_bytes(palette, bits=depth)))
    transparent = image.quantize(colors=16)
    cases.append(("palette with tRNS (Pillow)", png_bytes(transparent, transparency=3)))
    with_alpha = image.quantize(colors=64).convert("RGBA")
    with_alpha.putalpha(alpha)
    cases.append(("palette with tRNS alpha ramp (ImageMagick)",
                  magick(png_bytes(with_alpha), "-define", "png:color-type=3", "-colors", "64")))
    grey_key = grey.point(lambda v: v // 32 * 32)
    cases.append(("grey 8-bit with a tRNS key (Pillow)", png_bytes(grey_key, transparency=64)))
    rgb_key = Image.fromarray(rgb // 64 * 64)
    cases.append(("RGB with a tRNS key (Pillow)", png_bytes(rgb_key, transparency=(64, 128, 64))))
    cases.append(("RGBA 8-bit (Pillow)", png_bytes(rgba)))
    cases.append(("grey 16-bit (Pillow)", png_bytes(Image.fromarray((np.asarray(grey).astype(np.uint16) * 257)))))
    for kind, picture in (("RGB 8-bit", opaque), ("RGBA 16-bit", source), ("grey 2-bit", png_bytes(grey))):
        arguments = ["-interlace", "PNG"]
        if kind == "RGBA 16-bit":
            arguments += ["-define", "png:color-type=6", "-define", "png:bit-depth=16"]
        if kind == "grey 2-bit":
            arguments += ["-define", "png:color-type=0", "-define", "png:bit-depth=2"]
        cases.append((f"interlaced {kind} (ImageMagick)", magick(picture, *arguments)))
    cases.append(("interlaced palette (Pillow)", png_bytes(image.quantize(colors=200), optimize=False)))
    return cases


def pillow_png_pixels(data):
    """Pillow's decode of a PNG as 8 bits a channel: 16 bits by their high
    byte, tRNS as alpha (0 where the key matches, else opaque)."""
    image = Image.open(io.BytesIO(data))
    image.load()
    mode, info = image.mode, image.info
    if mode in ("I", "I;16", "I;16B"):
        return Image.fromarray((np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8), "L")
    if mode == "P":
        return image.convert("RGBA" if "transparency" in info else "RGB")
    if mode in ("1", "L") and "transparency" in info:
        key = info["transparency"]
        grey = np.asarray(image.convert("L"))
        raw = np.asarray(image) if mode == "L" else grey
        return Image.fromarray(np.dstack([grey, np.where(raw == key, 0, 255).astype(np.uint8)]), "LA")
    if mode == "RGB" and "transparency" in info:
        array = np.asarray(image)
        keyed = np.all(array == np.array(info["transparency"], dtype=np.uint8), axis=-1)
        return Image.fromarray(np.dstack([array, np.where(keyed, 0, 255).astype(np.uint8)]), "RGBA")
    if mode == "1":
        return image.convert("L")
    return image


def jpeg_cases():
    """(name, bytes, oracle): the oracle gives Pillow's picture, upright, at a scale."""
    big = Image.fromarray(photo(640, 480, variant=2))
    small = Image.fromarray(photo(97, 61, variant=3))
    cases = []
    for name, image in (("640 x 480", big), ("97 x 61", small)):
        colour = io.BytesIO()
        image.save(colour, "JPEG", quality=90)
        cases.append((f"colour 4:2:0 {name} (Pillow)", colour.getvalue(), "plain"))
        grey = io.BytesIO()
        image.convert("L").save(grey, "JPEG", quality=85)
        cases.append((f"grey {name} (Pillow)", grey.getvalue(), "plain"))
        source = png_bytes(image)
        cases.append((f"colour 4:4:4 {name} (ImageMagick)", magick(source, "-sampling-factor", "1x1", output="jpeg:-"),
                      "plain"))
        cases.append((f"progressive {name} (ImageMagick)", magick(source, "-interlace", "JPEG", output="jpeg:-"), "plain"))
        cmyk = magick(source, "-colorspace", "CMYK", output="jpeg:-")
        cases.append((f"Adobe CMYK {name} (ImageMagick)", cmyk, "plain"))
        pillow_cmyk = io.BytesIO()
        image.convert("CMYK").save(pillow_cmyk, "JPEG", quality=90)
        cases.append((f"Adobe CMYK {name} (Pillow)", pillow_cmyk.getvalue(), "plain"))
        cases.append((f"plain CMYK, no Adobe marker {name}", without_adobe_marker(pillow_cmyk.getvalue()), "plain cmyk"))
    for orientation in range(1, 9):
        cases.append((f"Exif orientation {orientation} (Pillow)", with_orientation(big.crop((0, 0, 320, 200)), orientation),
                      "plain"))
        cases.append((f"Exif orientation {orientation}, small (Pillow)", with_orientation(small, orientation), "plain"))
    return cases


def pillow_jpeg_pixels(data, scale, how):
    image = Image.open(io.BytesIO(data))
    if scale > 1:
        image.draft(image.mode, (max(1, image.width // scale), max(1, image.height // scale)))
    image.load()
    if how == "plain cmyk":
        image = ImageChops.invert(image)  # Pillow takes every CMYK JPEG for Adobe's inverted one
    image = ImageOps.exif_transpose(image)
    return image.convert("L") if image.mode == "L" else image.convert("RGB")


def scale_for(width, height, text_width, text_height):
    """The largest of 8, 4, 2 at which the picture stays at least twice the text on both sides."""
    for scale in (8, 4, 2):
        if -(-width // scale) >= 2 * text_width and -(-height // scale) >= 2 * text_height:
            return scale
    return 1


def text_size(text):
    lines = text.split(b"\n")[:-1]
    return (len(lines[0]) if lines else 0), len(lines)


class Runner:
    def __init__(self, tool, library_path, work, sanitized):
        self.tool, self.library, self.work, self.sanitized = tool, Library(library_path), work, sanitized
        self.passed = self.failures = 0

    def check(self, name, problems):
        for problem in problems:
            print(f"FAILED {name}: {problem}")
        self.failures += bool(problems)
        self.passed += not problems

    def folder(self, name):
        folder = os.path.join(self.work, re.sub(r"[^a-z0-9]+", "-", name.lower())[:60])
        for path in (folder, folder + ".tmp"):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
        return folder

    def run(self, args, folder, stdin=None, limits=None):
        """bmp2txt's status, text, standard error and peak memory (KiB), the peak as /usr/bin/time
        tells it (a child of this process would count the interpreter it was forked from)."""
        def prepare():
            for which, value in (limits or {}).items():
                resource.setrlimit(which, (value, value))
        handle, peak_file = tempfile.mkstemp(dir=self.work, suffix=".peak")
        os.close(handle)
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, self.tool] + args, cwd=folder, stdin=subprocess.PIPE if stdin is not None else
                                   subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=prepare, env=dict(os.environ, TMPDIR=folder + ".tmp"))
        output = {}

        def feed():
            try:
                process.stdin.write(stdin)
                process.stdin.close()
            except (BrokenPipeError, OSError):
                pass
        feeder = threading.Thread(target=feed) if stdin is not None else None
        if feeder:
            feeder.start()
        readers = [threading.Thread(target=lambda k=k, s=s: output.__setitem__(k, s.read()))
                   for k, s in (("out", process.stdout), ("err", process.stderr))]
        for reader in readers:
            reader.start()
        process.wait()
        for thread in readers + ([feeder] if feeder else []):
            thread.join()
        with open(peak_file) as file:
            lines = file.read().split()
        os.unlink(peak_file)
        errors = output["err"].decode(errors="replace")
        errors = "".join(line + "\n" for line in errors.splitlines() if not line.startswith("Command "))
        return process.returncode, output["out"], errors, int(lines[-1])

    # --- differential ---

    def png_differential(self):
        for name, data in png_cases():
            folder = self.folder("png " + name)
            path = os.path.join(folder, "picture.png")
            with open(path, "wb") as file:
                file.write(data)
            oracle = pillow_png_pixels(data)
            for args, flags, width in (([], 0, 0), (["--width=23"], 0, 23), (["--invert", "--width=40"], self.library.abi.DRAW_INVERT, 40)):
                status, text, errors, _ = self.run(args + ["picture.png"], folder)
                result, wanted = self.library.draw(oracle, flags, width)
                self.check(f"PNG {name} {' '.join(args)}", [] if (status, text) == (0, wanted) else
                           [f"status {status} ({errors.strip()}), text {text[:48]!r}..., wanted 0 and Pillow's "
                            f"{wanted[:48]!r}... ({oracle.mode}, result {result})"])

    def jpeg_differential(self):
        for name, data, how in jpeg_cases():
            folder = self.folder("jpeg " + name)
            with open(os.path.join(folder, "picture.jpg"), "wb") as file:
                file.write(data)
            upright = pillow_jpeg_pixels(data, 1, how)
            for args in ([], ["--width=40"], ["--width=100"], ["--height=20", "--invert"]):
                status, text, errors, _ = self.run(args + ["picture.jpg"], folder)
                flags = self.library.abi.DRAW_INVERT if "--invert" in args else 0
                given = [int(a.split("=")[1]) for a in args if a.startswith("--width=")] or [0]
                lines = [int(a.split("=")[1]) for a in args if a.startswith("--height=")] or [0]
                _, text_width, text_height = self.library.measure(upright.width, upright.height, flags, given[0], lines[0])
                problems = []
                if status != 0 or text_size(text) != (text_width, text_height):
                    problems.append(f"status {status} ({errors.strip()}), {text_size(text)} characters, wanted 0 and "
                                    f"the library's measure of the whole picture, {(text_width, text_height)}")
                else:
                    image = Image.open(io.BytesIO(data))
                    turned = upright.size != image.size
                    width, height = (image.height, image.width) if turned else image.size
                    scale = scale_for(width, height, text_width, text_height)
                    oracle = pillow_jpeg_pixels(data, scale, how)
                    _, wanted = self.library.draw(oracle, flags, text_width if scale > 1 else given[0],
                                                  text_height if scale > 1 else lines[0])
                    if text != wanted:
                        problems.append(f"text {text[:48]!r}..., wanted Pillow's at 1/{scale}: {wanted[:48]!r}...")
                self.check(f"JPEG {name} {' '.join(args)}", problems)

    # --- hostile files ---

    def hostile(self):
        png = png_bytes(Image.fromarray(photo(40, 30)))
        jpeg = io.BytesIO()
        Image.fromarray(photo(40, 30)).save(jpeg, "JPEG")
        jpeg = jpeg.getvalue()
        progressive = io.BytesIO()
        Image.fromarray(photo(40, 30)).save(progressive, "JPEG", progressive=True)
        progressive = progressive.getvalue()
        idat = png.index(b"IDAT")
        scan = jpeg.index(b"\xff\xda")
        cases = [(f"PNG cut at {n} of {len(png)} bytes", "picture.png", png[:n], "PNG")
                 for n in sorted({8, 20, 33, 40, idat + 10, len(png) // 2, len(png) - 13, len(png) - 9})]
        cases += [(f"JPEG cut at {n} of {len(jpeg)} bytes", "picture.jpg", jpeg[:n], "JPEG")
                  for n in sorted({3, 30, scan, scan + 20, len(jpeg) // 2, len(jpeg) - 2})]
        cases += [(f"progressive JPEG cut at {n}", "picture.jpg", progressive[:n], "JPEG")
                  for n in (len(progressive) // 3, len(progressive) - 2)]
        flipped = bytearray(png)
        flipped[idat + 20] ^= 0x55
        ihdr_crc = bytearray(png)
        ihdr_crc[29] ^= 1
        bad_depth = png[:24] + b"\x03" + png[25:29] + struct.pack(">I", zlib.crc32(png[12:24] + b"\x03" + png[25:29]))
        bad_depth += png[33:]
        huge_chunk = png[:33] + struct.pack(">I", 0x7FFFFFFF) + b"tEXt" + bytes(64)
        cases += [("PNG with an IDAT byte changed", "picture.png", bytes(flipped), "PNG"),
                  ("PNG with IHDR's CRC wrong", "picture.png", bytes(ihdr_crc), "PNG"),
                  ("PNG of bit depth 3", "picture.png", bad_depth, "PNG"),
                  ("PNG with a chunk of 2 GiB claimed", "picture.png", huge_chunk, "PNG")]
        sof = jpeg.index(b"\xff\xc0")
        zero_width = jpeg[:sof + 7] + b"\0\0" + jpeg[sof + 9:]
        marker_inside = jpeg[:scan + 40] + b"\xff\xd0" * 8 + jpeg[scan + 40:]
        bad_table = jpeg.replace(b"\xff\xc4", b"\xff\xc4\xff\xff", 1)
        cases += [("JPEG of width 0", "picture.jpg", zero_width, "JPEG"),
                  ("JPEG with markers inside its scan", "picture.jpg", marker_inside, "JPEG"),
                  ("JPEG with a broken Huffman table", "picture.jpg", bad_table, "JPEG")]
        for name, file, data, kind in cases:
            folder = self.folder("hostile " + name)
            with open(os.path.join(folder, file), "wb") as out:
                out.write(data)
            with open(os.path.join(folder, "out.txt"), "wb") as out:
                out.write(b"old\n")
            status, text, errors, _ = self.run([file, "-o", "out.txt"], folder)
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
        """Small files that claim huge pictures: drawn small within 64 MiB of peak memory, refused at
        once (the library's text limit, as a BMP of that size is) when drawn one character a pixel."""
        if self.sanitized:
            print("skipped the bombs' memory: sanitizers' shadow memory counts too")
            return
        made = {"bomb.png": png_bomb(100000), "bomb.jpg": jpeg_bomb(65500)}
        folder = self.folder("bombs")
        for name, data in made.items():
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        header = struct.pack("<IiiHHIIiiII", 40, 100000, 100000, 1, 24, 0, 0, 2835, 2835, 0, 0)
        with open(os.path.join(folder, "bomb.bmp"), "wb") as out:
            out.write(b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) + header)
        runs = [(name, width) for name in made for width in (80, 200)]
        found = {}
        threads = [threading.Thread(target=lambda n=n, w=w: found.__setitem__((n, w), self.run([f"--width={w}", n], folder)))
                   for n, w in runs]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        character = {"bomb.png": b"#", "bomb.jpg": b"/"}  # black, and grey 128
        for (name, width), (status, text, errors, peak) in sorted(found.items()):
            wanted_text = (character[name] * width + b"\n") * self.library.measure(100000 if name == "bomb.png" else 65500,
                                                                                   100000 if name == "bomb.png" else 65500,
                                                                                   0, width)[2]
            problems = [] if status == 0 and text == wanted_text else [f"status {status} ({errors.strip()}), "
                                                                         f"text {text[:40]!r}"]
            if peak > 64 * 1024:
                problems.append(f"peak memory {peak // 1024} MiB, wanted under 64 MiB")
            print(f"{name} ({len(made[name]) // 1024} KiB) at {width} columns: peak {peak / 1024:.1f} MiB")
            self.check(f"{name} ({len(made[name]) // 1024} KiB) at {width} columns: {peak // 1024} MiB peak", problems)
        bitmap_status, _, bitmap_errors, _ = self.run(["bomb.bmp"], folder)
        for name in made:
            status, text, errors, peak = self.run([name], folder, limits={resource.RLIMIT_CPU: 5})
            pattern = rf"bmp2txt: '{name}': the text would be (\d+) x \1 = \d+ characters, more than the limit of \d+(?:; .+)?\n"
            problems = [] if (status, text) == (bitmap_status, b"") and re.fullmatch(pattern, errors) else \
                [f"status {status} and {errors!r}, wanted what a BMP of the size gets: {bitmap_status} {bitmap_errors!r}"]
            self.check(f"{name} one character a pixel: refused at once, as a BMP is", problems)

    def held_whole(self):
        """What must be held whole past 256 MiB is refused at once (6), in the host's words."""
        cases = [("interlaced PNG of 50000 x 50000", "big.png", interlaced_bomb(50000), ["--width=80"], "interlaced"),
                 ("progressive JPEG of 65500 x 65500", "big.jpg", jpeg_bomb(65500, progressive=True), ["--width=80"],
                  "progressive")]
        for name, file, data, args, why in cases:
            folder = self.folder("whole " + name)
            with open(os.path.join(folder, file), "wb") as out:
                out.write(data)
            status, text, errors, peak = self.run(args + [file], folder, limits={resource.RLIMIT_CPU: 20})
            pattern = rf"bmp2txt: '{file}': too large to hold whole \({why}\): \d+ MiB, more than the 256 MiB bmp2txt " \
                      r"holds at once\n"
            problems = [] if status == 6 and re.fullmatch(pattern, errors) else [f"status {status} and {errors!r}"]
            if not self.sanitized and peak > 64 * 1024:
                problems.append(f"peak memory {peak // 1024} MiB before refusing")
            self.check(f"{name}: refused, 6", problems)

    def bounded_work(self):
        """JPEGs whose cost is not in their pixels: each drawn, or refused, in bounded time and
        memory. Many scans (each visits every block, however few its bytes) refused after 100;
        a thousand Exif markers (64 MiB) on a pipe, read one at a time, the first orientation
        other than 1 kept; junk where a marker should be, which libjpeg skips without end,
        refused after 1 MiB."""
        small = Image.fromarray(photo(48, 32, variant=3))
        plain = io.BytesIO()
        small.save(plain, "JPEG")
        plain = plain.getvalue()
        turned = with_orientation(small, 6)
        markers = plain[:2] + exif_marker(1) * 999 + exif_marker(6) + exif_marker(3) + plain[2:]
        folder = self.folder("bounded work")
        for name, data in (("turned.jpg", turned), ("scans.jpg", many_scans_jpeg(4096, 4000))):
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
        _, turned_text, _, _ = self.run(["--width=20", "turned.jpg"], folder)
        cases = [("progressive JPEG of 4096 x 4096 in 4000 scans (200 KB)", ["scans.jpg"], None, 2,
                  r"bmp2txt: 'scans.jpg': malformed JPEG: more than 100 scans\n", None),
                 ("JPEG after 1001 Exif markers on a pipe, the last but one turning it", ["-"], markers, 0, "", turned_text),
                 ("JPEG without its end, 8 MiB of zeros after it on a pipe", ["-"], plain[:-2] + bytes(8 << 20), 2,
                  r"bmp2txt: standard input: malformed JPEG: more than 1 MiB of junk before a marker\n", None)]
        for name, args, stdin, wanted_status, pattern, wanted_text in cases:
            status, text, errors, peak = self.run(["--width=20"] + args, folder, stdin=stdin,
                                                  limits={resource.RLIMIT_CPU: 3})
            problems = [] if status == wanted_status and re.fullmatch(pattern, errors) else \
                [f"status {status} and {errors!r}, wanted {wanted_status} and {pattern!r}"]
            if wanted_text is not None and text != wanted_text:
                problems.append(f"text {text[:42]!r}..., wanted {wanted_text[:42]!r}... (orientation 6)")
            if not self.sanitized and peak > 48 * 1024:
                problems.append(f"peak memory {peak // 1024} MiB, wanted under 48 MiB")
            self.check(f"bounded work: {name}", problems)

    def streams(self):
        """From a pipe, each decoder reads front to back: the same text, nothing spooled to TMPDIR,
        and a bomb on a pipe in bounded memory too."""
        image = Image.fromarray(photo(300, 200, variant=5))
        jpeg = io.BytesIO()
        image.save(jpeg, "JPEG")
        for name, data in (("PNG", png_bytes(image)), ("JPEG", jpeg.getvalue()),
                           ("interlaced PNG", magick(png_bytes(image), "-interlace", "PNG"))):
            folder = self.folder("stream " + name)
            with open(os.path.join(folder, "picture"), "wb") as out:
                out.write(data)
            from_file = self.run(["--width=50", "picture"], folder)
            piped = self.run(["--width=50", "-"], folder, stdin=data + b"trailing bytes")
            problems = [] if from_file[0] == 0 and piped[:2] == from_file[:2] else \
                [f"from a pipe: status {piped[0]} ({piped[2].strip()}), wanted the file's text"]
            self.check(f"{name} from a pipe", problems)
        if not self.sanitized:
            folder = self.folder("stream bomb")
            status, text, errors, peak = self.run(["--width=80", "-"], folder, stdin=jpeg_bomb(65500))
            self.check(f"the JPEG bomb from a pipe: {peak // 1024} MiB peak",
                       [] if status == 0 and peak < 64 * 1024 and not os.listdir(folder + ".tmp") else
                       [f"status {status} ({errors.strip()}), peak {peak // 1024} MiB, TMPDIR {os.listdir(folder + '.tmp')}"])


def main():
    tool, library_path, work = (os.path.abspath(a) for a in sys.argv[1:4])
    sanitized = "--sanitized" in sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = Runner(tool, library_path, work, sanitized)
    runner.png_differential()
    runner.jpeg_differential()
    runner.hostile()
    runner.held_whole()
    runner.streams()
    runner.bounded_work()
    runner.bombs()
    print(f"{runner.passed} passed, {runner.failures} failed")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
