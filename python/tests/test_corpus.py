"""The package against the C host bmp2txt on the project's corpus (the files
the fuzzer starts from: every layout the writer makes, and some broken)."""
import os
import subprocess
import sys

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
    expected = {path: subprocess.run([host, str(path)], capture_output=True) for path in files}
    return files, {path: (done.returncode, done.stdout if done.returncode == 0 else None)
                   for path, done in expected.items()}


def outcome(path):
    try:
        return 0, h.to_text(path).encode("ascii")
    except h.Bmp2TxtError as error:
        return error.result, None


def test_to_text_matches_the_c_host(corpus):
    files, expected = corpus
    mismatched = [path.name for path in files if outcome(path) != expected[path]]
    results = sorted({status for status, _ in expected.values()})
    assert not mismatched, f"{len(mismatched)} of {len(files)} differ from bmp2txt, first {mismatched[:5]}"
    assert len(results) > 1, f"got only results {results}; the corpus should hold some failures"


def test_the_command_line_on_the_corpus_matches_the_c_host(corpus, tmp_path):
    files, expected = corpus
    out = tmp_path / "out"
    out.mkdir()
    done = subprocess.run([sys.executable, "-m", "holvane_bmp2txt", "-j", "4", "-O", str(out)]
                          + [str(path) for path in files], capture_output=True)
    first_failure = next((status for status, _ in (expected[path] for path in files) if status != 0), 0)
    assert done.returncode == first_failure, done.stderr[-400:]
    for path in files:
        status, art = expected[path]
        written = out / (path.stem + ".txt")
        got = written.read_bytes() if written.exists() else None
        assert got == art, f"{path.name}: -O wrote otherwise than bmp2txt prints"
    assert len(os.listdir(out)) == sum(1 for status, _ in expected.values() if status == 0)
