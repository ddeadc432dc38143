#!/usr/bin/env bash
# Where an open document's memory goes, by part. Opens FILE in the real
# tamb (under a private Xvfb and a private home, as the other app scripts
# do) inside heaptrack, waits for the text and SETTLE seconds, types KEYS
# characters into it (xdotool, 40 ms apart) when asked, waits SETTLE seconds
# again, reads the resident memory and ends the process at once (SIGKILL),
# so that every heap block still held then counts as held. Each held block
# is put to a part by the functions that allocated it:
#   text           the file's bytes and the editor storage's chunks
#   line storage   the storage's and the layout's line index
#   layout caches  typeset lines, shaped runs, fragment views
#   syntax tree    tree-sitter's trees and parser state
#   spans          colour and attribute runs, highlight caches, locals
#   undo           the undo history
#   other          everything else (Qt, fonts, the window, the workspace)
# The blocks a large file's editor maps on its own (its units, its line
# index) are told to heaptrack too, so they count in their parts. The
# anchor, in the same run, is an empty window's resident memory (tamb
# with no file); the figure is resident memory above it against the file's
# size. heaptrack's own bookkeeping lives in another process. RUNS=N (5
# unless told) first times N rounds without heaptrack, each an empty window
# and then the file as above, and gives min / median / max of the resident
# memory of each and of the file's above the empty window's, round by
# round; the parts come from the one traced run after them. NO_TRACE=1
# leaves the traced run out.
#
#   bench/app/memory-by-part.sh FILE
#   python3 bench/large_source.py --lines=100000 F.py && bench/app/memory-by-part.sh F.py
#   KEYS=30 bench/app/memory-by-part.sh FILE
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
TAMB="${TAMB_BINARY:-$BUILD/bin/tamb}"
[ -x "$TAMB" ] || { echo "memory-by-part: build $TAMB first" >&2; exit 1; }
for tool in heaptrack heaptrack_print; do
    command -v "$tool" >/dev/null || { echo "memory-by-part: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
file="$(realpath "${1:?usage: memory-by-part.sh FILE}")"

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "$file" "${KEYS:-0}" "${SETTLE:-3}" "${RUNS:-5}" "${NO_TRACE:-0}" <<'PY'
import os, re, signal, statistics, subprocess, sys, tempfile, time
import appdriver

tamb, path, keys, settle = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
runs, trace = int(sys.argv[5]), sys.argv[6] != "1"
if keys:
    appdriver.need("xdotool")
size = os.path.getsize(path)
EDITOR = (0.12, 0.35, 0.95, 0.8)
# The first pattern a block's stack matches (innermost frame first) names its part.
PARTS = [
    ("undo", re.compile(r"UndoManager|UndoGroup|UndoStack")),
    ("syntax tree", re.compile(r"\bts_(subtree|parser|stack|tree|malloc|realloc|calloc|lexer|language|query_new)|BackgroundParser|SyntaxTree")),
    ("spans", re.compile(r"AttributeRuns|GlideColorTable|hostSpans|collectHostColors|applyAttributeRuns|Locals|LocationSet|Injection|EmphasisManager|SpanCollection")),
    ("line storage", re.compile(r"TextLineStorage|buildLineStorage|lineStarts|prepareTextLines|LineIndex")),
    ("layout caches", re.compile(r"Typesetter|ShapedLine|TextLine::|LineFragment|QTextLayout|QTextEngine|layoutLines|DeferredLineText|FragmentView|ViewReuseQueue")),
    ("text", re.compile(r"ChunkedText|ChunkBuffer|SharedBlock|readFileText|TabText|TextStorage|PaneTextWriter|decodeUtf8")),
]


def part_of(stack):
    frames = stack.split(";")[::-1]  # innermost first
    for frame in frames:
        for name, pattern in PARTS:
            if pattern.search(frame):
                return name
    return "other"


def type_keys(env):
    width, height = appdriver.SCREEN
    subprocess.run(["xdotool", "mousemove", str(int(width * 0.6)), str(int(height * 0.5)), "click", "1"], env=env, check=True)
    time.sleep(0.5)
    # A key every 40 ms (xdotool waits half its delay before a key's
    # release and half after).
    subprocess.run(["xdotool", "type", "--delay", "80", "x" * keys], env=env, check=True)
    time.sleep(settle)


def resident_of(arguments, shown):
    """Starts tamb with `arguments` as a new user, waits for `shown` and
    the settle time (and the keys), and answers its resident memory."""
    user = appdriver.User()
    try:
        process = appdriver.start(tamb, ["--no-restore"] + arguments, user, display)
        if appdriver.wait_until(display, process, shown, 180) is None:
            appdriver.fail(f"nothing showed for {arguments}\n{appdriver.last_words(user)}")
        time.sleep(settle + (0 if arguments else 2))
        if keys and arguments:
            type_keys(dict(os.environ, DISPLAY=display.display))
        resident = appdriver.resident_bytes(process.pid)
        appdriver.stop(process)
        return resident
    finally:
        user.remove()


display = appdriver.Display()
work = tempfile.mkdtemp(prefix="tamb-memory-")
rounds = {"empty window (MB)": [], "the file (MB)": [], "above the empty window (MB)": []}
held = {}
try:
    for round in range(1, runs + 1):
        # The anchor: an empty window, as a user alike.
        empty = resident_of([], lambda shot: appdriver.lit(shot) > 0.1)
        opened = resident_of([path], lambda shot: appdriver.ink(shot, EDITOR) > 0.01)
        rounds["empty window (MB)"].append(empty / 1e6)
        rounds["the file (MB)"].append(opened / 1e6)
        rounds["above the empty window (MB)"].append((opened - empty) / 1e6)
        print(f"round {round}: empty window {empty / 1e6:.0f} MB, the file {opened / 1e6:.0f} MB, "
              f"{(opened - empty) / 1e6:.0f} MB above it ({(opened - empty) / size:.1f}x the file)", flush=True)
    if trace:
        if not runs:
            empty = resident_of([], lambda shot: appdriver.lit(shot) > 0.1)
        user = appdriver.User()
        try:
            out = os.path.join(work, "heap")
            tracer = subprocess.Popen(["heaptrack", "-o", out, tamb, "--no-restore", path], env=user.environment(display),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if appdriver.wait_until(display, tracer, lambda shot: appdriver.ink(shot, EDITOR) > 0.01, 180) is None:
                appdriver.fail("no text on screen")
            time.sleep(settle)
            found = [int(p) for p in subprocess.run(["pgrep", "-P", str(tracer.pid)], capture_output=True, text=True).stdout.split()]
            pids = [p for p in found if open(f"/proc/{p}/comm").read().strip() == "tamb"]
            if not pids:
                appdriver.fail("tamb is not running under heaptrack")
            pid = pids[0]
            env = dict(os.environ, DISPLAY=display.display)
            if keys:
                type_keys(env)
            resident = appdriver.resident_bytes(pid)
            # SIGKILL leaves tamb's children (the keeper) behind: they are ended
            # after it, by their ids.
            children = [int(p) for p in subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()]
            # Held blocks are those never freed: the process ends at once.
            os.kill(pid, signal.SIGKILL)
            tracer.wait(timeout=120)
            for child in children:
                try:
                    os.kill(child, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        finally:
            user.remove()
        data = [f for f in os.listdir(work) if f.startswith("heap")]
        if not data:
            appdriver.fail("heaptrack wrote no data")
        stacks = os.path.join(work, "held.txt")
        subprocess.run(["heaptrack_print", "-f", os.path.join(work, data[0]), "--print-peaks", "0", "--print-allocators", "0",
                        "--print-temporary", "0", "--print-leaks", "0", "--flamegraph-cost-type", "leaked", "-F", stacks],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        biggest = {}
        with open(stacks, errors="replace") as lines:
            for line in lines:
                stack, _, cost = line.rstrip("\n").rpartition(" ")
                if cost.isdigit():
                    part = part_of(stack)
                    held[part] = held.get(part, 0) + int(cost)
                    biggest.setdefault(part, []).append((int(cost), stack))
finally:
    display.close()
    subprocess.run(["rm", "-rf", work])

print(f"== {path}: {size / 1e6:.2f} MB{f'; {keys} keys typed' if keys else ''}")
if runs:
    print(f"== min / median / max of {runs} rounds without heaptrack")
    for name, values in rounds.items():
        print(f"{name:30} {appdriver.spread(values, 0)}")
    above = rounds["above the empty window (MB)"]
    print(f"{'above it / the file':30} {min(above) * 1e6 / size:.1f} / {statistics.median(above) * 1e6 / size:.1f} / "
          f"{max(above) * 1e6 / size:.1f}x (goal <= 15)")
if not trace:
    sys.exit(0)
total = sum(held.values())
print("== the traced run's heap by part")
print(f"{'part':16} {'held MB':>9} {'x file':>8}")
for name in [p for p, _ in PARTS[::-1]] + ["other"]:
    value = held.get(name, 0)
    print(f"{name:16} {value / 1e6:9.1f} {value / size:8.2f}")
print(f"{'heap in all':16} {total / 1e6:9.1f} {total / size:8.2f}")
if os.environ.get("STACKS"):
    for name, rows in biggest.items():
        for cost, stack in sorted(rows, reverse=True)[:int(os.environ["STACKS"])]:
            print(f"  {name}: {cost / 1e6:.2f} MB  " + ";".join(stack.split(";")[-6:])[:400])
print(f"resident {resident / 1e6:.0f} MB, an empty window {empty / 1e6:.0f} MB: "
      f"{(resident - empty) / 1e6:.0f} MB above it, {(resident - empty) / size:.1f}x the file (goal <= 15)")
PY
