#!/bin/sh
# Builds the library and its command-line host, then prints the sample picture as text.
set -eu
cd "$(dirname "$0")/.."
if command -v ninja >/dev/null 2>&1; then
    generator="Ninja"
elif command -v make >/dev/null 2>&1; then
    generator="Unix Makefiles"
else
    echo "needs make or ninja: apt-get install -y make" >&2
    exit 1
fi
cmake -S . -B build/sample -G "$generator" -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/sample --target bmp2txt -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec build/sample/bin/bmp2txt samples/sphere.bmp
