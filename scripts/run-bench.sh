#!/bin/sh
# Builds a release and runs the benchmark (not a test: it never fails the build).
# usage: run-bench.sh [--runs N] [--quick]
#        run-bench.sh --dask [--runs N] [--quick]   convert_tree on Dask against bmp2txt -j
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--dask" ]; then
    shift
    if ! /usr/bin/python3 -c "import distributed" 2>/dev/null; then
        echo "needs: apt-get install -y python3-distributed python3-venv python3-setuptools python3-wheel" >&2
        exit 1
    fi
    # The package as the README installs it, in a virtual environment of the benchmark's own.
    rm -rf build/bench/venv python/build python/holvane_bmp2txt.egg-info
    /usr/bin/python3 -m venv --system-site-packages build/bench/venv
    jobs="$(nproc)"; [ "$jobs" -gt 8 ] && jobs=8
    CMAKE_BUILD_PARALLEL_LEVEL="$jobs" PIP_CACHE_DIR="$PWD/build/cache/pip" \
        build/bench/venv/bin/pip install -q --no-build-isolation --no-index ./python
    cd build/bench  # not the source folder, which holds no library
    exec venv/bin/python ../../bench/dask_bench.py dask "$@"
fi
if ! /usr/bin/python3 -c "import numpy" 2>/dev/null || [ ! -x /usr/bin/time ]; then
    echo "needs: apt-get install -y python3-numpy time" >&2
    exit 1
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DHOLVANE_BUILD_TESTS=OFF -DHOLVANE_BUILD_BENCH=ON >/dev/null
jobs="$(nproc)"; [ "$jobs" -gt 8 ] && jobs=8
cmake --build build/bench -j "$jobs" >/dev/null
exec /usr/bin/python3 bench/run_bench.py build/bench "$@"
