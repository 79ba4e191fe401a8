"""The README's Python example runs and prints what the README shows."""
import re
import shutil
import subprocess
import sys

from conftest import REPO


def section(title: str) -> str:
    text = (REPO / "README.md").read_text(encoding="utf-8")
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## )", text, re.M | re.S)
    assert match, f"the README has no section {title!r}"
    return match.group(1)


def test_the_python_example_prints_what_the_readme_shows(tmp_path):
    body = section("From Python")
    example = re.search(r"```python\n(.*?)```", body, re.S).group(1)
    shown = re.search(r"prints\n\n```\n(.*?)```", body, re.S).group(1)
    (tmp_path / "samples").mkdir()
    shutil.copy(REPO / "samples" / "sphere.bmp", tmp_path / "samples")
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout == shown, f"got {done.stdout!r}, the README shows {shown!r}"
    assert (tmp_path / "sphere.txt").read_text().splitlines()[14] == shown.splitlines()[0]
