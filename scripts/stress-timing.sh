#!/bin/sh
# Runs each test that depends on timing (threads, signals, FIFOs, pipes,
# cancellation) RUNS times under load, natively and, for the ARM build,
# under qemu-arm, and counts the runs that failed. Not a test stage: it
# tells whether one could fail CI by chance.
# usage: stress-timing.sh [RUNS [NAME...]]   (after run-tests.sh native arm python;
#        200 runs of every check by default; NAME: only those, as the counts name them)
set -eu
cd "$(dirname "$0")/.."
runs="${1:-200}"
[ $# -gt 0 ] && shift
only="$*"
work="$PWD/build/stress"
mkdir -p "$work"
# The load: busy loops on half the processors, for as long as this runs.
load=""
for _ in $(seq $(( $(nproc) / 2 ))); do
    yes > /dev/null &
    load="$load $!"
done
trap 'kill $load 2>/dev/null' EXIT INT TERM

repeat() {  # NAME, PARALLEL, COMMAND... ('{}' in it: the run's number)
    name="$1"; parallel="$2"; shift 2
    case " ${only:-$name} " in *" $name "*) ;; *) return 0 ;; esac
    rm -rf "$work/$name"
    mkdir -p "$work/$name"
    seq "$runs" | xargs -P "$parallel" -I{} sh -c '"$@" > "$0/{}.log" 2>&1 || : > "$0/{}.failed"' "$work/$name" "$@"
    echo "$name: $runs runs, $(find "$work/$name" -name '*.failed' | wc -l) failed"
    rm -rf "$work"/*-[0-9]*  # each run's own folder (200 of them hold gigabytes); the logs stay
}

native=build/native/bin
arm="qemu-arm -L /usr/arm-linux-gnueabi build/arm/bin"
descriptors='Descriptors.APipeIsWrittenAndCannotBeRead:Descriptors.ANonBlockingPipeWithASlowReaderGetsTheWholeText:Descriptors.AReaderThatGoesMidway*:Entries.FromManyThreadsAtOnce'
repeat native-posix-files 4 $native/holvane_posix_file_tests
repeat native-draw-descriptors 4 $native/holvane_draw_tests --gtest_filter="$descriptors"
repeat native-concurrency 4 $native/holvane_concurrency_tests
repeat native-batches-on-threads 4 sh tests/batch_threads_test.sh $native/bmp2txt $native/holvane_make_fixtures "$work/batch-{}"
repeat native-command-line 4 /usr/bin/python3 tests/cli/cli_test.py $native/bmp2txt \
    build/native/lib/libholvane_host_faults.so "$work/cli-{}" $native/holvane_draw_file \
    "--decodes=$(sed -n 's/.*--decodes=\([a-z,]*\).*/\1/p' build/native/tests/cli/CTestTestfile.cmake | head -n 1)"
repeat native-progress 8 /usr/bin/python3 tests/cli/progress_test.py "$PWD/$native/bmp2txt" "$work/progress-{}"
if [ -x build/python/venv/bin/python ]; then
    repeat python-signals-and-threads 4 env HOLVANE_BMP2TXT="$PWD/$native/bmp2txt" \
        build/python/venv/bin/python -m pytest -p no:cacheprovider -q --basetemp="$work/pytest-{}" \
        -k "signal or sigpipe or sigkill or non_blocking or thread or tree" python/tests/test_command_line.py \
        python/tests/test_threads.py python/tests/test_tree.py
fi
# shellcheck disable=SC2086
repeat arm-posix-files 4 $arm/holvane_posix_file_tests
# shellcheck disable=SC2086
repeat arm-draw-descriptors 4 $arm/holvane_draw_tests --gtest_filter="$descriptors"
# shellcheck disable=SC2086
repeat arm-concurrency 4 $arm/holvane_concurrency_tests
