#!/bin/sh
# Builds a release and runs the benchmark (not a test: it never fails the build).
set -eu
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import numpy, PIL" 2>/dev/null || [ ! -x /usr/bin/time ]; then
    echo "needs: apt-get install -y python3-numpy python3-pil time" >&2
    exit 1
fi
# bmp2txt's decoders are timed against djpeg, jp2a and libspng (their part
# is skipped, with the apt-get line, when they are missing).
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF -DHOLVANE_BUILD_BENCH=ON >/dev/null
jobs="$(nproc)"; [ "$jobs" -gt 8 ] && jobs=8
cmake --build build/bench -j "$jobs" >/dev/null
exec /usr/bin/python3 bench/run_bench.py build/bench "$@"
