#!/usr/bin/env python3
"""Inline blame of a long-lived file and a commit search in the real tamb,
under a private Xvfb and a private home, each against git's own command
timed in the same round.

By default the repositories are generated once under the build tree by
/work/shared/tools/make-history-repo.py (or MAKE_HISTORY=PATH): blame/,
whose made-up src/core.c of 3,106 lines had one line changed by each of
2,500 commits, and search/, of 80,000 generated commits. The figures of a
generated repository say so. `--repository PATH` runs both on a real
history instead (the search on its HEAD; the blame of `--file` in it, or
no blame without one); what was run (the repository, its commits on HEAD,
the file and its lines) is printed first and again with the figures.

Blame: tamb opens the file; once its text shows, Ctrl+Alt+B (sent through
XTest) turns inline blame on. The figure is the time from that key to the
first screenshot whose blame column shows its labels. The anchor is
`git blame --porcelain -w -M -- FILE`, timed from its start until its
output has been read to the end.

Search: tamb opens the repository and its repository window
(Ctrl+Shift+Y); Ctrl+F gives the keyboard to the commit search, the query
is typed, and Return starts it. The figures that count are the app's own
clock (its developer log, TAMB_PERF): from the search's start, as the app
handles Return, until the list first drew rows with a result, and until
it drew its rows once the search had ended (the final screen: its rows
and selection). Screenshots of the repository window alone, taken from
Return on, give the same three coarser (a shot every 15-30 ms on a busy
machine): the first where the list shows a sign of the search (it no
longer shows the log), the first where it shows a result, and the final
screen: the last git of the search has ended (git processes in the
repository, read from /proc, none for 0.3 s) and the figure is the first
shot from which the list no longer changed. The anchor is git's own
`git log -i --fixed-strings --grep=QUERY -n 300` on HEAD (what the list
shows at most), timed from its start until its output was read to the
end, the median of three runs after each round. QUERIES="a|b" chooses the queries (default:
"(7777)", one commit deep in the generated history, and "line 12 (", a
few thousand from the newest on, of which the search lists 300).

Each figure is given as min / median / max of RUNS rounds (default 5),
with each round's ratio to its anchor. BASE=PATH runs another build's tamb
in every round too, first in odd rounds and second in even ones. ONLY=blame
or ONLY=search runs one of the two.

  RUNS=5 bench/app/blame-and-search-in-app.py
  BASE=../base/build/bin/tamb bench/app/blame-and-search-in-app.py
  QUERIES="regression|zzqx" bench/app/blame-and-search-in-app.py --repository ~/src/git --file remote.c
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import appdriver  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAKE_HISTORY = os.environ.get("MAKE_HISTORY", "/work/shared/tools/make-history-repo.py")
# The blame column's labels, at the editor's right edge (fractions of the
# window): core.c's lines are short and end well left of it.
BLAME_BAND = (0.80, 0.25, 0.95, 0.85)


def make_repositories(root):
    repositories = {}
    for name, arguments in (("blame", ["--commits", "2500", "--lines", "3106", "--files", "50"]),
                            ("search", ["--commits", "80000", "--lines", "40", "--files", "200"])):
        path = os.path.join(root, name)
        if not os.path.isdir(os.path.join(path, ".git")):
            subprocess.run([sys.executable, MAKE_HISTORY, path] + arguments, check=True, stdout=subprocess.DEVNULL)
        repositories[name] = path
    return repositories


def unlike(one, other, box, step=3):
    """The share of sampled pixels in `box` (fractions of the shots, which
    are of one size) that differ between two shots."""
    width, height, stride, size, pixels = one
    if other[:2] != (width, height):
        return 1.0
    x0, x1 = int(box[0] * width), int(box[2] * width)
    y0, y1 = int(box[1] * height), int(box[3] * height)
    total = differ = 0
    for y in range(y0, y1, step):
        for x in range(x0, x1, step):
            offset = y * stride + x * size
            total += 1
            differ += pixels[offset:offset + 3] != other[4][offset:offset + 3]
    return differ / total if total else 0.0


def time_git(repo, arguments):
    """git's own run, from its start until its output was read to the end."""
    started = time.monotonic()
    subprocess.run(["git"] + arguments, cwd=repo, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def settle(repo, seconds):
    """Waits `seconds`, then until no git runs in `repo` (the launch's
    scans)."""
    time.sleep(seconds)
    deadline = time.monotonic() + 30
    while appdriver.gits_in(repo) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)


