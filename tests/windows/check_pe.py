#!/usr/bin/env python3
"""Reads the built DLL with pefile and checks its exports and resources.

usage: check_pe.py HOLVANEBMP2TXT.dll POINTER_SIZE VERSION"""
import struct
import sys

import pefile

RT_STRING, RT_VERSION = 6, 16
failures = []
checks = 0


def check(holds, what):
    global checks
    checks += 1
    if not holds:
        failures.append(what)


def main():
    path, pointer_size = sys.argv[1], int(sys.argv[2])
    numbers = [int(number) for number in sys.argv[3].split(".")]
    most, least = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    words = ", ".join(str(number) for number in numbers).encode()
    pe = pefile.PE(path)
    machine = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386" if pointer_size == 4 else "IMAGE_FILE_MACHINE_AMD64"]
    check(pe.FILE_HEADER.Machine == machine, f"machine {hex(pe.FILE_HEADER.Machine)}")
    check(pe.is_dll(), "a DLL")

    exports = pe.DIRECTORY_ENTRY_EXPORT
    symbols = [(symbol.name, symbol.ordinal) for symbol in exports.symbols]
    check(exports.name == b"HOLVANEBMP2TXT.dll", f"export directory names {exports.name}")
    check(symbols == [(b"Bitmap2Txt", 1)], f"exactly Bitmap2Txt at ordinal 1, got {symbols}")
    for name in (b"DllRegisterServer", b"DllUnregisterServer"):
        check(all(symbol[0] != name for symbol in symbols), f"no {name}")

    # The text is not forced to disk, as on POSIX: the DLL cannot even call the sync.
    imported = [entry.name for library in pe.DIRECTORY_ENTRY_IMPORT for entry in library.imports]
    check(b"FlushFileBuffers" not in imported, "FlushFileBuffers not imported")

    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (most, least), f"numeric file version {sys.argv[3]}")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (most, least), f"numeric product version {sys.argv[3]}")
    check(fixed.FileOS == 0x4, f"VOS__WINDOWS32, got {hex(fixed.FileOS)}")
    check(fixed.FileType == 0x2, f"VFT_DLL, got {fixed.FileType}")
    strings, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                check(table.LangID == b"040904B0", f"string table 040904B0, got {table.LangID}")
                strings.update(table.entries)
        elif info.Key == b"VarFileInfo":
            translations = [var.entry.get(b"Translation") for var in info.Var]
    wanted = {
        b"FileVersion": words, b"ProductVersion": words,
        b"FileDescription": b"HolvaneBMP2TXT DLL", b"InternalName": b"HolvaneBMP2TXT",
        b"OriginalFilename": b"HolvaneBMP2TXT.DLL", b"ProductName": b"HolvaneBMP2TXT Dynamic Link Library",
        b"CompanyName": b"", b"LegalTrademarks": b"",
    }
    check(strings == wanted, f"version strings {strings}")
    check(translations == ["0x0409 0x04b0"], f"translation {translations}")

    resources = {entry.name.string if entry.name else entry.id: entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries}
    typelib = resources.get(b"TYPELIB")
    check(typelib is not None and [e.id for e in typelib.directory.entries] == [1], "type library resource number 1")
    if typelib is not None:
        data_entry = typelib.directory.entries[0].directory.entries[0].data.struct
        tlb = pe.get_data(data_entry.OffsetToData, data_entry.Size)
        magic, _, _, lcid, _, _, version = struct.unpack_from("<4sIIIIII", tlb, 0)
        check(magic == b"MSFT", f"an MSFT type library, got {magic}")
        check(lcid == 0x0409, f"type library locale 0x0409, got {hex(lcid)}")
        check(version == 0x00000001, f"type library version 1.0, got {hex(version)}")
        check(b"HolvaneBMP2TXT" in tlb, "type library named HolvaneBMP2TXT")
        nrtypeinfos = struct.unpack_from("<I", tlb, 0x20)[0]
        check(nrtypeinfos == 0, f"a type library with no types, got {nrtypeinfos}")

    string_entries = {}
    for block in resources[RT_STRING].directory.entries if RT_STRING in resources else []:
        data = block.directory.entries[0].data.struct
        raw = pe.get_data(data.OffsetToData, data.Size)
        at = 0
        for index in range(16):
            length = struct.unpack_from("<H", raw, at)[0]
            at += 2
            if length:
                string_entries[(block.id - 1) * 16 + index] = raw[at:at + 2 * length].decode("utf-16-le")
            at += 2 * length
    check(string_entries == {101: "Windows sockets initialization failed."}, f"string table {string_entries}")
    check(RT_VERSION in resources, "a version resource")

    for failure in failures:
        print("FAILED:", failure)
    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
