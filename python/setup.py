"""Builds the package with the C library inside it.

The library is built from the repository this folder lives in, with CMake,
and its shared objects are copied next to the package's Python files, where
the package loads them from. The version is the CMake project's.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

SOURCE = Path(__file__).resolve().parent.parent
WINDOWS = sys.platform == "win32"


def project_version() -> str:
    """The VERSION of project(HolvaneBMP2TXT ...) in the top CMakeLists.txt."""
    try:
        text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    except OSError as error:
        sys.exit(f"the package is built from the repository's python/ folder: {error}")
    match = re.search(r"project\(\s*HolvaneBMP2TXT\s+VERSION\s+([0-9.]+)", text)
    if match is None:
        sys.exit("no project(HolvaneBMP2TXT VERSION ...) in CMakeLists.txt")
    return match.group(1)


def shared_object_names(built: Path) -> "tuple[str, str]":
    """(framework, module) file names as the loader looks for them: on ELF
    the SONAME, which the unversioned link points to."""
    if WINDOWS:
        return "holvaneframework.dll", "HOLVANEBMP2TXT.dll"
    return (os.readlink(built / "libholvaneframework.so"), os.readlink(built / "libholvanebmp2txt.so"))


def cache_of_another_tree(build_dir: Path) -> bool:
    """Whether the CMake cache in build_dir was made for another source or
    build folder (a checkout copied or moved after a build): CMake refuses
    to use it."""
    try:
        lines = (build_dir / "CMakeCache.txt").read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return False
    made_for = {"CMAKE_HOME_DIRECTORY:INTERNAL": SOURCE, "CMAKE_CACHEFILE_DIR:INTERNAL": build_dir}
    for line in lines:
        key, _, value = line.partition("=")
        if key in made_for and Path(value).resolve() != made_for[key]:
            return True
    return False


class BuildWithLibrary(build_py):
    """build_py, then the library with CMake into the built package."""

    def run(self) -> None:
        super().run()
        build_dir = Path(self.get_finalized_command("build").build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DHOLVANE_BUILD_TESTS=OFF",
                     # $ORIGIN already in the build tree: the module finds the framework beside it.
                     "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON"]
        if cache_of_another_tree(build_dir):
            shutil.rmtree(build_dir)
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        build = ["cmake", "--build", str(build_dir), "--target", "holvanebmp2txt", "holvaneframework"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 2)]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)

        built = build_dir / ("bin" if WINDOWS else "lib")
        package = Path(self.build_lib) / "holvane_bmp2txt"
        framework, module = shared_object_names(built)
        for name in (framework, module):
            shutil.copyfile(built / name, package / name)
        # The licence goes with the library it covers (SPDX: MIT).
        shutil.copyfile(SOURCE / "LICENSE", package / "LICENSE")
        (package / "_build.py").write_text(
            '"""Written when the package was built."""\n'
            f"VERSION = {project_version()!r}\n"
            f"FRAMEWORK = {framework!r}\n"
            f"MODULE = {module!r}\n",
            encoding="utf-8")


class BinaryDistribution(Distribution):
    """The package holds machine code: its wheel is for one platform."""

    def has_ext_modules(self) -> bool:
        return True


setup(version=project_version(), cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
