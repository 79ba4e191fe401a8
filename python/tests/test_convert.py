"""convert(): bmp2txt -o's promises, kept from Python. An existing file is
replaced only by a whole text and kept byte for byte on any failure; names
are any the system takes; the exception carries bmp2txt's status and
message."""
import concurrent.futures
import os
import pathlib
import stat

import pytest

import holvane_bmp2txt as h
from conftest import REPO, SMALL, SMALL_ART, SMALL_INVERTED, tool
from toolkit.bmp import BLACK, WHITE, Layout, encode, picture

OLD = b"notes kept\n"


def write(path, data: bytes):
    with open(path, "wb") as file:
        file.write(data)
    return path


def entries(folder):
    """Every name in the folder, with its bytes and mode."""
    state = {}
    for name in os.listdir(os.fsencode(folder)):
        path = os.path.join(os.fsencode(folder), name)
        info = os.lstat(path)
        state[name] = (stat.S_IMODE(info.st_mode), open(path, "rb").read() if stat.S_ISREG(info.st_mode) else None)
    return state


def test_convert_writes_the_art(tmp_path):
    write(tmp_path / "small.bmp", SMALL)
    h.convert(tmp_path / "small.bmp", tmp_path / "small.txt")
    assert (tmp_path / "small.txt").read_bytes() == SMALL_ART.encode()
    h.convert(tmp_path / "small.bmp", tmp_path / "small.txt", invert=True)
    assert (tmp_path / "small.txt").read_bytes() == SMALL_INVERTED.encode()


def test_a_replaced_file_keeps_its_mode(tmp_path):
    write(tmp_path / "small.bmp", SMALL)
    write(tmp_path / "notes.txt", OLD)
    os.chmod(tmp_path / "notes.txt", 0o604)
    h.convert(tmp_path / "small.bmp", tmp_path / "notes.txt")
    assert entries(tmp_path)[b"notes.txt"] == (0o604, SMALL_ART.encode())


FAILURES = [
    # (name, class, result, bitmap maker, start of the message)
    ("a typo", h.BitmapNotOpenedError, 1, lambda t: t / "typo.bmp", "'typo.bmp': cannot open"),
    ("a folder", h.BitmapNotOpenedError, 1, lambda t: (os.mkdir(t / "dir.bmp"), t / "dir.bmp")[1], "'dir.bmp'"),
    ("malformed", h.MalformedBitmapError, 2, lambda t: write(t / "bad.bmp", SMALL[:-4]), "'bad.bmp'"),
    ("not a BMP", h.NotABitmapError, 4, lambda t: write(t / "no.bmp", b"hello"), "'no.bmp'"),
    ("bit count 7", h.BadBitCountError, 5, lambda t: write(t / "b7.bmp", encode(Layout(bits=7, pixels=bytes(4)))), "'b7.bmp'"),
    ("a kind not drawn", h.NotDrawnError, 234,
     lambda t: write(t / "png.bmp", encode(Layout(compression=5, pixels=b"\x89PNG"))), "'png.bmp'"),
    ("the text itself", h.TextNotWrittenError, 3, lambda t: t / "notes.txt", "'notes.txt'"),
]


@pytest.mark.parametrize("cls, result, make, said", [case[1:] for case in FAILURES],
                         ids=[case[0] for case in FAILURES])
def test_a_failure_keeps_the_existing_text_byte_for_byte(tmp_path, monkeypatch, cls, result, make, said):
    monkeypatch.chdir(tmp_path)
    write(tmp_path / "notes.txt", OLD)
    os.chmod(tmp_path / "notes.txt", 0o640)
    bitmap_path = make(tmp_path).relative_to(tmp_path)
    before = entries(tmp_path)
    with pytest.raises(cls) as caught:
        h.convert(bitmap_path, "notes.txt")
    error = caught.value
    assert (error.result, error.bitmap, error.text) == (result, str(bitmap_path), "notes.txt")
    assert error.message.startswith(said), f"bmp2txt's message, got {error.message!r}"
    assert entries(tmp_path) == before, "a failed convert changed the folder"


def test_the_readme_example_leaves_no_empty_file(tmp_path, monkeypatch):
    """The README's convert of a missing bitmap to missing.txt."""
    monkeypatch.chdir(tmp_path)
    with pytest.raises(h.BitmapNotOpenedError):
        h.convert("samples/missing.bmp", "missing.txt")
    assert os.listdir(tmp_path) == []


def test_messages_are_bmp2txts(tmp_path, monkeypatch):
    host = tool("HOLVANE_BMP2TXT")
    import subprocess
    monkeypatch.chdir(tmp_path)
    write(tmp_path / "bad.bmp", SMALL[:-4])
    said = subprocess.run([str(host), "bad.bmp", "-o", "out.txt"], capture_output=True, text=True).stderr
    with pytest.raises(h.MalformedBitmapError) as caught:
        h.convert("bad.bmp", "out.txt")
    assert "bmp2txt: " + caught.value.message + "\n" == said
    assert str(caught.value) == f"{caught.value.message} (result 2)"


