"""convert() and to_text(): the art, the kinds of path, names, every error
class, and the library that is loaded."""
import os
import pathlib
import pickle
import re
import shutil
import subprocess
import textwrap

import pytest

import holvane_bmp2txt as h
from bmp import BLACK, GREY, SMALL, SMALL_ART, WHITE, bitmap, bmp24, bmp8
from conftest import PACKAGE, REPO, run_python


def write(path, data: bytes):
    path = pathlib.Path(os.fsdecode(path))
    path.write_bytes(data)
    return path


class FsPath:
    """An os.PathLike of our own, giving bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return os.fsencode(self.path)


# ---- The art

def test_convert_writes_the_art_and_to_text_returns_it(tmp_path):
    write(tmp_path / "small.bmp", SMALL)
    h.convert(tmp_path / "small.bmp", tmp_path / "small.txt")
    assert (tmp_path / "small.txt").read_bytes() == SMALL_ART.encode(), "convert() wrote other text"
    assert h.to_text(tmp_path / "small.bmp") == SMALL_ART


@pytest.mark.parametrize("picture, art", [
    (bmp24([[BLACK, WHITE], [GREY, BLACK]], top_down=True), "# \n/#\n"),
    (bmp8([[0, 1, 2]], [BLACK, WHITE, GREY]), "# /\n"),
    # RLE8: a run of 3 of index 1, a literal run of 0, 2, 0 (padded to a
    # word), the end of the picture.
    (bmp8([[0] * 6], [BLACK, WHITE, GREY], rle=bytes([3, 1, 0, 3, 0, 2, 0, 0, 0, 1])), "   #/#\n"),
    (bitmap(3, 0, 24, b""), ""),               # no rows: an empty text
    (bitmap(0, 2, 24, b""), "\n\n"),           # no columns: its empty lines
    (bmp24([[WHITE, WHITE, WHITE]]), "   \n"),  # trailing spaces kept
], ids=["top-down", "8-bit", "rle8", "no rows", "no columns", "trailing spaces"])
def test_to_text_draws_each_layout(tmp_path, picture, art):
    write(tmp_path / "p.bmp", picture)
    assert h.to_text(tmp_path / "p.bmp") == art


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path, FsPath])
def test_paths_may_be_str_bytes_or_pathlike(tmp_path, kind):
    write(tmp_path / "in.bmp", SMALL)
    bitmap_path = str(tmp_path / "in.bmp") if kind is not bytes else os.fsencode(tmp_path / "in.bmp")
    text_path = str(tmp_path / "out.txt") if kind is not bytes else os.fsencode(tmp_path / "out.txt")
    if kind in (pathlib.Path, FsPath):
        bitmap_path, text_path = kind(bitmap_path), kind(text_path)
    h.convert(bitmap_path, text_path)
    assert (tmp_path / "out.txt").read_text() == SMALL_ART
    assert h.to_text(bitmap_path) == SMALL_ART


def test_relative_paths_are_from_the_working_folder(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write("in.bmp", SMALL)
    h.convert("in.bmp", "out.txt")
    assert pathlib.Path("out.txt").read_text() == SMALL_ART


def test_a_path_that_is_not_one_is_a_type_error(tmp_path):
    with pytest.raises(TypeError):
        h.convert(12, tmp_path / "out.txt")


# ---- Names

@pytest.mark.parametrize("stem", [
    "caf\u00e9 \u65e5\u672c",             # Latin-1 and CJK, two and three bytes in UTF-8
    "\U0001F600 \U0001D11E",             # outside the BMP: surrogate pairs in UTF-16
    "mixed-\u00e9\U0001F600\u20ac\U00010000",
], ids=["bmp characters", "surrogate pairs", "mixed"])
def test_non_ascii_names_reach_the_files_they_name(tmp_path, stem):
    write(tmp_path / f"{stem}.bmp", SMALL)
    h.convert(tmp_path / f"{stem}.bmp", tmp_path / f"{stem} art.txt")
    names = sorted(os.listdir(os.fsencode(tmp_path)))
    wanted = sorted([f"{stem}.bmp".encode(), f"{stem} art.txt".encode()])
    assert names == wanted, f"got files {names}, wanted {wanted}"
    assert (tmp_path / f"{stem} art.txt").read_text() == SMALL_ART


def test_names_that_are_not_utf8_name_no_file(tmp_path):
    """Bytes that are not UTF-8 (and the lone surrogates they decode to)
    cannot be said in UTF-16: 1 for the bitmap, 3 for the text, and no file
    is touched."""
    raw = os.fsencode(tmp_path) + b"/\xff.bmp"
    write(raw, SMALL)
    write(tmp_path / "good.bmp", SMALL)
    write(tmp_path / "text.txt", b"kept")
    for bitmap_path in (raw, os.fsdecode(raw)):
        with pytest.raises(h.BitmapNotOpenedError):
            h.convert(bitmap_path, tmp_path / "text.txt")
    for text_path in (os.fsencode(tmp_path) + b"/\xfe.txt", str(tmp_path) + "/\udcfe.txt"):
        with pytest.raises(h.TextNotWrittenError):
            h.convert(tmp_path / "good.bmp", text_path)
    assert (tmp_path / "text.txt").read_bytes() == b"kept"
    assert sorted(os.listdir(os.fsencode(tmp_path))) == [b"good.bmp", b"text.txt", b"\xff.bmp"]


@pytest.mark.parametrize("which", ["bitmap", "text"])
def test_a_null_character_in_a_path_is_a_value_error(tmp_path, which):
    write(tmp_path / "in.bmp", SMALL)
    paths = {"bitmap": str(tmp_path / "in.bmp"), "text": str(tmp_path / "out.txt")}
    paths[which] += "\0.x"
    with pytest.raises(ValueError, match="null character"):
        h.convert(paths["bitmap"], paths["text"])
    assert not (tmp_path / "out.txt").exists()


# ---- Errors

def write_text_is_the_bitmap(tmp_path):
    write(tmp_path / "in.bmp", SMALL)
    return tmp_path / "in.bmp", tmp_path / "in.bmp"


ERROR_CASES = [
    # (name, class, result, files: tmp_path -> (bitmap, text))
    ("16-bit pixels", h.NotDrawnError, 234,
     lambda t: (write(t / "in.bmp", bitmap(1, 1, 16, b"\0\0\0\0")), t / "out.txt")),
    ("RLE4", h.NotDrawnError, 234,
     lambda t: (write(t / "in.bmp", bitmap(2, 1, 4, b"\x02\x11\x00\x01", compression=2,
                                           palette=b"\0\0\0\0\xff\xff\xff\0")), t / "out.txt")),
    ("rows past the end", h.MalformedBitmapError, 2,
     lambda t: (write(t / "in.bmp", bitmap(4, 4, 24, bytes(64))[:-20]), t / "out.txt")),
    ("width above the limit", h.MalformedBitmapError, 2,
     lambda t: (write(t / "in.bmp", bitmap(16_777_216, 1, 24, bytes(4))), t / "out.txt")),
    ("missing bitmap", h.BitmapNotOpenedError, 1, lambda t: (t / "missing.bmp", t / "out.txt")),
    ("a folder as the bitmap", h.BitmapNotOpenedError, 1, lambda t: (t, t / "out.txt")),
    ("text in a missing folder", h.TextNotWrittenError, 3,
     lambda t: (write(t / "in.bmp", SMALL), t / "no" / "out.txt")),
    ("text is the bitmap", h.TextNotWrittenError, 3, write_text_is_the_bitmap),
    ("no BM", h.NotABitmapError, 4, lambda t: (write(t / "in.bmp", b"MB" + SMALL[2:]), t / "out.txt")),
    ("bit count 7", h.BadBitCountError, 5,
     lambda t: (write(t / "in.bmp", bitmap(1, 1, 7, b"\0\0\0\0")), t / "out.txt")),
]


@pytest.mark.parametrize("name, cls, result, files", ERROR_CASES, ids=[case[0] for case in ERROR_CASES])
def test_each_result_raises_its_class(tmp_path, name, cls, result, files):
    bitmap_path, text_path = files(tmp_path)
    bitmap_before = bitmap_path.read_bytes() if bitmap_path.is_file() else None
    with pytest.raises(cls) as caught:
        h.convert(bitmap_path, text_path)
    error = caught.value
    assert isinstance(error, h.Bmp2TxtError)
    assert (error.result, error.message) == (result, h.result_message(result))
    assert (error.bitmap, error.text) == (str(bitmap_path), str(text_path))
    assert str(bitmap_path) in str(error) and error.message in str(error)
    if result == 3:
        assert str(text_path) in str(error), "the text file that was not written is not named"
    if bitmap_before is not None:
        assert bitmap_path.read_bytes() == bitmap_before, "the bitmap changed"
    if result in (234, 2, 4, 5):
        assert text_path.read_bytes() == b"", "a failed conversion left text behind"
    if result != 3:
        with pytest.raises(cls) as caught:
            h.to_text(bitmap_path)
        assert caught.value.result == result and caught.value.text is None


def test_errors_keep_their_fields_through_pickle_and_name_unknown_values():
    error = pickle.loads(pickle.dumps(h.errors.error_for(2, "a.bmp", "a.txt")))
    assert type(error) is h.MalformedBitmapError
    assert (error.result, error.bitmap, error.text, error.message) == (2, "a.bmp", "a.txt", h.result_message(2))
    odd = h.errors.error_for(77, "a.bmp")
    assert type(odd) is h.Bmp2TxtError and odd.result == 77
    assert odd.message == h.result_message(0) != h.result_message(2)
    assert issubclass(h.OutOfMemoryError, MemoryError)


def test_out_of_memory_is_6_and_a_memory_error(tmp_path):
    """An RLE8 picture of 48 MP from 200 KB of data: its grid of characters
    cannot be had under an address-space limit a little above what the
    interpreter uses."""
    rle = bytes([0, 0]) * 100_000 + bytes([0, 1])  # end-of-line codes, then end of picture
    write(tmp_path / "big.bmp", bitmap(8000, 6000, 8, rle, compression=1, palette=b"\0\0\0\0"))
    code = textwrap.dedent("""
        import resource, sys
        import holvane_bmp2txt as h
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        resource.setrlimit(resource.RLIMIT_AS, (size + (24 << 20), resource.RLIM_INFINITY))
        try:
            h.convert(sys.argv[1], sys.argv[2])
        except h.OutOfMemoryError as error:
            print(error.result, isinstance(error, MemoryError))
        """)
    done = run_python(code, str(tmp_path / "big.bmp"), str(tmp_path / "big.txt"))
    assert done.stdout == "6 True\n", f"got {done.stdout!r} {done.stderr[-400:]!r}, wanted 6 True"
    assert (tmp_path / "big.txt").read_bytes() == b""


def test_a_refused_module_raises_module_refused_and_touches_nothing(tmp_path):
    """Loaded by plain dlopen, as ctypes does, a module the framework refused
    cannot be unloaded: every call answers 8 instead."""
    write(tmp_path / "in.bmp", SMALL)
    write(tmp_path / "out.txt", b"kept")
    code = textwrap.dedent("""
        import ctypes, importlib.util, pathlib, sys
        package = pathlib.Path(importlib.util.find_spec("holvane_bmp2txt").origin).parent
        framework = ctypes.CDLL(str(next(package.glob("libholvaneframework.so.*"))))
        if not hasattr(framework, "HolvaneRefuseNextInit"):
            print("no test control")
            sys.exit()
        framework.HolvaneRefuseNextInit()
        import holvane_bmp2txt as h
        try:
            h.convert(sys.argv[1], sys.argv[2])
        except h.ModuleRefusedError as error:
            print(error.result)
        else:
            print("converted")
        """)
    done = run_python(code, str(tmp_path / "in.bmp"), str(tmp_path / "out.txt"))
    if done.stdout == "no test control\n":
        pytest.skip("the framework stand-in has no control to refuse the module")
    assert done.stdout == "8\n", f"got {done.stdout!r} {done.stderr[-400:]!r}, wanted 8"
    assert (tmp_path / "out.txt").read_bytes() == b"kept"


def test_messages_are_the_c_headers_sentences(tmp_path):
    compiler = shutil.which("cc")
    if compiler is None:
        pytest.skip("no C compiler")
    values = [999, 234, 1, 2, 3, 4, 5, 6, 8, 0, 7, -1]
    (tmp_path / "messages.c").write_text(
        '#include "holvane/bmp2txt.h"\n#include <stdio.h>\n'
        "int main(void) {\n"
        + "".join(f'    puts(holvane_result_message({value}));\n' for value in values)
        + "    return 0;\n}\n")
    subprocess.run([compiler, "-std=c99", "-I", str(REPO / "include"), "-o", str(tmp_path / "messages"),
                    str(tmp_path / "messages.c")], check=True)
    printed = subprocess.run([str(tmp_path / "messages")], capture_output=True, text=True, check=True).stdout
    assert printed.splitlines() == [h.result_message(value) for value in values]


# ---- No file behind, and the library the package ships

def test_to_text_leaves_no_file_and_no_descriptor(tmp_path, monkeypatch):
    write(tmp_path / "in.bmp", SMALL)
    write(tmp_path / "bad.bmp", SMALL[:-3])
    (tmp_path / "tmp").mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp_path / "tmp"))
    descriptors = sorted(os.listdir("/proc/self/fd"))
    for _ in range(50):
        assert h.to_text(tmp_path / "in.bmp") == SMALL_ART
        with pytest.raises(h.MalformedBitmapError):
            h.to_text(tmp_path / "bad.bmp")
    assert sorted(os.listdir("/proc/self/fd")) == descriptors, "descriptors were left open"
    assert sorted(os.listdir(tmp_path)) == ["bad.bmp", "in.bmp", "tmp"]
    assert os.listdir(tmp_path / "tmp") == []


def test_the_package_loads_its_own_library_whatever_ld_library_path_says(tmp_path):
    """A copy of the framework on LD_LIBRARY_PATH (which outranks the
    module's RUNPATH) is not the one mapped: the package loads its own by
    absolute path first."""
    decoy = tmp_path / "decoy"
    decoy.mkdir()
    for library in PACKAGE.glob("lib*.so.*"):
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
    mapped = lines[1:]
    assert mapped == sorted(str(PACKAGE / name) for name in (h._build.FRAMEWORK, h._build.MODULE)), (
        f"got {mapped}, wanted the package's two libraries only")


def test_the_source_folder_imported_by_mistake_says_what_to_do():
    """From python/ the source folder shadows the installed package; it has
    no library and no _build module, which is no reason to give."""
    done = run_python("import holvane_bmp2txt", cwd=REPO / "python")
    assert done.returncode != 0 and "pip install" in done.stderr.splitlines()[-1], done.stderr[-800:]


def test_the_version_is_the_cmake_projects():
    cmake = (REPO / "CMakeLists.txt").read_text()
    wanted = re.search(r"project\(HolvaneBMP2TXT VERSION ([0-9.]+)", cmake).group(1)
    assert h.__version__ == wanted
