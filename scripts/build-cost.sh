#!/usr/bin/env bash
# Sums what a build cost from ninja's log: the seconds each unit took (end
# minus start, as ninja records them), the total, and the costliest units.
#
#   scripts/build-cost.sh                 the log of the default build folder
#   scripts/build-cost.sh path/to/build   a build folder
#   scripts/build-cost.sh path/.ninja_log a log file
#   TAMB_BUILD_COST_TOP=50 scripts/build-cost.sh    list more units
#
# Only the latest run of each output counts, so an incremental build after a
# cold one is not added twice; a step with several outputs counts once. Each
# unit's time is its wall time, which equals its CPU time only on a machine
# with a free core per job: measure a cold build (CCACHE_DISABLE=1) on a quiet
# machine, or compare with `/usr/bin/time -v cmake --build ...`.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:-${TAMB_BUILD_DIR:-$ROOT/build}}"
if [ -d "$target" ]; then target="$target/.ninja_log"; fi
if [ ! -f "$target" ]; then
    echo "build-cost: no ninja log at $target (build with Ninja first)" >&2
    exit 1
fi
top="${TAMB_BUILD_COST_TOP:-20}"

# Each step once, with its milliseconds, costliest first.
steps=$(awk -v logfile="$target" '
    BEGIN { FS = "\t" }
    NR == 1 && $0 !~ /^# ninja log v[5-9]/ {
        print "build-cost: " logfile " is not a ninja log (v5 or later)" > "/dev/stderr"; bad = 1; exit 1
    }
    /^#/ { next }
    NF >= 5 { start[$4] = $1; end[$4] = $2; hash[$4] = $5 }
    END {
        if (bad) exit 1
        for (out in start) {
            # The outputs of one step share its start, end and command hash.
            step = start[out] SUBSEP end[out] SUBSEP hash[out]
            if (step in seen) continue
            seen[step] = 1
            print end[out] - start[out] "\t" out
        }
    }
' "$target" | sort -t$'\t' -k1,1nr)

awk -F'\t' -v top="$top" -v logfile="$target" '
    { total += $1; units++
      if ($2 ~ /\.(o|gch)$/) { compiled += $1; compiledUnits++ }
      if (units <= top) costliest[units] = sprintf("  %7.1f s  %s", $1 / 1000, $2) }
    END {
        printf "build cost of %s\n", logfile
        printf "  all steps:    %8.1f s in %d steps\n", total / 1000, units
        printf "  compilations: %8.1f s in %d units\n", compiled / 1000, compiledUnits
        printf "costliest %d:\n", (units < top ? units : top)
        for (i = 1; i <= units && i <= top; i++) print costliest[i]
    }
' <<<"$steps"
