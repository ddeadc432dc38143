#!/usr/bin/env bash
# Opens a large file in the real tamb (given on the command line, under a
# private Xvfb and a private home) and watches it from outside: the time
# from exec to the first screenshot that shows text in the editor, and the
# resident memory (/proc/<pid>/status) 3 s later. The anchors, timed in the
# same rounds, are vim reading the same file (`vim -u NONE -es +qa FILE`: it
# reads the whole file and ends, the floor a first screen is held to) and
# iconv decoding it to UTF-16LE. Each round notes the machine's load (the
# one-minute load average) beside its figures. Without FILE it
# makes a 100,000,000-byte Python source file once in the build tree;
# ONE_LINE=1 makes (and opens) the same bytes as a single line, and looks
# for the first text in the editor's first row instead of the rows below (give
# it with a FILE of one line too). WRAP=1 opens it with wrapping on, set as
# the user sets it (View > Wrap Lines stores "wrapLinesEnabled"). KEYS=N
# types N characters into the editor (xdotool) once the text shows, so the
# memory is the edited document's. SAVE=1 (which types 20 keys unless KEYS
# says otherwise) then saves with Ctrl+S into a copy of the file in the
# private home, waits for the file to be written, and reports the resident
# memory 3 s after the save as well. SETTLE=S waits S seconds, not 3, before
# the first memory reading (the unsaved text is stored 5 s after typing
# pauses). With KEYS it also gives the main thread's processor time a key
# (/proc/<pid>/task/<pid>/stat, from before the first key to 1 s after the
# last, less what the main thread spent in as long a time with no key just
# before; the figure with that idle time is given too). The clock ticks
# every 10 ms: KEYS=100 gives a tenth of a millisecond a key. The keys
# come 40 ms apart; KEY_DELAY=MS spaces them otherwise (200 is a typist's
# pace, where each key's glides have settled before the next). Each round
# with keys also times a bare Qt window's small repaint on the same display
# (bench/tamb_bare_window --frames: a caret-sized bar moved at 60 Hz), the
# floor under each frame of a typed key's glides. SWITCH=N
# (N = 10 with SWITCH=1) opens a second, small file through a second
# `tamb` (the running one takes it over), then shows the next tab (Ctrl+Shift+]) N times, pausing 0.5 s each, ending on
# the large file, and reports the resident memory 3 s after. SPLIT=1 shows
# the file in a second pane as well (Window > Open in Other Editor Pane,
# Ctrl+Alt+D) once the text shows and any keys are typed, so the memory is
# the two panes'.
# SCROLL=1, once the text shows (and after any keys), scrolls the window as a
# user does: the wheel down and up, sideways along an unwrapped line, Page
# Down and Page Up, End, Home, Ctrl+End, Left to the long line's end (the
# file's last line is the empty one after it), the wheel and Page Up
# there, Ctrl+Home, and a drag
# of the scroll bar (the vertical one when wrapped, the sideways one when
# not). The app's own stall log (TAMB_PERF, a line for every main-thread
# turn of 30 ms or more) gives the longest turn each step caused.
#
# Every round also reports the open's stall: the longest main-thread turn
# the stall log holds from exec until the open has settled (no stall for
# 1.5 s after the first text), which the steps above never see. With KEYS,
# the app's turn log (TAMB_PERF_TURNS) tells the key's own turns from the
# frames painted after them (the glides): the frames a key drew, their
# cost each (the paint and the turn that stepped the glide), and the key's
# own work beyond them, idle turns taken off as above, the longest
# main-thread turn from the first key to 1 s after the last (0 below the
# stall log's 30 ms), and the most processor time one turn took then (the
# turn log's, below 30 ms as well). CARET=LINE:COLUMN puts the caret there before the
# keys, so that they land inside a chosen construct (a template's Ruby
# code) rather than where the click leaves them: Ctrl+Home, then Down and
# Right as often as it takes, each a key the app handles (a line near the
# top is placed quickest). NON_ASCII=1 makes
# (and opens) 100,000,000 bytes with accented words on every line
# (bench/large_source.py --non-ascii) in place of the default file.
#
# BASE=PATH runs a second build's tamb (another checkout's bin/tamb) in
# every round too, under the same display, watcher and anchors, first in
# odd rounds and second in even ones: each figure is then given for both,
# as min / median / max of the rounds.
#
# TAMB_BENCH_DISPLAY=N runs the private Xvfb as display :N. RESULTS=PATH
# also writes every round's figures and anchors there as JSON (the corpus
# script, corpus-in-app.sh, makes its table from them).
#
#   bench/app/open-large-file-in-app.sh [FILE]
#   ONE_LINE=1 RUNS=5 bench/app/open-large-file-in-app.sh
#   WRAP=1 ONE_LINE=1 RUNS=5 SCROLL=1 bench/app/open-large-file-in-app.sh
#   NON_ASCII=1 RUNS=5 bench/app/open-large-file-in-app.sh
#   KEYS=100 RUNS=5 bench/app/open-large-file-in-app.sh FILE
#   KEYS=50 KEY_DELAY=200 RUNS=5 bench/app/open-large-file-in-app.sh FILE
#   BASE=../base/build/bin/tamb KEYS=100 RUNS=5 bench/app/open-large-file-in-app.sh FILE
#   SAVE=1 RUNS=3 bench/app/open-large-file-in-app.sh
#   SWITCH=1 RUNS=3 bench/app/open-large-file-in-app.sh
#   SPLIT=1 KEYS=20 RUNS=3 bench/app/open-large-file-in-app.sh FILE
#   CARET=14:14 KEYS=30 RUNS=3 bench/app/open-large-file-in-app.sh build/bench/corpus/corpus.erb
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
TAMB="${TAMB_BINARY:-$BUILD/bin/tamb}"
[ -x "$TAMB" ] || { echo "open-large-file-in-app: build $TAMB first" >&2; exit 1; }
if [ -n "${BASE:-}" ]; then
    [ -x "$BASE" ] || { echo "open-large-file-in-app: BASE=$BASE is not a program" >&2; exit 1; }
