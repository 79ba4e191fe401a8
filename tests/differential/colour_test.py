#!/usr/bin/env python3
"""Differential test of the colour formats: ANSI and HTML text drawn by the
drawing library, parsed back into grids of (character, foreground,
background), against the README's rules worked out on the pixels each
picture was made of (tests/toolkit/oracle.py): every kind the writer makes,
sizes that divide the picture and sizes that do not, each depth, fill, half
blocks, invert and ramps; then xterm's 256- and 16-colour rules on a dense
sample of the whole colour space, ties included.

usage: colour_test.py LIBHOLVANEDRAW
"""
import html.parser
import itertools
import re
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import bmp, library, oracle  # noqa: E402

RAMPS = (None, "ab", "\u2591\u2592\u2593\u2588", "<&>\"' ")
SIZES = ((0, 0), (1, 0), (5, 0), (0, 3), (7, 4), ("W-1", 0), ("W/2", 0), ("W+3", 0))


def pictures(rng):
    """(name, file, RGBA pixels top row first) of every kind, whose pixels
    are known from how they were made."""
    made = []
    rgb = rng.integers(0, 256, (9, 13, 3))
    made.append(("24-bit", bmp.picture(rgb), rgb))
    made.append(("24-bit top-down", bmp.picture(rgb, top_down=True), rgb))
    palette = [tuple(int(v) for v in c) for c in rng.integers(0, 256, (256, 3))]
    indexes = rng.integers(0, 256, (7, 11))
    made.append(("8-bit", bmp.picture(indexes, bits=8, palette=palette), np.array(palette)[indexes]))
    made.append(("RLE8", bmp.picture(indexes, bits=8, palette=palette, compression=1), np.array(palette)[indexes]))
    small = rng.integers(0, 16, (6, 10))
    made.append(("RLE4", bmp.picture(small, bits=4, palette=palette[:16], compression=2), np.array(palette[:16])[small]))
    bits = rng.integers(0, 2, (5, 9))
    made.append(("1-bit", bmp.picture(bits, bits=1, palette=palette[:2]), np.array(palette[:2])[bits]))
    argb = rng.integers(0, 1 << 32, (6, 7), dtype=np.uint64)
    rgba = np.stack([argb >> 16 & 255, argb >> 8 & 255, argb & 255, argb >> 24], axis=-1).astype(np.int64)
    made.append(("32-bit alpha", bmp.picture(argb, bits=32, compression=3, header=124, masks=bmp.ARGB), rgba))
    values = rng.integers(0, 1 << 16, (5, 8))
    rgb565 = np.stack([oracle.from_bit_field(values >> 11, 31), oracle.from_bit_field(values >> 5 & 63, 63),
                       oracle.from_bit_field(values & 31, 31)], axis=-1)
    made.append(("16-bit 565", bmp.picture(values, bits=16, compression=3, header=56, masks=bmp.RGB565), rgb565))
    # RLE8 whose data ends after its bottom row: the rest is the background.
    run = bytes((4, 1, 3, 2, 0, 0, 0, 1))
    layout = bmp.Layout(width=7, height=3, bits=8, compression=1, palette=((10, 200, 30), (250, 0, 0), (0, 0, 250)),
                        pixels=run)
    blank = np.full((3, 7, 4), -1)
    blank[2, :4] = (250, 0, 0, 255)
    blank[2, 4:] = (0, 0, 250, 255)
    made.append(("RLE8 with blank pixels", bmp.encode(layout), blank))
    return made


def over(pixels, invert):
    """The picture's colours laid over the background; -1 marks pixels no
    command draws, which are the background itself."""
    pixels = np.asarray(pixels, dtype=np.int64)
    background = 0 if invert else 255
    if pixels.shape[-1] == 4:
        blank = pixels[..., 3] < 0
        colour = oracle.over_background(np.where(blank[..., None], 0, pixels), invert)
        return np.where(blank[..., None], background, colour)
    return pixels


def expected(pixels, width, height, invert, ramp, blocks, fill, depth):
    """Lines of (character, foreground, background) cells by the README's rules."""
    colour = over(pixels, invert)
    rows, columns = colour.shape[:2]
    if blocks:
        w, lines, dots = oracle.half_block_size(columns, rows, width, height)
        means = oracle.cell_means(colour, w, dots)
        grid = []
        for line in range(lines):
            upper = means[2 * line]
            lower = means[2 * line + 1] if 2 * line + 1 < dots else None
            grid.append([("\u2580", quantised(upper[x], depth), None if lower is None else quantised(lower[x], depth))
                         for x in range(w)])
        return grid
    w, h = oracle.text_size(columns, rows, width, height)
    means = oracle.cell_means(colour, w, h)
    characters = oracle.characters(oracle.brightness(means), ramp or oracle.RAMP, invert)
    return [[(characters[y][x], quantised(means[y, x], depth), quantised(means[y, x], depth) if fill else None)
             for x in range(w)] for y in range(h)]


