#!/usr/bin/env python3
"""Every program and DLL given has a version resource of the project's
version, naming itself, and claims self-registration only if it exports
DllRegisterServer.

usage: check_versions.py VERSION FILE..."""
import os
import sys

import pefile

VFT_APP, VFT_DLL = 1, 2


def problems_of(path, version):
    numbers = [int(number) for number in version.split(".")]
    most, least = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    pe = pefile.PE(path)
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["no version resource"]
    problems = []
    fixed = pe.VS_FIXEDFILEINFO[0]
    got = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    if (fixed.FileVersionMS, fixed.FileVersionLS) != (most, least):
        problems.append(f"file version {got}, wanted {version}")
    if (fixed.ProductVersionMS, fixed.ProductVersionLS) != (most, least):
        problems.append(f"product version not {version}")
    wanted_type = VFT_DLL if pe.is_dll() else VFT_APP
    if fixed.FileType != wanted_type:
        problems.append(f"file type {fixed.FileType}, wanted {wanted_type}")
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    for key in ("FileDescription", "FileVersion", "ProductName", "ProductVersion", "InternalName"):
        if not strings.get(key):
            problems.append(f"no {key}")
    if strings.get("OriginalFilename", "").lower() != os.path.basename(path).lower():
        problems.append(f"OriginalFilename {strings.get('OriginalFilename')!r}")
    exported = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    exports = [symbol.name for symbol in exported]
    if "OLESelfRegister" in strings and b"DllRegisterServer" not in exports:
        problems.append("OLESelfRegister claimed, but DllRegisterServer is not exported")
    return problems


def main():
    version, paths = sys.argv[1], sys.argv[2:]
    failed = 0
    for path in paths:
        problems = problems_of(path, version)
        for problem in problems:
            print(f"FAILED {os.path.basename(path)}: {problem}")
        failed += bool(problems)
    print(f"{len(paths) - failed} of {len(paths)} files with their version information")
    return 1 if failed or not paths else 0


if __name__ == "__main__":
    sys.exit(main())
