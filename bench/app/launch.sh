#!/usr/bin/env bash
# Launches the real tamb onto a restored workspace (a folder with 20 tabs
# open, one of them a 1 MB file) under a private Xvfb and a private home,
# and times from exec to the first screenshot with the window painted. The
# anchor, timed in the same rounds by the same watcher, is a bare Qt window
# that shows, paints and stays open (bench/tamb_bare_window --stay), from
# exec to the first screenshot that shows it. The time until the restored
# front document's text is on screen is printed beside it. The stored
# window list names the folder with its 20 tabs, the large file in front;
# each launch ends in order (SIGTERM). BASE=PATH launches a second build's
# tamb in every round too, before this one. Each figure is given as
# min / median / max of the rounds, and the ratio median against median.
# TAMB_BENCH_DISPLAY=N runs the private Xvfb as display :N.
#
#   bench/app/launch.sh
#   RUNS=5 bench/app/launch.sh
#   BASE=../base/build/bin/tamb RUNS=5 bench/app/launch.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
TAMB="${TAMB_BINARY:-$BUILD/bin/tamb}"
BARE="$BUILD/bench/tamb_bare_window"
for binary in "$TAMB" "$BARE" ${BASE:+"$BASE"}; do
    [ -x "$binary" ] || { echo "launch: build $binary first" >&2; exit 1; }
done

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "$BARE" "${RUNS:-5}" "${BASE:-}" <<'PY'
import json, os, statistics, sys, time
import appdriver

tamb, bare, runs, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
builds = ([("base", base)] if base else []) + [("this", tamb)]
display = appdriver.Display()
user = appdriver.User()
try:
    folder = os.path.join(user.home, "project")
    os.makedirs(folder)
    files = []
    for index in range(19):
        path = os.path.join(folder, f"module_{index:02}.py")
        with open(path, "w") as out:
            for line in range(200):
                out.write(f"def function_{index}_{line}(value):\n    return value * {line}  # note\n\n")
        files.append(path)
    large = os.path.join(folder, "large.py")
    with open(large, "w") as out:
        line = 0
        while out.tell() < 1_000_000:
            out.write(f"def function_{line}(value):\n    return value * {line}  # note\n\n")
            line += 1
    files.append(large)

    # The workspace to restore: the folder's window with the 20 files open
    # in one group, the large one in front (as a launch finds it in the
    # stored window list).
    tabs = [{"path": path} for path in files]
    state = {"activeGroupIndex": 0, "activeTabIndex": len(files) - 1, "expanded": [],
             "files": {}, "fileMRU": [large], "groups": [{"activeTabIndex": len(files) - 1, "openTabs": tabs}],
             "layout": {"leaf": {"_0": 0}}, "openTabs": tabs, "runCommands": [], "sidebarCollapsed": False,
             "sidebarMode": "files", "splitOrientation": "horizontal"}
    with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json"), "w") as out:
        json.dump({"openWorkspaces": [folder], "lastRootPath": folder, "recentFolders": [folder],
                   "workspaceStates": {folder: state}}, out)

    # The editor's middle: text there is the restored document's.
    EDITOR = (0.45, 0.35, 0.95, 0.8)
    window = {label: [] for label, _ in builds}
    text = {label: [] for label, _ in builds}
    anchor = []
    for round in range(1, runs + 1):
        words = []
        for label, program in builds:
            started = time.monotonic()
            process = appdriver.start(program, [], user, display)
            shown = appdriver.wait_until(display, process, lambda shot: appdriver.lit(shot) > 0.1, 60)
            if shown is None:
                appdriver.fail(f"round {round} ({label}): no window on screen (tamb exit {process.poll()})\n{appdriver.last_words(user)}")
            window[label].append((shown - started) * 1000)
            restored = appdriver.wait_until(display, process, lambda shot: appdriver.ink(shot, EDITOR) > 0.01, 60)
            if restored is None:
                appdriver.fail(f"round {round} ({label}): the restored document never showed (tamb exit {process.poll()})\n"
                               f"{appdriver.last_words(user)}")
            text[label].append((restored - started) * 1000)
            appdriver.stop(process)
            words.append(f"{label} first painted window {window[label][-1]:.0f} ms, restored text {text[label][-1]:.0f} ms")
        # The anchor: the bare window from exec to the first screenshot
        # that shows it, by the same watcher; it stays until ended.
        started = time.monotonic()
        process = appdriver.start(bare, ["--stay"], user, display)
        shown = appdriver.wait_until(display, process, lambda shot: appdriver.lit(shot) > 0.1, 60)
        appdriver.stop(process)
        if shown is None:
            appdriver.fail(f"round {round}: the bare window never showed")
        anchor.append((shown - started) * 1000)
        print(f"round {round}: " + "; ".join(words) + f"; bare Qt window {anchor[-1]:.0f} ms")
    # The launches restored the 20 tabs, and stored them again as they left.
    with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json")) as stored:
        kept = json.load(stored).get("workspaceStates", {}).get(folder, {}).get("openTabs", [])
    if len(kept) != len(files):
        appdriver.fail(f"the restored window held {len(kept)} tabs, not {len(files)}")
finally:
    display.close()
    user.remove()


def spread(values):
    return appdriver.spread(values, 0, width=5) + " ms"


print(f"== min / median / max of {runs} rounds")
for label, _ in builds:
    name = f" ({label})" if base else ""
    print(f"tamb, 20 restored tabs{name:7} {spread(window[label])}   tamb/bare {statistics.median(window[label]) / statistics.median(anchor):.2f}x median "
          f"(goal <= 2; per round " + " ".join(f"{w / a:.2f}" for w, a in zip(window[label], anchor)) + ")")
    print(f"  its document's text{name:8} {spread(text[label])}   tamb/bare {statistics.median(text[label]) / statistics.median(anchor):.2f}x median")
print(f"bare Qt window, stays open    {spread(anchor)}")
PY
