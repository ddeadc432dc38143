#!/usr/bin/env python3
"""Drives the real tamb of a sanitizer build under Xvfb and reports what the
sanitizers said.

    cmake -S . -B build-asan -G Ninja -DTAMB_SANITIZE=ON -DTAMB_BUILD_BENCHMARKS=OFF
    cmake --build build-asan --target tamb tamb_web_preview_symbols wl-supervisor
    scripts/sanitizer-rounds.py build-asan                 # random rounds
    scripts/sanitizer-rounds.py build-asan settings-then-preview reopen-editor ...

Each round starts tamb on a project of its own (a private HOME and XDG
folders, a stand-in `claude` first on PATH, a session bus of its own), does
its steps, quits tamb as the session ending does (SIGTERM), and reads the
sanitizers' logs. A random round presses keys and clicks at random in
tamb's windows; the seed is printed, SEED=N gives another, and a round's
seed is the run's seed plus its number, so one round can be run again
alone (SEED=<its seed> ROUNDS=1). ROUNDS (10) and STEPS (60) set the size.
Named sequences (listed by --list) replay the user's steps of known faults.

Exits 1 when a report names a frame of this tree's code (or tamb died), 0
otherwise; every report is printed, and KEEP=1 keeps the run's folder.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Frames in these folders are this tree's code.
OWN_FOLDERS = ("Tamb/", "WordloomTextView/", "WordloomLanguages/", "wl-supervisor/")


def log(text):
    print(text, flush=True)


class Display:
    """An X server of its own: Xvfb picks a free display and writes it to a pipe."""

    def __init__(self, screen="1440x900x24"):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen, "-nolisten", "tcp"],
                                        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.time() + 15
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


STREAMING_SCENARIO = "\n".join(
    [json.dumps({"expect": {"type": "user"}}),
     json.dumps({"send": {"type": "system", "subtype": "init", "session_id": "$uuid", "model": "claude-standin"}}),
     json.dumps({"send": {"type": "stream_event", "event": {"type": "message_start"}}}),
     json.dumps({"send": {"type": "stream_event", "event": {"type": "content_block_start", "index": 0,
                                                              "content_block": {"type": "text"}}}})]
    + [line for n in range(600) for line in (
        json.dumps({"send": {"type": "stream_event", "event": {"type": "content_block_delta", "index": 0,
                                                                 "delta": {"type": "text_delta",
                                                                           "text": f"word {n} of a long reply, "}}}}),
        json.dumps({"sleep": 50}))]
    + [json.dumps({"send": {"type": "stream_event", "event": {"type": "message_stop"}}}),
       json.dumps({"send": {"type": "assistant", "message": {"content": [{"type": "text", "text": "A long reply."}]}}}),
       json.dumps({"send": {"type": "result", "subtype": "success", "is_error": False, "result": "done",
                            "duration_ms": 5}})]) + "\n"


class Session:
    """One tamb on the display, with folders of its own under `root`."""

    def __init__(self, build, display, root, name):
        self.build, self.display, self.name = build, display, name
        self.root = os.path.join(root, name)
        self.home, self.config, self.data = (os.path.join(self.root, n) for n in ("home", "config", "data"))
        self.cache, self.run, self.project = (os.path.join(self.root, n) for n in ("cache", "run", "project"))
        self.bin, self.reports = os.path.join(self.root, "bin"), os.path.join(self.root, "reports")
        self.scenarios, self.records = os.path.join(self.root, "scenarios"), os.path.join(self.root, "records")
        for folder in (self.home, self.config + "/org.tamb.Tamb", self.data, self.cache, self.run, self.project,
                       self.bin, self.reports, self.scenarios, self.records):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.run, 0o700)
        self.make_project()
        # The agents' release checks go to a port nothing listens on.
        with open(self.config + "/org.tamb.Tamb/defaults.json", "w") as out:
            json.dump({"agentReleaseHost": "http://127.0.0.1:9"}, out)
        shutil.copy(os.path.join(SOURCE, "Tamb/assistant/claude/tests/standin/claude"), self.bin + "/claude")
        os.chmod(self.bin + "/claude", 0o755)
        with open(self.scenarios + "/default.ndjson", "w") as out:
            out.write(STREAMING_SCENARIO)
        self.process = None

    def make_project(self):
        files = {
            "README.md": "# project\n\nA few files to open.\n\n- one\n- two\n",
            "main.py": "def greet(name):\n    return 'hi ' + name\n\n\nclass Greeter:\n    def run(self):\n"
                       "        return greet('x')\n",
            "src/app.js": "export function add(a, b) {\n  return a + b;\n}\n\nconsole.log(add(1, 2));\n",
            "src/lib.rs": "pub fn twice(x: i32) -> i32 {\n    x * 2\n}\n",
            "index.html": "<html><body style='background: rgb(0, 128, 0)'><h1>page</h1>"
                          "<input id='field' value='type here'><p>text</p></body></html>\n",
            "picture.svg": "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='80'>"
                           "<circle cx='40' cy='40' r='30' fill='teal'/></svg>\n",
            "notes.txt": "".join(f"line {n} of the notes\n" for n in range(200)),
        }
        for path, text in files.items():
            full = os.path.join(self.project, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        git = ["git", "-c", "user.name=Tamb", "-c", "user.email=tamb@example.invalid"]
        subprocess.run(git + ["init", "-q", "-b", "main"], cwd=self.project, check=True)
        subprocess.run(git + ["add", "-A"], cwd=self.project, check=True)
        subprocess.run(git + ["commit", "-q", "-m", "First"], cwd=self.project, check=True)
        with open(os.path.join(self.project, "main.py"), "a") as out:
            out.write("\n# a change not committed\n")

    def environment(self):
        env = dict(os.environ)
        for name in ("TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update({
            "DISPLAY": self.display.name, "QT_QPA_PLATFORM": "xcb", "HOME": self.home,
            "XDG_CONFIG_HOME": self.config, "XDG_DATA_HOME": self.data, "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.run, "PATH": self.bin + ":" + env.get("PATH", "/usr/bin:/bin"),
            "SHELL": "/bin/bash", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
            "TAMB_STANDIN_SCENARIOS": self.scenarios, "TAMB_STANDIN_RECORDS": self.records,
            "QTWEBENGINE_CHROMIUM_FLAGS": "--no-sandbox --disable-gpu" if os.geteuid() == 0 else "--disable-gpu",
            # Leaks at exit are mostly the libraries' own: LEAKS=1 asks for
            # them. The web engine's own code frees with a size other than
            # it allocated (new-delete-type-mismatch), which would end the
            # run in its first page. Debian's libvterm 0.1.4 answers an
            # unknown DECRQSS request (printf '\033P$q"p\033\\') with a
            # vsnprintf whose "%.0s" is given a length: glibc never reads a
            # string printed with no characters, ASan's printf check does
            # (check_printf), and a round meeting a program that probes the
            # terminal would end at a fault that is not one.
            "ASAN_OPTIONS": ":".join(["log_path=" + self.reports + "/asan", "detect_leaks=" + os.environ.get("LEAKS", "0"),
                                      "new_delete_type_mismatch=0", "check_printf=0", "abort_on_error=0", "handle_abort=1",
                                      "allow_user_segv_handler=1"]),
            "UBSAN_OPTIONS": "print_stacktrace=1:report_error_type=1",
        })
        return env

    def start(self, arguments=None):
        arguments = arguments if arguments is not None else ["--no-restore", "--folder", self.project]
        self.output = open(os.path.join(self.root, "tamb.log"), "ab")
        self.process = subprocess.Popen(["dbus-run-session", "--", os.path.join(self.build, "bin/tamb")] + arguments,
                                        env=self.environment(), stdout=self.output, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        if not self.wait(lambda: self.windows(), 90):
            raise RuntimeError(f"{self.name}: tamb listed no window (see {self.root}/tamb.log)")

    def alive(self):
        return self.process is not None and self.process.poll() is None and self.report() is not None

    def quit(self):
        """Ends tamb as the session ending does: SIGTERM to tamb, then its bus goes."""
        if not self.process:
            return
        pid = self.tamb_pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        # The keeper, shells and agents the session left: the processes
        # whose runtime folder is this session's.
        for pid in self.left_behind():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.process = None
        self.output.close()

    def left_behind(self):
        mark = ("XDG_RUNTIME_DIR=" + self.run).encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if mark in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def tamb_pid(self):
        reply = self.report()
        return reply.get("pid") if reply else None

    # --- Asking tamb ---

    def request(self, command, arguments=(), cwd=None):
        ask = {"command": command, "cwd": cwd or self.project, "arguments": list(arguments)}
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                connection.settimeout(10)
                connection.connect(self.run + "/org.tamb.Tamb/instance.sock")
                connection.sendall((json.dumps(ask) + "\n").encode())
                reply = b""
                while not reply.endswith(b"\n"):
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    reply += chunk
            return json.loads(reply) if reply.strip() else None
        except (OSError, ValueError):
            return None

    def report(self):
        return self.request("windows")

    def windows(self):
        reply = self.report()
        return reply.get("windows") if reply else None

    def open(self, path):
        self.request("open", [os.path.join(self.project, path)])
        self.wait(lambda: any(tab.get("title") == os.path.basename(path) for window in self.windows() or []
                              for tab in window.get("tabs", [])), 20)

    @staticmethod
    def wait(done, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if done():
                return True
            time.sleep(0.1)
        return bool(done())

    # --- The display ---

    def xdotool(self, *arguments):
        done = subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.display.name},
                              capture_output=True, text=True, timeout=20)
        return done.stdout

    def visible_windows(self):
        """tamb's windows on the display (a panel or Settings too), each as (id, title, width, height)."""
        ids = [id for id in self.xdotool("search", "--onlyvisible", "--class", "tamb").split() if id]
        named = []
        for id in ids:
            name = self.xdotool("getwindowname", id).strip()
            geometry = self.xdotool("getwindowgeometry", "--shell", id)
            size = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if int(size.get("WIDTH", 0)) > 50 and int(size.get("HEIGHT", 0)) > 50:
                named.append((id, name, int(size["WIDTH"]), int(size["HEIGHT"])))
        return named

    def front(self):
        windows = self.windows() or []
        title = windows[0].get("title") if windows else None
        for window in self.visible_windows():
            if window[1] == title:
                return window
        return None

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window[0])
        time.sleep(0.2)

    def keys(self, *chords, pause=0.15):
        for chord in chords:
            self.xdotool("key", "--clearmodifiers", chord)
            time.sleep(pause)

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def click(self, window, x, y, button="1"):
        self.xdotool("mousemove", "--window", window[0], str(x), str(y), "click", button)
        time.sleep(0.3)


