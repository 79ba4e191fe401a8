#!/bin/sh
# What the built module carries: exactly one dynamic symbol, its SONAME, the
# metadata section, and nothing that only tests use.
# usage: module_files_test.sh MODULE EXPORT_LIST VERSION [NM READELF]
set -u
module="$1"; exports="$2"; version="$3"; nm="${4:-nm}"; readelf="${5:-readelf}"
numbers=$(echo "$version" | sed 's/\./,/g'); words=$(echo "$version" | sed 's/\./, /g')
# shellcheck source=tests/checks.sh
. "$(dirname "$0")/checks.sh"
"$nm" -D --defined-only "$module" | awk '{print $NF}' | sed 's/@.*//' | sort > exports.found
check "defined dynamic symbols equal $exports (got: $(tr '\n' ' ' < exports.found))" cmp -s exports.found "$exports"
check "SONAME libholvanebmp2txt.so.1" sh -c "'$readelf' -d '$module' | grep -q 'Library soname: \[libholvanebmp2txt.so.1\]'"
# Each string at its line's start, as GNU readelf ("[  1a]  ") and
# llvm-readelf ("[  1a] ") each indent it.
"$readelf" -p .holvane.metadata "$module" | sed -n 's/^ *\[ *[0-9a-f]*\] *//p' > metadata.found
starts_a_line() { awk -v item="$1" 'index($0, item) == 1 { found = 1 } END { exit !found }' metadata.found; }
for item in "FileVersionNumber=$numbers" "ProductVersionNumber=$numbers" "FileVersion=$words" \
            "ProductVersion=$words" "FileDescription=HolvaneBMP2TXT DLL" "InternalName=HolvaneBMP2TXT" \
            "OriginalFilename=HolvaneBMP2TXT.DLL" "ProductName=HolvaneBMP2TXT Dynamic Link Library" \
            "CompanyName=" "LegalTrademarks=" "OLESelfRegister=" "Translation=0x0409 0x04B0" \
            "TypeLibrary=HolvaneBMP2TXT version 1.0 lcid 0x0409" "String101=Windows sockets initialization failed."; do
    check "metadata item '$item'" starts_a_line "$item"
done
"$nm" -C "$module" | grep -v ' U ' | grep -E '(^|[^a-zA-Z])([Tt]esting|[Ff]ault)|Memory|Skew|FailAllocation|Largest' > hooks.found
check "no test hook, memory loader or fault counter in the module (got: $(tr '\n' ' ' < hooks.found))" [ ! -s hooks.found ]
checks_done
