#!/bin/sh
# The drawing library as WebAssembly (Debian's emscripten), the npm package
# around it, and the page:
#   build/js/holvane-bmp2txt-VERSION.tgz   the package (npm pack)
#   build/web/                             the page, static files to serve
# The .wasm and the tarball are the same bytes from any folder and clone.
# usage: build-js.sh
set -eu
cd "$(dirname "$0")/.."

for tool in cmake em++ node npm python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        case "$tool" in
            cmake) echo "build-js.sh: cmake is missing: apt-get install cmake (as root)" >&2 ;;
            em++) echo "build-js.sh: em++ is missing: apt-get install emscripten (as root)" >&2 ;;
            python3) echo "build-js.sh: python3 is missing: apt-get install python3 (as root)" >&2 ;;
            *) echo "build-js.sh: $tool is missing: Node.js 20 and npm are needed (from nodejs.org or NodeSource; Debian's own npm package does not fit)" >&2 ;;
        esac
        exit 1
    fi
done
# Debian's emscripten runs its JavaScript optimiser with acorn from here.
export NODE_PATH=/usr/share/nodejs

version="$(sed -n 's/^project([^)]* VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)"
package_version="$(node -p 'JSON.parse(require("fs").readFileSync("js/package.json", "utf8")).version')"
if [ "$version" != "$package_version" ]; then
    echo "build-js.sh: js/package.json says $package_version, the project $version" >&2
    exit 1
fi

out=build/js
rm -rf "$out/package" "$out/holvane-bmp2txt-$version.tgz" build/web
mkdir -p "$out/package/bin" build/web/holvane-bmp2txt

# The library's constants and wasm32 layouts for index.js, from its headers,
# and the same layouts checked against the compiler's.
python3 tools/abi/make_bindings.py --javascript "$out/package/abi.js" --typescript "$out/package/abi.d.ts" \
    --wasm-asserts "$out/abi-wasm32.c"
emcc -std=c11 -Wall -Wextra -Werror -Iinclude -fsyntax-only "$out/abi-wasm32.c"

# The drawing library's sources without files (no descriptor entries, no
# platform layer), from the one list CMake builds too; every entry of its
# header that needs no descriptor or handle is exported, with malloc for
# the memory index.js hands it.
sources="$(cmake -P src/sources.cmake)"
entries="$(python3 tools/abi/make_bindings.py --wasm-exports)"
# shellcheck disable=SC2086
em++ -std=c++20 -O3 -msimd128 -mbulk-memory -DNDEBUG \
    -Wall -Wextra -Werror \
    -ffile-prefix-map="$PWD/"= \
    -Iinclude -Isrc \
    $sources \
    -sSTANDALONE_WASM --no-entry \
    -sALLOW_MEMORY_GROWTH -sMAXIMUM_MEMORY=4GB \
    -sEXPORTED_FUNCTIONS="$entries,_malloc" \
    -o "$out/package/holvane-bmp2txt.wasm"

# Every entry and the library's words (its printf) take about 120 KiB.
size="$(wc -c < "$out/package/holvane-bmp2txt.wasm")"
if [ "$size" -ge 131072 ]; then
    echo "build-js.sh: the .wasm is $size bytes, over 128 KiB" >&2
    exit 1
fi

cp js/package.json js/index.js js/index.d.ts js/README.md "$out/package/"
cp js/bin/holvane-bmp2txt.js "$out/package/bin/"
# Modes as the tarball should hold them, whatever the umask or checkout.
chmod 644 "$out"/package/*
chmod 755 "$out/package/bin" "$out/package/bin/holvane-bmp2txt.js"
(cd "$out/package" && npm pack --silent --pack-destination .. >/dev/null)

cp web/index.html web/style.css web/app.js web/art.js web/drawer.js web/draw-worker.js web/drawing.js web/pixels.js build/web/
cp samples/sphere.bmp build/web/sample.bmp
cp "$out/package/index.js" "$out/package/abi.js" "$out/package/holvane-bmp2txt.wasm" build/web/holvane-bmp2txt/
echo "build-js.sh: $out/holvane-bmp2txt-$version.tgz (.wasm $size bytes), build/web/"
