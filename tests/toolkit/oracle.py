"""The drawing's rules as the README states them, written out on their own
(never from the library's code): brightness and the ramp, alpha over the
background, each cell the mean of its pixels, the text's size; and the
colour rules (xterm's 256 and 16 colours, a caller's ramp, half blocks).

Pixels are numpy arrays (or nested lists) whose last axis is red, green,
blue and, when there are four, alpha; a picture is rows top first."""
import numpy as np

RAMP = "#M@HX$%+/;:=-,. "

# xterm's 16 default colours, then its 6 x 6 x 6 cube levels and 24 greys.
XTERM16 = np.array([(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
                    (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
                    (255, 0, 255), (0, 255, 255), (255, 255, 255)])
CUBE_LEVELS = (0, 95, 135, 175, 215, 255)


def brightness(rgb):
    """Y = (30 R + 59 G + 11 B) / 100, the fraction dropped."""
    c = np.asarray(rgb, dtype=np.int64)
    return (30 * c[..., 0] + 59 * c[..., 1] + 11 * c[..., 2]) // 100


def characters(brightnesses, ramp=RAMP, invert=False):
    """ramp[Y * n / 256] for each brightness (n the ramp's length: Y / 16 for
    the default one); --invert reverses the ramp."""
    chosen = ramp[::-1] if invert else ramp
    y = np.asarray(brightnesses, dtype=np.int64)
    return np.array(list(chosen))[y * len(chosen) // 256]


def over_background(rgba, invert=False):
    """The colour of each pixel with an alpha channel laid over white (black
    when inverted): c' = (c * a + B * (255 - a) + 127) / 255; pixels of three
    channels as they are."""
    pixels = np.asarray(rgba, dtype=np.int64)
    if pixels.shape[-1] == 3:
        return pixels
    alpha = pixels[..., 3:4]
    background = 0 if invert else 255
    return (pixels[..., :3] * alpha + background * (255 - alpha) + 127) // 255


def from_bit_field(value, maximum):
    """A bit field's stored value (0 to `maximum`) as a channel of 0 to 255:
    (v * 510 + max) / (2 * max)."""
    return (np.asarray(value, dtype=np.int64) * 510 + maximum) // (2 * maximum)


def spans(cells, pixels):
    """The pixels of each of `cells` along a side of `pixels`: from
    x * W / w up to max(x * W / w + 1, (x + 1) * W / w)."""
    return [(x * pixels // cells, max(x * pixels // cells + 1, (x + 1) * pixels // cells)) for x in range(cells)]


def cell_means(picture, width, height, invert=False):
    """The mean colour of each of width x height cells: each channel's sum
    over the count, rounded down, after alpha is laid over white (black
    when inverted)."""
    colour = over_background(picture, invert)
    rows, columns = colour.shape[:2]
    means = np.zeros((height, width, 3), dtype=np.int64)
    for y, (top, bottom) in enumerate(spans(height, rows)):
        band = colour[top:bottom].sum(axis=0)
        for x, (left, right) in enumerate(spans(width, columns)):
            means[y, x] = band[left:right].sum(axis=0) // ((bottom - top) * (right - left))
    return means


def text_size(picture_width, picture_height, width=0, height=0):
    """The text's width and height in characters for a picture of W x H
    pixels: as given; from the width alone, max(1, (H * w + W) / (2 * W))
    lines; from the height alone, max(1, (4 * W * h + H) / (2 * H))
    columns; neither, one character a pixel."""
    if width and height:
        return width, height
    if width:
        return width, max(1, (picture_height * width + picture_width) // (2 * picture_width))
    if height:
        return max(1, (4 * picture_width * height + picture_height) // (2 * picture_height)), height
    return picture_width, picture_height


def art(picture, width=0, height=0, invert=False, ramp=RAMP, line_end="\n"):
    """The text of a picture: each character the ramp's for its cell's mean
    colour (one pixel a cell at the picture's own size)."""
    pixels = np.asarray(picture, dtype=np.int64)
    rows, columns = pixels.shape[:2]
    width, height = text_size(columns, rows, width, height)
    colour = over_background(pixels, invert) if (width, height) == (columns, rows) else \
        cell_means(pixels, width, height, invert)
    chosen = characters(brightness(colour), ramp, invert)
    return "".join("".join(line) + line_end for line in chosen)


def half_block_size(picture_width, picture_height, width=0, height=0):
    """(columns, lines, dot rows) of a half-block drawing: at w columns
    r = max(1, (H * w + W / 2) / W) dot rows make (r + 1) / 2 lines; from h
    lines, r = 2 h and w = max(1, (2 * h * W + H / 2) / H)."""
    if height:
        columns = width or max(1, (2 * height * picture_width + picture_height // 2) // picture_height)
        return columns, height, 2 * height
    columns = width or picture_width
    dots = max(1, (picture_height * columns + picture_width // 2) // picture_width)
    return columns, (dots + 1) // 2, dots


def xterm256_entries():
    """Entries 16 to 255 of xterm's 256 colours: the cube 16 + 36 r + 6 g + b
    of levels 0, 95, 135, 175, 215, 255, then the greys 232 to 255 at 8 + 10 k."""
    cube = [(r, g, b) for r in CUBE_LEVELS for g in CUBE_LEVELS for b in CUBE_LEVELS]
    greys = [(8 + 10 * k,) * 3 for k in range(24)]
    return np.array(cube + greys)


def nearest(colours, entries, first=0):
    """For each colour, `first` plus the index of the nearest of `entries`
    by squared RGB distance, the lower index on a tie."""
    colours = np.asarray(colours, dtype=np.int32)
    flat = colours.reshape(-1, 1, colours.shape[-1])
    table = np.asarray(entries, dtype=np.int32)
    found = np.empty(len(flat), dtype=np.int64)
    for at in range(0, len(flat), 1 << 16):
        part = flat[at:at + (1 << 16)]
        found[at:at + len(part)] = np.argmin(((part - table) ** 2).sum(axis=-1), axis=1)  # the first of equals
    return (found + first).reshape(colours.shape[:-1])


def xterm256(colours):
    """xterm's 256-colour index (16 to 255) nearest each colour: the nearest
    of entries 16 to 255 by squared distance, the lower index on a tie.
    Worked out in two parts so that every colour takes seconds: the squared
    distance to a cube entry is a sum over channels, so the nearest cube
    entry takes each channel's nearest level (the lower on a tie, as the
    index grows with r, then g, then b); the distance to grey v is
    3 (v - S / 3)^2 plus what v does not change, S = R + G + B, so the
    nearest grey is the nearest 3 v to S. A tie between the two goes to the
    cube, whose indexes are the lower."""
    c = np.asarray(colours, dtype=np.int64)
    levels = np.array(CUBE_LEVELS)
    level_of = nearest(np.arange(256)[:, None], levels[:, None])
    greys = 8 + 10 * np.arange(24)
    grey_of = nearest(np.arange(766)[:, None], 3 * greys[:, None])
    chosen = level_of[c]
    cube_distance = ((c - levels[chosen]) ** 2).sum(axis=-1)
    k = grey_of[c.sum(axis=-1)]
    grey_distance = ((c - greys[k][..., None]) ** 2).sum(axis=-1)
    cube = 16 + 36 * chosen[..., 0] + 6 * chosen[..., 1] + chosen[..., 2]
    return np.where(grey_distance < cube_distance, 232 + k, cube)


def xterm16(colours):
    """The nearest of xterm's 16 default colours (0 to 15)."""
    return nearest(colours, XTERM16)


def sgr16_foreground(index):
    """The SGR parameter that sets one of the 16 colours as the foreground:
    30 to 37 for 0 to 7, 90 to 97 for 8 to 15."""
    return 30 + index if index < 8 else 90 + index - 8


def every_colour(slice_size=1 << 20):
    """All 16,777,216 colours, red slowest, in arrays of `slice_size` x 3."""
    for start in range(0, 1 << 24, slice_size):
        value = np.arange(start, min(start + slice_size, 1 << 24), dtype=np.int64)
        yield np.stack([value >> 16, value >> 8 & 255, value & 255], axis=-1)
