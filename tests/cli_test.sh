#!/bin/sh
# The command-line host: output to stdout and to a file, exit statuses, messages.
# usage: cli_test.sh BMP2TXT SAMPLE.bmp WORK_DIR
set -u
tool="$1"; sample="$2"; work="$3"
mkdir -p "$work"
failures=0
check() {  # DESCRIPTION, then a condition
    description="$1"; shift
    if "$@"; then :; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}

"$tool" "$sample" > "$work/stdout.txt"; status=$?
check "sample to stdout exits 0 (got $status)" [ "$status" -eq 0 ]
"$tool" "$sample" "$work/file.txt"; status=$?
check "sample to a file exits 0 (got $status)" [ "$status" -eq 0 ]
check "stdout and file hold the same text" cmp -s "$work/stdout.txt" "$work/file.txt"
check "sample has 30 lines" [ "$(wc -l < "$work/file.txt")" -eq 30 ]
"$tool" "$sample" - > "$work/dash.txt"
check "'-' means stdout" cmp -s "$work/stdout.txt" "$work/dash.txt"

"$tool" "$work/missing.bmp" "$work/out.txt" 2> "$work/err.txt"; status=$?
check "missing bitmap exits 1 (got $status)" [ "$status" -eq 1 ]
check "the message names the input" grep -q "missing.bmp" "$work/err.txt"
check "the message is one line" [ "$(wc -l < "$work/err.txt")" -eq 1 ]
printf 'hello' > "$work/text.bmp"
"$tool" "$work/text.bmp" 2>/dev/null > "$work/none.txt"; status=$?
check "not a BMP exits 4 (got $status)" [ "$status" -eq 4 ]
check "nothing on stdout after a failure" [ ! -s "$work/none.txt" ]
"$tool" "$sample" "$sample" 2>/dev/null; status=$?
check "the text may not be the bitmap: exits 3 (got $status)" [ "$status" -eq 3 ]

"$tool" --help > "$work/help.txt"; status=$?
check "--help exits 0" [ "$status" -eq 0 ]
check "--help shows usage" grep -q "usage: bmp2txt" "$work/help.txt"
check "--version" sh -c "'$tool' --version | grep -q 1.0.0.1"
"$tool" 2>/dev/null; status=$?
check "no arguments is a usage error (got $status)" [ "$status" -eq 64 ]

echo "$((16 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
