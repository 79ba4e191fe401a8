#!/bin/sh
# What the shipped drawing library and framework export: exactly their own
# calls (no test control), under their SONAMEs.
# usage: library_exports_test.sh DRAW_LIBRARY DRAW_EXPORTS FRAMEWORK FRAMEWORK_EXPORTS [NM READELF]
set -u
draw="$1"; drawExports="$2"; framework="$3"; frameworkExports="$4"; nm="${5:-nm}"; readelf="${6:-readelf}"
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
for pair in "$draw:$drawExports:libholvanedraw.so.1" "$framework:$frameworkExports:libholvaneframework.so.1"; do
    library="${pair%%:*}"; rest="${pair#*:}"; exports="${rest%%:*}"; soname="${rest#*:}"
    found="$(basename "$library").exports"
    "$nm" -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort > "$found"
    check "$soname exports what $exports lists (got: $(tr '\n' ' ' < "$found"))" cmp -s "$found" "$exports"
    check "SONAME $soname" sh -c "'$readelf' -d '$library' | grep -q 'Library soname: \[$soname\]'"
done
checks_done
