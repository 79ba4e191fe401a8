#!/bin/sh
# Installs what the tests need (as root; otherwise prints the apt-get line),
# then builds and runs every test, stage by stage:
#   native    release build, warnings as errors, every test under CTest
#   sanitize  the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan      the tests labelled threads (Bitmap2Txt on many threads, bmp2txt -j
#             batches) under ThreadSanitizer
#   arm       32-bit ARM Linux cross build, tests under qemu-arm
#   windows   the DLL for x86_64 and i686 with mingw-w64, tests under Wine
#   debian    Debian packages from cpack, checked with lintian, installed,
#             used from the system paths, and purged again (as root)
#   fuzz      libFuzzer for two minutes, with the invariants checked
#   python    the Python package built into a fresh virtual environment, its tests with pytest
#   js        the WebAssembly build (scripts/build-js.sh), built twice to the same bytes; the npm
#             package installed from its tarball and tested with node --test (its declarations
#             with Debian's tsc), the page in headless Chromium (puppeteer-core from npm, pinned
#             by tests/js/package-lock.json)
#   reproducible  the Debian packages, both Windows ZIPs and the wheel built twice,
#             in two folders, and compared bit for bit (diffoscope on a difference)
# usage: run-tests.sh [STAGE ...]   (default: every stage)
set -eu
cd "$(dirname "$0")/.."
stages="${*:-native sanitize tsan arm windows debian fuzz python js reproducible}"

packages="cmake g++ ninja-build pkg-config libgtest-dev googletest python3 python3-pil python3-numpy imagemagick"
# bmp2txt's decoders (PNG, JPEG, GIF, WebP, TIFF) in every stage that builds
# it natively, and dwebp, which their test decodes scaled WebP with.
decoders="libspng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev webp time"
for stage in $stages; do
    case "$stage" in
        native|sanitize|tsan|fuzz|python|debian|reproducible) packages="$packages $decoders" ;;
    esac
    case "$stage" in
        arm) packages="$packages g++-arm-linux-gnueabi qemu-user" ;;
        windows) packages="$packages g++-mingw-w64 mingw-w64-tools wine wine64 wine32:i386 python3-pefile clang lld llvm groff-base" ;;
        debian) packages="$packages dpkg-dev file lintian man-db devscripts" ;;
        fuzz) packages="$packages clang libclang-rt-14-dev" ;;
        reproducible) packages="$packages git dpkg-dev file g++-mingw-w64 mingw-w64-tools llvm groff-base python3-venv python3-setuptools python3-wheel diffoscope-minimal" ;;
        python) packages="$packages time python3-venv python3-setuptools python3-wheel python3-pytest python3-distributed" ;;
        js) packages="$packages emscripten chromium node-typescript" ;;
        native|sanitize|tsan) ;;
        *) echo "unknown stage: $stage" >&2; exit 64 ;;
    esac
done

# What a fresh run of each stage leaves in build/, in MiB, measured (the two
# Wine prefixes are most of windows), and the folders it reuses.
stage_mib() {
    case "$1" in
        native) echo 150 ;; sanitize) echo 350 ;; tsan) echo 150 ;; arm) echo 60 ;; windows) echo 2800 ;;
        debian) echo 60 ;; fuzz) echo 150 ;; python) echo 250 ;; js) echo 150 ;; reproducible) echo 200 ;;
    esac
}
stage_folders() {
    case "$1" in
        windows) echo build/windows-x86_64 build/windows-i686 ;;
        debian) echo build/debian build/debian-test ;;
        python) echo build/python build/readme ;;
        js) echo build/js build/web build/cache/npm ;;
        *) echo "build/$1" ;;
    esac
}
free_mib() {  # FOLDER: MiB free on its file system
    df -Pm "$1" | awk 'NR == 2 { print $4 }'
}
# A full disk would stop the run part way, inside the compiler or the
# assembler: the space is checked before anything is built.
mkdir -p build
needed=512  # the tests' temporary files, and a margin
for stage in $stages; do
    kept=0
    for folder in $(stage_folders "$stage"); do
        [ -d "$folder" ] && kept=$((kept + $(du -sm "$folder" | cut -f1)))
    done
    share=$(($(stage_mib "$stage") - kept))
    [ "$share" -gt 0 ] && needed=$((needed + share))
done
free="$(free_mib build)"
if [ "$free" -lt "$needed" ]; then
    echo "not enough disk space: these stages need about $needed MiB free for build/ and $free MiB are free" >&2
    echo "on its file system ($PWD/build); free some, or run fewer stages (docs/building.md has each one's share)" >&2
    exit 1
