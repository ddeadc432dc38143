#!/usr/bin/env bash
# Runs the whole test suite on a busy machine, the way CI may meet it.
#
#   scripts/suite-under-load.sh [ROUNDS] [LOAD]
#       builds as the README's test command does, then runs every test
#       ROUNDS times (5) in a row beside LOAD processes that keep a core
#       busy each (twice the cores by default); prints each round's time,
#       the load it ran under and every failing test, and exits 1 if any
#       round failed.
#   scripts/suite-under-load.sh --two-cores [FOLDER]
#       a cold build in FOLDER (build-two-cores/) and one run of the suite,
#       both pinned to the first two cores (taskset -c 0,1), the build
#       with two jobs and the suite with eight, as .ci/run runs them on a
#       two-core CI machine. Prints both times.
#
# TAMB_TEST_JOBS sets the suite's parallel jobs (the cores by default, eight
# with --two-cores).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

seconds_since() { echo $(( $(date +%s) - $1 )); }

if [ "${1:-}" = "--two-cores" ]; then
    folder="${2:-$ROOT/build-two-cores}"
    command -v taskset >/dev/null || { echo "suite-under-load: taskset (util-linux) is needed" >&2; exit 1; }
    rm -rf "$folder"
    started=$(date +%s)
    # Cold: nothing from the compiler cache either.
    CCACHE_DISABLE=1 TAMB_BUILD_DIR="$folder" TAMB_BUILD_JOBS=2 taskset -c 0,1 scripts/setup.sh > "$folder.build.log" 2>&1 \
        || { echo "suite-under-load: the two-core build failed (see $folder.build.log)" >&2; exit 1; }
    built=$(seconds_since "$started")
    started=$(date +%s)
    status=0
    (cd "$folder" && taskset -c 0,1 ctest --output-on-failure -j "${TAMB_TEST_JOBS:-8}") > "$folder.test.log" 2>&1 || status=$?
    tested=$(seconds_since "$started")
    echo "two cores: cold build ${built} s, suite ${tested} s, in all $((built + tested)) s; $(grep -E 'tests passed|tests failed' "$folder.test.log" | tail -1)"
    grep -E '^\s+[0-9]+ - ' "$folder.test.log" || true
    exit "$status"
fi

rounds="${1:-5}"
load="${2:-$(( 2 * $(nproc) ))}"
scripts/setup.sh > /dev/null
build="${TAMB_BUILD_DIR:-$ROOT/build}"
jobs="${TAMB_TEST_JOBS:-$(nproc)}"

burners=()
stop_burners() {
    for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_burners EXIT
for _ in $(seq "$load"); do
    bash -c 'while :; do :; done' &
    burners+=("$!")
done

failed=0
logs=$(mktemp -d)
for round in $(seq "$rounds"); do
    started=$(date +%s)
    status=0
    (cd "$build" && ctest --output-on-failure -j "$jobs") > "$logs/round-$round.log" 2>&1 || status=$?
    read -r one _ < /proc/loadavg
    echo "round $round: $(seconds_since "$started") s, load $one beside $load busy processes: $(grep -E 'tests passed|tests failed' "$logs/round-$round.log" | tail -1)"
    if [ "$status" -ne 0 ]; then
        failed=1
        grep -E '^\s+[0-9]+ - ' "$logs/round-$round.log" || true
        grep -E '^\[  FAILED  \] [A-Za-z]' "$logs/round-$round.log" | sort -u || true
    fi
done
echo "logs: $logs"
exit "$failed"
