#!/usr/bin/env bash
# Opens a large file in the real tamb (given on the command line, under a
# private Xvfb and a private home) and watches it from outside: the time
# from exec to the first screenshot that shows text in the editor, and the
# resident memory (/proc/<pid>/status) 3 s later. The anchor, timed in the
# same rounds, is iconv decoding the same file to UTF-16LE. Without FILE it
# makes a 100,000,000-byte Python source file once in the build tree;
# ONE_LINE=1 makes (and opens) the same bytes as a single line, and looks
# for the first text in the editor's first row instead of its middle (give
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
#   bench/app/open-large-file-in-app.sh [FILE]
#   ONE_LINE=1 RUNS=5 bench/app/open-large-file-in-app.sh
#   WRAP=1 ONE_LINE=1 RUNS=3 bench/app/open-large-file-in-app.sh
#   KEYS=20 RUNS=3 bench/app/open-large-file-in-app.sh
#   KEYS=50 KEY_DELAY=200 RUNS=3 bench/app/open-large-file-in-app.sh FILE
#   SAVE=1 RUNS=3 bench/app/open-large-file-in-app.sh
#   SWITCH=1 RUNS=3 bench/app/open-large-file-in-app.sh
#   SPLIT=1 KEYS=20 RUNS=3 bench/app/open-large-file-in-app.sh FILE
#   SCROLL=1 ONE_LINE=1 [WRAP=1] RUNS=3 bench/app/open-large-file-in-app.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="${TAMB_BUILD_DIR:-$ROOT/build}"
TAMB="${TAMB_BINARY:-$BUILD/bin/tamb}"
[ -x "$TAMB" ] || { echo "open-large-file-in-app: build $TAMB first" >&2; exit 1; }
command -v iconv >/dev/null || { echo "open-large-file-in-app: iconv is not installed" >&2; exit 1; }
BARE="$BUILD/bench/tamb_bare_window"

file="${1:-}"
if [ -z "$file" ]; then
    if [ "${ONE_LINE:-0}" = 1 ]; then
        file="$BUILD/bench/large-one-line.txt"
        [ -s "$file" ] || python3 "$ROOT/bench/large_source.py" --one-line "$file"
    else
        file="$BUILD/bench/large-source.py"
        [ -s "$file" ] || python3 "$ROOT/bench/large_source.py" "$file"
    fi
fi
file="$(realpath "$file")"
cat "$file" > /dev/null # the page cache holds it for every program alike

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "$file" "${RUNS:-3}" "${ONE_LINE:-0}" "${WRAP:-0}" "${KEYS:-0}" "${SAVE:-0}" "${SETTLE:-3}" "${SWITCH:-0}" "${SPLIT:-0}" "${SCROLL:-0}" "${KEY_DELAY:-40}" "$BARE" <<'PY'
import json, os, re, shutil, subprocess, sys, time
import appdriver

tamb, path, runs, one_line, wrap = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5] == "1"
keys = int(sys.argv[6])
key_delay = int(sys.argv[12])
bare = sys.argv[13]
save = sys.argv[7] == "1"
settle = float(sys.argv[8])
switches = int(sys.argv[9])
split = sys.argv[10] == "1"
scroll = sys.argv[11] == "1"
if switches == 1:
    switches = 10
# An even count would end on the small file: the large one is shown last.
if switches and switches % 2 == 0:
    switches += 1
if save and not keys:
    keys = 20
if keys or switches or split or scroll:
    appdriver.need("xdotool")


def main_thread_seconds(pid):
    """The processor time of the process's main thread so far."""
    with open(f"/proc/{pid}/task/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")



def stalls(log, since):
    """The main-thread stalls (ms) the app logged after byte `since`."""
    with open(log, errors="replace") as lines:
        lines.seek(since)
        return [float(m.group(1)) for m in re.finditer(r"\[stall\] main busy ([0-9.]+) ms", lines.read())]


def quiet(log, process, seconds=1.5, timeout=60):
    """Waits until the app has logged no stall for `seconds`: the open's own
    work is over before a step is timed."""
    deadline = time.monotonic() + timeout
    mark, since = os.path.getsize(log), time.monotonic()
    while time.monotonic() < deadline and process.poll() is None:
        time.sleep(0.1)
        now = os.path.getsize(log)
        if now != mark:
            mark, since = now, time.monotonic()
        elif time.monotonic() - since >= seconds:
            return