# --- Reports ---

FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+ in (.*?) (\S+):(\d+)")
RUNTIME_ERROR = re.compile(r"^(\S+?):(\d+):(\d+): runtime error: (.*)$")


def own(path):
    return any(folder in path for folder in OWN_FOLDERS) and "/usr/include/" not in path


def read_reports(session):
    """Every report the sanitizers wrote, each as (text, whether it names this tree's code).

    ASan writes its report to its log file; UBSan, beside ASan, to tamb's
    standard error (its log_path is not taken then), which is tamb.log."""
    reports = []
    sources = [os.path.join(session.reports, name) for name in sorted(os.listdir(session.reports))]
    for path in sources + [os.path.join(session.root, "tamb.log")]:
        if not os.path.exists(path):
            continue
        with open(path, errors="replace") as source:
            text = source.read()
        if path.endswith("tamb.log"):
            text = "".join(block for block in re.split(r"(?m)^(?=\S+:\d+:\d+: runtime error: )", text)
                           if RUNTIME_ERROR.match(block.split("\n", 1)[0]))
        # UBSan writes one report per runtime error; ASan one per process.
        for block in re.split(r"(?m)^(?=\S+:\d+:\d+: runtime error: |==\d+==ERROR: )", text):
            if not block.strip("=\n "):
                continue
            lines = block.splitlines()
            located = RUNTIME_ERROR.match(lines[0])
            frames = [frame for frame in (FRAME.match(line) for line in lines) if frame]
            ours = (located and own(located.group(1))) or any(own(frame.group(2)) for frame in frames[:8])
            reports.append((block.rstrip(), bool(ours)))
    return reports


