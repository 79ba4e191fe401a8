#!/bin/sh
# The ZIP package as a Windows developer meets it: made by cpack, unpacked,
# the imports of its DLLs and bmp2txt.exe read, the consumer built through
# its CMake package, the README's programs built with its plain mingw-w64
# commands, and all of them and bmp2txt.exe run under Wine, with and without
# holvaneframework.dll beside them.
# usage: package_test.sh BUILD_DIR SOURCE_DIR WORK_DIR TOOLCHAIN_FILE C_COMPILER OBJDUMP POINTER_SIZE PYTHON VERSION
set -u
build="$1"; source="$2"; work="$3"; toolchain="$4"; cc="$5"; objdump="$6"; pointer_size="$7"; python="$8"; version="$9"
bits=$((pointer_size * 8))
# shellcheck source=tests/checks.sh
. "$source/tests/checks.sh"
fail() { echo "FAILED: $*"; exit 1; }
run_wine() {  # DIR, PROGRAM, ARGUMENTS...: runs it in DIR, stdout to DIR/PROGRAM.out
    dir="$1"; program="$2"; shift 2
    (cd "$dir" && wine "$program" "$@" > "$program.out" 2> "$program.err")
}
crlf_lines() {  # FILE: how many lines end in CR LF
    tr -cd '\r' < "$1" | wc -c
}

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/package" > "$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"; fail "cpack -G ZIP"; }
zip="$(echo "$work"/package/HolvaneBMP2TXT-*-win$bits.zip)"
[ -f "$zip" ] || fail "no HolvaneBMP2TXT-*-win$bits.zip in $work/package"
echo "package: ${zip##*/}"
(cd "$work" && cmake -E tar xf "$zip") || fail "unpacking ${zip##*/}"
tree="$work/$(basename "$zip" .zip)"

# What cmake --install writes, the ZIP holds, and it holds what a developer needs.
cmake --install "$build" --prefix "$work/prefix" > /dev/null
(cd "$work/prefix" && find . -type f | sort) > "$work/installed.list"
(cd "$tree" && find . -type f | sort) > "$work/packaged.list"
check "the ZIP holds what cmake --install writes ($(diff "$work/installed.list" "$work/packaged.list" | grep '^[<>]' | tr '\n' ' '))" \
    cmp -s "$work/installed.list" "$work/packaged.list"
wanted="bin/HOLVANEBMP2TXT.dll bin/holvaneframework.dll include/holvane/bmp2txt.h include/holvane/holvane_framework.h
    lib/libHOLVANEBMP2TXT.dll.a lib/libholvaneframework.dll.a lib/HOLVANEBMP2TXT.def
    lib/cmake/HolvaneBMP2TXT/HolvaneBMP2TXTConfig.cmake lib/cmake/HolvaneBMP2TXT/HolvaneBMP2TXTConfigVersion.cmake
    lib/cmake/HolvaneBMP2TXT/HolvaneBMP2TXTTargets.cmake lib/pkgconfig/holvanebmp2txt.pc README-Windows.txt
    LICENSE.txt lib/HOLVANEBMP2TXT.lib doc/bmp2txt.1.txt
    bin/holvanedraw.dll lib/libholvanedraw.dll.a lib/holvanedraw.lib include/holvane/draw.h lib/pkgconfig/holvanedraw.pc"
[ -f "$build/bin/bmp2txt.exe" ] && wanted="$wanted bin/bmp2txt.exe"
for file in $wanted; do
    check "the ZIP holds $file" [ -f "$tree/$file" ]
done

check "LICENSE.txt is the project's licence" cmp -s "$tree/LICENSE.txt" "$source/LICENSE"
check "README-Windows.txt names the licence (SPDX)" grep -q "SPDX-License-Identifier: MIT" "$tree/README-Windows.txt"
# One page for both systems, each rendering its own parts.
for word in memfd O_TMPFILE SIGPIPE /proc "convert '" ulimit; do
    check "the ZIP's manual does not say $word, which is for Linux" sh -c "! grep -q -F \"\$1\" '$tree/doc/bmp2txt.1.txt'" _ "$word"
