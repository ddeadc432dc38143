#!/usr/bin/env python3
"""Files nested thousands of levels deep in the real tamb, under a private
Xvfb and a private home: how long the first screen takes, and how long the
window waits on Ctrl+End and on a typed letter.

The files are those of bench/editor/DeepNestingBenchmarks.cpp (one line
each, generated: Lua tables, JSON arrays, SQL subqueries, PHP arrays, YAML
flow lists, bash command substitutions, make functions, Python and C
brackets, Markdown block quotes) at 3,000 and 10,000 levels. Each round
launches tamb on the file (--no-restore --folder DIR --file FILE) and
times from exec to the first screenshot whose first row shows text; the
anchor, timed the same way in the same round, is a one-line Lua file
without a nest ("t = {1, 1, …}", 300 items, as wide as the window). Once the window holds the keyboard, Ctrl+End and then
"a" are sent through XTest, a second apart; the app's turn log
(TAMB_PERF_TURNS) gives, from each key until the next, the longest turn
of the main thread (its processor time) and the longest stall (a turn the
main thread was busy for 50 ms or more, by the clock: what the window
waits). The app's developer log also gives, for each launch, when its
window was first built ("window", from the app's start), how long the
document waited for its first parse ("parse wait") and the main thread's
work putting its text in ("text in"), so that a slow round says where it
was slow. FAMILIES="lua c" chooses the families (default all), LEVELS="3000"
the depths, RUNS the rounds (default 5). Each figure is given as min /
median / max of the rounds, with the machine's load. BASE=PATH runs
another build's tamb in every round too (first in odd rounds, second in
even ones), beside the same floor.

  RUNS=5 bench/app/deep-nesting-in-app.py
  FAMILIES="python c" LEVELS=10000 bench/app/deep-nesting-in-app.py
  BASE=../base/build/bin/tamb FAMILIES=markdown LEVELS=10000 bench/app/deep-nesting-in-app.py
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
TURN = re.compile(r"\[turn\] cpu ([0-9.]+) ms key ([01])")
LAUNCHED = re.compile(r"\[launch\] first window ([0-9.]+) ms")
PARSE_WAIT = re.compile(r"swap call\u2192doSwap latency ([0-9.]+) ms")
TEXT_IN = re.compile(r"doSwap main-thread work ([0-9.]+) ms")


def nested(piece, count):
    return piece * count


FAMILIES = {
    "lua": ("nested.lua", lambda n: "t = " + nested("{", n) + "1" + nested("}", n) + "\n"),
    "json": ("nested.json", lambda n: nested("[", n) + "1" + nested("]", n) + "\n"),
    "sql": ("nested.sql", lambda n: "SELECT " + nested("(SELECT ", n) + "1" + nested(")", n) + ";\n"),
    "php": ("nested.php", lambda n: "<?php\n$a = " + nested("[", n) + "1" + nested("]", n) + ";\n"),
    "yaml": ("nested.yaml", lambda n: "a: " + nested("[", n) + "1" + nested("]", n) + "\n"),
    "bash": ("nested.sh", lambda n: "echo " + nested("$(", n) + "true" + nested(")", n) + "\n"),
    "make": ("Makefile", lambda n: "X := " + nested("$(strip ", n) + "a" + nested(")", n) + "\n"),
    "python": ("nested.py", lambda n: "x = " + nested("(", n) + "1" + nested(")", n) + "\n"),
    "c": ("nested.c", lambda n: "int x = " + nested("(", n) + "1" + nested(")", n) + ";\n"),
    "markdown": ("nested.md", lambda n: nested("> ", n) + "*deep* `text`\n"),
}


def waits(body):
    """The longest turn's processor time and the longest stall, in ms, and
    how many turns handled a key."""
    turns = [(float(m.group(1)), m.group(2) == "1") for m in TURN.finditer(body)]
    stalls = [float(m.group(1)) for m in appdriver.STALL.finditer(body)]
    return max((cpu for cpu, _ in turns), default=0.0), max(stalls, default=0.0), sum(1 for _, key in turns if key)


def one_launch(display, program, folder, name, keys):
    user = appdriver.User()
    log = os.path.join(user.root, "perf.log")
    os.environ.update({"TAMB_PERF": "1", "TAMB_PERF_FILE": log, "TAMB_PERF_TURNS": "1"})
    env = dict(user.environment(display))
    started = time.monotonic()
    process = appdriver.start(program, ["--no-restore", "--folder", folder, "--file", os.path.join(folder, name)], user, display)
    figures = {}
    try:
        shown = appdriver.wait_until(display, process, lambda shot: appdriver.shows_text(shot, appdriver.FIRST_ROW_BAND), 60)
        if shown is None:
            appdriver.fail(f"{name}: the file's text never showed\n{appdriver.last_words(user)}")
        figures["first screen"] = (shown - started) * 1000
        # Where the first screen's time went, from the app's developer log:
        # the window's own launch, the wait for the document's first parse,
        # and the main thread's work putting the text in.
        for label, pattern in (("window", LAUNCHED), ("parse wait", PARSE_WAIT), ("text in", TEXT_IN)):
            found = pattern.search(appdriver.log_text(log))
            if found:
                figures[label] = float(found.group(1))
        if keys:
            window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], env=env, capture_output=True,
                                    text=True, timeout=20).stdout.split()[0]
            # No window manager: the window is given the keyboard directly.
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
            time.sleep(1.5)
            for key, label in (("ctrl+End", "Ctrl+End"), ("a", "a letter")):
                mark = appdriver.log_size(log)
                subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=env, check=True)
                time.sleep(1.5)
                turn, stall, keyed = waits(appdriver.log_text(log, mark))
                if not keyed:
                    appdriver.fail(f"{name}: {label} reached no view of the window\n{appdriver.last_words(user)}")
                figures[f"{label}: longest turn"] = turn
                figures[f"{label}: longest stall"] = stall
    finally:
        appdriver.stop(process)
        user.remove()
    return figures


def main():
    program = os.environ.get("TAMB_BINARY", os.path.join(ROOT, "build", "bin", "tamb"))
    base_program = os.environ.get("BASE")
    runs = int(os.environ.get("RUNS", "5"))
    families = (os.environ.get("FAMILIES") or " ".join(FAMILIES)).split()
    levels = [int(n) for n in (os.environ.get("LEVELS") or "3000 10000").split()]
    base = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tamb-deep-in-app-{os.getpid()}")
    os.makedirs(base)
    results = {}
    loads = []
    try:
        anchor_folder = os.path.join(base, "anchor")
        os.makedirs(anchor_folder)
        with open(os.path.join(anchor_folder, "small.lua"), "w") as out:
            out.write("t = {" + "1, " * 300 + "1}\n")
        for family in families:
            name, text = FAMILIES[family]
            for depth in levels:
                folder = os.path.join(base, f"{family}-{depth}")
                os.makedirs(folder)
                with open(os.path.join(folder, name), "w") as out:
                    out.write(text(depth))
                for round_number in range(1, runs + 1):
                    # A server of its own for each round: one that went away
                    # under a round ends only that round's server.
                    builds = [("base", base_program), ("new", program)] if base_program else [("new", program)]
                    display = appdriver.Display()
                    try:
                        anchor = one_launch(display, program, anchor_folder, "small.lua", False)["first screen"]
                        for label, binary in builds if round_number % 2 else list(reversed(builds)):
                            got = one_launch(display, binary, folder, name, True)
                            got["floor (one-line Lua)"] = anchor
                            loads.append(os.getloadavg()[0])
                            results.setdefault((family, depth, label), []).append(got)
                            print(f"{family} {depth} {label} round {round_number}: "
                                  + ", ".join(f"{key} {value:.1f}" for key, value in got.items()) + f"; load {loads[-1]:.1f}", flush=True)
                    finally:
                        display.close()
    finally:
        subprocess.run(["rm", "-rf", base])
    print(f"== min / median / max of {runs} rounds, ms; the machine's load {appdriver.spread(loads, 1)} ({os.cpu_count()} processors)")
    for (family, depth, label), rounds in results.items():
        print(f"{family} {depth} {label}: " + "; ".join(f"{key} {appdriver.spread([r[key] for r in rounds if key in r], 1)}" for key in rounds[0]))
        medians = statistics.median(r["first screen"] for r in rounds) / statistics.median(r["floor (one-line Lua)"] for r in rounds)
        print(f"  first screen / floor {medians:.2f}x median")


if __name__ == "__main__":
    main()
