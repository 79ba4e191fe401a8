# shellcheck shell=sh
# The shell tests' tally, sourced by them: `check DESCRIPTION COMMAND...`
# runs the command as one check and says which failed; `checks_done` prints
# the count and fails if any check did.
failures=0
checks=0
check() {  # DESCRIPTION, then a condition
    description="$1"; shift
    checks=$((checks + 1))
    if "$@"; then :; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}
checks_done() {
    echo "$((checks - failures)) passed, $failures failed"
    [ "$failures" -eq 0 ]
}
