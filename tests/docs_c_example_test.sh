#!/bin/sh
# The documented C example of Bitmap2Txt (docs/library.md, the block marked c-app.c), built against this build's header and module and run as a user would:
# on the sample, then on a missing file.
# usage: docs_c_example_test.sh MARKDOWN INCLUDE_DIR MODULE BMP2TXT SAMPLE WORK_DIR C_COMPILER
set -eu
readme="$1"; include="$2"; module="$3"; host="$4"; sample="$5"; work="$6"; cc="$7"
rm -rf "$work"
mkdir -p "$work/samples"
sh "$(dirname "$0")/readme_block.sh" "$readme" c-app.c > "$work/example.c"
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$include" -o "$work/example" "$work/example.c" \
    "$module" -Wl,-rpath,"$(dirname "$module")"
cp "$sample" "$work/samples/sphere.bmp"
"$host" "$sample" > "$work/wanted.txt"

cd "$work"
./example
if ! cmp -s sphere.txt wanted.txt; then
    echo "got other text from the example than bmp2txt prints" >&2
    exit 1
fi
status=0
./example missing.bmp 2> stderr.txt || status=$?
if [ "$status" -ne 1 ] || ! grep -q "^missing.bmp: The bitmap could not be opened" stderr.txt; then
    echo "got exit $status and '$(cat stderr.txt)' for a missing file, wanted 1 and the result's message" >&2
    exit 1
fi
echo "docs/library.md C example: ok"
