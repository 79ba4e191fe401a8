#!/bin/sh
# Builds a release and runs the benchmark (not a test: it never fails the build).
# As root it installs what it needs (bmp2txt's decoders are timed against
# djpeg, jp2a and libspng, its colour against jp2a and chafa); otherwise it
# prints the apt-get line and stops.
set -eu
cd "$(dirname "$0")/.."
packages="cmake g++ pkg-config python3-numpy python3-pil time libspng-dev libjpeg62-turbo-dev libjpeg-turbo-progs jp2a chafa"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "These packages are needed; install them and run this again:" >&2
        echo "  sudo apt-get install -y --no-install-recommends$missing" >&2
        exit 1
    fi
    apt-get -o DPkg::Lock::Timeout=600 update -q
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $missing
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF -DHOLVANE_BUILD_BENCH=ON >/dev/null
jobs="$(nproc)"; [ "$jobs" -gt 8 ] && jobs=8
cmake --build build/bench -j "$jobs" >/dev/null
exec /usr/bin/python3 bench/run_bench.py build/bench "$@"
