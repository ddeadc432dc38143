#!/usr/bin/env bash
# Opens a large file in a real offscreen text view (bytes on disk to the
# first painted screen, then the resident memory) and times iconv (reading
# and decoding to UTF-16, the floor for a UTF-16 store), vim and less on the
# same file, interleaved in one run so that the ratios are fair on a busy
# machine. Without FILE it makes a 100,000,000-byte Python source file once
# (from the Python library's own sources) in the build tree. Needs iconv,
# vim and less (scripts/packages/bench.txt).
#
#   bench/textview/open-large-file.sh [FILE]
#   RUNS=5 bench/textview/open-large-file.sh        # more rounds
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
BENCH="${OPEN_BENCH:-$BUILD/bench/wordloom_open_large_file}"
RUNS="${RUNS:-3}"
for tool in iconv vim less python3; do
    command -v "$tool" >/dev/null || { echo "open-large-file: $tool is not installed" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "open-large-file: build $BENCH first" >&2; exit 1; }

file="${1:-}"
if [ -z "$file" ]; then
    file="$BUILD/bench/large-source.py"
    if [ ! -s "$file" ]; then
        echo "== making $file (100,000,000 bytes of Python source)"
        python3 "$ROOT/bench/large_source.py" "$file"
    fi
fi
bytes=$(stat -c %s "$file")
echo "== $file: $bytes bytes, $(wc -l < "$file") lines; $RUNS rounds"
cat "$file" > /dev/null # the page cache holds it for every program alike

now_ms() { date +%s%N | awk '{ printf "%.1f", $1 / 1000000 }'; }
time_ms() { local t0 t1; t0=$(date +%s%N); "$@" > /dev/null 2>&1 < /dev/null; t1=$(date +%s%N); awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1000000 }'; }

best() { sort -g | head -1; }
declare -a view_ms iconv_ms vim_ms less_ms rss
for round in $(seq 1 "$RUNS"); do
    out="$("$BENCH" "$file")"
    view_ms+=("$(awk '/^first-paint-ms/ { print $2 }' <<< "$out")")
    rss+=("$(awk '/^rss-bytes/ { print $2 }' <<< "$out")")
    iconv_ms+=("$(time_ms iconv -f UTF-8 -t UTF-16LE "$file")")
    vim_ms+=("$(time_ms vim -u NONE -n -es -c 'q!' "$file")")
    less_ms+=("$(time_ms less -F "$file")")
    echo "round $round: view ${view_ms[-1]} ms (rss $(( ${rss[-1]} / 1000000 )) MB), iconv ${iconv_ms[-1]} ms, vim ${vim_ms[-1]} ms, less ${less_ms[-1]} ms"
done
v=$(printf '%s\n' "${view_ms[@]}" | best)
i=$(printf '%s\n' "${iconv_ms[@]}" | best)
m=$(printf '%s\n' "${vim_ms[@]}" | best)
l=$(printf '%s\n' "${less_ms[@]}" | best)
r=$(printf '%s\n' "${rss[@]}" | best)
echo "== best of $RUNS"
awk -v v="$v" -v i="$i" -v m="$m" -v l="$l" -v r="$r" -v b="$bytes" 'BEGIN {
    printf "text view first paint %8.1f ms\n", v
    printf "iconv to UTF-16       %8.1f ms   view/iconv %.2fx (goal <= 2)\n", i, v / i
    printf "vim -u NONE -es       %8.1f ms   view/vim   %.2fx\n", m, v / m
    printf "less -F               %8.1f ms   view/less  %.2fx\n", l, v / l
    printf "resident after open   %8.1f MB   rss/file   %.2fx (goal <= 3)\n", r / 1e6, r / b
}'
