"""pixels_to_text() and image_to_text(): every mode, row stride and shape
of buffer, flat buffers with their size, Pillow images of many modes, and
the project's fixtures decoded by Pillow against the library's own BMP
decoding, byte for byte."""
import array
import re
import subprocess
import textwrap

import numpy
import pytest
from PIL import Image

import holvane_bmp2txt as h
from conftest import run_python, tool
from toolkit.bmp import BLACK, BLUE, RED, WHITE, picture

# Four pixels and their art: black '#', white ' ', red 'X', blue 'M'; grey
# 128 '/', 76 'X'; black at alpha 55 over white is 200, '-'.
MODES = [
    ("L", [[0], [255], [128], [76]], "# /X\n"),
    ("LA", [[0, 255], [0, 0], [0, 55], [255, 255]], "# - \n"),
    ("RGB", [BLACK, WHITE, RED, BLUE], "# XM\n"),
    ("BGR", [BLACK, WHITE, RED[::-1], BLUE[::-1]], "# XM\n"),
    ("RGBA", [BLACK + (255,), BLACK + (0,), RED + (255,), BLACK + (55,)], "# X-\n"),
    ("BGRA", [BLACK + (255,), WHITE + (0,), BLUE[::-1] + (255,), BLACK + (55,)], "# M-\n"),
]


@pytest.mark.parametrize("mode, row, art", [case for case in MODES], ids=[case[0] for case in MODES])
def test_each_mode_is_drawn_from_an_array_and_from_a_flat_buffer(mode, row, art):
    pixels = numpy.array([row], dtype=numpy.uint8)
    flat = pixels.tobytes()
    drawn = {
        "array": h.pixels_to_text(pixels, mode),
        "bytes": h.pixels_to_text(flat, mode, (4, 1)),
        "bytearray": h.pixels_to_text(bytearray(flat), mode, (4, 1)),
        "memoryview": h.pixels_to_text(memoryview(flat), mode, (4, 1)),
        "array.array": h.pixels_to_text(array.array("B", flat), mode, (4, 1)),
    }
    assert drawn == dict.fromkeys(drawn, art)


# A 3 x 2 picture and its art, top row first.
RGB = numpy.array([[BLACK, WHITE, RED], [BLUE, RED, BLACK]], dtype=numpy.uint8)
ART = "# X\nMX#\n"


def padded(pixels):
    """The same pixels in rows of 5 pixels, 3 of them used."""
    wide = numpy.zeros((2, 5, 3), dtype=numpy.uint8)
    wide[:, :3] = pixels
    return wide[:, :3]


STRIDES = [
    # (name, the array, its art, whether its rows are read in place)
    ("packed", RGB, ART, True),
    ("rows padded", padded(RGB), ART, True),
    ("rows bottom up (a negative stride)", RGB[::-1], "MX#\n# X\n", True),
    ("rows padded and bottom up", padded(RGB)[::-1], "MX#\n# X\n", True),
    ("one row for all (stride 0)", numpy.broadcast_to(RGB[0], (3, 3, 3)), "# X\n# X\n# X\n", True),
    ("columns right to left", RGB[:, ::-1], "X #\n#XM\n", False),
    ("channels reversed", RGB[:, :, ::-1], "# M\nXM#\n", False),
    ("column-major", numpy.asfortranarray(RGB), ART, False),
]


@pytest.mark.parametrize("pixels, art, in_place", [case[1:] for case in STRIDES], ids=[case[0] for case in STRIDES])
def test_any_row_stride_is_taken_as_it_is(pixels, art, in_place):
    steps = pixels.strides
    assert (steps[1] == 3 and steps[2] == 1) == in_place, f"the case's strides {steps}"
    got = h.pixels_to_text(pixels)
    assert got == art, f"strides {steps}: got {got!r}, wanted {art!r}"


