#!/bin/sh
# The README's command-line example (the block marked cli-use), run as a
# user would, with this build's bmp2txt on the PATH, then its files checked.
# usage: readme_cli_example_test.sh README BMP2TXT SAMPLE WORK_DIR
set -eu
readme="$1"; host="$2"; sample="$3"; work="$4"
rm -rf "$work"
mkdir -p "$work/samples" "$work/art"
sh "$(dirname "$0")/readme_block.sh" "$readme" cli-use > "$work/example.sh"
cp "$sample" "$work/samples/sphere.bmp"
cd "$work"
PATH="$(dirname "$host"):$PATH" sh -e example.sh > output.txt
"$host" samples/sphere.bmp > wanted.txt
fail() { echo "FAILED: $*" >&2; exit 1; }
head -n 3 wanted.txt | cmp -s - output.txt || fail "the first three lines on standard output"
cmp -s wanted.txt sphere.txt || fail "sphere.txt holds the text"
[ "$(wc -c < art/sphere.txt)" -eq "$(wc -c < wanted.txt)" ] || fail "art/sphere.txt holds a text as long"
if cmp -s wanted.txt art/sphere.txt; then fail "art/sphere.txt is inverted"; fi
echo "README command-line example: ok"
