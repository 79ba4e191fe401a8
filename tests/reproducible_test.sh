#!/bin/sh
# Two clean builds of the same sources, copied into two folders of different
# names and depths, with SOURCE_DATE_EPOCH from the last commit: every file
# that ships comes out bit for bit the same. Prints both builds' checksums;
# on a difference diffoscope shows what differs (its report beside).
# usage: reproducible_test.sh WORK_DIR [GROUP ...]
# A group is a function build_GROUP SOURCE_COPY OUT_DIR that builds from the
# copy and leaves what it ships in OUT_DIR; the default runs every group in
# $groups below (add a new one there).
set -eu
source="$(cd "$(dirname "$0")/.." && pwd)"
work="$1"
shift
groups="${*:-debian windows-x86_64 windows-i686 python}"
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"

# The packages as the README's commands make them, and the ELF files in them.
build_debian() {  # SOURCE OUT
    (cd "$1" && sh -eu -c "$(sh tests/readme_block.sh docs/debian.md debian-build)") > "$2.log" 2>&1
    cp "$1"/build/debian/*.deb "$1"/build/debian/bin/bmp2txt "$2/"
    find "$1/build/debian/lib" -type f -name '*.so.*' -exec cp {} "$2/" \;
}

build_windows() {  # SOURCE OUT ARCH
    # shellcheck disable=SC2086
    { cmake -S "$1" -B "$1/build/windows-$3" $generator -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF \
          -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$3.cmake &&
      cmake --build "$1/build/windows-$3" &&
      (cd "$1/build/windows-$3" && cpack -G ZIP); } > "$2.log" 2>&1
    for file in "$1/build/windows-$3"/*.zip "$1/build/windows-$3"/bin/*.dll "$1/build/windows-$3"/bin/*.exe \
            "$1/build/windows-$3"/lib/*.lib "$1/build/windows-$3"/lib/*.dll.a; do
        if [ -f "$file" ]; then cp "$file" "$2/"; fi
    done
}
build_windows_x86_64() { build_windows "$1" "$2" x86_64; }
build_windows_i686() { build_windows "$1" "$2" i686; }

# The wheel that the README's pip command would install, from Debian's
# setuptools and wheel.
build_python() {  # SOURCE OUT
    [ -x "$work/venv/bin/pip" ] || /usr/bin/python3 -m venv --system-site-packages "$work/venv" > "$work/venv.log"
    "$work/venv/bin/pip" wheel --no-build-isolation --no-index --no-deps -w "$2" "$1/python" > "$2.log" 2>&1
}

# The tracked files as they are in the work tree, without any build.
copy_sources() {  # DIR
    mkdir -p "$1"
    (cd "$source" && git ls-files -z | tar --null -T - -cf -) | tar -C "$1" -xf -
}

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
SOURCE_DATE_EPOCH="$(git -C "$source" log -1 --format=%ct)"
export SOURCE_DATE_EPOCH
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH"))"
trees="$work/first/src $work/the-second-build/of/HolvaneBMP2TXT"
for tree in $trees; do
    copy_sources "$tree"
done

failures=0
for group in $groups; do
    for tree in $trees; do
        out="$tree.out/$group"
        mkdir -p "$out"
        if ! "build_$(echo "$group" | tr - _)" "$tree" "$out"; then
            tail -30 "$out.log"; echo "FAILED: building $group in $tree (log: $out.log)"; exit 1
        fi
        (cd "$out" && find . -type f | sort | sed 's|^\./||' | xargs sha256sum) > "$out.sha256"
    done
    set -- $trees
    first="$1.out/$group"; second="$2.out/$group"
    echo "-- $group"
    sed 's/^/  /' "$first.sha256"
    if cmp -s "$first.sha256" "$second.sha256"; then
        echo "   the same in both builds"
        continue
    fi
    failures=$((failures + 1))
    echo "FAILED: $group differs between the two builds; the second build's checksums:"
    sed 's/^/  /' "$second.sha256"
    for file in $(cd "$first" && find . -type f | sed 's|^\./||'); do
        cmp -s "$first/$file" "$second/$file" && continue
        report="$work/diffoscope-$group-$(echo "$file" | tr / _).txt"
        if command -v diffoscope >/dev/null 2>&1; then
            diffoscope --text "$report" "$first/$file" "$second/$file" > /dev/null 2>&1 || true
            echo "  $file (diffoscope: $report):"
            head -60 "$report" | sed 's/^/    /'
        else
            echo "  $file differs (install diffoscope to see how)"
        fi
    done
done
[ "$failures" -eq 0 ] || { echo "$failures of the groups ($groups) were not reproducible" >&2; exit 1; }
echo "every group reproducible: $groups"
