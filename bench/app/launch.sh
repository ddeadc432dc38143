#!/usr/bin/env bash
# Launches the real tamb onto a restored workspace (a folder with 20 tabs
# open, one of them a 1 MB file) under a private Xvfb and a private home,
# and times from exec to the first screenshot with the window painted. The
# anchor, timed in the same rounds, is a bare Qt window that shows, paints
# once and quits (bench/tamb_bare_window). The time until the restored
# front document's text is on screen is printed beside it. The stored
# window list names the folder with its 20 tabs, the large file in front;
# each launch ends in order (SIGTERM).
#
#   bench/app/launch.sh
#   RUNS=5 bench/app/launch.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
TAMB="${TAMB_BINARY:-$BUILD/bin/tamb}"
BARE="$BUILD/bench/tamb_bare_window"
for binary in "$TAMB" "$BARE"; do
    [ -x "$binary" ] || { echo "launch: build $binary first" >&2; exit 1; }
done

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "$BARE" "${RUNS:-5}" <<'PY'
import json, os, sys, time
import appdriver

tamb, bare, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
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
    window, text, anchor = [], [], []
    for round in range(1, runs + 1):
        started = time.monotonic()
        process = appdriver.start(tamb, [], user, display)
        shown = appdriver.wait_until(display, process, lambda shot: appdriver.lit(shot) > 0.1, 60)
        if shown is None:
            appdriver.fail(f"round {round}: no window on screen (tamb exit {process.poll()})\n{appdriver.last_words(user)}")
        window.append(shown - started)
        restored = appdriver.wait_until(display, process, lambda shot: appdriver.ink(shot, EDITOR) > 0.01, 60)
        if restored is None:
            appdriver.fail(f"round {round}: the restored document never showed (tamb exit {process.poll()})\n"
                           f"{appdriver.last_words(user)}")
        text.append(restored - started)
        appdriver.stop(process)
        anchor.append(appdriver.time_command([bare], env=user.environment(display)))
        print(f"round {round}: tamb first painted window {window[-1] * 1000:.0f} ms, restored text {text[-1] * 1000:.0f} ms, "
              f"bare Qt window {anchor[-1] * 1000:.0f} ms")
    # The launches restored the 20 tabs, and stored them again as they left.
    with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json")) as stored:
        kept = json.load(stored).get("workspaceStates", {}).get(folder, {}).get("openTabs", [])
    if len(kept) != len(files):
        appdriver.fail(f"the restored window held {len(kept)} tabs, not {len(files)}")
finally:
    display.close()
    user.remove()
w, t, a = min(window), min(text), min(anchor)
print(f"== best of {runs}")
print(f"tamb, 20 restored tabs {w * 1000:8.0f} ms   tamb/bare {w / a:.2f}x (goal <= 2)")
print(f"  its document's text  {t * 1000:8.0f} ms   tamb/bare {t / a:.2f}x")
print(f"bare Qt window         {a * 1000:8.0f} ms")
PY
