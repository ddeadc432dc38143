#!/usr/bin/env bash
# Times the fuzzy ranker against fzy (Debian's fzy, a fuzzy finder written in
# C) on the benchmark's 100,000 generated paths. Both read the list from
# stdin, rank it for one query and print the matches best first, on one
# thread. Needs fzy and hyperfine (scripts/packages/algo.txt).
#
#   bench/fuzzy/compare-with-fzy.sh [path/to/tamb_fuzzy_bench]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BENCH="${1:-${TAMB_BUILD_DIR:-$ROOT/build}/bench/tamb_fuzzy_bench}"
for tool in fzy hyperfine; do
    command -v "$tool" >/dev/null || { echo "compare-with-fzy: $tool is not installed" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$BENCH" --write-paths="$work/paths.txt"
: > "$work/empty.txt"
# Process start-up alone (tamb_fuzzy_bench loads Qt; fzy is a small C
# program): subtract it to compare the ranking work itself.
echo "== start-up (empty input)"
hyperfine --warmup 3 --runs "${RUNS:-20}" --time-unit millisecond \
    --command-name "tamb start-up" "'$BENCH' --rank=x < '$work/empty.txt' > /dev/null" \
    --command-name "fzy start-up" "fzy -j 1 -e x < '$work/empty.txt' > /dev/null"
for query in s idx srcutils; do
    echo "== query \"$query\": $(fzy -e "$query" < "$work/paths.txt" | wc -l) matches (fzy), $("$BENCH" --rank="$query" < "$work/paths.txt" | wc -l) (tamb)"
    hyperfine --warmup 3 --runs "${RUNS:-20}" --time-unit millisecond \
        --command-name "tamb $query" "'$BENCH' --rank='$query' < '$work/paths.txt' > /dev/null" \
        --command-name "fzy -j 1 $query" "fzy -j 1 -e '$query' < '$work/paths.txt' > /dev/null"
done
