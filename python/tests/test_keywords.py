"""The keywords of colour, HTML, fill, half blocks, the ramp and the text's
limit: each drawing way gives what the library draws for the options they
stand for (called here through ctypes, with the fields written out), a few
texts written out by hand, and the library's refusals in its words."""
import numpy
import pytest

import holvane_bmp2txt as h
from conftest import PACKAGE, SMALL
from toolkit import library
from toolkit.bmp import BLACK, BLUE, RED, WHITE, Layout, encode, picture

LIBRARY = library.load(PACKAGE / h._build.DRAW)
_abi = LIBRARY.abi
ALL_KINDS = _abi.DRAW_ALL_KINDS


def library_draw(data: bytes, **fields):
    """(result, text, the library's words) of holvane_draw_memory with LF
    line ends and exactly these option fields."""
    result, text, report = library.draw(LIBRARY, data, **fields)
    return result, text.decode("utf-8"), library.describe(LIBRARY, report)


# A picture of 9 x 6 colours, as rows of RGB and as a 24-bit BMP.
PIXELS = numpy.random.default_rng(7).integers(0, 256, size=(6, 9, 3), dtype=numpy.uint8)
PICTURE = picture(PIXELS)

# (name, keywords, the option fields they stand for)
DRAWN = [
    ("color 0 is not given, as in Node", {"color": 0}, {"format": _abi.FORMAT_TEXT, "color_depth": 0}),
    ("ansi 24", {"color": 24}, {"format": _abi.FORMAT_ANSI, "color_depth": 24}),
    ("ansi 8", {"color": 8}, {"format": _abi.FORMAT_ANSI, "color_depth": 8}),
    ("ansi 4 with fill", {"color": 4, "fill": True}, {"format": _abi.FORMAT_ANSI, "color_depth": 4,
                                                      "flags": _abi.DRAW_FILL}),
    ("ansi 8 in half blocks", {"color": 8, "blocks": True}, {"format": _abi.FORMAT_ANSI, "color_depth": 8,
                                                             "flags": _abi.DRAW_BLOCKS}),
    ("ansi 24, blocks, fill, 5 wide", {"color": 24, "blocks": True, "fill": True, "width": 5},
     {"format": _abi.FORMAT_ANSI, "color_depth": 24, "flags": _abi.DRAW_BLOCKS | _abi.DRAW_FILL, "width": 5}),
    ("html", {"html": True}, {"format": _abi.FORMAT_HTML}),
    ("html whatever the depth", {"html": True, "color": 4}, {"format": _abi.FORMAT_HTML, "color_depth": 4}),
    ("html in half blocks, inverted", {"html": True, "blocks": True, "invert": True},
     {"format": _abi.FORMAT_HTML, "flags": _abi.DRAW_BLOCKS | _abi.DRAW_INVERT}),
    ("a ramp of two", {"chars": "ab"}, {"ramp": b"ab"}),
    ("a ramp of wide characters", {"chars": "\u2591\u2592\u2593\u2588"}, {"ramp": "\u2591\u2592\u2593\u2588".encode()}),
    ("a ramp in colour, 3 high", {"chars": " .:-=+*#%@", "color": 8, "height": 3},
     {"ramp": b" .:-=+*#%@", "format": _abi.FORMAT_ANSI, "color_depth": 8, "height": 3}),
    ("html escapes its ramp", {"chars": "<&>\"", "html": True}, {"ramp": b"<&>\"", "format": _abi.FORMAT_HTML}),
    ("max_text just enough", {"max_text": 54}, {"max_text": 54}),
    ("max_text 0 for none", {"max_text": 0}, {"max_text": _abi.NO_MAX_TEXT}),
]


def draw_ways(tmp_path):
    (tmp_path / "p.bmp").write_bytes(PICTURE)
    return {
        "bytes_to_text": lambda **keywords: h.bytes_to_text(PICTURE, **keywords),
        "to_text": lambda **keywords: h.to_text(tmp_path / "p.bmp", **keywords),
        "pixels_to_text": lambda **keywords: h.pixels_to_text(PIXELS, **keywords),
    }


WAYS = ["bytes_to_text", "to_text", "pixels_to_text"]


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("keywords, fields", [case[1:] for case in DRAWN], ids=[case[0] for case in DRAWN])
def test_each_keyword_draws_what_the_library_draws_for_its_options(tmp_path, way, keywords, fields):
    wanted = library_draw(PICTURE, **{**fields, "flags": fields.get("flags", 0) | ALL_KINDS})
    assert wanted[0] == _abi.TEXT_WRITTEN, wanted
    got = draw_ways(tmp_path)[way](**keywords)
    assert got == wanted[1], f"{way}({keywords}): got {got!r}, the library draws {wanted[1]!r}"


# Red's brightness draws "X", blue's "M"; U+2580 is the upper half block.
BY_HAND = [
    ("ansi 24", picture([[RED, BLUE]]), {"color": 24}, "\x1b[38;2;255;0;0mX\x1b[38;2;0;0;255mM\x1b[0m\n"),
    ("ansi 8 with fill", picture([[RED]]), {"color": 8, "fill": True}, "\x1b[38;5;196;48;5;196mX\x1b[0m\n"),
    ("half blocks at 4 bits", picture([[RED], [BLUE]]), {"color": 4, "blocks": True}, "\x1b[91;44m\u2580\x1b[0m\n"),
    ("html", picture([[RED, RED, BLUE]]), {"html": True},
     '<pre><span style="color:#ff0000">XX</span><span style="color:#0000ff">M</span>\n</pre>\n'),
    ("html and a depth is html", picture([[RED]]), {"html": True, "color": 8},
     '<pre><span style="color:#ff0000">X</span>\n</pre>\n'),
    ("a ramp of two", picture([[0, 1, 1, 0]], bits=8, palette=[BLACK, WHITE]), {"chars": "ab"}, "abba\n"),
    ("a ramp of shades", picture([[0, 1]], bits=8, palette=[BLACK, WHITE]), {"chars": "\u2591\u2588"}, "\u2591\u2588\n"),
]