done
for word in ReplaceFileW 'magick "' STATUS_CONTROL_C_EXIT KERNEL32.dll; do
    check "the ZIP's manual says $word" grep -q -F "$word" "$tree/doc/bmp2txt.1.txt"
done
groff -man -Tascii -P-cbou "$source/tools/bmp2txt/bmp2txt.1" > "$work/manual-linux.txt" 2>&1
check "bmp2txt(1) as man shows it keeps its Linux parts" sh -c "grep -q memfd '$work/manual-linux.txt' && ! grep -q ReplaceFileW '$work/manual-linux.txt'"
check "the manual is there as text, CR LF, from bmp2txt(1)" \
    sh -c "tr -d '\r' < '$tree/doc/bmp2txt.1.txt' | grep -q '^BMP2TXT(1)' && [ \$(tr -cd '\r' < '$tree/doc/bmp2txt.1.txt' | wc -c) -eq \$(wc -l < '$tree/doc/bmp2txt.1.txt') ]"

# Only Windows' own DLLs and ours: libgcc and libstdc++ are linked in;
# bmp2txt.exe decodes pictures through COM and WIC (ole32, WindowsCodecs).
for file in HOLVANEBMP2TXT.dll holvaneframework.dll holvanedraw.dll bmp2txt.exe; do
    [ -f "$tree/bin/$file" ] || continue
    imports="$("$objdump" -p "$tree/bin/$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')"
    echo "$file imports: $imports"
    codecs=""
    [ "$file" = bmp2txt.exe ] && codecs="ole32.dll WindowsCodecs.dll"
    unexpected="$(echo "$imports" | tr ' ' '\n' |
        grep -v -i -x -e '' -e KERNEL32.dll -e msvcrt.dll -e holvaneframework.dll -e HOLVANEBMP2TXT.dll \
            ${codecs:+-e ole32.dll -e WindowsCodecs.dll})"
    check "$file imports nothing but KERNEL32.dll, msvcrt.dll${codecs:+, $codecs} and our DLLs (also: $unexpected)" \
        [ -z "$unexpected" ]