SHAPES = [
    ("(H, W) is L", numpy.array([[0, 255]], dtype=numpy.uint8), None, "# \n"),
    ("(H, W, 1) is L", numpy.array([[[0], [255]]], dtype=numpy.uint8), None, "# \n"),
    ("(H, W, 2) is LA", numpy.array([[[0, 255], [0, 0]]], dtype=numpy.uint8), None, "# \n"),
    ("(H, W, 3) is RGB", numpy.array([[RED, BLUE]], dtype=numpy.uint8), None, "XM\n"),
    ("(H, W, 3) as BGR", numpy.array([[RED, BLUE]], dtype=numpy.uint8), "BGR", "MX\n"),
    ("(H, W, 4) is RGBA", numpy.array([[RED + (255,), RED + (0,)]], dtype=numpy.uint8), None, "X \n"),
    ("(H, W, 4) as BGRA", numpy.array([[RED + (255,), BLUE + (255,)]], dtype=numpy.uint8), "BGRA", "MX\n"),
    ("a memoryview of (H, W, 3)", memoryview(numpy.array([[RED, BLUE]], dtype=numpy.uint8)), None, "XM\n"),
    ("no rows", numpy.zeros((0, 4, 3), dtype=numpy.uint8), None, ""),
    ("no columns", numpy.zeros((2, 0), dtype=numpy.uint8), None, "\n\n"),
]


@pytest.mark.parametrize("pixels, mode, art", [case[1:] for case in SHAPES], ids=[case[0] for case in SHAPES])
def test_an_array_gives_its_own_size_and_its_channels_the_mode(pixels, mode, art):
    assert h.pixels_to_text(pixels, mode) == art


def test_the_keywords_are_the_texts_and_a_picture_draws_as_its_bmp():
    pixels = numpy.random.default_rng(3).integers(0, 256, size=(7, 13, 3), dtype=numpy.uint8)
    bmp = picture(pixels)
    for keywords in ({}, {"width": 5}, {"height": 2, "invert": True}, {"color": 8, "blocks": True},
                     {"html": True, "width": 20}):
        got, wanted = h.pixels_to_text(pixels, **keywords), h.bytes_to_text(bmp, **keywords)
        assert got == wanted, f"{keywords}: got {got!r}, the BMP draws {wanted!r}"


BAD = [
    # (name, call, exception, words in its message)
    ("a flat buffer without its size", lambda: h.pixels_to_text(b"\0" * 12, "RGB"), TypeError, "size="),
    ("a flat buffer without its mode", lambda: h.pixels_to_text(b"\0" * 12, size=(2, 2)), TypeError, "mode"),
    ("a flat buffer too short", lambda: h.pixels_to_text(b"\0" * 11, "RGB", (2, 2)), ValueError,
     "2 x 2 RGB pixels take 12 bytes, and the buffer holds 11"),
    ("a flat buffer too long", lambda: h.pixels_to_text(b"\0" * 13, "RGB", (2, 2)), ValueError, "holds 13"),
    ("a size of one number", lambda: h.pixels_to_text(b"\0" * 4, "L", 4), TypeError, "(width, height)"),
    ("a size of floats", lambda: h.pixels_to_text(b"\0" * 4, "L", (2.0, 2)), TypeError, "two ints"),
    ("a size with None", lambda: h.pixels_to_text(b"\0" * 4, "L", (None, 4)), TypeError, "two ints"),
    ("an unknown mode", lambda: h.pixels_to_text(b"\0" * 4, "CMYK", (1, 1)), ValueError,
     "L, LA, RGB, RGBA, BGR, BGRA"),
    ("a mode of other channels", lambda: h.pixels_to_text(RGB, "RGBA"), ValueError, "4 channels, and the array 3"),
    ("five channels", lambda: h.pixels_to_text(numpy.zeros((1, 1, 5), numpy.uint8)), ValueError, "5 channels"),
    ("16 bits a channel", lambda: h.pixels_to_text(numpy.zeros((1, 1, 3), numpy.uint16)), TypeError, "'H'"),
    ("floats", lambda: h.pixels_to_text(numpy.zeros((1, 1), numpy.float32)), TypeError, "'f'"),
    # Flat, as many bytes as the pixels take: items of another size are no pixels either.
    ("a flat array of 16-bit values", lambda: h.pixels_to_text(numpy.zeros(6, numpy.uint16), "RGB", (2, 2)),
     TypeError, "'H'"),
    ("a flat array.array of doubles", lambda: h.pixels_to_text(array.array("d", [0.5] * 3), "RGB", (4, 2)),
     TypeError, "'d'"),
    ("four dimensions", lambda: h.pixels_to_text(numpy.zeros((1, 1, 1, 3), numpy.uint8)), TypeError,
     "4 dimensions"),
    ("a size other than the array's", lambda: h.pixels_to_text(RGB, size=(2, 3)), ValueError, "(3, 2)"),
    ("a str", lambda: h.pixels_to_text("RGB"), TypeError, "str"),
    ("no buffer at all", lambda: h.pixels_to_text([[0, 0, 0]]), TypeError, "bytes-like object is required"),
]


