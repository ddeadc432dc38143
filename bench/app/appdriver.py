"""Drives the real tamb binary under a private X server and watches it only
from outside: screenshots of the root window (xwd) tell when something is
on screen, /proc/<pid>/status how much memory the process holds; and the
rounds of base and new alternated, with their min / median / max. Shared
by the app scripts beside it."""

import contextlib
import ctypes
import json
import os
import re
import signal
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = (1440, 900)


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def need(*tools):
    for tool in tools:
        if not shutil.which(tool):
            fail(f"{tool} is not installed (scripts/setup.sh installs it)")


_xlib = None


def xlib():
    """libX11 through ctypes, its calls the benches make typed once."""
    global _xlib
    if _xlib is None:
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _xlib = x11
    return _xlib


class Keyboard:
    """Keys sent to a display through XTest, from a connection opened once:
    a key's time is when it is sent, without the half a dozen milliseconds
    xdotool takes to start and connect before its press."""

    def __init__(self, display):
        self.x11 = xlib()
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.connection = self.x11.XOpenDisplay(display.encode())
        if not self.connection:
            fail(f"could not open the display {display}")

    def tap(self, keys):
        """Presses and releases `keys` (keysym names joined by "+", the
        modifiers first: "Return", "ctrl+alt+b"); the time of the last
        press, as time.monotonic() tells it."""
        names = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L"}
        codes = [self.x11.XKeysymToKeycode(self.connection, self.x11.XStringToKeysym(names.get(key, key).encode()))
                 for key in keys.split("+")]
        for code in codes[:-1]:
            self.xtest.XTestFakeKeyEvent(self.connection, code, 1, 0)
        pressed = time.monotonic()
        self.xtest.XTestFakeKeyEvent(self.connection, codes[-1], 1, 0)
        self.x11.XFlush(self.connection)
        for code in reversed(codes):
            self.xtest.XTestFakeKeyEvent(self.connection, code, 0, 0)
        self.x11.XSync(self.connection, 0)
        return pressed

    def close(self):
        self.x11.XCloseDisplay(self.connection)


def gits_in(repo):
    """The git processes working in `repo` now."""
    found = set()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().strip() != "git":
                    continue
            if os.readlink(f"/proc/{pid}/cwd") == repo:
                found.add(pid)
        except OSError:
            pass
    return found


def wait_for_gits(repo, started, timeout=60):
    """Waits until git has run in `repo` and none has for 0.3 s; the end of
    the last one seen, in seconds after `started`."""
    deadline = time.monotonic() + timeout
    seen, last = False, None
    while time.monotonic() < deadline:
        now = time.monotonic()
        if gits_in(repo):
            seen, last = True, None
        elif seen:
            last = last or now
            if now - last >= 0.3:
                return last - started
        time.sleep(0.002)
    return None


def takes_a_client(display, timeout=5):
    """Whether an X client can open `display` within `timeout` seconds."""
    x11 = xlib()
    deadline = time.monotonic() + timeout
    while True:
        connection = x11.XOpenDisplay(display.encode())
        if connection:
            x11.XCloseDisplay(connection)
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


