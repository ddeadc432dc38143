#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer and the address and
# undefined-behaviour sanitizers, and runs each one until it has made a
# million executions or SECONDS have passed (default 600), holding
# -rss_limit_mb=2048 and -timeout=2; then prints each target's executions,
# time, corpus size and findings. Exits non-zero when a run found something.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# TARGET names a target (json, claude_chat, terminal, ...); all by default.
# TAMB_FUZZ_BUILD_DIR: the build folder (build-fuzz). TAMB_FUZZ_JOBS: targets
# run at once (1). TAMB_BUILD_JOBS: build jobs (all cores).
#
# Each run works in <build folder>/fuzz-runs/<target>/: corpus/ holds what it
# grew from the seeds (fuzz/corpus/<target>/ and the tests' fixtures, which
# it never changes), findings/ the inputs that crashed, leaked, timed out or
# broke a check, log the fuzzer's output. A finding, once mended, goes into
# fuzz/corpus/<target>/ under a name that says what it was.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TAMB_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${1:-600}"
shift || true
case "$SECONDS_EACH" in
    ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, not $SECONDS_EACH" >&2; exit 2 ;;
esac

# The project's packages and clang's (scripts/packages/fuzz/), without the
# default build.
TAMB_EXTRA_PACKAGE_LISTS="$(echo "$ROOT"/scripts/packages/fuzz/*.txt)" "$ROOT/scripts/setup.sh" --no-build

export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    CC=clang-19 CXX=clang++-19 cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAMB_FUZZ=ON -DTAMB_BUILD_BENCHMARKS=OFF
fi
cmake --build "$BUILD_DIR" -j "${TAMB_BUILD_JOBS:-$(nproc)}" --target tamb_fuzz_targets

manifest="$BUILD_DIR/fuzz/targets.tsv"
runs="$BUILD_DIR/fuzz-runs"
mkdir -p "$runs"

# The same private environment the tests get.
export TAMB_ISOLATED_DEFAULTS=1 QT_QPA_PLATFORM=offscreen
export FONTCONFIG_FILE="$BUILD_DIR/testing/fonts.conf"
export TAMB_SOURCE_DIR="$ROOT" TAMB_BINARY_DIR="$BUILD_DIR"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer

run_one() {
    local name=$1 program=$2 dictionary=$3
    shift 3
    local work="$runs/$name"
    rm -rf "$work/findings"
    mkdir -p "$work/corpus" "$work/findings"
    local flags=(-runs=1000000 -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=2
                 -print_final_stats=1 -artifact_prefix="$work/findings/")
    [ "$dictionary" != "-" ] && flags+=(-dict="$dictionary")
    echo "fuzz: $name for up to $SECONDS_EACH s" >&2
    "$program" "${flags[@]}" "$work/corpus" "$@" > "$work/log" 2>&1 || true
}

WANTED=" $* "
names=()
while IFS=$'\t' read -r name _; do
    if [ "$WANTED" = "  " ] || [[ "$WANTED" == *" $name "* ]]; then names+=("$name"); fi
done < "$manifest"
if [ ${#names[@]} -eq 0 ]; then
    echo "fuzz: no target named$WANTED; the targets are: $(cut -f1 "$manifest" | tr '\n' ' ')" >&2
    exit 2
fi

jobs="${TAMB_FUZZ_JOBS:-1}"
running=0
for name in "${names[@]}"; do
    IFS=$'\t' read -r -a fields < <(grep -P "^$name\t" "$manifest")
    run_one "${fields[@]}" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '%-16s %12s %8s %8s %9s\n' target executions seconds corpus findings
for name in "${names[@]}"; do
    log="$runs/$name/log"
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    findings=$(find "$runs/$name/findings" -type f | wc -l)
    printf '%-16s %12s %8s %8s %9s\n' "$name" "${executions:--}" "${seconds:--}" "${corpus:--}" "$findings"
    if [ "$findings" -gt 0 ] || [ -z "$executions" ]; then
        status=1
        echo "  see $log and $runs/$name/findings/" >&2
    fi
done
exit $status