def blame_round(display, label, program, repo, blamed, figures):
    user = appdriver.User()
    core = os.path.join(repo, blamed)
    process = appdriver.start(program, ["--no-restore", "--folder", repo, "--file", core], user, display)
    try:
        appdriver.await_window(display, process, user, 60, f"{label}: no window")
        if appdriver.wait_until(display, process, appdriver.shows_text, 30) is None:
            appdriver.fail(f"{label}: {blamed} never showed\n{appdriver.last_words(user)}")
        settle(repo, 2)
        before = appdriver.ink(display.screenshot(), BLAME_BAND)
        keyboard = appdriver.Keyboard(display.display)
        try:
            pressed = keyboard.tap("ctrl+alt+b")
        finally:
            keyboard.close()
        shown = appdriver.wait_until(display, process, lambda shot: appdriver.ink(shot, BLAME_BAND) > before + 0.02, 30)
        if shown is None:
            appdriver.fail(f"{label}: the blame column never showed its labels\n{appdriver.last_words(user)}")
        took = shown - pressed
    finally:
        appdriver.stop(process)
        user.remove()
    anchor = time_git(repo, ["blame", "--porcelain", "-w", "-M", "--", blamed])
    figures.setdefault(label, []).append((took * 1000, anchor * 1000))
    print(f"  {label}: blame shown {took * 1000:.0f} ms, git blame {anchor * 1000:.0f} ms, {took / anchor:.2f}x", flush=True)


def app_clock(log_text):
    """From the app's developer log of a search: the times from its start
    (the Return handled) to the first rows drawn with a result, to the
    answer's arrival on the main thread (the search ended), and to the rows
    drawn once it had (the final screen); None for what is not there."""
    start = ended = first = final = None
    for line in log_text.splitlines():
        at = float(line.rsplit("@", 1)[1]) if "@" in line else None
        if line.startswith("[search] start"):
            start, ended, first, final = at, None, None, None
        elif start is None:
            continue
        elif line.startswith("[search] ended"):
            ended = at
        elif line.startswith("[history] drawn"):
            rows = int(line.split()[2])
            if first is None and rows > 0:
                first = at - start
            if ended is not None and final is None and " loading 0 " in line:
                final = at - start
    return first, None if ended is None else ended - start, final


def search_round(display, label, program, repo, query, figures):
    user = appdriver.User()
    # The app's developer log gives when the list's rows were drawn.
    log = os.path.join(user.root, "perf.log")
    os.environ.update({"TAMB_PERF": "1", "TAMB_PERF_FILE": log})
    env = dict(user.environment(display))
    process = appdriver.start(program, ["--no-restore", "--folder", repo], user, display)
    try:
        appdriver.await_window(display, process, user, 60, f"{label}: no window")
        settle(repo, 2)
        keyboard = appdriver.Keyboard(display.display)
        try:
            keyboard.tap("ctrl+shift+y")
            settle(repo, 2)
            # The repository window is a window of its own: its shots are
            # taken of it alone.
            found = subprocess.run(["xdotool", "search", "--name", "^Repository"], env=env, stdout=subprocess.PIPE, text=True)
            window = (found.stdout.split() or [None])[0]
            if not window:
                appdriver.fail(f"{label}: the repository window never showed\n{appdriver.last_words(user)}")
            keyboard.tap("ctrl+f")
            time.sleep(0.3)
            subprocess.run(["xdotool", "type", "--delay", "20", query], env=env, check=True)
            time.sleep(0.3)
            # The commit list: the window's left column, under its title
            # band.
            band = (0.02, 0.15, 0.33, 0.95)
            before = display.screenshot(window)
            listed = appdriver.ink(before, band)
            pressed = keyboard.tap("Return")
        finally:
            keyboard.close()
        shots = []
        deadline = time.monotonic() + 30
        # The gits are looked for between the shots: a wait for the quiet
        # that took no shots meanwhile saw a list drawn in it only when the
        # wait ended, 0.3 s late.
        quiet_at = None
        quiet = None  # the first look that found no git since the last that found one
        while time.monotonic() < deadline:
            taken = time.monotonic()
            shot = display.screenshot(window)
            shots.append((taken, appdriver.ink(shot, band), unlike(before, shot, band), shot))
            if quiet_at is None and taken - pressed > 0.05:
                looked = time.monotonic()
                if appdriver.gits_in(repo):
                    quiet = None
                elif quiet is None:
                    quiet = looked
                elif looked - quiet >= 0.3:
                    quiet_at = quiet
            if quiet_at is not None and taken > quiet_at + 0.5:
                break
        if quiet_at is None:
            appdriver.fail(f"{label}: the search never ended\n{appdriver.last_words(user)}")
        # The final screen is the last shot; the search ended on screen at
        # the first shot from which every later one is like it.
        final = shots[-1][3]
        ended = shots[-1][0] - pressed
        for taken, _, _, shot in reversed(shots):
            if unlike(final, shot, band) > 0.002:
                break
            ended = taken - pressed
        # A sign: the first shot whose list is unlike the log listed before;
        # a result: the first from then on with a row drawn (a twentieth of
        # the ink of the log's rows at least; "Searching…" alone is less).
        sign = next((taken - pressed for taken, _, changed, _ in shots if changed > 0.02), None)
        first = next((taken - pressed for taken, inked, _, _ in shots if sign is not None and taken - pressed >= sign and inked >= listed / 20),
                     None)
        drawn_first, answered, drawn_final = app_clock(appdriver.log_text(log))
        if os.environ.get("KEEP_LOGS"):
            shutil.copy(log, os.path.join(os.environ["KEEP_LOGS"], f"{label}-{query}-{time.time():.0f}.log"))
        if drawn_final is None:
            appdriver.fail(f"{label}: the app's log never said the search's final rows were drawn\n{appdriver.last_words(user)}")
    finally:
        appdriver.stop(process)
        user.remove()
    # git's own search, the median of three runs: one run on a busy machine
    # is off by half as often as not.
    anchor = statistics.median(time_git(repo, ["log", "-i", "--fixed-strings", f"--grep={query}", "-n", "300",
                                               "--format=%H%x1f%h%x1f%an%x1f%s%x1f%b"]) for _ in range(3))
    figures.setdefault(f"{label} {query}", []).append((sign, first, ended, anchor, drawn_first, drawn_final, answered))
    text = lambda value: "-" if value is None else f"{value * 1000:.1f} ms"
    print(f"  {label} \"{query}\": drawn: first result {text(drawn_first)}, answer in {text(answered)}, final {text(drawn_final)}; "
          f"shots: sign {text(sign)}, first result {text(first)}, final screen {text(ended)}; "
          f"git log --grep {text(anchor)}, {drawn_final / anchor:.2f}x", flush=True)