def scroll_steps(env, bounds, wrapped):
    """(name, xdotool argument lists) of the steps a user scrolls with."""
    left, top, right, bottom = bounds
    middle_x, middle_y = (left + right) // 2, (top + bottom) // 2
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
      f"{f'; {switches} tab switches' if switches else ''}{'; in two panes' if split else ''}")
# The editor's middle: text there is the document's, not the window's chrome.
EDITOR = (0.45, 0.35, 0.95, 0.8)
# A file of one line has text in the editor's first row only: the band below
# the editor's header, right of the gutter.
if one_line:
    EDITOR = (0.45, 0.165, 0.95, 0.25)
display = appdriver.Display()
first, resident, decode, saved, per_key, per_key_whole, switched, bare_frame = [], [], [], [], [], [], [], []
scrolled = {} # step name -> the longest stall of each round (0 below the log's 30 ms)
try:
    for round in range(1, runs + 1):
        user = appdriver.User()
        if wrap:
            with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json"), "w") as out:
                json.dump({"wrapLinesEnabled": True}, out)
        perf_log = os.path.join(user.root, "perf.log")
        if scroll:
            os.environ.update({"TAMB_PERF": "1", "TAMB_PERF_FILE": perf_log})
        try:
            opened = path
            if save:
                # The save must not change the file every round opens.
                opened = os.path.join(user.home, os.path.basename(path))
                shutil.copyfile(path, opened)
            started = time.monotonic()
            process = appdriver.start(tamb, ["--no-restore", opened], user, display)
            shown = appdriver.wait_until(display, process, lambda shot: appdriver.ink(shot, EDITOR) > 0.01, 120)
            if shown is None:
                appdriver.fail(f"round {round}: no text on screen (tamb exit {process.poll()})\n{appdriver.last_words(user)}")
            first.append(shown - started)
            if keys:
                # A click in the editor's middle gives it the keyboard.
                time.sleep(1)
                env = dict(os.environ, DISPLAY=display.display)
                width, height = appdriver.SCREEN
                subprocess.run(["xdotool", "mousemove", str(int(width * 0.6)), str(int(height * 0.5)), "click", "1"],
                               env=env, check=True)
                time.sleep(0.5)
                # What the main thread does in as long a time with no key
                # (the caret's blink, timers) is taken off the keys' share.
                span = keys * key_delay / 1000 + 1
                before_idle = main_thread_seconds(process.pid)
                time.sleep(span)
                idle = main_thread_seconds(process.pid) - before_idle
                before_keys = main_thread_seconds(process.pid)
                subprocess.run(["xdotool", "type", "--delay", str(key_delay), "x" * keys], env=env, check=True)
                time.sleep(1)
                typed = main_thread_seconds(process.pid) - before_keys
                per_key.append(max(typed - idle, 0) / keys)
                per_key_whole.append(typed / keys)
            if scroll:
                env = dict(os.environ, DISPLAY=display.display)
                bounds = appdriver.painted_bounds(display.screenshot())
                # A click in the line's first row gives the editor the
                # keyboard and puts the caret on that line.
                time.sleep(1)
                left, top, right, bottom = bounds
                subprocess.run(["xdotool", "mousemove", str(int(left + 0.6 * (right - left))),
                                str(int(top + (0.175 if one_line else 0.5) * (bottom - top))), "click", "1"], env=env, check=True)
                for name, commands in scroll_steps(env, bounds, wrap):
                    quiet(perf_log, process)
                    mark = os.path.getsize(perf_log)
                    for command in commands:
                        subprocess.run(["xdotool"] + command, env=env, check=True)
                    time.sleep(0.5)
                    quiet(perf_log, process, seconds=1)
                    if process.poll() is not None:
                        appdriver.fail(f"round {round}: tamb ended while scrolling ({name})\n{appdriver.last_words(user)}")
                    scrolled.setdefault(name, []).append(max(stalls(perf_log, mark), default=0))
            if split:
                time.sleep(1)
                subprocess.run(["xdotool", "key", "ctrl+alt+d"], env=dict(os.environ, DISPLAY=display.display), check=True)
            time.sleep(settle)
            resident.append(appdriver.resident_bytes(process.pid))
            if save:
                before = os.stat(opened).st_mtime_ns
                subprocess.run(["xdotool", "key", "ctrl+s"], env=env, check=True)
                deadline = time.monotonic() + 60
                # Written when the file's stamp moves (an atomic write
                # replaces it); its size then is the saved text's.
                while os.stat(opened).st_mtime_ns == before:
                    if time.monotonic() > deadline or process.poll() is not None:
                        appdriver.fail(f"round {round}: the file was not saved\n{appdriver.last_words(user)}")
                    time.sleep(0.05)
                if os.path.getsize(opened) != size + keys:
                    appdriver.fail(f"round {round}: saved {os.path.getsize(opened)} bytes, not {size + keys}")
                time.sleep(3)
                saved.append(appdriver.resident_bytes(process.pid))
            if switches:
                env = dict(os.environ, DISPLAY=display.display)
                other = os.path.join(user.home, "other.py")
                with open(other, "w") as out:
                    for n in range(1000):
                        out.write(f"def function_{n}(value):\n    return value * {n}\n\n")
                # A later tamb hands its path to the running one and ends.
                subprocess.run([tamb, other], env=user.environment(display), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60, check=True)
                time.sleep(2)
                for n in range(switches):
                    subprocess.run(["xdotool", "key", "ctrl+shift+bracketright"], env=env, check=True)
                    time.sleep(0.5)
                time.sleep(3)
                if process.poll() is not None:
                    appdriver.fail(f"round {round}: tamb ended while switching tabs\n{appdriver.last_words(user)}")
                switched.append(appdriver.resident_bytes(process.pid))
            appdriver.stop(process)
            if keys and os.access(bare, os.X_OK):
                shown = subprocess.run([bare, "--frames", "300"], env=user.environment(display), capture_output=True,
                                       text=True, timeout=60)
                if shown.returncode == 0 and shown.stdout.strip():
                    bare_frame.append(float(shown.stdout.strip()))
        finally:
            user.remove()
        decode.append(appdriver.time_command(["iconv", "-f", "UTF-8", "-t", "UTF-16LE", path]))
        print(f"round {round}: first text {first[-1] * 1000:.0f} ms, resident {resident[-1] / 1e6:.0f} MB {settle:g} s later, "
              f"iconv {decode[-1] * 1000:.0f} ms"
              + (f", main thread {per_key[-1] * 1000:.1f} ms a key ({per_key_whole[-1] * 1000:.1f} with the idle time)" if keys else "")
              + (f", a bare window's small repaint {bare_frame[-1]:.2f} ms" if keys and len(bare_frame) == round else "")
              + (f", resident {saved[-1] / 1e6:.0f} MB 3 s after Ctrl+S" if save else "")
              + (f", resident {switched[-1] / 1e6:.0f} MB 3 s after the switches" if switches else "")
              + (f", longest stall scrolling {max(steps[-1] for steps in scrolled.values()):.0f} ms" if scroll else ""))
