"""The package against the C host bmp2txt on the project's corpus (the files
the fuzzer starts from: every layout the writer makes, and some broken)."""
import subprocess

import pytest

import holvane_bmp2txt as h
from conftest import tool


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    folder = tmp_path_factory.mktemp("corpus")
    subprocess.run([str(tool("HOLVANE_MAKE_FIXTURES")), "fuzzing", str(folder)], check=True, capture_output=True)
    files = sorted(folder.glob("*.bmp"))
    assert len(files) >= 300, f"got {len(files)} corpus files, wanted a few hundred"
    host = str(tool("HOLVANE_BMP2TXT"))
    # What the C host exits with for each file, and the art it prints when
    # it succeeds (a host that streams may have printed some before a failure).
    expected = {}
    for path in files:
        done = subprocess.run([host, str(path)], capture_output=True)
        expected[path] = (done.returncode, done.stdout if done.returncode == 0 else None)
    results = sorted({status for status, _ in expected.values()})
    assert len(results) > 1, f"got only results {results}; the corpus should hold some failures"
    return files, expected


def outcome(draw):
    try:
        return 0, draw().encode("ascii")
    except h.Bmp2TxtError as error:
        return error.result, None


@pytest.mark.parametrize("way", ["to_text", "bytes_to_text"])
def test_drawing_in_the_process_matches_the_c_host(corpus, way):
    files, expected = corpus
    draw = {"to_text": lambda path: h.to_text(path),
            "bytes_to_text": lambda path: h.bytes_to_text(path.read_bytes())}[way]
    mismatched = [path.name for path in files if outcome(lambda: draw(path)) != expected[path]]
    assert not mismatched, f"{len(mismatched)} of {len(files)} differ from bmp2txt, first {mismatched[:5]}"


def test_convert_writes_what_the_c_host_prints(corpus, tmp_path):
    files, expected = corpus
    mismatched = []
    for path in files:
        text = tmp_path / (path.stem + ".txt")
        status, art = expected[path]
        try:
            h.convert(path, text)
            got = (0, text.read_bytes())
        except h.Bmp2TxtError as error:
            got = (error.result, None)
            assert not text.exists(), f"{path.name}: a failed convert left {text.name}"
        if got != (status, art):
            mismatched.append(path.name)
    assert not mismatched, f"{len(mismatched)} of {len(files)} differ from bmp2txt, first {mismatched[:5]}"
