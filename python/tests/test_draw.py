"""to_text() and bytes_to_text(): the art, the kinds of path and of bytes,
names, every error class, the keywords, and the library that is loaded."""
import array
import errno
import mmap
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import textwrap

import numpy
import pytest

import holvane_bmp2txt as h
from conftest import PACKAGE, REPO, SMALL, SMALL_ART, SMALL_INVERTED, run_python
from toolkit import oracle
from toolkit.bmp import BLACK, GREY, WHITE, Layout, encode, picture


def write(path, data: bytes):
    with open(path, "wb") as file:
        file.write(data)
    return path


class FsPath:
    """An os.PathLike of our own, giving bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return os.fsencode(self.path)


# ---- The art

LAYOUTS = [
    ("small", SMALL, SMALL_ART),
    ("top-down", picture([[BLACK, WHITE], [GREY, BLACK]], top_down=True), "# \n/#\n"),
    ("8-bit", picture([[0, 1, 2]], bits=8, palette=[BLACK, WHITE, GREY]), "# /\n"),
    # RLE8: a run of 3 of index 1, a literal run of 0, 2, 0 (padded to a
    # word), the end of the picture.
    ("rle8", encode(Layout(width=6, bits=8, compression=1, palette=[BLACK, WHITE, GREY],
                           pixels=bytes([3, 1, 0, 3, 0, 2, 0, 0, 0, 1]))), "   #/#\n"),
    ("no rows", picture([], width=3), ""),
    ("no columns", picture([[], []]), "\n\n"),
    ("trailing spaces", picture([[WHITE, WHITE, WHITE]]), "   \n"),
]


@pytest.mark.parametrize("picture, art", [case[1:] for case in LAYOUTS], ids=[case[0] for case in LAYOUTS])
def test_each_layout_is_drawn_from_a_file_and_from_memory(tmp_path, picture, art):
    write(tmp_path / "p.bmp", picture)
    assert h.to_text(tmp_path / "p.bmp") == art
    assert h.bytes_to_text(picture) == art


@pytest.mark.parametrize("wrap", [
    bytes, bytearray, memoryview, lambda data: memoryview(data)[0:], lambda data: array.array("B", data),
    lambda data: memoryview(bytearray(data)).cast("B", (1, len(data))),
    lambda data: memoryview(b"xx" + data + b"yy")[2:-2],
    lambda data: memoryview(bytes(len(data)) + data)[len(data):],
], ids=["bytes", "bytearray", "memoryview", "read-only view", "array", "two dimensions", "slice", "offset slice"])
def test_any_bytes_like_object_is_drawn(wrap):
    assert h.bytes_to_text(wrap(SMALL)) == SMALL_ART


def test_a_mapped_file_is_drawn_in_place(tmp_path):
    write(tmp_path / "p.bmp", SMALL)
    with open(tmp_path / "p.bmp", "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert h.bytes_to_text(mapped) == SMALL_ART


@pytest.mark.parametrize("value", ["p.bmp", 12, None, [1, 2]], ids=["str", "int", "None", "list"])
def test_bytes_to_text_takes_no_path_and_no_other_object(value):
    with pytest.raises(TypeError):
        h.bytes_to_text(value)


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path, FsPath])
def test_paths_may_be_str_bytes_or_pathlike(tmp_path, kind):
    write(tmp_path / "in.bmp", SMALL)
    path = os.fsencode(tmp_path / "in.bmp") if kind is bytes else str(tmp_path / "in.bmp")
    assert h.to_text(kind(path) if kind in (pathlib.Path, FsPath) else path) == SMALL_ART


def test_a_relative_path_is_from_the_working_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write("-in.bmp", SMALL)
    assert h.to_text("-in.bmp") == SMALL_ART


@pytest.mark.parametrize("name", [
    b"caf\xe9.bmp",                      # Latin-1, as os.listdir gives it: not UTF-8
    b"\xff\xfe.bmp",
    "caf\u00e9 \u65e5\u672c.bmp".encode(),
    "\U0001F600 \U0001D11E.bmp".encode(),
], ids=["latin-1", "not utf-8 at all", "utf-8", "outside the bmp"])
def test_any_name_the_system_takes_is_drawn(tmp_path, name):
    path = os.fsencode(tmp_path) + b"/" + name
    write(path, SMALL)
    assert h.to_text(path) == SMALL_ART
    assert h.to_text(os.fsdecode(path)) == SMALL_ART, "the str os.listdir gives names the same file"


def test_a_null_character_in_a_path_is_a_value_error(tmp_path):
    with pytest.raises(ValueError, match="null character"):
        h.to_text(str(tmp_path / "in.bmp") + "\0.x")


# ---- Keywords

def test_invert_mirrors_the_ramp(tmp_path):
    write(tmp_path / "p.bmp", SMALL)
    assert h.to_text(tmp_path / "p.bmp", invert=True) == SMALL_INVERTED
    assert h.bytes_to_text(SMALL, invert=True) == SMALL_INVERTED


@pytest.mark.parametrize("picture_size, keywords, text_size", [
    ((12, 8), {"width": 4, "height": 2}, (4, 2)),      # ratios that divide
    ((13, 7), {"width": 5, "height": 3}, (5, 3)),      # and that do not
    ((5, 3), {"width": 11, "height": 7}, (11, 7)),     # up
    ((40, 10), {"width": 20}, (20, 3)),              # (10 * 20 + 40) / 80 lines
    ((9, 30), {"height": 5}, (3, 5)),                # (4 * 9 * 5 + 30) / 60 columns
    ((100, 1), {"width": 3}, (3, 1)),                  # height at least 1
], ids=["divides", "does not divide", "up", "width only", "height only", "one row"])
def test_width_and_height_give_the_mean_of_each_cell(picture_size, keywords, text_size):
    columns, rows = picture_size
    generator = numpy.random.default_rng(columns * 100 + rows)
    rgb = generator.integers(0, 256, size=(rows, columns, 3), dtype=numpy.uint8)
    assert h.bytes_to_text(picture(rgb), **keywords) == oracle.art(rgb, *text_size)


def test_the_pictures_own_size_is_the_exact_text():
    drawn = picture([[(x * 40, y * 60, 90) for x in range(6)] for y in range(4)])
    assert h.bytes_to_text(drawn, width=6, height=4) == h.bytes_to_text(drawn)


def test_strict_draws_only_what_bitmap2txt_draws(tmp_path):
    deep = picture([[0x7FFF, 0], [0x7C00, 0x001F]], bits=16)  # white, black; red, blue at 5-5-5
    write(tmp_path / "deep.bmp", deep)
    with pytest.raises(h.NotDrawnError):
        h.bytes_to_text(deep, strict=True)
    with pytest.raises(h.NotDrawnError):
        h.to_text(tmp_path / "deep.bmp", strict=True)
    assert h.bytes_to_text(SMALL, strict=True) == SMALL_ART
    assert h.bytes_to_text(deep) == " #\nXM\n"
    assert h.to_text(tmp_path / "deep.bmp") == " #\nXM\n"


# ---- Errors

NOT_DRAWN_UNDER_STRICT = ", not drawn: only Bitmap2Txt's kinds are (8-bit uncompressed or RLE8, and 24-bit uncompressed)"
NOT_BM = 'not a BMP file: it does not start with "BM"'
ERRORS = [
    # (name, class, result, bitmap bytes, the library's words)
    ("RLE4 under strict", h.NotDrawnError, 234,
     encode(Layout(width=2, bits=4, compression=2, palette=[BLACK, WHITE], pixels=bytes([2, 0x11, 0, 1]))),
     "a 4-bit RLE4 bitmap" + NOT_DRAWN_UNDER_STRICT),
    ("PNG in a BMP", h.NotDrawnError, 234, encode(Layout(compression=5, pixels=b"\x89PNG")),
     "a 24-bit PNG bitmap" + NOT_DRAWN_UNDER_STRICT),
    ("rows past the end", h.MalformedBitmapError, 2, encode(Layout(width=4, height=4, pixels=bytes(64)))[:-20],
     "malformed or truncated bitmap"),
    ("width above the limit", h.MalformedBitmapError, 2, encode(Layout(width=16_777_216, pixels=bytes(4))),
     "malformed or truncated bitmap"),
    ("no BM", h.NotABitmapError, 4, b"MB" + SMALL[2:], NOT_BM),
    ("a PNG", h.NotABitmapError, 4, b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "a PNG image, not a BMP file"),
    ("empty", h.NotABitmapError, 4, b"", "an empty file, not a BMP file"),
    ("one byte", h.NotABitmapError, 4, b"B", NOT_BM),
    ("two bytes", h.MalformedBitmapError, 2, b"BM", "malformed or truncated bitmap"),
    ("bit count 7", h.BadBitCountError, 5, encode(Layout(bits=7, pixels=bytes(4))),
     "bit count 7 is not one a BMP may have (0, 1, 4, 8, 16, 24, 32)"),
]


@pytest.mark.parametrize("cls, result, data, words", [case[1:] for case in ERRORS], ids=[case[0] for case in ERRORS])
def test_each_result_raises_its_class_in_the_librarys_words(tmp_path, cls, result, data, words):
    write(tmp_path / "in.bmp", data)
    for draw, bitmap_name in ((lambda: h.to_text(tmp_path / "in.bmp", strict=True), str(tmp_path / "in.bmp")),
                              (lambda: h.bytes_to_text(data, strict=True), None)):
        with pytest.raises(cls) as caught:
            draw()
        error = caught.value
        assert isinstance(error, h.Bmp2TxtError)
        assert (error.result, error.message, error.bitmap, error.text) == (result, words, bitmap_name, None)
        where = "" if bitmap_name is None else f"'{bitmap_name}': "
        assert str(error) == f"{where}{words} (result {result})"


NAMES = [
    # (name, a file's name, as a message names it: written out, and bmp2txt's own)
    ("a quote", "it's.bmp", "'it's.bmp'"),
    ("a line end and a tab", "a\nb\tc.bmp", "'a\\nb\\tc.bmp'"),
    ("an escape character", "\x1b[31m.bmp", "'\\033[31m.bmp'"),
    ("a C1 control", "a\x85.bmp", "'a\\302\\205.bmp'"),
    ("a backslash", "a\\b.bmp", "'a\\\\b.bmp'"),
    ("a byte that is not UTF-8", b"caf\xe9.bmp", "'caf\\351.bmp'"),
    ("wide characters", "na\u00efve \u2713.bmp", "'na\u00efve \u2713.bmp'"),
]


@pytest.mark.parametrize("name, said", [case[1:] for case in NAMES], ids=[case[0] for case in NAMES])
def test_an_error_names_its_file_as_bmp2txt_does(tmp_path, monkeypatch, name, said):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(h.BitmapNotOpenedError) as caught:
        h.to_text(name)
    wanted = f"{said}: cannot be read: No such file or directory (result 1)"
    assert str(caught.value) == wanted, f"got {str(caught.value)!r}, wanted {wanted!r}"
    with pytest.raises(h.BitmapNotOpenedError) as by_bmp2txt:
        h.convert(name, "out.txt")
    assert by_bmp2txt.value.message.startswith(f"{said}: "), f"bmp2txt says {by_bmp2txt.value.message!r}"


@pytest.mark.parametrize("make, reason", [
    (lambda t: t / "missing.bmp", "No such file or directory"),
    (lambda t: t, "Is a directory"),
    (lambda t: (os.mkfifo(t / "fifo"), t / "fifo")[1], "Illegal seek"),
], ids=["missing", "a folder", "a FIFO, at once"])
def test_a_bitmap_that_cannot_be_read_at_offsets_is_not_opened(tmp_path, make, reason):
    path = make(tmp_path)
    with pytest.raises(h.BitmapNotOpenedError) as caught:
        h.to_text(path)
    assert caught.value.message == f"cannot be read: {reason}"


def test_a_text_past_the_file_size_limit_is_not_written_and_says_why(tmp_path):
    """to_text holds the text in a file of no name, which the limit on file
    sizes stops: the text was not written, for the system's reason (not
    memory that ran out)."""
    write(tmp_path / "wide.bmp", picture([[(x % 256, 0, 0) for x in range(300)]] * 300))
    code = textwrap.dedent("""
        import resource, sys
        import holvane_bmp2txt as h
        resource.setrlimit(resource.RLIMIT_FSIZE, (65536, resource.RLIM_INFINITY))
        try:
            h.to_text(sys.argv[1])
        except h.Bmp2TxtError as error:
            print(type(error).__name__, error.result, error.message)
        """)
    done = run_python(code, str(tmp_path / "wide.bmp"))
    assert done.stdout == "TextNotWrittenError 3 the text cannot be written: File too large\n", done.stderr[-400:]


def test_every_result_of_the_library_but_the_callbacks_has_its_class():
    classes = {value: type(h.errors.error_for(value)) for value in h.errors._abi.RESULTS.values()}
    assert [name for name, value in h.errors._abi.RESULTS.items() if classes[value] is h.Bmp2TxtError] == \
        ["TEXT_WRITTEN", "CALLBACK_FAILED"]
    assert len(set(classes.values())) == len(classes) - 1
    assert issubclass(h.InvalidArgumentError, ValueError) and issubclass(h.OutOfMemoryError, MemoryError)


def test_errors_keep_their_fields_through_pickle_and_name_unknown_values():
    unopened = h._library.report_of(1, 1, errno.EISDIR)
    for error in (h.errors.error_for(2, "a.bmp", "a.txt"), h.errors.library_error(1, unopened, "a.bmp"),
                  h.errors.error_for(3, "a.bmp", "a.txt", message="'a.txt': cannot write")):
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error) and str(copy) == str(error)
        assert (copy.result, copy.bitmap, copy.text, copy.message) == (error.result, error.bitmap, error.text,
                                                                       error.message)
    odd = h.errors.error_for(77, "a.bmp")
    assert type(odd) is h.Bmp2TxtError and odd.result == 77
    assert odd.message == h.result_message(0) != h.result_message(2)
    assert issubclass(h.OutOfMemoryError, MemoryError)


def test_out_of_memory_is_6_and_a_memory_error():
    """A picture whose text cannot be had under an address-space limit a
    little above what the interpreter uses."""
    code = textwrap.dedent("""
        import resource
        import holvane_bmp2txt as h
        from toolkit.bmp import Layout, encode
        rle = bytes([0, 0]) * 100_000 + bytes([0, 1])
        picture = encode(Layout(width=8000, height=6000, bits=8, compression=1, palette=[(0, 0, 0)], pixels=rle))
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (size + (24 << 20), resource.RLIM_INFINITY))
        try:
            h.bytes_to_text(picture)
        except h.OutOfMemoryError as error:
            print(error.result, isinstance(error, MemoryError))
        """)
    done = run_python(code, cwd=REPO / "tests")
    assert done.stdout == "6 True\n", f"got {done.stdout!r} {done.stderr[-400:]!r}, wanted 6 True"


def test_messages_are_the_c_headers_sentences(tmp_path):
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler")
    values = [999, 234, 1, 2, 3, 4, 5, 6, 8, 9, 10, 0, 7, -1]
    (tmp_path / "messages.c").write_text(
        '#include "holvane/results.h"\n#include <stdio.h>\n'
        "int main(void) {\n"
        + "".join(f'    puts(holvane_result_message({value}));\n' for value in values)
        + "    return 0;\n}\n")
    subprocess.run([compiler, "-std=c99", "-I", str(REPO / "include"), "-o", str(tmp_path / "messages"),
                    str(tmp_path / "messages.c")], check=True)
    printed = subprocess.run([str(tmp_path / "messages")], capture_output=True, text=True, check=True).stdout
    assert printed.splitlines() == [h.result_message(value) for value in values]


# ---- Nothing behind, and the library the package ships

def test_drawing_leaves_no_file_and_no_descriptor(tmp_path, monkeypatch):
    write(tmp_path / "in.bmp", SMALL)
    write(tmp_path / "bad.bmp", SMALL[:-3])
    (tmp_path / "tmp").mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp_path / "tmp"))
    descriptors = sorted(os.listdir("/proc/self/fd"))
    for _ in range(50):
        assert h.to_text(tmp_path / "in.bmp") == SMALL_ART
        with pytest.raises(h.MalformedBitmapError):
            h.to_text(tmp_path / "bad.bmp")
        with pytest.raises(h.BitmapNotOpenedError):
            h.to_text(tmp_path / "missing.bmp")
    assert sorted(os.listdir("/proc/self/fd")) == descriptors, "descriptors were left open"
    assert sorted(os.listdir(tmp_path)) == ["bad.bmp", "in.bmp", "tmp"]
    assert os.listdir(tmp_path / "tmp") == []


def test_to_text_does_not_hold_the_bitmap_in_memory(tmp_path):
    """A sparse 768 MiB bitmap is read from its descriptor where the headers
    say: the process grows by the text (2^28 characters, the most drawn
    without asking), not by the file."""
    columns = 1 << 16
    rows = (1 << 28) // columns
    path = tmp_path / "big.bmp"
    with open(path, "wb") as file:
        file.write(encode(Layout(width=columns, height=rows)))
        file.truncate(54 + rows * columns * 3)
    code = textwrap.dedent("""
        import resource, sys
        import holvane_bmp2txt as h
        art = h.to_text(sys.argv[1])
        print(len(art), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
        """)
    done = run_python(code, str(path), timeout=300)
    length, peak_mib = map(int, done.stdout.split())
    assert length == rows * (columns + 1), done.stderr[-400:]
    text_mib = length >> 20
    assert peak_mib < 2 * text_mib + 150, f"peak {peak_mib} MiB for a text of {text_mib} MiB"


def test_the_package_loads_its_own_library_whatever_ld_library_path_says(tmp_path):
    decoy = tmp_path / "decoy"
    decoy.mkdir()
    for library in PACKAGE.glob("lib/lib*.so.*"):
        shutil.copy(library, decoy / library.name)
    write(tmp_path / "in.bmp", SMALL)
    code = textwrap.dedent("""
        import sys
        import holvane_bmp2txt as h
        art = h.to_text(sys.argv[1])
        with open("/proc/self/maps") as maps:
            paths = sorted({line.split()[-1] for line in maps if "libholvane" in line})
        print(repr(art))
        print("\\n".join(paths))
        """)
    done = run_python(code, str(tmp_path / "in.bmp"), env={**os.environ, "LD_LIBRARY_PATH": str(decoy)})
    lines = done.stdout.splitlines()
    assert lines[:1] == [repr(SMALL_ART)], done.stderr
    assert lines[1:] == [str(PACKAGE / h._build.DRAW)], "the package's drawing library, and it alone"


def test_the_source_folder_imported_by_mistake_says_what_to_do():
    done = run_python("import holvane_bmp2txt", cwd=REPO / "python")
    assert done.returncode != 0 and "pip install" in done.stderr.splitlines()[-1], done.stderr[-800:]


def test_the_version_is_the_cmake_projects():
    cmake = (REPO / "CMakeLists.txt").read_text()
    wanted = re.search(r"project\(HolvaneBMP2TXT VERSION ([0-9.]+)", cmake).group(1)
    assert h.__version__ == wanted
