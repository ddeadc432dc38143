#!/usr/bin/env python3
"""A held Down arrow in the repository window's commit list, in the real
tamb under a private Xvfb and a private home: the main thread's processor
time a step, and the longest main-thread turn while the key is held.

The repository is REPO (a long history: /work/shared/tools/make-history-repo.py
DIR --commits 1000 makes one). Each round opens it in tamb, shows the
Repository window (Ctrl+Shift+Y) at 1400 x 880, clicks the first commit and
holds Down for KEYS steps (default 80), KEY_DELAY ms apart (default 33, a
held key's repeat). The main thread's time (/proc/<pid>/task/<pid>/stat)
from the first step to 1 s after the last, less what it spent in as long a
time with nothing pressed just before, divided by the steps, is the figure;
the app's turn log (TAMB_PERF_TURNS) gives the longest turn. BASE=PATH runs
another build's tamb in every round too, before this one, on the same
display; each figure is given for both as min / median / max of RUNS
rounds (default 5). SHOT=PREFIX keeps a screenshot (xwd) of each build's
screen after the steps; PROFILE=PREFIX records the main thread while the
key is held (perf record -g), for `perf report`.

  BASE=/work/main/build/bin/tamb RUNS=5 bench/app/history-keys-in-app.py REPO
"""

import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import appdriver  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TURN = re.compile(r"\[turn\] cpu ([0-9.]+) ms key ([01]) paint ([01])")


def turns(log, since, until):
    with open(log, errors="replace") as text:
        text.seek(since)
        body = text.read(until - since)
    return [(float(m.group(1)), m.group(2) == "1", m.group(3) == "1") for m in TURN.finditer(body)]


def window_named(env, pattern, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def one_round(display, label, program, repo, keys, delay, figures):
    user = appdriver.User()
    perf_log = os.path.join(user.root, "perf.log")
    os.environ.update({"TAMB_PERF": "1", "TAMB_PERF_FILE": perf_log, "TAMB_PERF_TURNS": "1"})
    env = dict(os.environ, DISPLAY=display.display)
    process = appdriver.start(program, ["--no-restore", repo], user, display)
    try:
        appdriver.await_window(display, process, user, 60, f"{label}: no window")
        time.sleep(2)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+y"], env=env, check=True)
        browser = window_named(env, "^Repository")
        if not browser:
            appdriver.fail(f"{label}: the Repository window did not come up\n{appdriver.last_words(user)}")
        subprocess.run(["xdotool", "windowsize", browser, "1400", "880"], env=env, check=True)
        subprocess.run(["xdotool", "windowmove", browser, "0", "0"], env=env, check=True)
        time.sleep(3)
        # The first commit row, under the column titles of the middle column.
        subprocess.run(["xdotool", "mousemove", "--window", browser, "330", "76", "click", "1"], env=env, check=True)
        time.sleep(1.5)
        span = keys * delay / 1000 + 1
        before_idle = appdriver.processor_seconds(process.pid, main_thread=True)
        time.sleep(span)
        idle = appdriver.processor_seconds(process.pid, main_thread=True) - before_idle
        mark = appdriver.log_size(perf_log)
        before = appdriver.processor_seconds(process.pid, main_thread=True)
        profiler = None
        if os.environ.get("PROFILE"):
            profiler = subprocess.Popen(["perf", "record", "-q", "-F", "1500", "--call-graph", "dwarf,32000", "-t", str(process.pid), "-o",
                                         os.environ["PROFILE"] + f".{label}.data"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
        # xdotool's delay runs half before a key's release and half after it.
        subprocess.run(["xdotool", "key", "--delay", str(delay // 2), "--repeat", str(keys), "Down"], env=env, check=True)
        time.sleep(1)
        spent = appdriver.processor_seconds(process.pid, main_thread=True) - before
        if profiler:
            profiler.send_signal(2)
            profiler.wait()
        if os.environ.get("SHOT"):
            subprocess.run(["xwd", "-root", "-silent", "-display", display.display, "-out", os.environ["SHOT"] + f".{label}.xwd"], check=True)
        held = turns(perf_log, mark, appdriver.log_size(perf_log))
        step = max(spent - idle, 0) / keys * 1000
        longest = max((cpu for cpu, _, _ in held), default=0)
        key_turns = [cpu for cpu, key, _ in held if key]
        figures.setdefault("main thread a step (ms)", {}).setdefault(label, []).append(step)
        figures.setdefault("longest turn (ms)", {}).setdefault(label, []).append(longest)
        figures.setdefault("turn log a step (ms)", {}).setdefault(label, []).append(sum(cpu for cpu, _, _ in held) / keys)
        print(f"  {label}: {step:.2f} ms a step (idle {idle * 1000 / keys:.2f} taken off), "
              f"turn log {sum(c for c, _, _ in held) / keys:.2f} ms a step, {len(key_turns)} key turns, longest turn {longest:.1f} ms",
              flush=True)
    finally:
        appdriver.stop(process)
        user.remove()


def main():
    if len(sys.argv) != 2:
        appdriver.fail(__doc__)
    repo = os.path.abspath(sys.argv[1])
    appdriver.need("xdotool")
    build = os.environ.get("TAMB_BUILD_DIR", os.path.join(ROOT, "build"))
    program = os.environ.get("TAMB_BINARY", os.path.join(build, "bin", "tamb"))
    base = os.environ.get("BASE")
    runs = int(os.environ.get("RUNS", "5"))
    keys = int(os.environ.get("KEYS", "80"))
    delay = int(os.environ.get("KEY_DELAY", "33"))
    display = appdriver.Display()
    figures = {}
    try:
        for round in range(1, runs + 1):
            print(f"round {round}", flush=True)
            if base:
                one_round(display, "base", base, repo, keys, delay, figures)
            one_round(display, "new", program, repo, keys, delay, figures)
    finally:
        display.close()
    for name, builds in figures.items():
        for label, values in builds.items():
            print(f"{name} {label}: {min(values):.2f} / {statistics.median(values):.2f} / {max(values):.2f}")


if __name__ == "__main__":
    main()
