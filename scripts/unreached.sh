#!/usr/bin/env bash
# Prints the functions of this tree that the app never reaches, by library.
#
#   scripts/unreached.sh [--all]
#
# Builds tamb in a folder of its own (build-unreached/, TAMB_UNREACHED_DIR to
# change it) at -O0 without inlining, each function in its own section, and
# links it with --gc-sections exporting only what the web preview's module
# takes from it. Every global function our static libraries define (nm type
# T) that the linker dropped is one that nothing the app runs can call. The
# functions listed in scripts/unreached-seams.txt (test seams, each with its
# reason) are left out of the report unless --all is given; the script exits
# 1 when anything else is listed.
#
# A virtual function reached only through its class's vtable counts as
# reached, as does anything a kept function names: the report is the floor
# of what is dead, not all of it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TAMB_UNREACHED_DIR:-$ROOT/build-unreached}"
SEAMS="$ROOT/scripts/unreached-seams.txt"
show_all=""
[ "${1:-}" = "--all" ] && show_all=1

"$ROOT/scripts/setup.sh" --no-build
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true
jobs="${TAMB_BUILD_JOBS:-$(nproc)}"

configure() {
    mkdir -p "$BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=None \
        "-DCMAKE_C_FLAGS=-O0 -fno-inline" "-DCMAKE_CXX_FLAGS=-O0 -fno-inline" \
        -DTAMB_BUILD_BENCHMARKS=OFF \
        "-DTAMB_PROGRAM_EXPORT_LIST=$1" > "$BUILD/configure.log"
}

# The module first: what it takes from the program is what the program must
# keep exporting.
mkdir -p "$BUILD"
export_list="$BUILD/program-exports.list"
[ -f "$export_list" ] || echo '{ };' > "$export_list"
configure "$export_list"
cmake --build "$BUILD" -j "$jobs" --target tamb_preview_web_view > "$BUILD/build.log"
module="$BUILD/bin/tamb_web_preview.so"
{
    echo '{'
    nm -D --undefined-only "$module" | awk '$1 == "U" { sub(/@.*/, "", $2); print "  " $2 ";" }' | sort -u
    echo '};'
} > "$export_list.new"
if ! cmp -s "$export_list.new" "$export_list"; then mv "$export_list.new" "$export_list"; else rm "$export_list.new"; fi
cmake --build "$BUILD" -j "$jobs" --target tamb wl-supervisor >> "$BUILD/build.log"
# The program exports what the module needs: a list that missed a symbol would
# show here as a module that cannot load.
sh "$ROOT/cmake/check-module-symbols.sh" "$BUILD/bin/tamb" "$module"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What the app runs is the program and its session keeper (which shares the
# wire framing's library with it).
for program in "$BUILD/bin/tamb" "$BUILD/bin/wl-supervisor"; do
    nm --defined-only "$program" | awk '$2 == "T" || $2 == "t" { print $3 }'
done | sort -u > "$work/kept"
# Every library tamb links is one of ours in lib/ (the tests' support
# libraries are not linked into the program and are not listed).
libraries=$(ninja -C "$BUILD" -t query bin/tamb 2>/dev/null | awk '/^  input:/ { inputs = 1; next } /^  outputs:/ { inputs = 0 } inputs && $NF ~ /^lib\/lib.*\.a$/ { print $NF }' | sort -u)
if [ -z "$libraries" ]; then
    libraries=$(cd "$BUILD" && ls lib/*.a)
fi
: > "$work/unreached"
for library in $libraries; do
    name=$(basename "$library" .a); name=${name#lib}
    # Not ours: tree-sitter's runtime and the grammars, built from their
    # packages as they ship.
    case "$name" in *_testsupport|*_tests|*_fuzz*|tree_sitter_*) continue ;; esac
    nm --defined-only "$BUILD/$library" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort -u > "$work/defined"
    comm -23 "$work/defined" "$work/kept" > "$work/symbols"
    c++filt < "$work/symbols" | python3 "$ROOT/scripts/unreached-names.py" > "$work/names"
    paste "$work/symbols" "$work/names" | sed "s/^/$name\t/" >> "$work/unreached"
done

# The seam list names functions by their signature as the report prints it
# (demangled, standard types shortened), a line each:
#   <signature>    # why a test needs it
: > "$work/seams"
if [ -f "$SEAMS" ]; then
    sed -e 's/[[:space:]]*#.*$//' -e '/^[[:space:]]*$/d' "$SEAMS" | sort -u > "$work/seams"
fi
total=$(cut -f1,3 "$work/unreached" | sort -u | wc -l)
listed=0
awk -F'\t' -v all="$show_all" 'FILENAME == ARGV[1] { seam[$0] = 1; next }
    { if (!all && ($3 in seam)) next; print }' "$work/seams" "$work/unreached" \
    | sort -u -t"$(printf '\t')" -k1,1 -k3,3 > "$work/report"
listed=$(wc -l < "$work/report")
awk -F'\t' '{ if ($1 != last) { print $1 ":"; last = $1 } print "  " $3 }' "$work/report"
seamed=$((total - listed))
echo "unreached: $total functions; $seamed listed as test seams in scripts/unreached-seams.txt; $listed others" >&2
[ -n "$show_all" ] || [ "$listed" -eq 0 ]
