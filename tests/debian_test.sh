#!/bin/sh
# The Debian packages as a user meets them: built, installed and removed by
# docs/debian.md's own commands, checked with lintian, then used from the system
# paths (the consumer through find_package and pkg-config with no prefix
# given, bmp2txt from /usr/bin, its man page). Purges them at the end, also
# on failure, so the machine is left as it was. Not root, it stops after
# lintian and prints the apt-get line.
# usage: debian_test.sh WORK_DIR
set -eu
source="$(cd "$(dirname "$0")/.." && pwd)"
work="$1"
packages="bmp2txt libholvanebmp2txt-dev libholvanebmp2txt1"
sample="$source/samples/sphere.bmp"
# shellcheck source=tests/checks.sh
. "$source/tests/checks.sh"

# Runs the documented shell block marked <!-- example: NAME --> from the
# source folder, as root (without sudo).
run_readme_block() {  # NAME
    sh "$source/tests/readme_block.sh" "$source/docs/debian.md" "$1" > "$work/$1.block"
    # apt-get waits for the dpkg lock that another may hold meanwhile.
    sed -e 's/^sudo //' -e 's/^apt-get /apt-get -o DPkg::Lock::Timeout=600 /' "$work/$1.block" > "$work/$1.sh"
    echo "-- docs/debian.md: $1"
    (cd "$source" && sh -eu "$work/$1.sh") > "$work/$1.log" 2>&1 || {
        tail -30 "$work/$1.log"; echo "the documented '$1' commands failed (log: $work/$1.log)" >&2; exit 1; }
}