def summarize(session):
    """Prints the round's reports, once each (a runtime error found again at the same place is counted)."""
    seen = {}
    for text, ours in read_reports(session):
        lines = text.splitlines()
        if RUNTIME_ERROR.match(lines[0]):
            # One place in this tree's code, however often reached.
            own_frames = [frame.group(2) + ":" + frame.group(3) for frame in (FRAME.match(line) for line in lines)
                          if frame and own(frame.group(2))]
            key = re.sub(r"0x[0-9a-f]+", "0x…", lines[0]) + (" at " + own_frames[0] if own_frames else "")
        else:
            key = text[:2000]
        count, _, _ = seen.get(key, (0, text, ours))
        seen[key] = (count + 1, text, ours)
    ours_count = 0
    for key, (count, text, ours) in seen.items():
        ours_count += ours
        log(f"--- {'TAMB' if ours else 'other'} report ({count}x) in {session.name}:")
        log("\n".join(text.splitlines()[:40]))
    return ours_count


# --- Sequences ---

def settings_then_preview(session, rng):
    """Settings opened once, then an HTML and an SVG page's live previews take the keyboard and the mouse."""
    window = session.front()
    session.focus(window)
    session.keys("ctrl+comma")
    session.wait(lambda: any(w[1] == "Appearance" for w in session.visible_windows()), 30)
    time.sleep(2)
    settings = next((w for w in session.visible_windows() if w[1] == "Appearance"), None)
    if settings:
        session.focus(settings)
        session.keys("Tab", "Tab", "Escape")
    live_preview(session, rng)