@pytest.mark.parametrize("call, error, words", [case[1:] for case in BAD], ids=[case[0] for case in BAD])
def test_a_buffer_that_does_not_match_its_size_or_mode_is_refused(call, error, words):
    with pytest.raises(error) as caught:
        call()
    assert words in str(caught.value), f"got {caught.value!r}, wanted it to say {words!r}"


@pytest.mark.parametrize("size, words", [
    ((16_777_216, 0), "pixels' width"),
    ((-1, 1), "pixels' width"),
    ((1, 2 ** 40), "pixels' height"),
], ids=["width past the largest side", "a negative width", "a height past 32 bits"])
def test_sides_out_of_range_are_the_librarys_to_refuse(size, words):
    with pytest.raises(h.InvalidArgumentError) as caught:
        h.pixels_to_text(b"", "L", size)
    assert words in caught.value.message, caught.value.message


# ---- Pillow images

def image(mode, pixels):
    made = Image.new(mode, (len(pixels), 1))
    made.putdata(pixels)
    return made


def pillow_bmp(made):
    """The BMP Pillow writes of an image (1, L, P and RGB are written as
    1-, 8- and 24-bit files), drawn by the library's own decoder."""
    import io
    written = io.BytesIO()
    made.save(written, "BMP")
    return h.bytes_to_text(written.getvalue())


def transparent(made, value):
    made.info["transparency"] = value
    return made


PALETTE = [0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255]  # black, red, blue, white


def paletted(transparency=None):
    made = Image.new("P", (4, 1))
    made.putpalette(PALETTE)
    made.putdata([0, 1, 2, 3])
    if transparency is not None:
        made.info["transparency"] = transparency
    return made


IMAGES = [
    # (name, image, its art: written out, or None for the art of the BMP Pillow writes of it)
    ("P", paletted(), "#XM \n"),
    ("P with a transparent entry", paletted(transparency=0), " XM \n"),
    ("P, as its BMP", paletted(), None),
    ("1", image("1", [0, 255, 0, 255]), "# # \n"),
    ("1, as its BMP", image("1", [0, 255, 255, 0]), None),
    ("L", image("L", [0, 255, 128, 76]), "# /X\n"),
    ("L, as its BMP", image("L", list(range(0, 256, 16))), None),
    ("LA", image("LA", [(0, 255), (0, 0), (0, 55), (255, 255)]), "# - \n"),
    ("RGB", image("RGB", [BLACK, WHITE, RED, BLUE]), "# XM\n"),
    ("RGB, as its BMP", image("RGB", [(x * 37 % 256, x * 91 % 256, x * 13 % 256) for x in range(12)]), None),
    ("RGBA", image("RGBA", [BLACK + (255,), BLACK + (0,), RED + (255,), BLACK + (55,)]), "# X-\n"),
    # Cyan (0, 255, 255) draws '=', black '#', white ' '.
    ("CMYK", image("CMYK", [(255, 0, 0, 0), (0, 0, 0, 255), (0, 0, 0, 0)]), "=# \n"),
    # 16-bit greys by their high byte: 0, 128, 255 and 127 draw '#', '/', ' ' and '+'.
    ("I;16", image("I;16", [0, 0x8000, 0xFFFF, 0x7FFF]), "#/ +\n"),
    ("I;16B", image("I;16B", [0, 0x8000, 0xFFFF, 0x7FFF]), "#/ +\n"),
    # A transparent value laid over white; 0x8001 is not 0x8000, though its high byte is.
    ("I;16 with a transparent value", transparent(image("I;16", [0, 0x8000, 0x8001, 0xFFFF]), 0x8000), "# / \n"),
    ("I;16B with a transparent value", transparent(image("I;16B", [0, 0x8000, 0x8001, 0xFFFF]), 0x8000), "# / \n"),
    ("I, clipped as Pillow converts it", image("I", [0, 128, 255, 70000]), "#/  \n"),
    ("YCbCr", Image.new("RGB", (1, 1), RED).convert("YCbCr"), "X\n"),
]


