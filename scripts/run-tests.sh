#!/bin/sh
# Installs what the tests need (as root; otherwise prints the apt-get line),
# then builds and runs every test: a normal build with warnings as errors,
# and a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="cmake g++ ninja-build libgtest-dev python3 python3-pil imagemagick"

missing=""
for package in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "These packages are needed; install them and run this again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y$missing" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

jobs="$(nproc 2>/dev/null || echo 2)"
generator="-G Ninja"
command -v ninja >/dev/null 2>&1 || generator=""

run_build() {  # NAME, then CMake options
    name="$1"
    shift
    echo "== $name build"
    cmake -S . -B "build/$name" $generator -DHOLVANE_WERROR=ON "$@" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    ctest --test-dir "build/$name" --output-on-failure -j "$jobs" --timeout 600
}

run_build release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_build sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVANE_SANITIZE=ON
echo "== all test runs passed"
