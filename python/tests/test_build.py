"""Building the package from a source tree, as a user installs it."""
import os
import shutil
import subprocess
import sys

from conftest import REPO

# The build folders of the checkout and of its python/ folder are not copied.
NOT_COPIED = shutil.ignore_patterns(".git", "build", "build-*", "*.egg-info", "__pycache__")


def build_wheel(tree, wheels):
    return subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
                           "-w", str(wheels), str(tree / "python")], capture_output=True, text=True, timeout=600,
                          env={**os.environ, "CMAKE_BUILD_PARALLEL_LEVEL": "4"})


def test_a_checkout_copied_after_a_build_builds_again(tmp_path):
    """The copy carries python/build, whose CMake cache names the first
    tree; CMake refuses such a cache, so the build must start afresh."""
    first, second = tmp_path / "first tree", tmp_path / "second tree"
    shutil.copytree(REPO, first, symlinks=True, ignore=NOT_COPIED)
    done = build_wheel(first, tmp_path / "wheels")
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    shutil.copytree(first, second, symlinks=True)
    shutil.rmtree(first)
    done = build_wheel(second, tmp_path / "wheels")
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    assert [name for name in os.listdir(tmp_path / "wheels") if name.endswith(".whl")]
