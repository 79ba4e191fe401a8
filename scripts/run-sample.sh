#!/bin/sh
# Builds the library and its command-line host, then prints the sample picture as text.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/sample -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build/sample --target bmp2txt -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec build/sample/bin/bmp2txt samples/sphere.bmp