def quantised(colour, depth):
    """A colour as the format names it: itself (24 bits or HTML), or an entry of xterm's palettes."""
    if depth == 24:
        return tuple(int(c) for c in colour)
    entries = oracle.xterm256 if depth == 8 else oracle.xterm16
    return int(entries(np.asarray(colour)[None])[0])


SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_ansi(text, depth):
    """Lines of (character, foreground, background) cells, and every fault
    in the escapes' shape: a line end without ESC[0m before it, an escape
    other than SGR, an SGR that changes nothing, a cell with no colour."""
    faults = []
    grid = []
    for number, line in enumerate(text.split("\n")[:-1]):
        if not line.endswith("\x1b[0m"):
            faults.append(f"line {number}: no ESC[0m before its end")
        line = line[:-4] if line.endswith("\x1b[0m") else line
        cells = []
        fg = bg = None
        at = 0
        while at < len(line):
            match = SGR.match(line, at)
            if match:
                before = (fg, bg)
                fg, bg = apply_sgr(match.group(1), depth, fg, bg, faults)
                if (fg, bg) == before and cells:
                    faults.append(f"line {number}: an SGR that changes nothing")
                at = match.end()
                continue
            if line[at] == "\x1b":
                faults.append(f"line {number}: an escape other than SGR")
            if fg is None:
                faults.append(f"line {number}: a cell with no colour")
            cells.append((line[at], fg, bg))
            at += 1
        grid.append(cells)
    return grid, faults


def apply_sgr(parameters, depth, fg, bg, faults):
    values = [int(v) for v in parameters.split(";")]
    while values:
        v = values.pop(0)
        if v in (38, 48):
            kind = values.pop(0)
            colour = tuple(values[:3]) if kind == 2 else values[0]
            values = values[3:] if kind == 2 else values[1:]
            if (kind == 2) != (depth == 24) or (kind == 5) != (depth == 8):
                faults.append(f"an SGR of {kind} at depth {depth}")
            fg, bg = (colour, bg) if v == 38 else (fg, colour)
        elif 30 <= v <= 37 or 90 <= v <= 97:
            fg = v - 30 if v < 90 else v - 90 + 8
        elif 40 <= v <= 47 or 100 <= v <= 107:
            bg = v - 40 if v < 100 else v - 100 + 8
        elif v == 49:
            bg = None
        else:
            faults.append(f"an SGR parameter {v}")
    return fg, bg