finally:
    display.close()
f, r, i = min(first), min(resident), min(decode)
print(f"== best of {runs}")
print(f"tamb first text        {f * 1000:8.0f} ms   tamb/iconv {f / i:.2f}x (goal <= 2)")
print(f"iconv to UTF-16LE      {i * 1000:8.0f} ms")
print(f"resident {settle:g} s after     {r / 1e6:8.0f} MB   rss/file   {r / size:.2f}x (goal <= 3)")
if keys:
    print(f"main thread a key      {min(per_key) * 1000:8.1f} ms   (goal <= 2; {min(per_key_whole) * 1000:.1f} with the idle time)")
    if bare_frame:
        print(f"bare window, a frame   {min(bare_frame):8.2f} ms   (a small repaint: the floor under each glide frame)")
if save:
    print(f"resident after Ctrl+S  {min(saved) / 1e6:8.0f} MB   rss/file   {min(saved) / size:.2f}x")
if switches:
    print(f"resident after switches {min(switched) / 1e6:7.0f} MB   rss/file   {min(switched) / size:.2f}x")
if scroll:
    print("longest main-thread stall per step, each round (0: none of 30 ms or more; goal < 100)")
    for name, rounds in scrolled.items():
        print(f"  {name:18} " + " ".join(f"{ms:6.0f}" for ms in rounds) + " ms")
    print(f"longest stall scrolling {max(max(rounds) for rounds in scrolled.values()):8.0f} ms   (goal < 100)")
PY