done
"$python" "$source/tests/windows/check_versions.py" "$version" "$tree"/bin/*.dll "$tree"/bin/*.exe > "$work/check_versions.log" 2>&1
status=$?
check "every shipped program and DLL has its version information ($(grep FAILED "$work/check_versions.log" | tr '\n' ' '))" \
    [ "$status" -eq 0 ]
"$python" "$source/tests/windows/check_pe.py" "$tree/bin/HOLVANEBMP2TXT.dll" "$pointer_size" "$version" > "$work/check_pe.log" 2>&1
status=$?
check "the packaged DLL passes the PE checks ($(grep FAILED "$work/check_pe.log" | tr '\n' ' '))" [ "$status" -eq 0 ]

# The consumer through the unpacked tree's CMake package.
if ! { cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_PREFIX_PATH="$tree" && cmake --build "$work/consumer"; } > "$work/consumer.log" 2>&1; then
    cat "$work/consumer.log"; fail "building the consumer through find_package"
fi
found="$(sed -n 's/^HolvaneBMP2TXT_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")"
check "find_package found the unpacked tree (got $found)" [ "$found" = "$tree/lib/cmake/HolvaneBMP2TXT" ]
mkdir -p "$work/run"
cp "$work/consumer/consumer.exe" "$tree"/bin/*.dll "$work/run/"
cp "$source/samples/sphere.bmp" "$work/run/picture.bmp"
run_wine "$work/run" consumer.exe picture.bmp consumer.txt; status=$?
check "the find_package consumer exits 0 under Wine (got $status: $(cat "$work/run/consumer.exe.err"))" [ "$status" -eq 0 ]
check "its text has the sample's 30 lines, each ending in CR LF (got $(crlf_lines "$work/run/consumer.txt"))" \
    [ "$(crlf_lines "$work/run/consumer.txt")" -eq 30 ]

# bmp2txt.exe as it is unpacked, beside its DLLs.
if [ -f "$tree/bin/bmp2txt.exe" ]; then
    (cd "$work/run" && wine "$tree/bin/bmp2txt.exe" picture.bmp -o bmp2txt.txt > bmp2txt.out 2> bmp2txt.err); status=$?
    check "the packaged bmp2txt.exe exits 0 under Wine (got $status: $(cat "$work/run/bmp2txt.err"))" [ "$status" -eq 0 ]
    check "bmp2txt.exe wrote what the consumer wrote" cmp -s "$work/run/bmp2txt.txt" "$work/run/consumer.txt"
fi

# The consumer once more, with plain -l against the unpacked tree.
"$cc" -o "$work/run/plain.exe" "$source/tests/consumer/consumer.c" -I"$tree/include" -L"$tree/lib" -lHOLVANEBMP2TXT \
    || fail "linking the consumer with -lHOLVANEBMP2TXT"
run_wine "$work/run" plain.exe picture.bmp plain.txt; status=$?
check "the consumer linked with -l exits 0 under Wine (got $status: $(cat "$work/run/plain.exe.err"))" [ "$status" -eq 0 ]
check "it wrote what the find_package consumer wrote" cmp -s "$work/run/plain.txt" "$work/run/consumer.txt"

# The consumer with the flags of the ZIP's .pc file (the import library's
# name as it is spelled, as a case-sensitive file system needs it).
pc_flags="$(PKG_CONFIG_LIBDIR="$tree/lib/pkgconfig" pkg-config --cflags --libs holvanebmp2txt)" || fail "pkg-config on the ZIP's .pc"
# shellcheck disable=SC2086
"$cc" -o "$work/run/pc.exe" "$source/tests/consumer/consumer.c" $pc_flags \
    || fail "linking the consumer with the .pc file's flags ($pc_flags)"
run_wine "$work/run" pc.exe picture.bmp pc.txt; status=$?
check "the consumer linked with the .pc file's flags exits 0 under Wine (got $status: $(cat "$work/run/pc.exe.err"))" [ "$status" -eq 0 ]
check "it wrote what the find_package consumer wrote" cmp -s "$work/run/pc.txt" "$work/run/consumer.txt"

# A program of the MSVC ABI, linked by lld-link against HOLVANEBMP2TXT.lib,
# with no SDK: a kernel32.lib of the three calls it declares is made here.
tool() { for name in "$@"; do command -v "$name" && return; done; fail "none of $* (Debian: clang, lld, llvm)"; }
clang="$(tool clang clang-14)"; lld_link="$(tool lld-link lld-link-14)"; llvm_dlltool="$(tool llvm-dlltool llvm-dlltool-14)"
if [ "$bits" -eq 32 ]; then triple=i686-pc-windows-msvc; machine=i386; at4=@4; at20=@20
else triple=x86_64-pc-windows-msvc; machine=i386:x86-64; at4=; at20=; fi
mkdir -p "$work/msvc"
printf 'LIBRARY KERNEL32.dll\nEXPORTS\n    GetStdHandle%s\n    WriteFile%s\n    ExitProcess%s\n' "$at4" "$at20" "$at4" \
    > "$work/msvc/kernel32.def"
if ! { "$llvm_dlltool" -m "$machine" -k -d "$work/msvc/kernel32.def" -l "$work/msvc/kernel32.lib" &&
       "$clang" --target="$triple" -ffreestanding -O2 -Wall -Wextra -Werror -I"$tree/include" \
           -c "$source/tests/windows/msvc_app.c" -o "$work/msvc/msvc_app.obj" &&
       "$lld_link" /nologo /entry:start /subsystem:console /nodefaultlib /out:"$work/run/msvc.exe" \
           "$work/msvc/msvc_app.obj" "$tree/lib/HOLVANEBMP2TXT.lib" "$tree/lib/holvanedraw.lib" "$work/msvc/kernel32.lib"; } > "$work/msvc/build.log" 2>&1; then
    cat "$work/msvc/build.log"; fail "building the MSVC-ABI program with lld-link and HOLVANEBMP2TXT.lib"
fi
imports="$("$objdump" -p "$work/run/msvc.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | LC_ALL=C sort | tr '\n' ' ')"
check "the MSVC-ABI program imports HOLVANEBMP2TXT.dll, holvanedraw.dll and KERNEL32.dll only (got $imports)" \
    [ "$imports" = "HOLVANEBMP2TXT.dll KERNEL32.dll holvanedraw.dll " ]
rm -f "$work/run/picture.txt"
run_wine "$work/run" msvc.exe; status=$?
check "the MSVC-ABI program exits 0 under Wine (got $status: $(cat "$work/run/msvc.exe.out"))" [ "$status" -eq 0 ]
check "it printed Bitmap2Txt's 999 and holvane_draw_memory's text of a black pixel (got $(cat "$work/run/msvc.exe.out"))" \
    [ "$(cat "$work/run/msvc.exe.out")" = "$(printf 'Bitmap2Txt: 999\r\n#\r\n')" ]
check "it wrote what the find_package consumer wrote" cmp -s "$work/run/picture.txt" "$work/run/consumer.txt"
rm -f "$work/run/picture.txt"

# The README's programs, built with the README's commands for this target.
sh "$source/tests/readme_block.sh" "$source/docs/windows.md" windows-app.c > "$work/run/app.c" || fail "README: windows-app.c"
sh "$source/tests/readme_block.sh" "$source/docs/windows.md" windows-load.c > "$work/run/load.c" || fail "README: windows-load.c"
sh "$source/tests/readme_block.sh" "$source/docs/windows.md" windows-link > "$work/link.sh" || fail "README: windows-link"
# The tools' prefix, without the thread model's suffix the compiler may have.
prefix="$(basename "$cc" | sed 's/gcc\(-posix\|-win32\)\{0,1\}$//')"
sed -e "s/x86_64-w64-mingw32-/$prefix/g" -e "s/-win64/-win$bits/g" "$work/link.sh" > "$work/run/link.sh"
rm "$work/run"/*.dll
cp "$zip" "$work/run/"
(cd "$work/run" && PATH="$(dirname "$cc"):$PATH" sh -eu link.sh > link.log 2>&1) || {
    cat "$work/run/link.log"; fail "the README's mingw-w64 commands"; }
check "the README's commands build without a warning" [ ! -s "$work/run/link.log" ]

run_wine "$work/run" app.exe; status=$?
check "app.exe, linked with -lHOLVANEBMP2TXT, exits 0 (got $status: $(cat "$work/run/app.exe.out"))" [ "$status" -eq 0 ]
check "app.exe wrote what the consumer wrote" cmp -s "$work/run/picture.txt" "$work/run/consumer.txt"
rm -f "$work/run/picture.txt"
run_wine "$work/run" load.exe; status=$?
check "load.exe, loading the DLL at run time, exits 0 (got $status: $(cat "$work/run/load.exe.out"))" [ "$status" -eq 0 ]
check "load.exe wrote what the consumer wrote" cmp -s "$work/run/picture.txt" "$work/run/consumer.txt"

rm "$work/run/holvaneframework.dll"
run_wine "$work/run" load.exe; status=$?
check "without holvaneframework.dll, LoadLibraryW fails with 126 (got $status: $(cat "$work/run/load.exe.out"))" \
    sh -c "tr -d '\r' < '$work/run/load.exe.out' | grep -qx 'LoadLibraryW: error 126'"
rm -f "$work/run/picture.txt"
run_wine "$work/run" app.exe; status=$?
check "without holvaneframework.dll, app.exe does not start (got $status)" [ "$status" -ne 0 ] && [ ! -e "$work/run/picture.txt" ]

checks_done
