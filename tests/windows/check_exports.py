#!/usr/bin/env python3
"""The PE export tables of the drawing library and the framework: exactly
the names their lists give (on Windows, holvane_draw_handle stands where
ELF has holvane_draw_fd), nothing a test uses.

usage: check_exports.py holvanedraw.dll DRAW_LIST holvaneframework.dll FRAMEWORK_LIST"""
import sys

import pefile


def exported(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    return sorted(symbol.name.decode() for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols if symbol.name)


def listed(path, elf_to_windows):
    with open(path, encoding="ascii") as names:
        return sorted(elf_to_windows.get(name, name) for name in names.read().split())


def main():
    draw, draw_list, framework, framework_list = sys.argv[1:5]
    failures = 0
    for dll, wanted in ((draw, listed(draw_list, {"holvane_draw_fd": "holvane_draw_handle"})),
                        (framework, listed(framework_list, {}))):
        got = exported(dll)
        if got != wanted:
            print(f"FAILED: {dll} exports {got}, wanted {wanted}")
            failures += 1
    print(f"{2 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