class HtmlGrid(html.parser.HTMLParser):
    """Lines of (character, colour, background) cells of the library's <pre>."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.grid, self.faults, self.colours = [[]], [], None
        self.in_pre = False
        self.previous = None  # the style of the span before on this line

    def handle_starttag(self, tag, attrs):
        if tag == "pre" and not self.in_pre:
            self.in_pre = True
        elif tag == "span" and self.in_pre and self.colours is None and len(attrs) == 1 and attrs[0][0] == "style":
            style = dict(part.split(":") for part in attrs[0][1].split(";"))
            if set(style) - {"color", "background-color"}:
                self.faults.append(f"a style {style}")
            if style == self.previous:
                self.faults.append("two spans of one colour side by side")
            self.previous = style
            self.colours = (hex_colour(style["color"]), hex_colour(style.get("background-color")))
        else:
            self.faults.append(f"a tag {tag} {attrs}")

    def handle_endtag(self, tag):
        if tag == "span" and self.colours is not None:
            self.colours = None
        elif tag == "pre" and self.in_pre:
            self.in_pre = False
        else:
            self.faults.append(f"an end tag {tag}")

    def handle_data(self, data):
        for character in data:
            if not self.in_pre:
                if character != "\n":
                    self.faults.append("text outside the pre")
            elif character == "\n":
                if self.colours is not None:
                    self.faults.append("a span across a line end")
                self.grid.append([])
                self.previous = None
            elif self.colours is None:
                self.faults.append("a character outside every span")
            else:
                self.grid[-1].append((character, *self.colours))


def hex_colour(value):
    return None if value is None else tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))


def parse_html(text):
    parser = HtmlGrid()
    parser.feed(text)
    parser.close()
    # A parser forgives a bare "&"; the text must not have one.
    bare = [f"a bare & at {m.start()}" for m in re.finditer(r"&(?!amp;|lt;|gt;)", text)]
    return parser.grid[:-1], parser.faults + bare


def check_pictures(lib, failures):
    a = lib.abi
    checked = 0
    for name, data, pixels in pictures(np.random.default_rng(7)):
        rows, columns = pixels.shape[:2]
        sizes = [tuple({"W-1": columns - 1, "W/2": columns // 2, "W+3": columns + 3}.get(v, v) for v in size)
                 for size in SIZES]
        for (width, height), invert, blocks, fill in itertools.product(sizes, (False, True), (False, True),
                                                                        (False, True)):
            for format_, depth in ((a.FORMAT_ANSI, 4), (a.FORMAT_ANSI, 8), (a.FORMAT_ANSI, 24), (a.FORMAT_HTML, 24)):
                for ramp in (RAMPS[:1] if blocks else RAMPS):
                    flags = a.DRAW_ALL_KINDS | (a.DRAW_INVERT if invert else 0) | (a.DRAW_BLOCKS if blocks else 0) | \
                        (a.DRAW_FILL if fill and not blocks else 0)
                    result, text, _ = library.draw(lib, data, flags=flags, width=width, height=height, format=format_,
                                                   color_depth=depth, ramp=ramp)
                    case = f"{name}, {width}x{height}, depth {depth}, format {format_}, invert {invert}, " \
                           f"blocks {blocks}, fill {fill}, ramp {ramp!r}"
                    if result != a.TEXT_WRITTEN:
                        failures.append(f"{case}: result {result}")
                        continue
                    decoded = text.decode("utf-8")
                    grid, faults = parse_ansi(decoded, depth) if format_ == a.FORMAT_ANSI else parse_html(decoded)
                    wanted = expected(pixels, width, height, invert, ramp, blocks, fill and not blocks, depth)
                    if faults:
                        failures.append(f"{case}: {faults[0]}")
                    elif grid != wanted:
                        where = next((y, x) for y, (got, want) in enumerate(itertools.zip_longest(grid, wanted))
                                     for x, cell in enumerate(itertools.zip_longest(got or [], want or []))
                                     if cell[0] != cell[1])
                        failures.append(f"{case}: at line {where[0]} cell {where[1]}, got "
                                        f"{grid[where[0]][where[1]] if where[0] < len(grid) and where[1] < len(grid[where[0]]) else None}, "
                                        f"wanted {wanted[where[0]][where[1]] if where[0] < len(wanted) and where[1] < len(wanted[where[0]]) else None}")
                    checked += 1
    return checked


def sample_of_colours():
    """Every red, every fifth green and every third blue (the palettes' ties at
    115, 155, 195 and 235 among them), and every value of grey."""
    r, g, b = np.meshgrid(np.arange(256), np.arange(0, 256, 5), np.arange(0, 256, 3), indexing="ij")
    colours = np.stack([r.ravel(), g.ravel(), b.ravel()], axis=-1)
    greys = np.repeat(np.arange(256)[:, None], 3, axis=1)
    return np.concatenate([colours, greys])


def check_palettes(lib, failures):
    """The library's entry for each colour of the sample, at depths 8 and 4,
    against the oracle's nearest by squared distance."""
    a = lib.abi
    colours = sample_of_colours()
    width = 1024
    height = -(-len(colours) // width)
    padded = np.concatenate([colours, np.zeros((width * height - len(colours), 3), dtype=colours.dtype)])
    picture = padded.reshape(height, width, 3).astype(np.uint8)
    for depth, rule in ((8, oracle.xterm256), (4, oracle.xterm16)):
        result, text, _ = library.draw_pixels(lib, np.ascontiguousarray(picture), a.PIXELS_RGB, format=a.FORMAT_ANSI,
                                              color_depth=depth)
        if result != a.TEXT_WRITTEN:
            failures.append(f"palette at depth {depth}: result {result}")
            continue
        entries = []
        for line in text.decode("ascii").split("\n")[:-1]:
            line = line.removesuffix("\x1b[0m")
            entry = None
            for match in re.finditer(r"(?:\x1b\[([0-9;]*)m)?([^\x1b])", line):
                if match.group(1):
                    values = [int(v) for v in match.group(1).split(";")]
                    entry = values[2] if depth == 8 else (values[0] - 30 if values[0] < 90 else values[0] - 90 + 8)
                entries.append(entry)
        got = np.array(entries[:len(colours)])
        wanted = rule(colours)
        wrong = np.flatnonzero(got != wanted)
        if wrong.size:
            at = wrong[0]
            failures.append(f"palette at depth {depth}: {wrong.size} colours wrong, the first {tuple(colours[at])}: "
                            f"got {got[at]}, wanted {wanted[at]}")
    return len(colours)


def main():
    lib = library.load(sys.argv[1])
    failures = []
    checked = check_pictures(lib, failures)
    colours = check_palettes(lib, failures)
    for failure in failures[:20]:
        print("FAILED", failure)
    print(f"{checked} colour texts parsed back and {colours} colours at depths 8 and 4 checked; {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