def live_preview(session, rng):
    """An HTML and an SVG page's live previews take the keyboard and the mouse."""
    for page in ("index.html", "picture.svg"):
        session.open(page)
        window = session.front()
        session.focus(window)
        session.keys("ctrl+alt+p")
        time.sleep(6)
        for _ in range(3):
            session.click(window, window[2] // 2 + rng.randrange(-100, 100), window[3] // 2 + rng.randrange(-100, 100))
            session.type("typed into the page")
            session.keys("Tab", "shift+Tab", "Escape")
        session.keys("ctrl+alt+p")
        time.sleep(1)


def reopen_editor(session, rng):
    """Files opened one after another into the pane that held the one before: the editor is built again each time."""
    for _ in range(3):
        for path in ("main.py", "src/app.js", "README.md", "src/lib.rs", "notes.txt"):
            session.open(path)
            window = session.front()
            session.focus(window)
            session.keys("ctrl+alt+b", "Down", "Down", "shift+Down", "End")
            session.type("x")
            session.keys("ctrl+z")
            session.keys("ctrl+w")
    session.open("main.py")
    session.keys("ctrl+backslash")
    session.open("notes.txt")
    session.keys("ctrl+shift+backslash")


def close_streaming_chats(session, rng):
    """Two chats streaming in a second pane, and the pane closed under them."""
    window = session.front()
    session.focus(window)
    session.open("README.md")
    session.keys("ctrl+backslash")
    time.sleep(1)
    for n in range(2):
        session.keys("ctrl+alt+c")
        session.wait(lambda: (session.report() or {}).get("keyboardFocus") == "composerTextView", 20)
        session.type(f"chat number {n}, reply at length")
        session.keys("Return")
        time.sleep(3)
    session.keys("ctrl+shift+backslash")
    time.sleep(2)
    session.keys("ctrl+shift+t")
    time.sleep(2)


def terminal_csi(session, rng):
    """A CSI of many parameter separators printed in a terminal tab."""
    window = session.front()
    session.focus(window)
    session.keys("ctrl+grave")
    time.sleep(3)
    session.type("printf '\\033[;;;;;;;;;;;;;;;;m' ; printf '\\033[%sm' \"$(printf '1;%.0s' $(seq 100))\"; echo ok\n")
    time.sleep(3)


def chat_to_second_window(session, rng):
    """Chat tabs dragged onto another window's pane: one mid-turn, then one whose turn has finished."""
    window = session.front()
    session.focus(window)
    session.keys("ctrl+shift+n")
    session.wait(lambda: len(session.windows() or []) >= 2, 20)
    time.sleep(2)
    shown = session.visible_windows()
    if len(shown) < 2:
        raise RuntimeError("no second window")
    # Side by side on the screen: the first window's pane starts right of
    # its sidebar, its tab bar near the top.
    first, second = shown[0], shown[1]
    for id, x in ((first[0], 0), (second[0], 720)):
        session.xdotool("windowsize", "--sync", id, "700", "800")
        session.xdotool("windowmove", "--sync", id, str(x), "0")
    time.sleep(1)

    def chats_by_window():
        return sorted(sum(tab.get("kind") == "assistant" for tab in w.get("tabs", [])) for w in session.windows() or [])

    for finished in (False, True):
        session.focus(first)
        session.keys("ctrl+alt+c")
        session.wait(lambda: (session.report() or {}).get("keyboardFocus") == "composerTextView", 20)
        session.type("a question")
        session.keys("Return")
        # The stand-in's reply streams for half a minute.
        time.sleep(40 if finished else 3)
        before = chats_by_window()
        for x in (300, 260, 340):
            session.xdotool("mousemove", str(x), "69", "mousedown", "1")
            for step in range(1, 13):
                session.xdotool("mousemove", str(x + step * (1050 - x) // 12), str(69 + step * 30))
                time.sleep(0.05)
            session.xdotool("mouseup", "1")
            if session.wait(lambda: not session.alive() or chats_by_window() != before, 5):
                break
        time.sleep(2)


SEQUENCES = {
    "settings-then-preview": settings_then_preview,
    "live-preview": live_preview,
    "reopen-editor": reopen_editor,
    "close-streaming-chats": close_streaming_chats,
    "terminal-csi": terminal_csi,
    "chat-to-second-window": chat_to_second_window,
}

# --- Random rounds ---

CHORDS = [
    "ctrl+comma", "ctrl+n", "ctrl+alt+c", "ctrl+t", "ctrl+shift+p", "ctrl+s", "ctrl+w", "ctrl+shift+t", "ctrl+z",
    "ctrl+shift+z", "ctrl+x", "ctrl+c", "ctrl+v", "ctrl+a", "ctrl+f", "ctrl+alt+f", "ctrl+g", "ctrl+shift+f",
    "ctrl+shift+c", "ctrl+shift+y", "ctrl+shift+a", "ctrl+shift+r", "ctrl+shift+e", "ctrl+shift+m", "ctrl+alt+p",
    "ctrl+plus", "ctrl+minus", "ctrl+0", "ctrl+slash", "alt+shift+a", "ctrl+d", "ctrl+k", "ctrl+shift+d",
    "ctrl+bracketleft", "ctrl+bracketright", "ctrl+alt+b", "ctrl+shift+bracketleft", "ctrl+shift+bracketright",
    "ctrl+backslash", "ctrl+alt+backslash", "ctrl+shift+backslash", "ctrl+alt+Right", "ctrl+grave",
    "ctrl+alt+grave", "ctrl+alt+g", "ctrl+alt+minus", "ctrl+space", "ctrl+j", "ctrl+alt+d", "ctrl+alt+r",
]
KEYS = ["Escape", "Return", "Tab", "shift+Tab", "BackSpace", "Delete", "Up", "Down", "Left", "Right", "Home", "End",
        "Page_Up", "Page_Down", "shift+Down", "shift+Right", "space", "a", "b", "x", "1", "bracketleft", "quotedbl"]
WORDS = ["hello", "def f():", "# title", "<b>x</b>", "git status", "ls -la", "/compact", "éé", "\t", "{}"]


def random_step(session, rng):
    shown = session.visible_windows()
    if not shown:
        return "no window"
    window = rng.choice(shown)
    session.focus(window)
    roll = rng.random()
    if roll < 0.3:
        chord = rng.choice(CHORDS)
        session.keys(chord)
        return f"{chord} in {window[1]!r}"
    if roll < 0.55:
        keys = [rng.choice(KEYS) for _ in range(rng.randrange(1, 6))]
        session.keys(*keys, pause=0.05)
        return f"{' '.join(keys)} in {window[1]!r}"
    if roll < 0.7:
        word = rng.choice(WORDS)
        session.type(word)
        return f"typed {word!r} in {window[1]!r}"
    if roll < 0.95:
        x, y = rng.randrange(window[2]), rng.randrange(window[3])
        button = rng.choice(["1", "1", "1", "3"])
        session.click(window, x, y, button)
        if rng.random() < 0.2:
            session.xdotool("click", "--repeat", "2", "1")
        return f"click {button} at {x},{y} in {window[1]!r}"
    x, y = rng.randrange(window[2]), rng.randrange(window[3])
    to_x, to_y = rng.randrange(window[2]), rng.randrange(window[3])
    session.xdotool("mousemove", "--window", window[0], str(x), str(y), "mousedown", "1")
    for step in range(1, 6):
        session.xdotool("mousemove", "--window", window[0], str(x + (to_x - x) * step // 5), str(y + (to_y - y) * step // 5))
    session.xdotool("mouseup", "1")
    return f"drag {x},{y} to {to_x},{to_y} in {window[1]!r}"


def random_round(session, rng, steps):
    for path in ("main.py", "index.html", "README.md"):
        session.open(path)
    for step in range(steps):
        if not session.alive():
            return
        done = random_step(session, rng)
        log(f"  {session.name} step {step}: {done}")
        # Quit asked by a stray key: tamb is asked to stay (a new round starts it again).
        if session.process.poll() is not None:
            return


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=os.environ.get("TAMB_BUILD_DIR", os.path.join(SOURCE, "build")))
    parser.add_argument("sequences", nargs="*", help="named sequences to run instead of random rounds")
    parser.add_argument("--list", action="store_true", help="lists the named sequences")
    options = parser.parse_args()
    if options.list:
        for name, sequence in SEQUENCES.items():
            log(f"{name}: {sequence.__doc__}")
        return 0
    for name in options.sequences:
        if name not in SEQUENCES:
            parser.error(f"no sequence named {name} (--list names them)")
    build = os.path.abspath(options.build)
    if not os.access(os.path.join(build, "bin/tamb"), os.X_OK):
        parser.error(f"no tamb in {build}/bin")
    seed = int(os.environ.get("SEED", "108"))
    rounds, steps = int(os.environ.get("ROUNDS", "10")), int(os.environ.get("STEPS", "60"))
    root = tempfile.mkdtemp(prefix="tamb-sanitizer-")
    log(f"sanitizer rounds of {build}/bin/tamb in {root}")
    plan = [(name, SEQUENCES[name], random.Random(seed)) for name in options.sequences]
    if not plan:
        log(f"seed {seed} (SEED=N for another), {rounds} rounds of {steps} steps")
        plan = [(f"round-{n}-seed-{seed + n}", None, random.Random(seed + n)) for n in range(rounds)]
    display = Display()
    own_reports, died = 0, []
    try:
        for name, sequence, rng in plan:
            log(f"== {name}")
            session = Session(build, display, root, name)
            try:
                session.start()
                if sequence:
                    sequence(session, rng)
                else:
                    random_round(session, rng, steps)
                if not session.alive():
                    died.append(name)
                    log(f"!! tamb is gone in {name}: {session.process.returncode if session.process else '?'}")
            except Exception as error:  # a round that could not be driven is reported, and the run goes on
                died.append(name)
                ended = session.process.poll() if session.process else None
                log(f"!! {name}: {error}" + (f" (tamb ended with {ended})" if ended is not None else ""))
            finally:
                session.quit()
            own_reports += summarize(session)
    finally:
        display.close()
    log(f"{own_reports} report(s) from this tree's code; {len(died)} round(s) where tamb died or could not be driven"
        + (f": {', '.join(died)}" if died else ""))
    if os.environ.get("KEEP") != "1" and not own_reports and not died:
        shutil.rmtree(root, ignore_errors=True)
    else:
        log(f"kept {root}")
    return 1 if own_reports or died else 0


if __name__ == "__main__":
    sys.exit(main())
