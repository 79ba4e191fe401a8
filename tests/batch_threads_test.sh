#!/bin/sh
# bmp2txt -j: batches of the differential fixtures on many threads, to
# standard output and to -O, give each file the text it gets alone, in the
# order given. Under ThreadSanitizer (the tsan stage), a race fails the run.
# usage: batch_threads_test.sh BMP2TXT MAKE_FIXTURES WORK_DIR
set -eu
bmp2txt="$1"; make_fixtures="$2"; work="$3"
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
rm -rf "$work"
mkdir -p "$work/alone"
"$make_fixtures" differential "$work/fixtures" > /dev/null
drawn=""
for file in "$work"/fixtures/*.bmp; do
    name="$(basename "$file" .bmp)"
    if "$bmp2txt" "$file" > "$work/alone/$name.txt" 2> /dev/null; then
        drawn="$drawn $file"
        cat "$work/alone/$name.txt" >> "$work/alone.all"
    fi
done
count="$(echo $drawn | wc -w)"
check "the fixtures hold pictures to draw ($count)" [ "$count" -gt 20 ]
for jobs in 4 16; do
    # shellcheck disable=SC2086
    status=0; "$bmp2txt" -j "$jobs" $drawn > "$work/batch-$jobs.txt" || status=$?
    check "-j $jobs to standard output exits 0 (got $status)" [ "$status" -eq 0 ]
    check "-j $jobs to standard output: every text, in order" cmp -s "$work/batch-$jobs.txt" "$work/alone.all"
    rm -rf "$work/out"; mkdir "$work/out"
    # shellcheck disable=SC2086
    status=0; "$bmp2txt" -j "$jobs" -O "$work/out/" $drawn || status=$?
    check "-j $jobs -O exits 0 (got $status)" [ "$status" -eq 0 ]
    differ=""
    for file in $drawn; do
        name="$(basename "$file" .bmp)"
        cmp -s "$work/out/$name.txt" "$work/alone/$name.txt" || differ="$differ $name"
    done
    check "-j $jobs -O: each file's own text (differ:$differ)" [ -z "$differ" ]
done
checks_done
