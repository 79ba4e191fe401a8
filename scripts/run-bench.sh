#!/bin/sh
# Builds a release and runs the benchmark (not a test: it never fails the build).
# As root it installs what it needs (bmp2txt's decoders are timed against
# djpeg, jp2a and libspng, its colour against jp2a and chafa); otherwise it
# prints the apt-get line and stops.
# usage: run-bench.sh [--runs N] [--quick]
#        run-bench.sh --dask [--runs N] [--quick]   convert_tree on Dask against bmp2txt -j
set -eu
cd "$(dirname "$0")/.."
packages="cmake g++ pkg-config python3-numpy python3-pil time libspng-dev libjpeg62-turbo-dev libjpeg-turbo-progs jp2a chafa"
if [ "${1:-}" = "--dask" ]; then
    packages="cmake g++ python3-venv python3-setuptools python3-wheel python3-distributed"
fi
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
jobs="$(nproc)"; [ "$jobs" -gt 8 ] && jobs=8
if [ "${1:-}" = "--dask" ]; then
    shift
    # The package as the README installs it, in a virtual environment of the benchmark's own.
    rm -rf build/bench/venv python/build python/holvane_bmp2txt.egg-info
    /usr/bin/python3 -m venv --system-site-packages build/bench/venv
    CMAKE_BUILD_PARALLEL_LEVEL="$jobs" PIP_CACHE_DIR="$PWD/build/cache/pip" \
        build/bench/venv/bin/pip install -q --no-build-isolation --no-index ./python
    cd build/bench  # not the source folder, which holds no library
    exec venv/bin/python ../../bench/dask_bench.py dask "$@"
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF -DHOLVANE_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" >/dev/null
exec /usr/bin/python3 bench/run_bench.py build/bench "$@"
