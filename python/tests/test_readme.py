"""The README's Python examples run and print what the README shows; the
first leaves only the file it writes."""
import os
import shutil
import subprocess
import sys

from conftest import REPO


def block(name: str) -> str:
    """The code block after the line <!-- example: NAME --> (as
    tests/readme_block.sh finds it)."""
    lines = (REPO / "README.md").read_text(encoding="utf-8").splitlines(keepends=True)
    start = lines.index(f"<!-- example: {name} -->\n") + 1
    assert lines[start].startswith("```"), f"no code block after the README's mark {name}"
    end = next(at for at in range(start + 1, len(lines)) if lines[at].startswith("```"))
    return "".join(lines[start + 1:end])


def test_the_python_example_prints_what_the_readme_shows(tmp_path):
    shown = block("python-app.out")
    shutil.copytree(REPO / "samples", tmp_path / "samples", ignore=shutil.ignore_patterns("*.py"))
    done = subprocess.run([sys.executable, "-c", block("python-app.py")], cwd=tmp_path, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown, f"got {done.stdout!r}, the README shows {shown!r}"
    assert (tmp_path / "sphere.txt").read_text().splitlines()[14] == shown.splitlines()[0]
    assert sorted(os.listdir(tmp_path)) == ["samples", "sphere.txt"], "the example left another file"


def test_the_pixels_example_prints_what_the_readme_shows(tmp_path):
    shown = block("python-pixels.out")
    shutil.copytree(REPO / "samples", tmp_path / "samples", ignore=shutil.ignore_patterns("*.py"))
    done = subprocess.run([sys.executable, "-c", block("python-pixels.py")], cwd=tmp_path, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown, f"got {done.stdout!r}, the README shows {shown!r}"