fi
echo "disk: about $needed MiB needed for build/, $free MiB free"

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    i386=""
    case "$missing" in *:i386*) i386="dpkg --add-architecture i386 && " ;; esac
    if [ "$(id -u)" -ne 0 ]; then
        echo "These packages are needed; install them and run this again:" >&2
        echo "  sudo sh -c '${i386}apt-get update && apt-get install -y --no-install-recommends$missing'" >&2
        exit 1
    fi
    [ -n "$i386" ] && dpkg --add-architecture i386
    # Wait for another apt or dpkg to finish, as on a shared machine.
    apt-get -o DPkg::Lock::Timeout=600 update -q
    # What apt says it would download and add, against the space where it puts both.
    summary="$(apt-get -o DPkg::Lock::Timeout=600 install --assume-no --no-install-recommends $missing 2>/dev/null || :)"
    packages_mib="$(echo "$summary" | tr -d , | awk '
        /Need to get|After this operation/ {
            for (i = 1; i < NF; i++) if ($(i + 1) ~ /^[kMG]B$/) {
                unit = substr($(i + 1), 1, 1); total += $i * (unit == "k" ? 1 / 1024 : unit == "G" ? 1024 : 1)
            }
        }
        END { printf "%d\n", total + 1 }')"
    free="$(free_mib /var/cache/apt/archives)"
    [ "$(free_mib /usr)" -lt "$free" ] && free="$(free_mib /usr)"
    if [ "$free" -lt "$packages_mib" ]; then
        echo "not enough disk space for the packages: apt needs about $packages_mib MiB (to download and" >&2
        echo "install$missing) and $free MiB are free in /var/cache/apt/archives and /usr" >&2
        exit 1
    fi
    echo "disk: about $packages_mib MiB needed for the packages, $free MiB free"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $missing
fi

# The tools' caches are the build's own, as is whatever Wine writes
# (tests/CMakeLists.txt): a run leaves nothing in the home folder, and a run
# that starts with an empty one checks that it is still empty at the end.
export npm_config_cache="$PWD/build/cache/npm" PIP_CACHE_DIR="$PWD/build/cache/pip"
home_was_empty=""
if [ -d "${HOME:-}" ] && [ -z "$(ls -A "$HOME")" ]; then
    home_was_empty=yes
fi
left_in_home() {  # FOLDER: what is in it, a few entries
    (cd "$1" && find . -mindepth 1 -maxdepth 4 | LC_ALL=C sort | head -20)
}

# At most 8 at a time: the machines are shared.
jobs="${HOLVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
[ "$jobs" -le 8 ] || jobs=8
generator="-G Ninja"
command -v ninja >/dev/null 2>&1 || generator=""
passed=0

build_and_test() {  # NAME, then CMake options
    name="$1"
    shift
    echo "== $name"
    cmake -S . -B "build/$name" $generator -DHOLVANE_WERROR=ON "$@" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    # shellcheck disable=SC2086
    ctest --test-dir "build/$name" --output-on-failure -j "$jobs" --timeout 900 ${ctest_selection:-}
    passed=$((passed + 1))
}

# Runs COMMAND... with HOME an empty folder of its own, which it must leave empty.
in_empty_home() {  # NAME, COMMAND...
    home="$PWD/build/empty-home/$1"
    shift
    rm -rf "$home"
    mkdir -p "$home"
    saved_home="$HOME"
    export HOME="$home"
    "$@"
    HOME="$saved_home"
    if [ -n "$(ls -A "$home")" ]; then
        echo "the stage wrote into its home folder $home:" >&2
        left_in_home "$home" >&2
        exit 1
    fi
    rmdir "$home"
}

fuzz() {
    echo "== fuzz"
    CC=clang CXX=clang++ cmake -S . -B build/fuzz $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVANE_FUZZ=ON >/dev/null
    cmake --build build/fuzz -j "$jobs" --target holvane_fuzz_bitmap holvane_fuzz_decoders holvane_make_fixtures
    build/fuzz/bin/holvane_make_fixtures fuzzing build/fuzz/starting-corpus
    sh fuzz/make_decoder_seeds.sh build/fuzz/decoder-seeds > /dev/null
    mkdir -p build/fuzz/corpus build/fuzz/decoder-corpus
    # The two minutes shared: the drawing library's bitmaps, then bmp2txt's decoders.
    for target in "bitmap bmp 80 corpus starting-corpus fuzz/regressions" "decoders decoders 40 decoder-corpus decoder-seeds fuzz/decoder-regressions"; do
        set -- $target
        if ! build/fuzz/bin/holvane_fuzz_$1 -dict=fuzz/$2.dict -max_total_time=$3 -rss_limit_mb=2048 \
                -max_len=8192 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
                build/fuzz/$4 build/fuzz/$5 ${6:-} > build/fuzz/fuzz-$1.log 2>&1; then
            tail -40 build/fuzz/fuzz-$1.log
            echo "fuzzing $1 found a crash or a broken invariant; the input is in build/fuzz/" >&2
            exit 1
        fi
        echo "-- $1:"
        grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb" build/fuzz/fuzz-$1.log
    done
    passed=$((passed + 1))
}

