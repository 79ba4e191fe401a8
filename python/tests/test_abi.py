"""The package's _abi, written from holvane/draw.h by
tools/abi/make_bindings.py, against what the native compiler and linker
make of the header: every struct's fields by name and order (its debugging
information), their offsets and sizes (offsetof, sizeof), every constant
the header defines and its value, and every entry the library exports.
Then the generator itself: a declaration it cannot read stops it."""
import ctypes
import re
import shutil
import subprocess
import sys

import pytest

from conftest import PACKAGE, REPO
from holvane_bmp2txt import _abi, _build

# Macros of the header that are no value: the export and language helpers.
NOT_VALUES = {"HOLVANE_DRAW_API", "HOLVANE_INLINE", "HOLVANE_NULL"}


def compiler():
    found = shutil.which("cc")
    if found is None:
        pytest.skip("no C compiler")
    return found


@pytest.fixture(scope="module")
def native(tmp_path_factory):
    """A program built with the header that prints each generated field's
    offset and size, each struct's size and each constant's value; and its
    debugging information's fields, as the compiler laid them out."""
    folder = tmp_path_factory.mktemp("abi")
    lines = ["#include <stdio.h>", "#include <holvane/draw.h>", "int main(void) {"]
    for name, structure in _abi.STRUCTS.items():
        lines.append(f'    {{ static {name} instance; printf("{name} %lu\\n", (unsigned long)sizeof instance); }}')
        for field, _ in structure._fields_:
            lines.append(f'    printf("{name}.{field} %lu %lu\\n", (unsigned long)offsetof({name}, {field}), '
                         f"(unsigned long)sizeof((({name} *)0)->{field}));")
    strings = string_macros()
    for macro in header_macros():
        if macro in strings:
            lines.append(f'    printf("{macro} %s\\n", {macro});')
        else:
            lines.append(f'    printf("{macro} %llu\\n", (unsigned long long)({macro}));')
    lines += ["    return 0;", "}"]
    (folder / "layout.c").write_text("\n".join(lines) + "\n")
    subprocess.run([compiler(), "-std=c99", "-g", "-O0", "-I", str(REPO / "include"), "-o", str(folder / "layout"),
                    str(folder / "layout.c")], check=True)
    printed = subprocess.run([str(folder / "layout")], capture_output=True, text=True, check=True).stdout
    values = dict(line.split(" ", 1) for line in printed.splitlines())
    return values, debug_fields(folder / "layout")


def defined_macros():
    """Each object-like HOLVANE_ macro the header defines and its value's
    text, as the preprocessor lists them, less those that are no value."""
    listed = subprocess.run([compiler(), "-dM", "-E", "-I", str(REPO / "include"), "-x", "c",
                             str(REPO / "include" / "holvane" / "draw.h")], capture_output=True, text=True,
                            check=True).stdout
    macros = {}
    for line in listed.splitlines():
        match = re.match(r"#define (HOLVANE_\w+)\s+(\S.*)", line)
        if match and match.group(1) not in NOT_VALUES:
            macros[match.group(1)] = match.group(2)
    return macros


def header_macros():
    return sorted(defined_macros())


def string_macros():
    """Those whose value is a string literal (printed as a string)."""
    return {name for name, value in defined_macros().items() if value.startswith('"')}


def debug_fields(program):
    """Each holvane_ struct's member names in order, from the DWARF that
    readelf prints."""
    dump = subprocess.run(["readelf", "--debug-dump=info", "--wide", str(program)], capture_output=True, text=True,
                          check=True).stdout
    fields, current, depth, tag = {}, None, 0, None
    for line in dump.splitlines():
        entry = re.match(r"\s*<(\d+)><[0-9a-f]+>: Abbrev Number: \d+(?: \((\w+)\))?", line)
        if entry:
            depth, tag = int(entry.group(1)), entry.group(2)
            if current is not None and depth <= current[1]:
                current = None
            continue
        if "DW_AT_name" not in line:
            continue
        name = line.rsplit(":", 1)[1].split()[-1]
        if tag == "DW_TAG_structure_type" and name.startswith("holvane_"):
            current = (name, depth)
            fields[name] = []
        elif tag == "DW_TAG_member" and current is not None and depth == current[1] + 1:
            fields[current[0]].append(name)
    return fields