def described(repositories, blamed, generated):
    """What the figures are of: each repository with its commits on HEAD,
    and the blamed file with its lines."""
    lines = []
    for name, repo in repositories.items():
        commits = subprocess.run(["git", "rev-list", "--count", "HEAD"], cwd=repo, stdout=subprocess.PIPE, text=True).stdout.strip()
        what = f"{name}: {repo}, {commits} commits on HEAD" + (" (generated)" if generated else "")
        if name == "blame" and blamed:
            with open(os.path.join(repo, blamed), "rb") as file:
                what += f"; {blamed}, {sum(1 for _ in file)} lines"
        lines.append(what)
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description="Inline blame and commit search in the real tamb, beside git's own.")
    parser.add_argument("--repository", help="a real repository to run both on, instead of the generated ones")
    parser.add_argument("--file", help="the file of --repository to blame (no blame without one)")
    arguments = parser.parse_args()
    appdriver.need("xdotool")
    build = os.environ.get("TAMB_BUILD_DIR", os.path.join(ROOT, "build"))
    program = os.environ.get("TAMB_BINARY", os.path.join(build, "bin", "tamb"))
    base = os.environ.get("BASE")
    runs = int(os.environ.get("RUNS", "5"))
    only = os.environ.get("ONLY")
    queries = os.environ.get("QUERIES", "(7777)|line 12 (").split("|")
    if arguments.repository:
        repo = os.path.abspath(arguments.repository)
        repositories = {"search": repo}
        if arguments.file:
            repositories["blame"] = repo
        elif only == "blame":
            appdriver.fail("blame of a given repository needs --file")
        else:
            only = "search"
        blamed = arguments.file
    else:
        repositories = make_repositories(os.path.join(build, "bench", "blame-and-search-in-app"))
        blamed = os.path.join("src", "core.c")
    what = described(repositories, blamed, not arguments.repository)
    print(what, flush=True)
    # git's caches warm before the first round.
    if only != "search":
        time_git(repositories["blame"], ["blame", "--porcelain", "-w", "-M", "--", blamed])
    time_git(repositories["search"], ["log", "--format=%H"])
    blames, searches = {}, {}
    for number in range(1, runs + 1):
        print(f"round {number}", flush=True)
        builds = [("base", base), ("new", program)] if base else [("new", program)]
        for label, binary in builds if number % 2 else list(reversed(builds)):
            # A server of its own for each run: one that went away under
            # a run ends only that run's server.
            if only != "search":
                display = appdriver.Display()
                try:
                    blame_round(display, label, binary, repositories["blame"], blamed, blames)
                finally:
                    display.close()
            if only != "blame":
                for query in queries:
                    display = appdriver.Display()
                    try:
                        search_round(display, label, binary, repositories["search"], query, searches)
                    finally:
                        display.close()
    print(what)
    spread = lambda values: f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f}"
    for label, rounds in blames.items():
        print(f"{label}: blame shown {spread([took for took, _ in rounds])} ms, git blame {spread([anchor for _, anchor in rounds])} ms, "
              f"ratio {appdriver.spread([took / anchor for took, anchor in rounds])}")
    for label, rounds in searches.items():
        def field(index):
            values = [round_[index] * 1000 for round_ in rounds if round_[index] is not None]
            return spread(values) + " ms" if values else "-"
        print(f"{label}: drawn (the app's log): first result {field(4)}, answer in {field(6)}, final {field(5)}; "
              f"git log --grep -n 300 {field(3)}; "
              f"ratio {appdriver.spread([round_[5] / round_[3] for round_ in rounds])}\n"
              f"  shots: sign {field(0)}, first result {field(1)}, final screen {field(2)}, "
              f"ratio {appdriver.spread([round_[2] / round_[3] for round_ in rounds])}")


if __name__ == "__main__":
    main()
