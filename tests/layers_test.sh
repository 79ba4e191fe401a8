#!/bin/sh
# Each layer of the library reaches only down: the decoder includes nothing
# of the module, the drawing library or the platform layer but the
# allocator, and of the public headers only results.h and utf8.h; the
# platform layer includes no public header; the descriptor entries are the
# one part of the drawing library over the platform layer, so that the
# WebAssembly build leaves both out. The decoder reads only through its
# source: no header of files or the OS. The public headers include only
# each other; the framework's stand-in nothing of the library; the host
# only the public headers, the platform layer it links, and its own. And
# every source file of these folders is in src/sources.cmake, the one list
# both builds take.
# usage: layers_test.sh SOURCE_DIR [CMAKE]
set -u
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
root="$1"; src="$1/src"; cmake="${2:-cmake}"

# The files of ours that the files given include, one a line.
included() {
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$@" | sort -u
}
system_included() {  # the system's headers, likewise
    sed -n 's/^#include <\([^>]*\)>.*/\1/p' "$@" | sort -u
}
outside() {  # the lines of standard input that do not match the pattern
    grep -v -E "$1" | tr '\n' ' '
}

found="$(included "$src"/convert/* | outside '^(convert/|holvane/results\.h$|holvane/utf8\.h$|platform/memory\.h$)')"
check "src/convert includes only its own, holvane/results.h, holvane/utf8.h and platform/memory.h (also: $found)" [ -z "$found" ]
found="$(included "$src"/platform/* | outside '^platform/')"
check "src/platform includes only its own (also: $found)" [ -z "$found" ]
found="$(system_included "$src"/convert/* | grep -E '^(cstdio|stdio\.h|fstream|filesystem|unistd\.h|fcntl\.h|dirent\.h|io\.h|windows\.h|sys/.*)$' | tr '\n' ' ')"
check "src/convert includes no header of files or the OS (got: $found)" [ -z "$found" ]
found="$(included "$root"/include/holvane/* | outside '^holvane/(results|utf8)\.h$')"
check "the public headers include only holvane/results.h and holvane/utf8.h (also: $found)" [ -z "$found" ]
found="$(included "$src"/framework/* | outside '^holvane_framework(_testing)?\.h$')"
check "src/framework includes only its own (also: $found)" [ -z "$found" ]
found="$(included "$src"/draw/* | outside '^(draw|convert|platform)/|^holvane/(draw|results|utf8)\.h$')"
check "src/draw includes only its own, src/convert, the platform layer and the public headers (also: $found)" [ -z "$found" ]
host="$root/tools/bmp2txt"
found="$(find "$host" -name '*.cpp' -o -name '*.h' | xargs sed -n 's/^#include "\([^"]*\)".*/\1/p' | sort -u |
         while read -r name; do
             if [ -e "$host/$name" ] || [ -e "$root/include/$name" ] || [ "$name" = holvane_version.h ]; then :
             elif [ "${name%%/*}" = platform ] && [ -e "$src/$name" ]; then :
             else echo "$name"; fi
         done | tr '\n' ' ')"
check "tools/bmp2txt includes only its own, the public headers and the platform layer (also: $found)" [ -z "$found" ]
found="$(grep -l '#include "platform/' "$src"/draw/* | sed "s|^$src/||" | outside '^draw/held_files\.cpp$')"
check "of src/draw only held_files.cpp includes the platform layer (also: $found)" [ -z "$found" ]

listed="$("$cmake" -P "$src/sources.cmake" | tr '\n' ' ')"
without_files() { ! echo "$listed" | grep -q -e held_files -e platform/; }
check "cmake -P src/sources.cmake lists no file of the platform layer or draw/held_files.cpp (got: $listed)" without_files
for file in "$src"/convert/*.cpp "$src"/draw/*.cpp "$src"/platform/*.cpp; do
    name="${file#"$src"/}"
    check "$name is in src/sources.cmake" grep -q -E "^  $name\)?\$" "$src/sources.cmake"
done
checks_done