installed() {  # PACKAGE
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
command -v ninja >/dev/null 2>&1 || unset CMAKE_GENERATOR
run_readme_block debian-build
debs="$(ls "$source"/build/debian/*.deb)"
echo "$debs" | sed 's|.*/||'

# lintian: errors and warnings fail; the man page comes with the host's
# rewrite, until then its absence is expected.
suppress=""
[ -f "$source/tools/bmp2txt/bmp2txt.1" ] || suppress="--suppress-tags no-manual-page"
# shellcheck disable=SC2086
if lintian --fail-on error,warning $suppress $debs > "$work/lintian.log" 2>&1; then :; else
    echo "FAILED: lintian"; grep -v "^running with root" "$work/lintian.log"; failures=$((failures + 1)); fi
checks=$((checks + 1))

# Every file that cmake --install writes is in one of the packages.
DESTDIR="$work/staged" cmake --install "$source/build/debian" > /dev/null
(cd "$work/staged" && find . ! -type d | sed 's|^\.||; s|\(/share/man/.*\)\.gz$|\1|' | sort) > "$work/installed.list"
for deb in $debs; do dpkg-deb -c "$deb"; done | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort > "$work/files.list"
sed 's|\(/share/man/.*\)\.gz$|\1|' "$work/files.list" | grep -v -e '^/usr/share/doc/' -e '^/usr/share/lintian/' > "$work/packaged.list"
check "the packages hold exactly what cmake --install writes ($(diff "$work/installed.list" "$work/packaged.list" | grep '^[<>]' | tr '\n' ' '))" \
    cmp -s "$work/installed.list" "$work/packaged.list"

if [ "$(id -u)" -ne 0 ]; then
    echo "packages built ($failures of $checks checks failed); the rest needs root, to install them:" >&2
    echo "  sudo apt-get install -y ./build/debian/*.deb   (or, to test them: sudo ./scripts/run-tests.sh debian)" >&2
    exit 1
fi
for package in $packages; do
    if installed "$package"; then
        echo "$package is already installed; remove it first (apt-get purge $packages)" >&2
        exit 1
    fi
done
trap 'apt-get -o DPkg::Lock::Timeout=600 purge -y -q $packages > "$work/purge-on-exit.log" 2>&1 || true' EXIT
run_readme_block debian-install
for package in $packages; do
    check "$package installed" installed "$package"
done
check "the dev package depends on the exact library version ($(dpkg-query -W -f='${Depends}' libholvanebmp2txt-dev))" \
    [ "$(dpkg-query -W -f='${Depends}' libholvanebmp2txt-dev)" = "libholvanebmp2txt1 (= $(dpkg-query -W -f='${Version}' libholvanebmp2txt1))" ]
check "bmp2txt depends on libc and on no package of ours: it links the drawing library ($(dpkg-query -W -f='${Depends}' bmp2txt))" \
    sh -c "dpkg-query -W -f='\${Depends}' bmp2txt | grep 'libc6' | grep -qv 'libholvane'"
# PNG, JPEG, GIF, WebP and TIFF through Debian's decoders: their runtime packages, as dpkg-shlibdeps found them.
for runtime in libspng0 libjpeg62-turbo libgif7 libwebp7 libwebpdemux2 libtiff6; do
    check "bmp2txt depends on $runtime ($(dpkg-query -W -f='${Depends}' bmp2txt))" \
        sh -c "dpkg-query -W -f='\${Depends}' bmp2txt | grep -q '$runtime'"
done
for format in png jpeg gif webp tiff; do
    check "the installed bmp2txt draws a $format" \
        sh -c "convert -size 8x4 xc:black $format:- | /usr/bin/bmp2txt - | grep -q '^########\$'"
done
check "the dynamic linker knows the library ($(ldconfig -p | grep -c libholvanebmp2txt.so.1) entries)" \
    sh -c "ldconfig -p | grep -q 'libholvanebmp2txt.so.1 .*=> .*/libholvanebmp2txt.so.1$'"

# Hardening and the system's C++ runtime, on every ELF file the packages
# installed. hardening-check cannot see fortification when no call has a
# size known at compile time (then fortified and plain builds look alike),
# nor control flow protection when Debian 12's own crt files lack its
# note; those two are read from the packaged build's compile commands and
# the code's endbr64 landing pads instead.
elves="$(while read -r file; do if [ -f "$file" ] && [ ! -L "$file" ] && file -b "$file" | grep -q '^ELF'; then echo "$file"; fi; done < "$work/files.list")"
for elf in $elves; do
    hardening-check "$elf" | tee -a "$work/hardening-check.log" | sed 's/^/  /'
    check "$elf: PIE, stack protector, RELRO, BIND_NOW (hardening-check)" \
        hardening-check --quiet --nofortify --nocfprotection "$elf"
    check "$elf: control flow protection (endbr64 landing pads)" sh -c "objdump -d '$elf' | grep -q endbr64"
    # libstdc++'s own terminate handler: its message is in the file only
    # when a copy of the runtime is linked in.
    check "$elf: no copy of libstdc++ inside (needs: $(readelf -d "$elf" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | tr '\n' ' '))" \
        sh -c "! grep -q 'terminate called after throwing' '$elf'"
done
check "the packages hold ELF files ($(echo $elves))" [ -n "$elves" ]
check "every object of the packaged build has Debian's hardening flags ($(python3 "$source/tests/compile_flags_check.py" "$source/build/debian/compile_commands.json" 2>&1 | tr '\n' ' '))" \
    python3 "$source/tests/compile_flags_check.py" "$source/build/debian/compile_commands.json"
for package in libholvanebmp2txt1 bmp2txt; do
    check "$package depends on libstdc++6 ($(dpkg-query -W -f='${Depends}' $package))" \
        sh -c "dpkg-query -W -f='\${Depends}' $package | grep -q 'libstdc++6'"
done

run_readme_block debian-use
check "docs/debian.md's bmp2txt drew the sample's 30 lines" [ "$(wc -l < "$source/build/debian/sphere.txt")" -eq 30 ]
check "docs/debian.md's consumer wrote what its bmp2txt printed" cmp -s "$source/build/debian/sphere.txt" "$source/build/debian/consumer.txt"

check "bmp2txt is /usr/bin/bmp2txt (got $(command -v bmp2txt))" [ "$(command -v bmp2txt)" = /usr/bin/bmp2txt ]
/usr/bin/bmp2txt "$sample" > "$work/bmp2txt.txt"
check "/usr/bin/bmp2txt drew the sample's 30 lines" [ "$(wc -l < "$work/bmp2txt.txt")" -eq 30 ]
if [ -f "$source/tools/bmp2txt/bmp2txt.1" ]; then
    check "man -w bmp2txt finds the installed page (got $(man -w bmp2txt 2>&1))" \
        sh -c 'man -w bmp2txt | grep -q "^/usr/share/man/man1/bmp2txt.1.gz$"'
fi

cmake -S "$source/tests/consumer" -B "$work/consumer" > "$work/consumer.log"
cmake --build "$work/consumer" >> "$work/consumer.log"
found="$(sed -n 's/^HolvaneBMP2TXT_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")"
check "find_package found the system's package (got $found)" [ "$found" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake/HolvaneBMP2TXT" ]
"$work/consumer/consumer" "$sample" "$work/cmake.txt"
check "the find_package consumer writes what bmp2txt prints" cmp -s "$work/cmake.txt" "$work/bmp2txt.txt"

# shellcheck disable=SC2046
cc -o "$work/pkgconfig-consumer" "$source/tests/consumer/consumer.c" $(pkg-config --cflags --libs holvanebmp2txt)
"$work/pkgconfig-consumer" "$sample" "$work/pkgconfig.txt"
check "the pkg-config consumer writes what bmp2txt prints" cmp -s "$work/pkgconfig.txt" "$work/bmp2txt.txt"

run_readme_block debian-remove
trap - EXIT
for package in $packages; do
    check "$package purged" sh -c "! dpkg-query -W -f='\${Status}' $package 2>/dev/null | grep -q installed"
done
left="$(while read -r file; do if [ -e "$file" ] || [ -L "$file" ]; then echo "$file"; fi; done < "$work/files.list")"
check "no packaged file is left ($left)" [ -z "$left" ]
check "the dynamic linker has forgotten the library" sh -c "! ldconfig -p | grep -q libholvane"

checks_done