# The package installed by the README's commands with Debian's Python
# (nothing from the network), then its tests against the C host and the
# corpus writer of a build of our own.
python_package() {
    echo "== python"
    cmake -S . -B build/python/cmake $generator -DHOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/python/cmake -j "$jobs" --target bmp2txt holvane_make_fixtures
    rm -rf build/python/venv python/build python/holvane_bmp2txt.egg-info
    install="$(sh tests/readme_block.sh README.md python-install)"
    CMAKE_BUILD_PARALLEL_LEVEL="$jobs" sh -eu -c "$install"
    HOLVANE_BMP2TXT="$PWD/build/python/cmake/bin/bmp2txt" \
    HOLVANE_MAKE_FIXTURES="$PWD/build/python/cmake/bin/holvane_make_fixtures" \
        build/python/venv/bin/python -m pytest -p no:cacheprovider -q --basetemp="$PWD/build/python/pytest" python/tests
    # The README's blocks, as a new user runs them in a fresh copy.
    /usr/bin/python3 tests/readme_test.py . build/readme
    passed=$((passed + 1))
}

# The drawing library as WebAssembly: the package and the page, tested
# against the native library and host of a build of our own.
js_package() {
    echo "== js"
    for tool in node npm; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "the js stage needs Node.js 20 and npm, and $tool is missing: install Node.js from nodejs.org" >&2
            echo "or NodeSource (Debian's own npm package conflicts with it)" >&2
            exit 1
        fi
    done
    ./scripts/build-js.sh
    sh tests/js/reproducible.sh build/js/reproducible
    cmake -S . -B build/js/native $generator -DHOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/js/native -j "$jobs" --target holvanedraw bmp2txt holvane_make_fixtures
    cc -std=c99 -O2 -Wall -Wextra -Werror -Iinclude tests/js/draw_reference.c -Lbuild/js/native/lib -lholvanedraw \
        -Wl,-rpath,"$PWD/build/js/native/lib" -o build/js/draw_reference
    rm -rf build/js/test-deps
    mkdir -p build/js/test-deps
    cp tests/js/package.json tests/js/package-lock.json build/js/test-deps/
    (cd build/js/test-deps && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
    # Chromium keeps its crash reports and dconf its cache in the user's
    # folders: the build's own here.
    XDG_CONFIG_HOME="$PWD/build/js/browser-home/config" XDG_CACHE_HOME="$PWD/build/js/browser-home/cache" \
    HOLVANE_DRAW_REFERENCE="$PWD/build/js/draw_reference" \
    HOLVANE_MAKE_FIXTURES="$PWD/build/js/native/bin/holvane_make_fixtures" \
    HOLVANE_BMP2TXT="$PWD/build/js/native/bin/bmp2txt" \
        node --test tests/js/package.test.mjs tests/js/browser.test.mjs
    echo "js: the page's screenshot and timing are in build/js/browser/"
    passed=$((passed + 1))
}

for stage in $stages; do
    started="$(date +%s)"
    case "$stage" in
        native) build_and_test native -DCMAKE_BUILD_TYPE=Release ;;
        sanitize)
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                build_and_test sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVANE_SANITIZE=ON ;;
        tsan)
            TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1 ctest_selection="-L threads" \
                build_and_test tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVANE_SANITIZE_THREAD=ON ;;
        arm) build_and_test arm -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm-linux-gnueabi.cmake ;;
        windows)
            in_empty_home windows-x86_64 build_and_test windows-x86_64 -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
            in_empty_home windows-i686 build_and_test windows-i686 -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake ;;
        debian)
            echo "== debian"
            sh tests/debian_test.sh build/debian-test
            passed=$((passed + 1)) ;;
        fuzz) fuzz ;;
        python) python_package ;;
        js) js_package ;;
        reproducible)
            echo "== reproducible"
            CMAKE_BUILD_PARALLEL_LEVEL="$jobs" sh tests/reproducible_test.sh build/reproducible
            passed=$((passed + 1)) ;;
    esac
    echo "-- $stage: $(($(date +%s) - started)) s"
done
if [ -n "$home_was_empty" ] && [ -n "$(ls -A "$HOME")" ]; then
    echo "the run wrote into the home folder $HOME, empty when it started:" >&2
    left_in_home "$HOME" >&2
    exit 1
fi
echo "stages: $passed passed, 0 failed"
