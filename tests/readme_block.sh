#!/bin/sh
# Prints the code block that follows the line "<!-- example: NAME -->" in a
# Markdown file, so that the tests run the README's examples as written.
# usage: readme_block.sh README.md NAME
set -eu
block="$(awk -v marker="<!-- example: $2 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$1")"
if [ -z "$block" ]; then
    echo "$1 has no code block marked <!-- example: $2 -->" >&2
    exit 1
fi
printf '%s\n' "$block"
