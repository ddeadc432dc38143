#!/usr/bin/env python3
"""Stage All of 20,000 changed files in the real tamb, under a private Xvfb
and a private home, against `git add -A` of the same files timed alike.

The repository is made once under the build tree (200 folders of 100
files, committed, then every file edited), as the git-state benchmark's
is, and one add of the edits is made and undone before the rounds. Each round opens it in tamb, shows the
source-control mode (Ctrl+Shift+C), opens the "Changes" heading's menu and
takes "Stage All": the figure is the time from the key that takes it (sent
through XTest on a connection opened before, so that no tool's start-up is
counted) until the last git the app ran for it has ended (git processes
working in the repository, read from /proc, none for 0.3 s). The anchor,
in the same round, is `git add -A` there, timed alike: from its start
until /proc shows no git there. Both are undone (`git reset -q`) after
each.
AGAIN=1 runs the anchor a second
time in each round, timed alike, and gives the second over the first: the
add's own spread from one run to the next, which no build changes.
TRACE=1 has every git of a round write git's event trace, and
gives where the round's time went: from the key until the app's first
git started, the app's add, each git the app ran after it (its refresh)
with its gap, and the anchor's add, each as git itself timed it.
SAVED=1 sets one file's time 0.6 s before the key, as a save just before
Stage All leaves it (the watcher's flush of it falls within the second
that holds the key's own).
SHOT=PREFIX keeps a screenshot
(xwd) of the menu before the key. BASE=PATH runs another build's tamb in
every round too, first in odd rounds and second in even ones; each figure
is given as min / median / max of RUNS rounds (default 5), with each
round's ratio to its anchor.

  BASE=../base/build/bin/tamb RUNS=5 bench/app/stage-all-in-app.py
"""

import datetime
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import appdriver  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS, FILES = 200, 100
# The "Changes" heading's menu button in the source-control mode's
# sidebar, in the window.
HEADING = (193, 163)


