"""convert_tree on a Dask LocalCluster of two worker processes on loopback:
a tree of bitmaps into a matching tree of texts, each failure reported for
its file while the rest are drawn, and old texts kept or replaced whole."""
import os
import subprocess

import pytest

import holvane_bmp2txt
from conftest import tool
from toolkit.bmp import BLACK, WHITE, picture

distributed = pytest.importorskip("distributed")

TWO_BY_ONE = picture([[BLACK, WHITE]])  # "# "
ONE_BY_TWO = picture([[WHITE], [BLACK]])  # " " over "#"


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, local_directory=tmp_path_factory.mktemp("dask")
                                  ) as cluster, distributed.Client(cluster) as connected:
        yield connected


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def files_under(folder):
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if path.is_file())


def test_a_tree_is_drawn_into_a_matching_tree_and_each_failure_is_its_files(client, tmp_path):
    pictures, art = tmp_path / "pictures", tmp_path / "art"
    write(pictures / "wide.bmp", TWO_BY_ONE)
    write(pictures / "a" / "tall.bmp", ONE_BY_TWO)
    write(pictures / "a" / "b" / "Upper.BMP", TWO_BY_ONE)
    write(pictures / "a" / "notes.txt", b"not a picture, not drawn")
    write(pictures / "broken.bmp", b"hello\n")
    write(pictures / "a" / "cut.bmp", TWO_BY_ONE[:40])
    # Old texts: the failures' stay as they were, the others are replaced.
    write(art / "broken.txt", b"old art\n")
    write(art / "wide.txt", b"old art\n")

    results = holvane_bmp2txt.convert_tree(pictures, art, client)

    assert sorted(results) == ["a/b/Upper.BMP", "a/cut.bmp", "a/tall.bmp", "broken.bmp", "wide.bmp"], results
    drawn = {name for name, error in results.items() if error is None}
    assert drawn == {"a/b/Upper.BMP", "a/tall.bmp", "wide.bmp"}, results
    assert isinstance(results["broken.bmp"], holvane_bmp2txt.NotABitmapError), results["broken.bmp"]
    assert results["broken.bmp"].result == 4
    assert "broken.bmp" in results["broken.bmp"].message, results["broken.bmp"].message
    assert isinstance(results["a/cut.bmp"], holvane_bmp2txt.MalformedBitmapError), results["a/cut.bmp"]
    assert (art / "wide.txt").read_bytes() == b"# \n"
    assert (art / "a" / "tall.txt").read_bytes() == b" \n#\n"
    assert (art / "a" / "b" / "Upper.txt").read_bytes() == b"# \n"
    assert (art / "broken.txt").read_bytes() == b"old art\n"
    # Nothing else: no text for the cut bitmap, no temporary file left.
    assert files_under(art) == ["a/b/Upper.txt", "a/tall.txt", "broken.txt", "wide.txt"], files_under(art)


def test_the_keywords_reach_every_worker(client, tmp_path):
    pictures, art = tmp_path / "pictures", tmp_path / "art"
    for number in range(6):
        write(pictures / f"p{number}.bmp", TWO_BY_ONE)
    results = holvane_bmp2txt.convert_tree(pictures, art, client, width=4, invert=True)
    assert all(error is None for error in results.values()), results
    for number in range(6):
        text = (art / f"p{number}.txt").read_bytes()
        assert text == b"  ##\n", f"p{number}.txt: got {text!r}, wanted '  ##' (4 wide, inverted)"


def test_a_tree_without_bitmaps_gives_nothing_and_makes_nothing(client, tmp_path):
    (tmp_path / "pictures").mkdir()
    assert holvane_bmp2txt.convert_tree(tmp_path / "pictures", tmp_path / "art", client) == {}
    assert not (tmp_path / "art").exists()


def test_an_unwritable_text_folder_is_a_failure_of_each_file_not_of_the_run(client, tmp_path):
    pictures = tmp_path / "pictures"
    write(pictures / "one.bmp", TWO_BY_ONE)
    write(pictures / "two.bmp", TWO_BY_ONE)
    blocker = tmp_path / "art"
    blocker.write_bytes(b"a file where the folder would be")
    results = holvane_bmp2txt.convert_tree(pictures, blocker, client)
    assert sorted(results) == ["one.bmp", "two.bmp"]
    for name, error in results.items():
        assert isinstance(error, holvane_bmp2txt.TextNotWrittenError), f"{name}: got {error!r}, wanted result 3"
    assert blocker.read_bytes() == b"a file where the folder would be"
    assert sorted(os.listdir(tmp_path)) == ["art", "pictures"], os.listdir(tmp_path)


def test_bitmaps_that_would_write_one_text_are_each_refused_as_bmp2txt_refuses_them(client, tmp_path):
    pictures, art = tmp_path / "pictures", tmp_path / "art"
    write(pictures / "a.bmp", TWO_BY_ONE)
    write(pictures / "a.BMP", ONE_BY_TWO)
    write(pictures / "b.bmp", TWO_BY_ONE)
    write(art / "a.txt", b"old art\n")
    results = holvane_bmp2txt.convert_tree(pictures, art, client)
    said = subprocess.run([str(tool("HOLVANE_BMP2TXT")), "-O", str(art), str(pictures / "a.bmp"), str(pictures / "a.BMP")],
                          capture_output=True, text=True).stderr.partition("\n")[0].removeprefix("bmp2txt: ")
    assert results["b.bmp"] is None, results
    for name in ("a.BMP", "a.bmp"):
        error = results[name]
        assert isinstance(error, holvane_bmp2txt.Bmp2TxtError), f"{name}: got {error!r}, wanted a refusal"
        assert (error.result, error.message) == (64, said), f"{name}: got {error.result} {error.message!r}, " \
                                                            f"wanted 64 {said!r}"
    assert (art / "a.txt").read_bytes() == b"old art\n"
    assert files_under(art) == ["a.txt", "b.txt"], files_under(art)


@pytest.mark.parametrize("make, raised", [
    (lambda folder: folder / "missing", FileNotFoundError),
    (lambda folder: (write(folder / "one.bmp", TWO_BY_ONE), folder / "one.bmp")[1], NotADirectoryError),
], ids=["a missing folder", "a file"])
def test_bitmaps_that_are_no_folder_are_an_os_error(client, tmp_path, make, raised):
    with pytest.raises(raised):
        holvane_bmp2txt.convert_tree(make(tmp_path), tmp_path / "art", client)
    assert not (tmp_path / "art").exists()