fi
command -v iconv >/dev/null || { echo "open-large-file-in-app: iconv is not installed" >&2; exit 1; }
command -v vim >/dev/null || { echo "open-large-file-in-app: vim is not installed" >&2; exit 1; }
BARE="$BUILD/bench/tamb_bare_window"

file="${1:-}"
if [ -z "$file" ]; then
    if [ "${ONE_LINE:-0}" = 1 ]; then
        file="$BUILD/bench/large-one-line.txt"
        [ -s "$file" ] || python3 "$ROOT/bench/large_source.py" --one-line "$file"
    elif [ "${NON_ASCII:-0}" = 1 ]; then
        file="$BUILD/bench/large-non-ascii.py"
        [ -s "$file" ] || python3 "$ROOT/bench/large_source.py" --non-ascii "$file"
    else
        file="$BUILD/bench/large-source.py"
        [ -s "$file" ] || python3 "$ROOT/bench/large_source.py" "$file"
    fi
fi
file="$(realpath "$file")"
cat "$file" > /dev/null # the page cache holds it for every program alike

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "$file" "${RUNS:-3}" "${ONE_LINE:-0}" "${WRAP:-0}" "${KEYS:-0}" "${SAVE:-0}" "${SETTLE:-3}" "${SWITCH:-0}" "${SPLIT:-0}" "${SCROLL:-0}" "${KEY_DELAY:-40}" "$BARE" "${BASE:-}" "${CARET:-}" <<'PY'
import json, os, re, shutil, statistics, subprocess, sys, time
import appdriver

tamb, path, runs, one_line, wrap = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5] == "1"
keys = int(sys.argv[6])
save = sys.argv[7] == "1"
settle = float(sys.argv[8])
switches = int(sys.argv[9])
split = sys.argv[10] == "1"
scroll = sys.argv[11] == "1"
key_delay = int(sys.argv[12])
bare = sys.argv[13]
base = sys.argv[14]
caret = sys.argv[15]
if caret and not re.fullmatch(r"[0-9]+(:[0-9]+)?", caret):
    sys.exit(f"open-large-file-in-app: CARET={caret} is not LINE or LINE:COLUMN")
if switches == 1:
    switches = 10
# An even count would end on the small file: the large one is shown last.
if switches and switches % 2 == 0:
    switches += 1
if save and not keys:
    keys = 20
if keys or switches or split or scroll:
    appdriver.need("xdotool")
# (label, program) run in each round, the base build first.
builds = ([("base", base)] if base else []) + [("this", tamb)]


def stalls(log, since=0):
    """The main-thread stalls (ms) the app logged after byte `since`."""
    return [float(m.group(1)) for m in re.finditer(r"\[stall\] main busy ([0-9.]+) ms", appdriver.log_text(log, since))]


