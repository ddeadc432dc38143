#!/bin/sh
# check-module-symbols.sh PROGRAM MODULE
# A module the program loads takes the symbols it does not define from the
# program (which exports them) or from the libraries it links. Fails,
# naming them, when some symbol is found in neither, so the gap shows at
# build time rather than as a failed load in the running program.
set -eu
program=$1
module=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D --undefined-only "$module" | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort -u > "$work/needed"
{
    nm -D --defined-only "$program" | awk '{ print $3 }'
    ldd "$module" | awk '/=>/ && $3 ~ /^\// { print $3 }' | while read -r library; do
        nm -D --defined-only "$library" | awk '{ print $3 }'
    done
} | sed 's/@.*//' | sort -u > "$work/defined"
missing=$(comm -23 "$work/needed" "$work/defined")
if [ -n "$missing" ]; then
    echo "$(basename "$module") needs symbols that $(basename "$program") does not export:" >&2
    echo "$missing" | sed 's/^/  /' >&2
    exit 1
fi