@pytest.mark.parametrize("name", list(_abi.STRUCTS))
def test_each_struct_has_the_compilers_fields_offsets_and_sizes(native, name):
    values, fields = native
    structure = _abi.STRUCTS[name]
    generated = [field for field, _ in structure._fields_]
    assert generated == fields[name], f"{name}: the package has {generated}, the compiler {fields[name]}"
    assert ctypes.sizeof(structure) == int(values[name]), f"sizeof({name})"
    for field in generated:
        got = (getattr(structure, field).offset, getattr(structure, field).size)
        wanted = tuple(map(int, values[f"{name}.{field}"].split()))
        assert got == wanted, f"{name}.{field}: offset and size {got} in the package, {wanted} in C"


def test_every_constant_of_the_header_has_its_value(native):
    values, _ = native
    macros = header_macros()
    assert len(macros) > 50
    generated = {f"HOLVANE_{name}": value for name, value in vars(_abi).items()
                 if re.fullmatch(r"[A-Z][A-Z0-9_]*", name) and isinstance(value, (int, str))}
    missing = [macro for macro in macros if macro not in generated]
    assert missing == [], f"the header defines {missing}, the package does not"
    strings = string_macros()
    in_c = {macro: values[macro] if macro in strings else int(values[macro]) for macro in macros}
    wrong = {macro: (generated[macro], in_c[macro]) for macro in macros if generated[macro] != in_c[macro]}
    assert wrong == {}, f"values (package, C) that differ: {wrong}"


def test_every_entry_the_library_exports_is_declared_and_no_other():
    listed = subprocess.run(["nm", "-D", "--defined-only", str(PACKAGE / _build.DRAW)], capture_output=True, text=True,
                            check=True).stdout
    exported = sorted(line.split()[-1] for line in listed.splitlines() if " T " in line)
    here = "windows" if sys.platform == "win32" else "posix"
    declared = sorted(name for name, (_, _, platform) in _abi.ENTRIES.items() if platform in (None, here))
    assert declared == exported


def generate(include, tmp_path):
    return subprocess.run([sys.executable, str(REPO / "tools" / "abi" / "make_bindings.py"), "--include", str(include),
                           "--python", str(tmp_path / "out.py")], capture_output=True, text=True)


@pytest.mark.parametrize("before, added, said", [
    ("    uint64_t max_bytes;\n} holvane_draw_options;", "    float ratio;\n",
     "struct holvane_draw_options: ratio is of type 'float'"),
    ("    uint64_t text_bytes;\n} holvane_draw_report;", "    holvane_colour colour;\n",
     "struct holvane_draw_report: colour is of type 'holvane_colour'"),
    ("/* ---- Drawing.", "#define HOLVANE_HALF (HOLVANE_MAX_SIDE / 2)\n", "'(HOLVANE_MAX_SIDE / 2)' is not an integer constant expression"),
    ("/* ---- Drawing.", "HOLVANE_DRAW_API int32_t holvane_scale(double by);\n", "by is of type 'double'"),
    ("/* ---- Drawing.", "struct holvane_loose { int a; };\n", "a declaration the bindings cannot read"),
], ids=["a float field", "a field of an unknown type", "a constant it cannot work out", "an entry taking a double",
        "a struct without its typedef"])
def test_the_generator_stops_at_a_declaration_it_cannot_read(tmp_path, before, added, said):
    include = tmp_path / "include"
    shutil.copytree(REPO / "include", include)
    header = include / "holvane" / "draw.h"
    text = header.read_text()
    assert before in text
    at = text.index(before) + (len(before) - len(before.split("\n")[-1]) if "\n" in before else 0)
    header.write_text(text[:at] + added + text[at:])
    done = generate(include, tmp_path)
    assert done.returncode != 0 and said in done.stderr, done.stderr
    assert not (tmp_path / "out.py").exists()


def test_the_generator_reads_the_header_as_it_stands(tmp_path):
    done = generate(REPO / "include", tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "out.py").read_text() == (PACKAGE / "_abi.py").read_text()