class Display:
    """A private Xvfb; `display` is its name (":N"). The server picks a free
    number, or takes TAMB_BENCH_DISPLAY's (a number) when that is set and
    `free` is not (a second server beside the run's own). A
    server that does not start, or starts and takes no client, is stopped
    and started again (three tries); the failure gives the server's own
    last words."""

    TRIES = 3

    def __init__(self, free=False):
        need("Xvfb", "xwd")
        words = ""
        for attempt in range(self.TRIES):
            if attempt:
                time.sleep(0.5)
            started, words = self._start("" if free else os.environ.get("TAMB_BENCH_DISPLAY", "").lstrip(":"))
            if started:
                return
        fail(f"Xvfb did not start: {words or 'it said nothing'}")

    def _start(self, number):
        """One try: whether the server runs and takes a client, and else
        what it said on its way out."""
        log = tempfile.TemporaryFile()
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb"] + ([f":{number}"] if number else []) +
            ["-displayfd", str(write), "-br", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=log)
        os.close(write)
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            answer += chunk
        os.close(read)
        self.display = ":" + answer.decode().strip()
        if answer.strip() and takes_a_client(self.display):
            log.close()
            return True, ""
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        log.seek(0)
        words = " / ".join(line.strip() for line in log.read().decode(errors="replace").splitlines() if line.strip())
        log.close()
        return False, words[-400:]

    def close(self):
        self.process.terminate()
        self.process.wait()

    def grab(self):
        """The root window as screenshot() gives it, read by this process's
        own connection to the server (XGetImage): about a millisecond, where
        an xwd run takes 15-40 ms of the processors the program timed needs,
        and a watcher waiting on it sees a change only that late."""
        if not hasattr(self, "_x11"):
            self._x11 = _X11Grabber(self.display)
        return self._x11.grab() or self.screenshot()

    def screenshot(self, window=None):
        """The root window, or the window of that id, as (width, height,
        bytes a row, bytes a pixel, pixels)."""
        # xwd fails now and then (BadWindow) while a window is mapped or
        # destroyed under it: a failed shot is taken again.
        for attempt in range(10):
            shot = subprocess.run(["xwd"] + (["-id", str(window)] if window else ["-root"]) + ["-silent", "-display", self.display],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if shot.returncode == 0:
                break
            time.sleep(0.005)
        else:
            fail(f"xwd failed: {shot.stderr.decode(errors='replace').strip()}")
        data = shot.stdout
        header = struct.unpack(">25I", data[:100])
        header_size, width, height = header[0], header[4], header[5]
        bits_per_pixel, bytes_per_line, colormap_entries = header[11], header[12], header[19]
        if bits_per_pixel not in (24, 32):
            fail(f"xwd gave {bits_per_pixel} bits a pixel; the watcher reads 24 or 32")
        start = header_size + 12 * colormap_entries
        return width, height, bytes_per_line, bits_per_pixel // 8, data[start:]


class _XImage(ctypes.Structure):
    # The head of Xlib's XImage, up to what is read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _X11Grabber:
    """A connection of the watcher's own to the display, for shots of the
    root window; grab() gives None when Xlib is missing or a shot fails."""

    def __init__(self, display):
        self.lib = self.connection = None
        try:
            lib = ctypes.CDLL("libX11.so.6")
        except OSError:
            return
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XGetImage.restype = ctypes.POINTER(_XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = lib.XOpenDisplay(display.encode())
        if self.connection:
            self.lib = lib
            self.root = lib.XDefaultRootWindow(self.connection)

    def grab(self):
        if not self.lib:
            return None
        all_planes, z_pixmap = ctypes.c_ulong(-1).value, 2
        image = self.lib.XGetImage(self.connection, self.root, 0, 0, SCREEN[0], SCREEN[1], all_planes, z_pixmap)
        if not image:
            return None
        head = image.contents
        try:
            if head.bits_per_pixel not in (24, 32):
                return None
            pixels = ctypes.string_at(head.data, head.bytes_per_line * head.height)
            return head.width, head.height, head.bytes_per_line, head.bits_per_pixel // 8, pixels
        finally:
            self.lib.XDestroyImage(image)


def painted_bounds(shot):
    """The painted area of the screen (x0, y0, x1, y1 in pixels): the bare
    server is black, a window is not."""
    width, height, stride, size, pixels = shot

    def lit_at(x, y):
        offset = y * stride + x * size
        return pixels[offset:offset + 3] != b"\x00\x00\x00"

    xs = [x for x in range(0, width, 4) for y in (height // 8, height // 2) if lit_at(x, y)]
    ys = [y for y in range(0, height, 4) for x in (width // 8, width // 2) if lit_at(x, y)]
    if not xs or not ys:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def ink(shot, box, step=3):
    """The share of sampled pixels in `box` (fractions x0, y0, x1, y1 of the
    painted window) that differ from the box's most common colour: 0 for a
    plain area, a few percent once text is drawn in it."""
    width, height, stride, size, pixels = shot
    bounds = painted_bounds(shot)
    if not bounds:
        return 0.0
    left, top, right, bottom = bounds
    x0, x1 = left + int(box[0] * (right - left)), left + int(box[2] * (right - left))
    y0, y1 = top + int(box[1] * (bottom - top)), top + int(box[3] * (bottom - top))
    counts = {}
    total = 0
    for y in range(y0, y1, step):
        row = pixels[y * stride + size * x0: y * stride + size * x1]
        for x in range(0, len(row), size * step):
            pixel = row[x:x + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
            total += 1
    if not total:
        return 0.0
    return 1.0 - max(counts.values()) / total


# Where a document's text shows: right of the gutter (whose numbers are
# drawn before the text is), below the tab, header and first rows, above
# the status pills, left of the scroll bar. A file's lines may be short and
# start at the gutter (C, YAML, Markdown): the band starts just right of
# the gutter, wide enough for seven-digit line numbers.
TEXT_BAND = (0.12, 0.35, 0.95, 0.8)
# A file of one line has text in the editor's first row only: the band
# below the editor's header, right of the gutter.
FIRST_ROW_BAND = (0.45, 0.165, 0.95, 0.25)


def shows_text(shot, band=TEXT_BAND):
    """Whether the window shows a document's text in `band`: more than 1 %
    of its sampled pixels differ from its background."""
    return ink(shot, band) > 0.01


def lit(shot):
    """The share of the screen that is not the bare server's black: every
    fourth pixel of every fourth row. A row's samples are read as three
    numbers, one a colour channel, ORed together: a sample is black where
    its byte of the sum is zero. About 0.4 ms a shot, where a loop over the
    samples took 4.5 ms and the watcher looked 4 ms less often."""
    width, height, stride, size, pixels = shot
    step = size * 4
    lit = 0
    for y in range(0, height, 4):
        row = pixels[y * stride: y * stride + size * width]
        samples = len(row[::step])
        channels = int.from_bytes(row[::step], "big") | int.from_bytes(row[1::step], "big") | int.from_bytes(row[2::step], "big")
        lit += samples - channels.to_bytes(samples, "big").count(0)
    return lit / ((height // 4) * (width // 4))


class User:
    """A private home: settings, data, caches and the runtime folder."""

    def __init__(self, root=None):
        self.root = root or tempfile.mkdtemp(prefix="tamb-app-bench-")
        self.home = os.path.join(self.root, "home")
        for name in ("config/org.tamb.Tamb", "data", "cache", "run"):
            os.makedirs(os.path.join(self.root, name), exist_ok=True)
        os.makedirs(self.home, exist_ok=True)
        os.chmod(os.path.join(self.root, "run"), 0o700)

    def environment(self, display):
        env = dict(os.environ)
        for name in ("TAMB_ROOT", "TAMB_NO_RESTORE", "TAMB_ISOLATED_DEFAULTS", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "DISPLAY": display.display,
            "QT_QPA_PLATFORM": "xcb",
        })
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def start(executable, arguments, user, display):
    """Starts the program; what it writes to stderr is kept in the private
    home, so that a failed round can say why (`last_words`)."""
    log = open(os.path.join(user.root, "stderr.log"), "wb")
    try:
        return subprocess.Popen([executable] + arguments, env=user.environment(display),
                                stdout=subprocess.DEVNULL, stderr=log)
    finally:
        log.close()


def last_words(user, lines=12):
    """The end of what the last started program wrote to stderr."""
    try:
        with open(os.path.join(user.root, "stderr.log"), errors="replace") as log:
            return "".join(log.readlines()[-lines:])
    except OSError:
        return ""


def wait_until(display, process, test, timeout, shoot=None):
    """Polls screenshots (display.screenshot, or `shoot`) until `test(shot)`
    holds; the monotonic time the screenshot that passed was asked for, or
    None when the process ended or the time ran out first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        taken = time.monotonic()
        shot = shoot() if shoot else display.screenshot()
        if test(shot):
            return taken
        if process.poll() is not None:
            return None
        time.sleep(0.005)
    return None


def await_window(display, process, user, timeout, what="tamb did not show its window"):
    """Waits until tamb's window lights the screen; ends the run with `what`,
    tamb's exit status and its last words when it ends or the time runs
    out first."""
    if wait_until(display, process, lambda shot: lit(shot) > 0.2, timeout) is None:
        fail(f"{what} (tamb exit {process.poll()})\n{last_words(user)}")


def processor_seconds(pid, main_thread=False):
    """User and system time so far of the process (every thread, the ended
    ones too), or of its main thread alone, from /proc."""
    path = f"/proc/{pid}/task/{pid}/stat" if main_thread else f"/proc/{pid}/stat"
    with open(path) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main_thread_run_seconds(pid):
    """The time the process's main thread has run on a processor so far, in
    nanoseconds' precision from the scheduler's own count (/proc's user and
    system times go by ticks of 10 ms)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as stat:
        return int(stat.read().split()[0]) / 1e9


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def stop(process):
    """SIGTERM is tamb's orderly end: it writes its stores and exits."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_in_own_session(arguments, env, user):
    """Starts the program (`arguments`, the program first) with a session
    bus of its own and in a process group of its own, both ended with it
    (`end_group`); what it writes to stderr is kept in the private home
    (`last_words`)."""
    log = open(os.path.join(user.root, "stderr.log"), "wb")
    try:
        return subprocess.Popen(["dbus-run-session", "--"] + arguments, env=env, stdout=subprocess.DEVNULL, stderr=log,
                                start_new_session=True)
    finally:
        log.close()


def end_group(process):
    """Ends a program started by `start_in_own_session` and what it started:
    SIGTERM to the group (tamb's orderly end), SIGKILL after 20 s."""
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def end_round(process, display, user, keep=False):
    """A round's end: the program's group ended (see end_group), the
    display closed, and the private home removed, or with `keep` kept and
    named."""
    end_group(process)
    display.close()
    if keep:
        print(f"  kept {user.root}", flush=True)
    else:
        user.remove()


def perf_environment(user, display, root, bin_dir, extra=None):
    """The environment of a timed round: the private home's, `bin_dir` first
    on PATH, the turn log on (TAMB_PERF_TURNS) and the tests' pinned fonts,
    with `extra` over it; and where the turn log goes."""
    log = os.path.join(user.root, "perf.log")
    env = user.environment(display)
    env.update({"PATH": bin_dir + ":" + env.get("PATH", ""), "TAMB_PERF": "1", "TAMB_PERF_TURNS": "1", "TAMB_PERF_FILE": log,
                "FONTCONFIG_FILE": os.environ.get("FONTCONFIG_FILE", os.path.join(root, "build", "testing", "fonts.conf"))})
    env.update(extra or {})
    return env, log


def agent_standin_home(user, standin, notes="# notes\n"):
    """A project folder holding notes.md (`notes`) in the private home, and
    the claude stand-in (`standin`) in a bin folder of its own with the
    folders of its records and scenarios: (project, bin folder, records,
    scenarios)."""
    folder = os.path.join(user.home, "project")
    os.makedirs(folder)
    with open(os.path.join(folder, "notes.md"), "w") as out:
        out.write(notes)
    bin_dir, records, scenarios = (os.path.join(user.root, name) for name in ("bin", "records", "scenarios"))
    for made in (bin_dir, records, scenarios):
        os.makedirs(made)
    shutil.copy(standin, os.path.join(bin_dir, "claude"))
    os.chmod(os.path.join(bin_dir, "claude"), 0o700)
    return folder, bin_dir, records, scenarios


@contextlib.contextmanager
def standin_round(binary, standin, root, write_scenario, keep=False):
    """One round of tamb (`binary`) on a private display, in the private home
    of agent_standin_home, the stand-in playing the scenario
    `write_scenario(path)` writes, with the turn log on; ended (end_round)
    however the round goes. Gives (display, user, process, environment, turn
    log, records, what `write_scenario` gave)."""
    display = Display()
    user = User()
    process = None
    try:
        folder, bin_dir, records, scenarios = agent_standin_home(user, standin)
        written = write_scenario(os.path.join(scenarios, "default.ndjson"))
        env, log = perf_environment(user, display, root, bin_dir,
                                    {"TAMB_STANDIN_RECORDS": records, "TAMB_STANDIN_SCENARIOS": scenarios})
        process = start_in_own_session([binary, "--no-restore", "--folder", folder], env, user)
        yield display, user, process, env, log, records, written
    finally:
        end_round(process, display, user, keep)


def type_into_new_chat(display, process, user, env, message):
    """Once the window shows: brings it to the front, opens a chat (Ctrl+Alt+C)
    and types `message` into it, not yet sent."""
    await_window(display, process, user, 30)
    time.sleep(1.5)
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "project", "windowactivate", "--sync"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+c"], env=env, check=True)
    time.sleep(1.5)
    subprocess.run(["xdotool", "type", "--delay", "20", message], env=env, check=True)


def await_standin_end(records, deadline, user, what, process=None, poll=0.2):
    """Waits until the stand-in agent that read the message (its stdin is
    recorded in `records`) has ended; fails with `what` at `deadline`, or when
    tamb (`process`, when given) ends first."""
    agent = None
    while time.monotonic() < deadline:
        if agent is None:
            named = [name for name in os.listdir(records) if name.endswith(".stdin")]
            agent = int(named[0].split(".")[0]) if named else None
        elif not os.path.exists(f"/proc/{agent}"):
            return
        if process is not None and process.poll() is not None:
            fail("tamb ended during the turn:\n" + last_words(user))
        time.sleep(poll)
    fail(what + ":\n" + last_words(user))


def settle_after_pokes(env, deadline, read_turns, busy_ms):
    """Waits until the main thread has had two seconds with no turn of
    `busy_ms` or more in which it answered every poke: a blocked main thread
    logs no turn at all until it is free again, so a silent log alone says
    nothing. A poke is the pointer moved a pixel in the window's corner; its
    turn is logged within a few frames. `read_turns()` gives the turn log's
    (cpu ms, ended at) pairs. False when `deadline` came first."""
    quiet_since, seen, corner = time.monotonic(), 0, 0
    while time.monotonic() < deadline:
        poked = time.time() - 978307200
        corner ^= 1
        subprocess.run(["xdotool", "mousemove", str(2 + corner), "2"], env=env, check=True)
        answered = False
        for _ in range(40):
            time.sleep(0.025)
            logged = read_turns()
            if logged and logged[-1][1] >= poked:
                answered = True
                break
        if not answered or any(cpu >= busy_ms for cpu, _ in logged[seen:]):
            quiet_since = time.monotonic()
        seen = len(logged)
        if time.monotonic() - quiet_since >= 2:
            return True
        time.sleep(0.2)
    return False


def spread(values, digits=2, width=0):
    """min / median / max of the values, each `digits` after the point and
    at least `width` wide."""
    values = sorted(values)
    return f"{values[0]:{width}.{digits}f} / {statistics.median(values):{width}.{digits}f} / {values[-1]:{width}.{digits}f}"


def alternate_rounds(builds, runs, one_round, label="", digits=2):
    """`runs` rounds of `one_round(binary)` (a dict of figures) for each of
    `builds` ((name, binary) pairs), the builds alternated within each
    round and the one that goes first alternated from round to round (the
    second slot of a round measures differently: ~2 MB more resident
    before a turn, whichever build takes it), each round's figures printed
    as they come; the figures by build."""
    results = {name: [] for name, _ in builds}
    for round_number in range(1, runs + 1):
        order = builds if round_number % 2 else list(reversed(builds))
        for name, binary in order:
            got = one_round(binary)
            results[name].append(got)
            print(f"{label}round {round_number} {name}: " + ", ".join(f"{key} {value:.{digits}f}" for key, value in got.items()),
                  flush=True)
    return results


def print_spreads(results, builds, width, digits=2):
    """One line a figure: its min / median / max for each build."""
    for key in results[builds[-1][0]][0]:
        print(f"{key:{width}} " + "   ".join(f"{name}: {spread([got[key] for got in results[name]], digits)}" for name, _ in builds))
    sys.stdout.flush()


def time_command(arguments, **kwargs):
    started = time.monotonic()
    subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, **kwargs)
    return time.monotonic() - started


def log_text(log, since=0):
    """The app's performance log from byte `since` on; nothing while it is
    not there yet."""
    try:
        with open(log, errors="replace") as lines:
            lines.seek(since)
            return lines.read()
    except OSError:
        return ""


def log_size(log):
    """How long the app's performance log is, in bytes (0 before it is made)."""
    try:
        return os.path.getsize(log)
    except OSError:
        return 0


# The turn log's stall lines (TAMB_PERF_TURNS): how long, and when it ended.
STALL = re.compile(r"\[stall\] main busy ([0-9.]+) ms  \(ended t=([0-9.]+)\)")


def read_turns_and_stalls(log, turn):
    """The (cpu ms, t) of every turn line `turn` matches and of every stall
    line in the turn log; nothing while the log is not there yet."""
    try:
        with open(log) as text:
            body = text.read()
    except OSError:
        return [], []
    return ([(float(m.group(1)), float(m.group(2))) for m in turn.finditer(body)],
            [(float(m.group(1)), float(m.group(2))) for m in STALL.finditer(body)])


def settled_span(turns, stalls, settled_turns, since):
    """What the main thread did from `since` (t, seconds) until it settled,
    from the turn log's (cpu ms, t) `turns` and `stalls` (as
    read_turns_and_stalls reads them): the turns before the first
    `settled_turns` ended that end from `since` on, and the stalls among
    them. The turns after those are the idle anchor. Gives the span's
    figures, when its last turn ended (`since` when none did), and the
    anchor's main-thread ms a second."""
    span = [turn for turn in turns[:settled_turns] if turn[1] >= since]
    end = span[-1][1] if span else since
    stalls = [busy for busy, at in stalls if since <= at <= end]
    anchor = turns[settled_turns:]
    anchor_seconds = max(anchor[-1][1] - anchor[0][1], 1e-3) if len(anchor) > 1 else 1
    figures = {
        "longest turn (ms)": max(stalls) if stalls else max([cpu for cpu, _ in span] + [0]),
        "turns of 50 ms or more": float(sum(1 for busy in stalls if busy >= 50)),
        "main thread in all (ms)": sum(cpu for cpu, _ in span),
    }
    return figures, end, sum(cpu for cpu, _ in anchor) / anchor_seconds


class ResidentSampler(threading.Thread):
    """The process's resident memory every 20 ms: the peak since started."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.running = pid, 0, True

    def run(self):
        while self.running:
            try:
                self.peak = max(self.peak, resident_bytes(self.pid))
            except OSError:
                return
            time.sleep(0.02)


def sample_the_anchor(sampler, process, user, what):
    """The anchor's three seconds with nothing new to show, then `sampler`
    stopped; fails when tamb (`process`) ended after `what`."""
    time.sleep(3)
    sampler.running = False
    sampler.join()
    if process.poll() is not None:
        fail(f"tamb ended after the {what}:\n" + last_words(user))


def tamb_child(process, script):
    """The tamb process a launcher (dbus-run-session) started."""
    for _ in range(100):
        try:
            with open(f"/proc/{process.pid}/task/{process.pid}/children") as children:
                for pid in children.read().split():
                    with open(f"/proc/{pid}/comm") as comm:
                        if comm.read().strip() == "tamb":
                            return int(pid)
        except OSError:
            pass
        time.sleep(0.05)
    fail(f"{script}: tamb's process was not found")


def front_window_report(user):
    """The running instance's report of its front window (through its
    instance socket in the private home); None before it answers."""
    try:
        with socket.socket(socket.AF_UNIX) as channel:
            channel.settimeout(5)
            channel.connect(os.path.join(user.root, "run", "org.tamb.Tamb", "instance.sock"))
            channel.sendall(b'{"command":"windows"}\n')
            reply = b""
            while b"\n" not in reply:
                chunk = channel.recv(65536)
                if not chunk:
                    break
                reply += chunk
        windows = json.loads(reply).get("windows") or []
        return windows[0] if windows else None
    except (OSError, ValueError):
        return None


def wait_or_fail(test, timeout, what, user, script):
    """Waits until `test()` holds; ends the run with "SCRIPT: WHAT" and the
    program's last words when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.1)
    fail(f"{script}: {what}\n" + last_words(user))
