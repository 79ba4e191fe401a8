#!/bin/sh
# The static drawing library (lib/libholvanedraw.a, HolvaneBMP2TXT::draw_static)
# as a program of its user meets it, from the installed tree: static_consumer/
# built as C, as C++, as C++ with a C++ runtime of its own (static and
# shared), and through find_package. Each program imports no DLL beyond the
# system's and those the toolchain's own empty program imports, exports
# nothing, and runs under Wine alone in a folder (with those toolchain DLLs),
# drawing its picture and giving 6 for each failed allocation.
# usage: static_consumer_test.sh BUILD_DIR SOURCE_DIR WORK_DIR TOOLCHAIN_FILE C_COMPILER CXX_COMPILER OBJDUMP
set -u
build="$1"; source="$2"; work="$3"; toolchain="$4"; cc="$5"; cxx="$6"; objdump="$7"
# shellcheck source=tests/checks.sh
. "$source/tests/checks.sh"
fail() { echo "FAILED: $*"; exit 1; }
programs="$source/tests/windows/static_consumer"

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
include="$work/prefix/include"
library="$work/prefix/lib/libholvanedraw.a"
[ -f "$library" ] || fail "no lib/libholvanedraw.a installed"

made() {  # NAME COMMAND...: builds work/NAME.exe, warnings as errors
    name="$1"; shift
    "$@" -o "$work/$name.exe" > "$work/$name.log" 2>&1 || { cat "$work/$name.log"; fail "building $name: $*"; }
}
imports() {  # PROGRAM: the DLLs it imports, one a line
    "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f
}
matches() {  # TEXT PATTERNS_FILE: as many lines as patterns, each matching its own (extended, whole line)
    printf '%s\n' "$1" | awk -v patterns="$2" '
        { if ((getline pattern < patterns) <= 0 || $0 !~ ("^" pattern "$")) bad = 1 }
        END { if ((getline pattern < patterns) > 0) bad = 1; exit bad }'
}
strict="-O2 -Wall -Wextra -Werror -DHOLVANE_DRAW_STATIC -I$include"

# What the toolchain's own programs import with nothing of ours in them.
printf 'int main(void) { return 0; }\n' > "$work/empty.c"
made empty-c "$cc" "$work/empty.c"
"$cc" -shared -o "$work/empty.dll" "$work/empty.c" || fail "building an empty DLL"
made empty-cxx "$cxx" -x c++ "$work/empty.c"
made empty-cxx-static "$cxx" -static -x c++ "$work/empty.c"

# shellcheck disable=SC2086
{
    made c "$cc" $strict "$programs/draw.c" "$library"
    made cxx "$cxx" $strict "$programs/draw.cpp" "$library"
    made cxx-static-runtime "$cxx" -static $strict "$programs/own_runtime.cpp" "$library"
    made cxx-shared-runtime "$cxx" $strict "$programs/own_runtime.cpp" "$library"
}
if ! { cmake -S "$programs" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$work/prefix" \
        -DCMAKE_BUILD_TYPE=Release && cmake --build "$work/cmake"; } > "$work/cmake.log" 2>&1; then
    cat "$work/cmake.log"; fail "building static_consumer through find_package"
fi
cp "$work/cmake/draw_c.exe" "$work/cmake-c.exe"
cp "$work/cmake/draw_cxx.exe" "$work/cmake-cxx.exe"

# NAME, the empty program it is held to (none: it imports what it likes), the lines it prints.
picture="result 999, text: # \\\\r\\\\n"
allocations="each of [0-9]+ allocations failing: 6"
own="the program's own runtime: an exception thrown and caught"
while read -r name reference expected; do
    program="$work/$name.exe"
    if [ "$reference" != none ]; then
        extra="$(imports "$program" | grep -v -i -x -e KERNEL32.dll -e msvcrt.dll |
            grep -v -i -x -F "$(imports "$work/$reference.exe")" | tr '\n' ' ')"
        check "$name imports no DLL beyond the system's and $reference's (also: $extra)" [ -z "$extra" ]
    fi
    check "$name exports nothing" sh -c "! '$objdump' -p '$program' | grep -q 'There is an export table'"
    # Alone in a folder, with the toolchain's DLLs it asks for, and theirs.
    folder="$work/run-$name"
    mkdir -p "$folder"
    cp "$program" "$folder/"
    for _ in 1 2 3; do
        for dll in $(for file in "$folder"/*; do imports "$file"; done | grep -v -i -x -e KERNEL32.dll -e msvcrt.dll); do
            found="$("$cxx" -print-file-name="$dll")"
            [ -f "$found" ] && cp "$found" "$folder/"
        done
    done
    (cd "$folder" && wine "$name.exe" > out.txt 2> err.txt); status=$?
    said="$(tr -d '\r' < "$folder/out.txt")"
    check "$name exits 0 under Wine (got $status: $said $(cat "$folder/err.txt"))" [ "$status" -eq 0 ]
    : > "$work/patterns"
    for part in $(echo "$expected" | tr '|' ' '); do
        case "$part" in
            picture) printf '%s\n' "$picture" ;;
            own) printf '%s\n' "$own" ;;
            allocations) printf '%s\n' "$allocations" ;;
        esac >> "$work/patterns"
    done
    check "$name prints the picture's text and 6 for each failed allocation (got: $said)" \
        matches "$said" "$work/patterns"
done <<EOF
c empty-c picture|allocations
cxx empty-cxx picture|allocations
cxx-static-runtime empty-cxx-static picture|own|allocations
cxx-shared-runtime none picture|own|allocations
cmake-c empty-c picture|allocations
cmake-cxx empty-cxx picture|allocations
EOF

# A DLL linked from C (i686's gcc -shared takes libgcc's helpers from
# libgcc_s_dw2-1.dll unless the library carries them), loaded alone in its folder.
folder="$work/run-library"
mkdir -p "$folder"
# shellcheck disable=SC2086
"$cc" -shared $strict -o "$folder/library.dll" "$programs/library.c" "$library" > "$work/library.log" 2>&1 ||
    { cat "$work/library.log"; fail "building library.dll"; }
"$cc" -O2 -Wall -Wextra -Werror -o "$folder/load_library.exe" "$programs/load_library.c" > "$work/load.log" 2>&1 ||
    { cat "$work/load.log"; fail "building load_library.exe"; }
extra="$(imports "$folder/library.dll" | grep -v -i -x -F "$(imports "$work/empty.dll")" | tr '\n' ' ')"
check "library.dll imports no DLL beyond an empty DLL's (also: $extra)" [ -z "$extra" ]
said="$(cd "$folder" && wine load_library.exe 2>&1 | tr -d '\r')"
check "library.dll, loaded alone in its folder, draws its 300 characters (got: $said)" \
    [ "$said" = "result 999, 302 bytes from '#' to ' '" ]

checks_done
