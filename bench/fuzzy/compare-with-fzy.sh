#!/usr/bin/env bash
# Times the fuzzy ranker against fzy (Debian's fzy, a fuzzy finder written in
# C) end to end: each reads a path list from stdin, ranks it for one query
# and prints the matches best first. fzy runs twice, on one thread (-j 1) and
# on its own threads; the ranker on one thread per core. The commands take
# turns, round after round, so that a busy machine slows them alike; the
# medians are compared (the best round of each in brackets). The machine's
# load average is printed before and after, since a loaded machine slows
# threaded runs most. Last, one keystroke of quick open over the same list is
# timed in process (the list indexed once, the best 200 kept). Needs fzy
# (scripts/packages/algo.txt) and python3.
#
#   bench/fuzzy/compare-with-fzy.sh [PATH_LIST] [path/to/tamb_fuzzy_bench]
#
# Without PATH_LIST the benchmark's 100,000 generated paths are used; for a
# real list, for example: find /usr -type f > /tmp/usr.txt. QUERIES and RUNS
# override the queries ("idx srcutils lib") and the rounds (21).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
LIST="${1:-}"
BENCH="${2:-${TAMB_BUILD_DIR:-$ROOT/build}/bench/tamb_fuzzy_bench}"
for tool in fzy python3; do
    command -v "$tool" >/dev/null || { echo "compare-with-fzy: $tool is not installed" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "compare-with-fzy: build $BENCH first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -z "$LIST" ]; then
    "$BENCH" --write-paths="$work/paths.txt"
    LIST="$work/paths.txt"
fi
[ -r "$LIST" ] || { echo "compare-with-fzy: cannot read $LIST" >&2; exit 1; }

python3 - "$BENCH" "$LIST" "${RUNS:-21}" ${QUERIES:-idx srcutils lib} <<'PY'
import os, statistics, subprocess, sys, time
bench, path_list, rounds, queries = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]

def run(command, source):
    with open(source, 'rb') as stdin:
        started = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        return (time.perf_counter() - started) * 1000

def race(commands, source):
    times = {name: [] for name in commands}
    for round_ in range(rounds + 2):
        for name, command in commands.items():
            elapsed = run(command, source)
            if round_ >= 2:  # two rounds of warm-up
                times[name].append(elapsed)
    return {name: (statistics.median(values), min(values)) for name, values in times.items()}

def load():
    with open('/proc/loadavg') as f:
        return ' '.join(f.read().split()[:3])

with open(path_list, 'rb') as f:
    count = sum(1 for _ in f)
print(f"== {path_list}: {count} paths; {os.cpu_count()} cores; {rounds} rounds, medians; load average {load()}")
start = race({'tamb': [bench, '--rank=x'], 'fzy': ['fzy', '-j', '1', '-e', 'x']}, '/dev/null')
print(f"start-up (empty input): tamb {start['tamb'][0]:.1f} ms, fzy {start['fzy'][0]:.1f} ms")
rows = []
for query in queries:
    ours = subprocess.run([bench, f'--rank={query}'], stdin=open(path_list, 'rb'), capture_output=True, check=True).stdout
    theirs = subprocess.run(['fzy', '-e', query], stdin=open(path_list, 'rb'), capture_output=True, check=True).stdout
    print(f"query \"{query}\": {len(ours.splitlines())} matches (tamb), {len(theirs.splitlines())} (fzy)")
    medians = race({'tamb': [bench, f'--rank={query}'],
                    'fzy -j 1': ['fzy', '-j', '1', '-e', query],
                    'fzy': ['fzy', '-e', query]}, path_list)
    rows.append((query, medians))
print(f"== median ms [best]; (Nx): how many times faster tamb is; load average {load()}")
for query, m in rows:
    ours, single, threaded = m['tamb'], m['fzy -j 1'], m['fzy']
    print(f"{query:<10} tamb {ours[0]:6.1f} [{ours[1]:5.1f}]"
          f"   fzy -j 1 {single[0]:6.1f} [{single[1]:5.1f}] ({single[0] / ours[0]:.2f}x)"
          f"   fzy {threaded[0]:6.1f} [{threaded[1]:5.1f}] ({threaded[0] / ours[0]:.2f}x)")
print("== in process, one keystroke")
for query in queries:
    keystroke = subprocess.run([bench, f'--keystroke={query}'], stdin=open(path_list, 'rb'), capture_output=True, text=True)
    # An older build without the mode is still compared end to end above.
    print(keystroke.stdout.strip() if keystroke.returncode == 0 else f"keystroke \"{query}\": not measured by this build")
PY