@pytest.mark.parametrize("bitmap_name, text_name", [
    (b"caf\xe9.bmp", b"caf\xe9.txt"),
    (b"-dash.bmp", b"-dash.txt"),
    (b"-", b"--"),
    ("\U0001F600.bmp", "\U0001F600 art.txt"),
    (b"\xff.bmp", "\udcfe.txt"),          # a str from os.fsdecode names the same bytes
], ids=["latin-1", "leading dash", "a dash alone", "emoji", "surrogate-escaped str"])
def test_any_name_the_system_takes_is_a_file_not_an_option(tmp_path, monkeypatch, bitmap_name, text_name):
    monkeypatch.chdir(tmp_path)
    write(os.fsencode(bitmap_name), SMALL)
    h.convert(bitmap_name, text_name)
    assert open(os.fsencode(text_name), "rb").read() == SMALL_ART.encode()
    assert sorted(os.listdir(b".")) == sorted({os.fsencode(bitmap_name), os.fsencode(text_name)})


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_paths_may_be_str_bytes_or_pathlike(tmp_path, kind):
    write(tmp_path / "in.bmp", SMALL)
    make = (lambda p: os.fsencode(p)) if kind is bytes else kind
    h.convert(make(str(tmp_path / "in.bmp")), make(str(tmp_path / "out.txt")))
    assert (tmp_path / "out.txt").read_text() == SMALL_ART


def test_a_path_that_is_not_one_is_a_type_error_and_null_a_value_error(tmp_path):
    write(tmp_path / "in.bmp", SMALL)
    with pytest.raises(TypeError):
        h.convert(12, tmp_path / "out.txt")
    with pytest.raises(ValueError, match="null character"):
        h.convert(tmp_path / "in.bmp", str(tmp_path / "out.txt") + "\0x")
    assert sorted(os.listdir(tmp_path)) == ["in.bmp"]


def test_threads_converting_to_one_name_each_leave_a_whole_text(tmp_path):
    """a.bmp and a.BMP, two pictures, converted at once to one a.txt: after
    every round the file holds one of the two texts, whole."""
    wide = [[(x * 7 % 256, 0, 0) for x in range(400)]] * 300
    write(tmp_path / "a.bmp", picture(wide))
    write(tmp_path / "a.BMP", picture([[BLACK, WHITE] * 200] * 300))
    texts = {h.to_text(tmp_path / "a.bmp"), h.to_text(tmp_path / "a.BMP")}
    assert len(texts) == 2
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for _ in range(40):
            calls = [pool.submit(h.convert, tmp_path / name, tmp_path / "a.txt") for name in ("a.bmp", "a.BMP") * 2]
            for call in calls:
                call.result()
            assert (tmp_path / "a.txt").read_text() in texts, "a text that is neither picture's"
    assert sorted(os.listdir(tmp_path)) == ["a.BMP", "a.bmp", "a.txt"]


def test_sizes_reach_bmp2txt(tmp_path):
    write(tmp_path / "in.bmp", picture([[BLACK, WHITE]] * 2))
    h.convert(tmp_path / "in.bmp", tmp_path / "out.txt", width=1, height=1)
    assert (tmp_path / "out.txt").read_text() == h.bytes_to_text((tmp_path / "in.bmp").read_bytes(), width=1,
                                                                 height=1)


def test_a_strangers_link_in_a_sticky_folder_is_not_followed(tmp_path):
    """The kernel's protected_symlinks rule, as bmp2txt keeps it: in a
    sticky, world-writable folder a link owned by neither the caller nor
    the folder's owner is not followed, so root's file behind it stays."""
    if os.geteuid() != 0:
        pytest.skip("the link must belong to another user: run as root to make one")
    host = tool("HOLVANE_BMP2TXT")
    import subprocess
    shared = tmp_path / "shared"
    shared.mkdir()
    os.chmod(shared, 0o1777)  # root's, as /tmp is
    write(tmp_path / "in.bmp", SMALL)
    write(tmp_path / "roots.txt", OLD)
    os.symlink(tmp_path / "roots.txt", shared / "out.txt")
    os.lchown(shared / "out.txt", 65534, 65534)  # planted by nobody
    said = subprocess.run([str(host), str(tmp_path / "in.bmp"), "-o", str(shared / "out.txt")], capture_output=True)
    assert said.returncode == 3, said.stderr
    with pytest.raises(h.TextNotWrittenError) as caught:
        h.convert(tmp_path / "in.bmp", shared / "out.txt")
    assert "bmp2txt: " + caught.value.message == said.stderr.decode().partition("\n")[0]
    assert (tmp_path / "roots.txt").read_bytes() == OLD
    assert os.readlink(shared / "out.txt") == str(tmp_path / "roots.txt")
