"""Builds the package with the C library inside it.

The drawing library and bmp2txt are built from the repository this folder
lives in, with CMake, and copied into the package, which loads and runs
them from there. The library's constants, structs and entries are written
from its headers into the package's _abi.py. The version is the CMake
project's.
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


def libraries_loaded_by(program: Path, build_dir: Path) -> "list[Path]":
    """The shared libraries of this build that `program` loads (none once
    it links the drawing library statically), as the loader names them."""
    listed = subprocess.run(["ldd", str(program)], capture_output=True, text=True, check=True).stdout
    found = [Path(line.split("=>", 1)[1].split(" (", 1)[0].strip()) for line in listed.splitlines() if "=>" in line]
    return [path for path in found if build_dir in path.resolve().parents]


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
    """build_py, then the drawing library and bmp2txt with CMake into the
    built package, in the layout of an install (bin/, and the libraries
    where bmp2txt's run path looks for them)."""

    def run(self) -> None:
        super().run()
        build_dir = Path(self.get_finalized_command("build").build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DHOLVANE_BUILD_TESTS=OFF"]
        if cache_of_another_tree(build_dir):
            shutil.rmtree(build_dir)
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        build = ["cmake", "--build", str(build_dir), "--target", "holvanedraw", "bmp2txt"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(min(os.cpu_count() or 2, 8))]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)

        package = Path(self.build_lib) / "holvane_bmp2txt"
        program = build_dir / "bin" / "bmp2txt"
        draw = next(build_dir.glob("lib*/libholvanedraw.so"))
        draw = draw.parent / os.readlink(draw)  # the SONAME's file, as the loader looks for it
        shipped = [program, draw] + [path for path in libraries_loaded_by(program, build_dir) if path != draw]
        for path in shipped:
            inside = package / path.relative_to(build_dir)
            inside.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(path, inside)  # with its mode: bmp2txt stays executable
        subprocess.run([sys.executable, str(SOURCE / "tools" / "abi" / "make_bindings.py"), "--include",
                        str(SOURCE / "include"), "--python", str(package / "_abi.py")], check=True)
        # The licence goes with the library it covers (SPDX: MIT).
        shutil.copyfile(SOURCE / "LICENSE", package / "LICENSE")
        (package / "_build.py").write_text(
            '"""Written when the package was built."""\n'
            f"VERSION = {project_version()!r}\n"
            f"BMP2TXT = {program.relative_to(build_dir).as_posix()!r}\n"
            f"DRAW = {draw.relative_to(build_dir).as_posix()!r}\n",
            encoding="utf-8")


class BinaryDistribution(Distribution):
    """The package holds machine code: its wheel is for one platform."""

    def has_ext_modules(self) -> bool:
        return True


setup(version=project_version(), cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
