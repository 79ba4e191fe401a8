"""Shared by the tests: where things are, and how to run a program.

The tests run against the installed package (a virtual environment's), not
the source folder: run them as `python -m pytest python/tests` from the
repository's top folder. The C host and the fixture writer come from a CMake
build, named by HOLVANE_BMP2TXT and HOLVANE_MAKE_FIXTURES; the BMP writer
and the oracle from the checkout's tests/toolkit, which is not installed."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

import holvane_bmp2txt

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests"))
from toolkit.bmp import BLACK, BLUE, GREEN, GREY, RED, WHITE, picture  # noqa: E402
PACKAGE = Path(holvane_bmp2txt.__file__).resolve().parent
# The command the package installs beside the interpreter.
INSTALLED_COMMAND = Path(sys.executable).parent / "bmp2txt"

if PACKAGE == REPO / "python" / "holvane_bmp2txt":
    raise RuntimeError("the tests import the source folder; install the package and run them from the top folder")


# A 4x2 picture and its art, written out by hand: black '#', white ' ',
# pure red 'X', green ';', blue 'M', grey 128 '/'.
SMALL = picture([[BLACK, WHITE, RED, GREEN], [BLUE, GREY, WHITE, BLACK]])
SMALL_ART = "# X;\nM/ #\n"
# With --invert each character becomes its mirror in the ramp: '#' and ' ',
# 'M' and '.', 'X' and '=', ';' and '%', '/' and '+'.
SMALL_INVERTED = " #=%\n.+# \n"


def run_python(code: str, *args: str, timeout: float = 120, **kwargs) -> subprocess.CompletedProcess:
    """`code` in a fresh interpreter of this environment."""
    return subprocess.run([sys.executable, "-c", code, *args], capture_output=True, text=True, timeout=timeout,
                          **kwargs)


def tool(variable: str) -> Path:
    """A program from the CMake build, named by an environment variable."""
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} names no program (scripts/run-tests.sh python sets it)")
    return Path(value)
