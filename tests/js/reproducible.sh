#!/bin/sh
# The .wasm and the npm tarball of scripts/build-js.sh are the same bytes
# when built from a copy of the tree in another folder, at another depth.
# usage: reproducible.sh DIR   (after build-js.sh has run here)
set -eu
cd "$(dirname "$0")/../.."
copy="$1/elsewhere/at/another/depth"
rm -rf "$1"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
(cd "$copy" && ./scripts/build-js.sh >/dev/null)
status=0
for file in package/holvane-bmp2txt.wasm holvane-bmp2txt-*.tgz; do
    here="$(ls build/js/$file)"
    there="$copy/build/js/${here#build/js/}"
    if cmp -s "$here" "$there"; then
        echo "reproducible: $here"
    else
        echo "not reproducible: $here differs from $there" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && rm -rf "$1"
exit "$status"