@pytest.mark.parametrize("data, keywords, art", [case[1:] for case in BY_HAND], ids=[case[0] for case in BY_HAND])
def test_small_pictures_draw_the_texts_written_out(data, keywords, art):
    got = h.bytes_to_text(data, **keywords)
    assert got == art, f"got {got!r}, wanted {art!r}"


# (name, keywords, class, the option fields the library refuses)
REFUSED = [
    ("half blocks in plain text", {"blocks": True}, h.InvalidArgumentError, {"flags": _abi.DRAW_BLOCKS}),
    ("fill in plain text", {"fill": True}, h.InvalidArgumentError, {"flags": _abi.DRAW_FILL}),
    ("16 bits of colour", {"color": 16}, h.InvalidArgumentError, {"format": _abi.FORMAT_ANSI, "color_depth": 16}),
    ("a negative depth", {"color": -1}, h.InvalidArgumentError,
     {"format": _abi.FORMAT_ANSI, "color_depth": 0xFFFFFFFF}),
    ("html, depth 5", {"html": True, "color": 5}, h.InvalidArgumentError,
     {"format": _abi.FORMAT_HTML, "color_depth": 5}),
    ("a ramp of one", {"chars": "a"}, h.InvalidArgumentError, {"ramp": b"a"}),
    ("a ramp of 257", {"chars": "ab" * 128 + "c"}, h.InvalidArgumentError, {"ramp": b"ab" * 128 + b"c"}),
    ("a control character", {"chars": "a\tb"}, h.InvalidArgumentError, {"ramp": b"a\tb"}),
    ("a lone surrogate", {"chars": "a\ud800"}, h.InvalidArgumentError, {"ramp": b"a\xed\xa0\x80"}),
    ("one character too many", {"max_text": 53}, h.TextTooLargeError, {"max_text": 53}),
]


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("keywords, cls, fields", [case[1:] for case in REFUSED], ids=[case[0] for case in REFUSED])
def test_what_the_library_refuses_raises_in_its_words(tmp_path, way, keywords, cls, fields):
    result, _, words = library_draw(PICTURE, **{**fields, "flags": fields.get("flags", 0) | ALL_KINDS})
    assert result == cls.RESULT, f"the library answers {result} for {fields}"
    with pytest.raises(cls) as caught:
        draw_ways(tmp_path)[way](**keywords)
    assert (caught.value.result, caught.value.message) == (result, words)


def test_the_words_of_a_refusal_as_written_out():
    with pytest.raises(h.InvalidArgumentError) as caught:
        h.bytes_to_text(SMALL, blocks=True)
    assert caught.value.message == "fill and blocks need a colour format (ANSI or HTML), not plain text"
    with pytest.raises(h.TextTooLargeError) as caught:
        h.bytes_to_text(SMALL, max_text=7)
    assert caught.value.message == "the text would be 4 x 2 = 8 characters, more than the limit of 7"


def test_max_text_none_is_the_librarys_default_and_0_no_limit():
    """An RLE8 picture of 16,385 x 16,384 pixels in 64 bytes: one character
    a pixel is 2^28 + 16,384 characters, past the default."""
    columns, rows = 16_385, 16_384
    sparse = encode(Layout(width=columns, height=rows, bits=8, compression=1, palette=(WHITE,), pixels=bytes([0, 1])))
    with pytest.raises(h.TextTooLargeError) as caught:
        h.bytes_to_text(sparse)
    assert caught.value.message.endswith(f"more than the limit of {_abi.DEFAULT_MAX_TEXT}")
    art = h.bytes_to_text(sparse, max_text=0)
    assert len(art) == rows * (columns + 1) and art[:3] == "   " and art[columns] == "\n"


@pytest.mark.parametrize("keywords, error", [
    ({"color": "8"}, TypeError), ({"color": 8.0}, TypeError), ({"color": True}, TypeError),
    ({"chars": b"ab"}, TypeError), ({"chars": ["a", "b"]}, TypeError), ({"max_text": 1.5}, TypeError),
    ({"max_text": -1}, ValueError), ({"chars": "a\0b"}, ValueError),
], ids=["color a str", "color a float", "color a bool", "chars bytes", "chars a list", "max_text a float",
        "max_text negative", "chars with a null"])
@pytest.mark.parametrize("way", WAYS)
def test_a_keyword_of_the_wrong_type_is_refused_before_anything_is_opened(tmp_path, way, keywords, error):
    draw = {"bytes_to_text": lambda: h.bytes_to_text(SMALL, **keywords),
            "to_text": lambda: h.to_text(tmp_path / "missing.bmp", **keywords),
            "pixels_to_text": lambda: h.pixels_to_text(PIXELS, **keywords)}[way]
    with pytest.raises(error) as caught:
        draw()
    assert not isinstance(caught.value, h.Bmp2TxtError), caught.value


def test_to_text_checks_the_keywords_before_it_opens_the_file(tmp_path):
    with pytest.raises(h.InvalidArgumentError) as caught:
        h.to_text(tmp_path / "missing.bmp", color=8, blocks=True, chars="x")
    assert caught.value.message.startswith("ramp must be"), caught.value.message
