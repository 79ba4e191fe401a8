"""The README as a new user meets it: a fresh copy of the checkout, the
sample command first, then every block in order, as written, in one shell.

- a ```sh block runs as it stands;
- a ```c (or other) block marked <!-- file: NAME --> is saved as NAME, as
  the text before it asks;
- a ```python block runs (as `python -c`) with the Python of the virtual
  environment that an earlier block made (build/python/venv);
- a block marked <!-- output --> must be what the block before it printed;
- the JavaScript blocks (marked <!-- example: js-... -->) are left to the js
  stage, which builds the WebAssembly and runs them as they stand.

The blocks run with HOME in WORK_DIR, so that what they install for the
user ($HOME/.local) stays there, and so do Dask's workers' folders.

usage: readme_test.py SOURCE_DIR WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

MARK = re.compile(r"<!-- (file: (?P<file>\S+)|(?P<output>output)|example: (?P<example>\S+)) -->")
FENCE = "```"
END = "HOLVANE_README_END"


def blocks(readme):
    """(kind, language, text, file name) of each fenced block, in order."""
    found = []
    lines = readme.splitlines(keepends=True)
    mark = None
    example = None
    i = 0
    while i < len(lines):
        line = lines[i]
        matched = MARK.fullmatch(line.strip())
        if matched and matched.group("example"):
            example = matched.group("example")
        elif matched:
            mark = matched
        elif line.startswith(FENCE):
            language = line[len(FENCE):].strip()
            body = []
            i += 1
            while not lines[i].startswith(FENCE):
                body.append(lines[i])
                i += 1
            text = "".join(body)
            if example is not None and example.startswith("js-"):
                pass
            elif mark is not None and mark.group("output"):
                found.append(("output", language, text, None))
            elif mark is not None and mark.group("file"):
                found.append(("file", language, text, mark.group("file")))
            elif language in ("sh", "python"):
                found.append((language, language, text, None))
            mark = None
            example = None
        elif line.strip() and not line.startswith("<!--"):
            mark = None
            example = None
        i += 1
    return found


def script(found):
    """One shell script of every block, each one's output after a marker line."""
    parts = ["set -e\n"]
    for number, (kind, _, text, name) in enumerate(found):
        parts.append(f"echo '@@ block {number}'\n")
        if kind == "sh":
            parts.append(text)
        elif kind == "python":
            # With -c, not from standard input: worker processes that
            # multiprocessing spawns would look for a file named "<stdin>".
            parts.append(f"build/python/venv/bin/python -c \"$(cat <<'{END}'\n{text}{END}\n)\"\n")
        elif kind == "file":
            parts.append(f"cat > '{name}' <<'{END}'\n{text}{END}\n")
    return "".join(parts)


def copy_checkout(source, clone):
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], check=True, capture_output=True).stdout
    for name in filter(None, listed.split(b"\0")):
        origin = source / os.fsdecode(name)
        if origin.is_file():
            target = clone / os.fsdecode(name)
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(origin, target)


def main():
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    clone = work / "clone"
    clone.mkdir(parents=True)
    copy_checkout(source, clone)
    readme = (clone / "README.md").read_text(encoding="utf-8")
    found = blocks(readme)
    sample = subprocess.run(["./scripts/run-sample.sh"], cwd=clone, capture_output=True, text=True)
    if sample.returncode != 0:
        print(sample.stdout[-3000:], sample.stderr[-3000:])
        sys.exit("the sample command failed")
    (work / "readme.sh").write_text(script(found), encoding="utf-8")
    home = work / "home"
    home.mkdir()
    run = subprocess.run(["sh", str(work / "readme.sh")], cwd=clone, capture_output=True, text=True,
                         env=dict(os.environ, HOME=str(home), DASK_TEMPORARY_DIRECTORY=str(work / "dask")))
    printed = dict(re.findall(r"@@ block (\d+)\n(.*?)(?=@@ block \d+\n|\Z)", run.stdout, re.S))
    failures = 0
    if run.returncode != 0:
        last = max((int(k) for k in printed), default=0)
        print(f"FAILED: the README's blocks stopped at block {last} (exit {run.returncode}):\n"
              f"{found[last][2]}\nstderr:\n{run.stderr[-3000:]}")
        failures += 1
    for number, (kind, _, text, _) in enumerate(found):
        if kind == "output" and run.returncode == 0:
            got = printed.get(str(number - 1), "")
            if got != text:
                print(f"FAILED: block {number - 1} printed\n{got}\nwhere the README shows\n{text}")
                failures += 1
    ran = sum(kind != "output" for kind, _, _, _ in found)
    shown = sum(kind == "output" for kind, _, _, _ in found)
    print(f"README: {ran} blocks run, {shown} outputs compared")
    print(f"{1 if failures == 0 else 0} passed, {failures} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
