#!/bin/sh
# Installs the build into a scratch prefix, then builds a small consumer
# against it, once through find_package and once through pkg-config, runs
# both and the installed bmp2txt on the sample.
# usage: install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER
set -eu
build="$1"; source="$2"; work="$3"; cc="$4"
rm -rf "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
sample="$source/samples/sphere.bmp"
if grep -q HolvaneRefuseNextInit "$prefix/include/holvane/holvane_framework.h"; then
    echo "the installed framework header carries the test controls" >&2
    exit 1
fi

cmake -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" "$sample" "$work/cmake.txt"
echo "find_package consumer: ok"

pcdir="$(dirname "$(find "$prefix" -name holvanebmp2txt.pc)")"
flags="$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs holvanebmp2txt)"
libdir="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=libdir holvanebmp2txt)"
# shellcheck disable=SC2086
"$cc" -o "$work/pkgconfig-consumer" "$source/tests/consumer/consumer.c" $flags -Wl,-rpath,"$libdir"
"$work/pkgconfig-consumer" "$sample" "$work/pkgconfig.txt"
echo "pkg-config consumer: ok"

"$prefix/bin/bmp2txt" "$sample" -o "$work/installed.txt"
cmp "$work/cmake.txt" "$work/pkgconfig.txt"
cmp "$work/cmake.txt" "$work/installed.txt"
[ "$(wc -l < "$work/cmake.txt")" -eq 30 ]
echo "installed bmp2txt: ok"
echo "3 passed, 0 failed"
