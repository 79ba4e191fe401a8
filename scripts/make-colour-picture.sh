#!/bin/sh
# Remakes docs/colour-output.png, the README's picture of bmp2txt in colour:
# the pages `bmp2txt --html` writes of samples/sphere-rgba.bmp, in coloured
# characters and in half blocks, rendered by headless Chromium and set side
# by side by ImageMagick (Debian's chromium and imagemagick).
# usage: make-colour-picture.sh
set -eu
cd "$(dirname "$0")/.."
for tool in chromium convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool: apt-get install -y chromium imagemagick" >&2; exit 1; }
done
./scripts/run-sample.sh >/dev/null  # builds build/sample/bin/bmp2txt
work="$PWD/build/colour-picture"
rm -rf "$work"
mkdir -p "$work"
build/sample/bin/bmp2txt --html --width=72 samples/sphere-rgba.bmp > "$work/characters.html"
build/sample/bin/bmp2txt --html --blocks --width=72 samples/sphere-rgba.bmp > "$work/blocks.html"
sandbox=""
[ "$(id -u)" -ne 0 ] || sandbox="--no-sandbox"  # Chromium's sandbox refuses to run as root
for page in characters blocks; do
    # shellcheck disable=SC2086
    chromium --headless $sandbox --hide-scrollbars --force-device-scale-factor=1 --window-size=600,380 \
        --screenshot="$work/$page.png" "file://$work/$page.html" >/dev/null 2>&1
done
convert "$work/characters.png" "$work/blocks.png" +append -strip docs/colour-output.png
echo "docs/colour-output.png"