def turns(log, since, until):
    """The main-thread turns the app logged between two byte marks:
    (processor ms, handled a key, painted, stepped a glide) each."""
    text = appdriver.log_text(log, since)[:until - since]
    return [(float(m.group(1)), m.group(2) == "1", m.group(3) == "1", m.group(4) == "1")
            for m in re.finditer(r"\[turn\] cpu ([0-9.]+) ms key ([01]) paint ([01])(?: glide ([01]))?", text)]


def quiet(log, process, seconds=1.5, timeout=60):
    """Waits until the app has logged no stall for `seconds`: the open's own
    work is over before a step is timed."""
    deadline = time.monotonic() + timeout
    mark, since = len(stalls(log)), time.monotonic()
    while time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.1)
        now = len(stalls(log))
        if now != mark:
            mark, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return


def scroll_steps(env, bounds, wrapped):
    """(name, xdotool argument lists) of the steps a user scrolls with."""
    left, top, right, bottom = bounds
    steps = [
        ("wheel down", [["click", "--repeat", "40", "--delay", "25", "5"]]),
        ("wheel up", [["click", "--repeat", "40", "--delay", "25", "4"]]),
    ]
    if not wrapped:
        steps += [
            ("wheel right", [["click", "--repeat", "60", "--delay", "25", "7"]]),
            ("wheel left", [["click", "--repeat", "60", "--delay", "25", "6"]]),
        ]
    steps += [
        ("Page Down", [["key", "--repeat", "15", "--delay", "60", "Next"]]),
        ("Page Up", [["key", "--repeat", "15", "--delay", "60", "Prior"]]),
        ("End", [["key", "End"]]),
        ("Home", [["key", "Home"]]),
        ("Ctrl+End", [["key", "ctrl+End"]]),
        # The last line is the empty one after the long line's line feed:
        # Left goes to the long line's end, far into rows never shown.
        ("Left to line's end", [["key", "Left"]]),
        ("wheel up at end", [["click", "--repeat", "40", "--delay", "25", "4"]]),
        ("Page Up at end", [["key", "--repeat", "5", "--delay", "60", "Prior"]]),
        ("Ctrl+Home", [["key", "ctrl+Home"]]),
    ]
    # The bar's thumb starts at its track's top (or left) end, the text
    # shown from its start; the drag takes it to 90 % of the track in
    # twenty moves and back.
    if wrapped:
        x, y0, y1 = right - 8, top + 125, top + int(0.9 * (bottom - top))
        moves = [["mousemove", str(x), str(y0 + (y1 - y0) * n // 20), "sleep", "0.03"] for n in range(1, 21)]
        back = [["mousemove", str(x), str(y1 - (y1 - y0) * n // 20), "sleep", "0.03"] for n in range(1, 21)]
        steps.append(("scroll bar drag", [["mousemove", str(x), str(y0), "mousedown", "1"]] + moves + back + [["mouseup", "1"]]))
    else:
        # The sideways bar shows only once the text moves sideways.
        y, x0, x1 = bottom - 8, left + 27, left + int(0.9 * (right - left))
        moves = [["mousemove", str(x0 + (x1 - x0) * n // 20), str(y), "sleep", "0.03"] for n in range(1, 21)]
        back = [["mousemove", str(x1 - (x1 - x0) * n // 20), str(y), "sleep", "0.03"] for n in range(1, 21)]
        steps.append(("scroll bar drag", [["click", "7", "sleep", "0.3", "mousemove", str(x0), str(y), "mousedown", "1"]]
                      + moves + back + [["mouseup", "1"]]))
    return steps


size = os.path.getsize(path)
print(f"== {path}: {size} bytes; {runs} rounds{'; wrapped' if wrap else ''}{f'; {keys} keys typed {key_delay} ms apart' if keys else ''}{'; saved' if save else ''}"
      f"{f'; {switches} tab switches' if switches else ''}{'; in two panes' if split else ''}"
      f"{f'; base {base} first in odd rounds, second in even ones' if base else ''}")
# The document's text shows right of the gutter, in the editor's rows; a
# file of one line shows it in the first row only.
EDITOR = appdriver.FIRST_ROW_BAND if one_line else appdriver.TEXT_BAND
# The accented file's first text has a tighter goal: decoding it is the
# open's whole work.
FIRST_TEXT_GOAL = 2
if not one_line and (os.path.basename(path) == "large-non-ascii.py" or os.environ.get("NON_ASCII") == "1"):
    FIRST_TEXT_GOAL = 1.2
display = appdriver.Display()
# figure name -> build label -> one value a round
figures = {}
OWN = "key's own work (ms)"
LONGEST_TURN = "longest turn typing, processor (ms)"
scrolled = {}  # build label -> step name -> the longest stall of each round (0 below the log's 30 ms)
anchors = {"vim": [], "iconv": [], "bare": []}
loads = []


def trust_questions(env):
    """The windows of the workspace-trust question shown now: a file under
    a folder whose node_modules holds TypeScript asks it once its server
    starts, and the question holds the keyboard."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Trust this workspace\\?$"], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
    return found


def note(name, label, value):
    figures.setdefault(name, {}).setdefault(label, []).append(value)


def one_round(round, label, program):
    user = appdriver.User()
    if wrap:
        with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json"), "w") as out:
            json.dump({"wrapLinesEnabled": True}, out)
    perf_log = os.path.join(user.root, "perf.log")
    os.environ.update({"TAMB_PERF": "1", "TAMB_PERF_FILE": perf_log, "TAMB_PERF_TURNS": "1" if keys else "0"})
    words = []
    try:
        opened = path
        if save:
            # The save must not change the file every round opens.
            opened = os.path.join(user.home, os.path.basename(path))
            shutil.copyfile(path, opened)
        started = time.monotonic()
        process = appdriver.start(program, ["--no-restore", opened], user, display)
        shown = appdriver.wait_until(display, process, lambda shot: appdriver.shows_text(shot, EDITOR), 120)
        if shown is None:
            appdriver.fail(f"round {round} ({label}): no text on screen (tamb exit {process.poll()})\n{appdriver.last_words(user)}")
        note("first text (ms)", label, (shown - started) * 1000)
        words.append(f"first text {(shown - started) * 1000:.0f} ms")
        # The open's stall: every turn up to the moment the open settled.
        quiet(perf_log, process)
        note("open stall (ms)", label, max(stalls(perf_log), default=0))
        words.append(f"open stall {figures['open stall (ms)'][label][-1]:.0f} ms")
        env = dict(os.environ, DISPLAY=display.display)
        if keys:
            time.sleep(1)
            # Declined by its keyboard answer, as a user typing at once
            # would: otherwise the keys go to the question, not the text.
            if trust_questions(env):
                subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
                time.sleep(0.5)
                if trust_questions(env):
                    appdriver.fail(f"round {round} ({label}): the workspace-trust question stayed up after Escape")
            # A click in the editor's middle gives it the keyboard.
            width, height = appdriver.SCREEN
            subprocess.run(["xdotool", "mousemove", str(int(width * 0.6)), str(int(height * 0.5)), "click", "1"],
                           env=env, check=True)
            time.sleep(0.5)
            if caret:
                # Down keeps the column of the text's start, so the caret
                # reaches the line's start first and the column from there.
                line, _, column = caret.partition(":")
                subprocess.run(["xdotool", "key", "ctrl+Home"], env=env, check=True)
                for key, count in (("Down", int(line) - 1), ("Right", int(column or 1) - 1)):
                    if count > 0:
                        subprocess.run(["xdotool", "key", "--repeat", str(count), "--delay", "10", key], env=env, check=True)
                time.sleep(1)
            # What the main thread does in as long a time with no key
            # (the caret's blink, timers) is taken off the keys' share.
            span = keys * key_delay / 1000 + 1
            idle_mark = appdriver.log_size(perf_log)
            before_idle = appdriver.processor_seconds(process.pid, main_thread=True)
            time.sleep(span)
            idle = appdriver.processor_seconds(process.pid, main_thread=True) - before_idle
            keys_mark = appdriver.log_size(perf_log)
            before_keys = appdriver.processor_seconds(process.pid, main_thread=True)
            # xdotool's delay runs half before a key's release and half
            # after it: a key every `key_delay` ms takes twice that.
            subprocess.run(["xdotool", "type", "--delay", str(2 * key_delay), "x" * keys], env=env, check=True)
            time.sleep(1)
            if trust_questions(env):
                appdriver.fail(f"round {round} ({label}): the workspace-trust question came up while typing and took the keys")
            typed = appdriver.processor_seconds(process.pid, main_thread=True) - before_keys
            end_mark = appdriver.log_size(perf_log)
            note("main thread a key (ms)", label, max(typed - idle, 0) / keys * 1000)
            note("longest stall typing (ms)", label, max(stalls(perf_log, keys_mark), default=0))
            words.append(f"longest stall typing {figures['longest stall typing (ms)'][label][-1]:.0f} ms")
            words.append(f"main thread {figures['main thread a key (ms)'][label][-1]:.2f} ms a key ({typed / keys * 1000:.2f} with the idle time)")
            # The turn log: frames are turns that painted without a key; a
            # frame's cost is its paint and the turn that stepped its glides
            # (the glide's timer; the paint may follow in a turn of its own),
            # as the bare window's frame is its timer's move and its paint.
            idle_turns, key_turns = turns(perf_log, idle_mark, keys_mark), turns(perf_log, keys_mark, end_mark)
            if key_turns:
                frame = lambda t: t[2] and not t[1]
                glide = lambda t: (t[2] or t[3]) and not t[1]
                idle_frames = [t[0] for t in idle_turns if frame(t)]
                frames = [t[0] for t in key_turns if frame(t)]
                extra_frames = max(len(frames) - len(idle_frames), 0)
                frames_cost = max(sum(t[0] for t in key_turns if glide(t)) - sum(t[0] for t in idle_turns if glide(t)), 0)
                own = (sum(t[0] for t in key_turns) - sum(t[0] for t in idle_turns) - frames_cost) / keys
                note("frames a key", label, extra_frames / keys)
                note("a frame (ms)", label, frames_cost / extra_frames if extra_frames else 0)
                note(OWN, label, max(own, 0))
                # The stall log starts at 30 ms; the turn log holds every
                # turn's processor time, keys' and frames' alike.
                note(LONGEST_TURN, label, max(t[0] for t in key_turns))
                words.append(f"{extra_frames / keys:.1f} frames a key at {figures['a frame (ms)'][label][-1]:.2f} ms each, "
                             f"its own work {figures[OWN][label][-1]:.2f} ms, its longest turn {figures[LONGEST_TURN][label][-1]:.1f} ms")
        if scroll:
            bounds = appdriver.painted_bounds(display.screenshot())
            # A click in the line's first row gives the editor the
            # keyboard and puts the caret on that line.
            time.sleep(1)
            left, top, right, bottom = bounds
            subprocess.run(["xdotool", "mousemove", str(int(left + 0.6 * (right - left))),
                            str(int(top + (0.175 if one_line else 0.5) * (bottom - top))), "click", "1"], env=env, check=True)
            longest = 0
            for name, commands in scroll_steps(env, bounds, wrap):
                quiet(perf_log, process)
                mark = appdriver.log_size(perf_log)
                for command in commands:
                    subprocess.run(["xdotool"] + command, env=env, check=True)
                time.sleep(0.5)
                quiet(perf_log, process, seconds=1)
                if process.poll() is not None:
                    appdriver.fail(f"round {round} ({label}): tamb ended while scrolling ({name})\n{appdriver.last_words(user)}")
                stall = max(stalls(perf_log, mark), default=0)
                scrolled.setdefault(label, {}).setdefault(name, []).append(stall)
                longest = max(longest, stall)
            note("longest stall scrolling (ms)", label, longest)
            words.append(f"longest stall scrolling {longest:.0f} ms")
        if split:
            time.sleep(1)
            subprocess.run(["xdotool", "key", "ctrl+alt+d"], env=env, check=True)
        time.sleep(settle)
        note("resident (MB)", label, appdriver.resident_bytes(process.pid) / 1e6)
        words.append(f"resident {figures['resident (MB)'][label][-1]:.0f} MB {settle:g} s later")
        if save:
            before = os.stat(opened).st_mtime_ns
            subprocess.run(["xdotool", "key", "ctrl+s"], env=env, check=True)
            deadline = time.monotonic() + 60
            # Written when the file's stamp moves (an atomic write
            # replaces it); its size then is the saved text's.
            while os.stat(opened).st_mtime_ns == before:
                if time.monotonic() > deadline or process.poll() is not None:
                    appdriver.fail(f"round {round} ({label}): the file was not saved\n{appdriver.last_words(user)}")
                time.sleep(0.05)
            if os.path.getsize(opened) != size + keys:
                appdriver.fail(f"round {round} ({label}): saved {os.path.getsize(opened)} bytes, not {size + keys}")
            time.sleep(3)
            note("resident after Ctrl+S (MB)", label, appdriver.resident_bytes(process.pid) / 1e6)
            words.append(f"resident {figures['resident after Ctrl+S (MB)'][label][-1]:.0f} MB 3 s after Ctrl+S")
        if switches:
            other = os.path.join(user.home, "other.py")
            with open(other, "w") as out:
                for n in range(1000):
                    out.write(f"def function_{n}(value):\n    return value * {n}\n\n")
            # A later tamb hands its path to the running one and ends.
            subprocess.run([program, other], env=user.environment(display), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60, check=True)
            time.sleep(2)
            for n in range(switches):
                subprocess.run(["xdotool", "key", "ctrl+shift+bracketright"], env=env, check=True)
                time.sleep(0.5)
            time.sleep(3)
            if process.poll() is not None:
                appdriver.fail(f"round {round} ({label}): tamb ended while switching tabs\n{appdriver.last_words(user)}")
            note("resident after switches (MB)", label, appdriver.resident_bytes(process.pid) / 1e6)
            words.append(f"resident {figures['resident after switches (MB)'][label][-1]:.0f} MB 3 s after the switches")
        appdriver.stop(process)
    finally:
        user.remove()
    print(f"round {round} {label}: " + ", ".join(words))


try:
    for round in range(1, runs + 1):
        # The build that runs second in a round measures worse (the first
        # leaves the display and the page cache warm for it), so the two
        # take turns: the base first in odd rounds, this build in even ones.
        for label, program in (builds if round % 2 else builds[::-1]):
            one_round(round, label, program)
        anchors["vim"].append(appdriver.time_command(["vim", "-u", "NONE", "-es", "+qa", path],
                                                     stdin=subprocess.DEVNULL) * 1000)
        anchors["iconv"].append(appdriver.time_command(["iconv", "-f", "UTF-8", "-t", "UTF-16LE", path]) * 1000)
        loads.append(os.getloadavg()[0])
        words = [f"vim {anchors['vim'][-1]:.0f} ms", f"iconv {anchors['iconv'][-1]:.0f} ms", f"load {loads[-1]:.1f}"]
        if keys and os.access(bare, os.X_OK):
            user = appdriver.User()
            try:
                shown = subprocess.run([bare, "--frames", "300"], env=user.environment(display), capture_output=True,
                                       text=True, timeout=60)
            finally:
                user.remove()
            if shown.returncode == 0 and shown.stdout.strip():
                anchors["bare"].append(float(shown.stdout.strip()))
                words.append(f"a bare window's small repaint {anchors['bare'][-1]:.2f} ms")
        print(f"round {round} anchors: " + ", ".join(words))
finally:
    display.close()

print(f"== min / median / max of {runs} rounds; the machine's load {appdriver.spread(loads, 1)} ({os.cpu_count()} processors)")
print(f"{'vim reads it (ms)':32} {appdriver.spread(anchors['vim'], 0)}")
print(f"{'iconv to UTF-16LE (ms)':32} {appdriver.spread(anchors['iconv'], 0)}")
if anchors["bare"]:
    print(f"{'bare window, a frame (ms)':32} {appdriver.spread(anchors['bare'])}   (a small repaint: the floor under each glide frame)")
for name, by_build in figures.items():
    for label, _ in builds:
        values = by_build.get(label, [])
        if not values:
            continue
        digits = 0 if "(MB)" in name or "first text" in name or "stall" in name else 2
        line = f"{name + (' ' + label if base else ''):32} {appdriver.spread(values, digits)}"
        if name == "first text (ms)":
            line += f"   tamb/vim {statistics.median(values) / statistics.median(anchors['vim']):.2f}x median (goal <= 1; per round " + \
                    " ".join(f"{v / i:.2f}" for v, i in zip(values, anchors["vim"])) + ")"
            line += f"\n{'':32} tamb/iconv {statistics.median(values) / statistics.median(anchors['iconv']):.2f}x median (goal <= {FIRST_TEXT_GOAL:g}; per round " + \
                    " ".join(f"{v / i:.2f}" for v, i in zip(values, anchors["iconv"])) + ")"
        elif name.startswith("resident"):
            line += f"   rss/file {statistics.median(values) * 1e6 / size:.2f}x median"
        elif name == "a frame (ms)" and anchors["bare"]:
            line += f"   {statistics.median(values) / statistics.median(anchors['bare']):.2f}x the bare window's median"
        print(line)
results = os.environ.get("RESULTS")
if results:
    with open(results, "w") as out:
        json.dump({"file": path, "bytes": size, "rounds": runs, "keys": keys, "key_delay": key_delay,
                   "builds": [label for label, _ in builds], "figures": figures, "anchors": anchors}, out, indent=1)
for label, steps in scrolled.items():
    print(f"longest main-thread stall per step, each round, {label} (0: none of 30 ms or more; goal < 100)")
    for name, rounds in steps.items():
        print(f"  {name:18} " + " ".join(f"{ms:6.0f}" for ms in rounds) + " ms")
PY