def git(repo, *arguments):
    subprocess.run(["git", "-C", repo] + list(arguments), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_repository(root):
    repo = os.path.join(root, "repo")
    if os.path.isdir(os.path.join(repo, ".git")):
        git(repo, "reset", "-q")
        return repo
    os.makedirs(repo)
    git(repo, "-c", "init.defaultBranch=main", "init", "-q")
    for folder in range(FOLDERS):
        os.makedirs(os.path.join(repo, f"folder-{folder}"))
        for file in range(FILES):
            with open(os.path.join(repo, f"folder-{folder}", f"file-{file}.txt"), "w") as out:
                out.write(f"file {folder}/{file}\n")
    git(repo, "add", "-A")
    git(repo, "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "initial")
    for folder in range(FOLDERS):
        for file in range(FILES):
            with open(os.path.join(repo, f"folder-{folder}", f"file-{file}.txt"), "a") as out:
                out.write("edited\n")
    git(repo, "update-index", "-q", "--refresh")
    return repo


def warm(repo):
    """One add of the edits, undone, before the rounds: the first add of a
    new repository writes their 20,000 objects, and after other work the
    first one reads the object folders back into the kernel's caches; every
    later add (the app's and the anchor's, each undone by a reset) finds
    them there. Without it the first round's Stage All alone pays for
    either."""
    git(repo, "add", "-A")
    git(repo, "reset", "-q")


def time_alike(repo, arguments):
    """The time of a git run in `repo`, taken as the app's is: from its start
    until /proc shows no git there (the process reaped as it ends, as the
    app reaps its own)."""
    started = time.monotonic()
    process = subprocess.Popen(["git"] + arguments, cwd=repo, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    reaper = threading.Thread(target=process.wait)
    reaper.start()
    took = appdriver.wait_for_gits(repo, started)
    reaper.join()
    if process.returncode != 0 or took is None:
        appdriver.fail(f"git {' '.join(arguments)} failed in {repo}")
    return took


def traced_gits(folder):
    """The gits that wrote git's event trace to `folder`: (start, end, its
    arguments), the times in seconds since the epoch, by start."""
    def seconds(text):
        return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()
    runs = []
    for path in glob.glob(os.path.join(folder, "*")):
        start = arguments = None
        with open(path, errors="replace") as events:
            for line in events:
                try:
                    event = json.loads(line)
                except ValueError:
                    continue
                if event.get("event") == "start":
                    start, arguments = seconds(event["time"]), " ".join(event["argv"][1:])
                elif event.get("event") == "exit" and start is not None:
                    runs.append((start, seconds(event["time"]), arguments))
    return sorted(runs)


def trace_breakdown(folder, key, took, anchor_from):
    """Where a traced round's time went: the gits the app ran within the
    figure (from the key, at `key` seconds since the epoch, for `took`
    seconds), and the anchor's add, which started after `anchor_from`."""
    runs = traced_gits(folder)
    app = [run for run in runs if key <= run[0] < key + took and not run[2].startswith("-C ")]
    anchor = [run for run in runs if run[0] >= anchor_from and run[2] == "add -A"]
    if not app or not anchor:
        return "no trace"
    adds = [run for run in app if run[2].endswith("add -A")]
    parts = [f"key to git {(app[0][0] - key) * 1000:.1f} ms"]
    if adds:
        parts.append(f"add {(adds[0][1] - adds[0][0]) * 1000:.0f} ms")
        after = adds[0][1]
        for start, end, arguments in app:
            if start >= adds[0][1]:
                parts.append(f"+{(start - after) * 1000:.0f} ms {arguments.split(' ')[0]} {(end - start) * 1000:.0f} ms")
    parts.append(f"anchor's add {(anchor[0][1] - anchor[0][0]) * 1000:.0f} ms")
    return ", ".join(parts)


def one_round(display, label, program, repo, figures):
    trace = os.path.join(os.path.dirname(repo), "trace") if os.environ.get("TRACE") == "1" else None
    if trace:
        shutil.rmtree(trace, ignore_errors=True)
        os.makedirs(trace)
        os.environ["GIT_TRACE2_EVENT"] = trace
    try:
        one_round_traced(display, label, program, repo, figures, trace)
    finally:
        os.environ.pop("GIT_TRACE2_EVENT", None)


def one_round_traced(display, label, program, repo, figures, trace):
    user = appdriver.User()
    env = dict(os.environ, DISPLAY=display.display)
    process = appdriver.start(program, ["--no-restore", repo], user, display)
    try:
        appdriver.await_window(display, process, user, 60, f"{label}: no window")
        time.sleep(2)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+c"], env=env, check=True)
        # The mode's first scan of the 20,000 changes, and the window settling.
        time.sleep(6)
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^repo"], env=env, stdout=subprocess.PIPE,
                                text=True).stdout.split()
        if not window:
            appdriver.fail(f"{label}: the window was not found")
        subprocess.run(["xdotool", "mousemove", "--window", window[0], str(HEADING[0]), str(HEADING[1]), "click", "1"],
                       env=env, check=True)
        time.sleep(1)
        subprocess.run(["xdotool", "key", "Down"], env=env, check=True)
        time.sleep(0.3)
        if os.environ.get("SHOT"):
            subprocess.run(["xwd", "-root", "-silent", "-display", display.display, "-out", os.environ["SHOT"] + f".{label}.xwd"], check=True)
        if appdriver.gits_in(repo):
            time.sleep(2)
        keyboard = appdriver.Keyboard(display.display)
        try:
            if os.environ.get("SAVED") == "1":
                # A file saved just before the key: the watcher's flush of
                # it holds the next one until its second ends.
                os.utime(os.path.join(repo, "folder-0", "file-0.txt"))
                time.sleep(0.6)
            started = keyboard.tap("Return")
            key = time.time() - (time.monotonic() - started)
            took = appdriver.wait_for_gits(repo, started)
        finally:
            keyboard.close()
        if took is None:
            appdriver.fail(f"{label}: no git ran for Stage All\n{appdriver.last_words(user)}")
        staged = subprocess.run(["git", "-C", repo, "diff", "--cached", "--name-only"], stdout=subprocess.PIPE, text=True).stdout.count("\n")
        if staged != FOLDERS * FILES:
            appdriver.fail(f"{label}: {staged} files staged, not {FOLDERS * FILES}")
    finally:
        appdriver.stop(process)
        user.remove()
    git(repo, "reset", "-q")
    anchor_from = time.time()
    anchor = time_alike(repo, ["add", "-A"])
    git(repo, "reset", "-q")
    again = None
    if os.environ.get("AGAIN") == "1":
        again = time_alike(repo, ["add", "-A"])
        git(repo, "reset", "-q")
    figures.setdefault(label, []).append((took * 1000, anchor * 1000, again * 1000 if again else None))
    print(f"  {label}: Stage All {took * 1000:.0f} ms, git add -A {anchor * 1000:.0f} ms, {took / anchor:.2f}x" +
          (f"; git add -A again {again * 1000:.0f} ms, {again / anchor:.2f}x the first" if again else ""), flush=True)
    if trace:
        print(f"    {label}, as git timed it: {trace_breakdown(trace, key, took, anchor_from)}", flush=True)


def main():
    appdriver.need("xdotool")
    build = os.environ.get("TAMB_BUILD_DIR", os.path.join(ROOT, "build"))
    program = os.environ.get("TAMB_BINARY", os.path.join(build, "bin", "tamb"))
    base = os.environ.get("BASE")
    runs = int(os.environ.get("RUNS", "5"))
    root = os.path.join(build, "bench", "stage-all-in-app")
    os.makedirs(root, exist_ok=True)
    repo = make_repository(root)
    warm(repo)
    display = appdriver.Display()
    figures = {}
    try:
        for round in range(1, runs + 1):
            print(f"round {round}", flush=True)
            builds = [("base", base), ("new", program)] if base else [("new", program)]
            # Each build first in every other round: neither always follows
            # the other's anchor.
            for label, binary in builds if round % 2 else reversed(builds):
                one_round(display, label, binary, repo, figures)
    finally:
        display.close()
    for label, rounds in figures.items():
        stage = [took for took, _, _ in rounds]
        anchors = [anchor for _, anchor, _ in rounds]
        ratios = [took / anchor for took, anchor, _ in rounds]
        print(f"{label}: Stage All {min(stage):.0f} / {statistics.median(stage):.0f} / {max(stage):.0f} ms, "
              f"git add -A {min(anchors):.0f} / {statistics.median(anchors):.0f} / {max(anchors):.0f} ms, "
              f"ratio {min(ratios):.2f} / {statistics.median(ratios):.2f} / {max(ratios):.2f}" +
              (f", git add -A again over the first {appdriver.spread([again / anchor for _, anchor, again in rounds])}"
               if all(again for _, _, again in rounds) else ""))


if __name__ == "__main__":
    main()