@pytest.mark.parametrize("made, art", [case[1:] for case in IMAGES], ids=[case[0] for case in IMAGES])
def test_a_pillow_image_of_any_mode_is_drawn(made, art):
    wanted = pillow_bmp(made) if art is None else art
    got = h.image_to_text(made)
    assert got == wanted, f"{made.mode}: got {got!r}, wanted {wanted!r}"


def test_the_package_imports_neither_pillow_nor_numpy():
    done = run_python("import sys, holvane_bmp2txt\n"
                      "print(sorted(name for name in ('PIL', 'numpy') if name in sys.modules))")
    assert done.stdout == "[]\n", done.stderr[-400:]


# Kinds whose pixels Pillow 9.4 reads otherwise than the library: 5- and
# 6-bit channels rounded down (the library rounds to the nearest), and RLE4
# read wrongly. Pillow refuses other kinds (2-bit, many bit fields) outright.
PILLOW_DIFFERS = re.compile(r"^(depth16|rgb16|bitfields16_555|bitfields16_565|rle4)(_|$)")


@pytest.fixture(scope="module")
def fixtures(tmp_path_factory):
    folder = tmp_path_factory.mktemp("fixtures")
    for which in ("differential", "kinds"):
        subprocess.run([str(tool("HOLVANE_MAKE_FIXTURES")), which, str(folder / which)], check=True,
                       capture_output=True)
    return sorted(folder.glob("*/*.bmp"))


def kind_of(path):
    return re.sub(r"_\d+x\d+.*$", "", path.stem)


def test_a_bmp_decoded_by_pillow_draws_as_the_library_decodes_it(fixtures):
    compared, kinds, mismatched = 0, set(), []
    for path in fixtures:
        if PILLOW_DIFFERS.match(path.stem):
            continue
        try:
            with Image.open(path) as decoded:
                decoded.load()
                got = h.image_to_text(decoded)
        except OSError:
            continue  # a kind Pillow does not read
        compared += 1
        kinds.add(kind_of(path))
        if got != h.bytes_to_text(path.read_bytes()):
            mismatched.append(path.name)
    assert not mismatched, f"{len(mismatched)} of {compared} differ, first {mismatched[:5]}"
    for kind in ("depth1", "depth4", "depth32", "rgb24", "pal8", "rle8", "bits1", "bits4", "rgb32",
                 "bitfields32_bgra_v5", "bitfields32_bgrx"):
        assert any(name.startswith(kind) for name in kinds), f"no {kind} file was compared: {sorted(kinds)}"
    assert compared > 1000, f"only {compared} files compared"


def test_rows_are_drawn_in_place_whatever_their_stride():
    """A 192 MiB picture drawn bottom up and from a padded array: the
    process grows by far less than a copy of it."""
    code = textwrap.dedent("""
        import resource
        import numpy
        import holvane_bmp2txt as h
        wide = numpy.full((8192, 8200, 3), 200, dtype=numpy.uint8)  # every page touched before the peak is taken
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        for pixels in (wide[::-1], wide[:, :8192], wide[::-1, :8192]):
            assert h.pixels_to_text(pixels, width=80).count("-") == 80 * 40
        print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)
        """)
    done = run_python(code)
    assert done.returncode == 0, done.stderr[-800:]
    grown_mib = int(done.stdout)
    assert grown_mib < 16, f"the process grew by {grown_mib} MiB drawing a 192 MiB picture; a copy is 192 MiB"
