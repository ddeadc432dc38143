"""Seeded random working sessions over the real tamb binary, checked after
every step. The driver acts only as a user or another program can (keys and
clicks through xdotool, a second `tamb FILE`, files written on disk, git run
outside, SIGKILL) and reads only what the running instance reports of its
windows (the instance socket's `windows` request) and files on disk.

A sequence is a list of steps, each a name and its arguments, drawn from a
seeded random generator before it is played: a seed gives the same list
every time, and a list is replayed as it is (see random-sessions.py).
random-sessions.py is the command line; this module is its library."""

import getpass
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "bench", "app"))
import appdriver  # noqa: E402  (the private X server and home the app scripts use)
from session_repository import WORDS, git, make_repository  # noqa: E402,F401
from session_focus import EMPTY_PANE, focus_problem, terminal_with_keys  # noqa: E402
from session_world import World, chat_problem, document_problem, fnv1a64, fnv_extend, path_of, read_file  # noqa: E402,F401

# How long a settled app may take to answer the instance socket.
ANSWER_MS = 250
# The app's developer log (on in every launch) writes a line for each
# main-thread turn of 30 ms or more: its wall time, the main thread's own
# processor time in it and its time ready to run but waiting for a
# processor. A slow answer is the app's when a turn's wall time less that
# wait is over ANSWER_MS; a turn that was long only because other programs
# held every processor is the machine's load, and the step says so.
# The log's times are seconds since 2001 (add REFERENCE_DATE for Unix time).
REFERENCE_DATE = 978307200.0
STALL = re.compile(r"\[stall\] main busy ([0-9.]+) ms  \(ended t=([0-9.]+)\) cpu ([0-9.]+) ms waiting for a processor ([0-9.]+) ms page reads ([0-9]+)")
# How long the app has to reach the state a step leads to (a loaded
# two-core machine opens, saves and reloads slowly).
SETTLE_S = 20
# The sessions' shell, whatever the machine's user has.
SHELL = "/bin/bash"
# A sanitizer build's tamb (ASan and UBSan) does everything two to three
# times slower: each deadline and the answer time above are this many times
# longer for it (Session.slowdown, set from the binary it plays).
SANITIZER_SLOWDOWN = 3


class Failure(Exception):
    """An invariant that did not hold, or a step that timed out."""


class Exited(Failure):
    """tamb ended while a step waited for it (a crash, say): said as such,
    never as the invariant the last report broke."""


# The first line of a sanitizer's report: UBSan's "file:line:column: runtime
# error: ...", ASan's (and the others') "==pid==ERROR: AddressSanitizer: ...".
SANITIZER_REPORT = re.compile(r"(?m)^\S+: runtime error: |^==\d+==ERROR: \w*Sanitizer")


def machine_pressure():
    """The load and the memory pressure (the share of the last 10 s every
    task waited for memory), for a failure that may be the machine's."""
    try:
        with open("/proc/loadavg") as load, open("/proc/pressure/memory") as memory:
            full = [line for line in memory.read().split("\n") if line.startswith("full")]
            return f"load {load.read().split()[0]}, memory pressure {full[0].split()[1] if full else 'unknown'}"
    except OSError:
        return "load unknown"


def sanitized(binary):
    """Whether `binary` is of a sanitizer build: it needs ASan's runtime."""
    try:
        needed = subprocess.run(["readelf", "--dynamic", binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False
    return b"libasan.so" in needed


# -- What the app shows ----------------------------------------------------

class Report:
    """One answer of the instance socket's `windows` request."""

    def __init__(self, answer, took_ms):
        self.answer, self.took_ms = answer, took_ms
        self.windows = answer.get("windows") or []

    def front(self):
        return self.windows[0] if self.windows else None

    def active_window(self):
        for window in self.windows:
            if window.get("active"):
                return window
        return None

    def document_tabs(self):
        """Every tab of every window that holds a file's text: (window, tab).
        A document tab with a file, and a diff tab whose working side is the
        file's own buffer (a document turned into its diff, or a diff whose
        working side loaded), which the report gives a digest as it does a
        document: the text goes with the tab from one kind to the other, and
        a diff tab without that buffer (one that compares two commits, or has
        not loaded) holds no text of the file's."""
        return [(window, tab) for window in self.windows for tab in window.get("tabs") or []
                if tab.get("path") and not tab.get("generated")
                and (tab.get("kind") == "document" or tab.get("kind") == "diff" and "digest" in tab)]

    def active_document(self):
        """The document tab a key typed now would reach: the active tab of
        the active window's active pane, when its editor holds the keyboard."""
        window = self.active_window()
        if not window or not window.get("focusVisible") or not (window.get("editor") or {}).get("hasKeyboard"):
            return None
        for tab in window.get("tabs") or []:
            if tab.get("activeInActivePane") and tab.get("kind") == "document":
                return tab
        return None


# The sessions playing now, for an interrupted run to end (see end_all).
LIVE = set()


def end_all():
    """Ends every session still playing: its processes, its display and,
    unless kept, its folder (a run stopped by Ctrl+C or a TERM)."""
    for session in list(LIVE):
        session.close()


class Session:
    """One tamb with a private home, display and repository."""

    def __init__(self, binary, work, log, keep=False):
        self.binary, self.work, self.log_lines, self.keep = binary, work, log, keep
        self.user = appdriver.User(os.path.join(work, "user"))
        self.run = os.path.join(self.user.root, "run")
        self.socket = os.path.join(self.run, "org.tamb.Tamb", "instance.sock")
        with open(os.path.join(self.user.root, "config", "org.tamb.Tamb", "defaults.json"), "w") as out:
            # The agents' release checks go to a port nothing listens on.
            out.write('{"agentReleaseHost":"http://127.0.0.1:9"}')
        self.repo = os.path.join(work, "repo")
        self.bin = os.path.join(self.user.root, "bin")
        os.makedirs(self.bin, exist_ok=True)
        shutil.copy(os.path.join(ROOT, "Tamb", "assistant", "claude", "tests", "standin", "claude"), os.path.join(self.bin, "claude"))
        os.chmod(os.path.join(self.bin, "claude"), 0o700)
        self.display = appdriver.Display(free=True)
        self.launcher = None
        self.launches = 0
        self.sanitized = sanitized(binary)
        self.slowdown = SANITIZER_SLOWDOWN if self.sanitized else 1
        # Where the sanitizers' reports go: ASan writes one file a process
        # (tamb, its wl-supervisor, a second `tamb FILE`) to its log_path;
        # UBSan, in a build with ASan, writes to the process's standard
        # error whatever its options say, which is stderr*.log here.
        self.reports = os.path.join(self.user.root, "sanitizer")
        os.makedirs(self.reports, exist_ok=True)
        self.scanned = {}  # a report source's path -> how much of it was read
        self.perf_log = os.path.join(self.user.root, "perf.log")
        self.perf_read = 0  # how much of the developer log was read
        LIVE.add(self)

    def environment(self):
        env = self.user.environment(self.display)
        env["PATH"] = self.bin + ":" + env.get("PATH", "")
        env["TAMB_NO_LANGUAGE_SERVERS"] = "1"
        # The terminal steps type bash, and the keeper's shells are known by
        # its name after a quit; a machine without SHELL would start zsh.
        env["SHELL"] = SHELL
        env["FONTCONFIG_FILE"] = os.environ.get("FONTCONFIG_FILE", os.path.join(os.path.dirname(os.path.dirname(self.binary)),
                                                                             "testing", "fonts.conf"))
        for name in ("TAMB_STANDIN_RECORDS", "TAMB_STANDIN_SCENARIOS"):
            env.pop(name, None)
        if self.sanitized:
            # As the sanitizer build's tests run (see TAMB_SANITIZE): no
            # leaks at exit (Qt's and the fonts' own), no web engine frees of
            # another size, no check of libvterm's printf. A report of ASan
            # ends the process; UBSan's go on, each one found after its step.
            env["ASAN_OPTIONS"] = ":".join(["log_path=" + os.path.join(self.reports, "asan"), "detect_leaks=0",
                                            "new_delete_type_mismatch=0", "check_printf=0", "abort_on_error=0"])
            env["UBSAN_OPTIONS"] = "print_stacktrace=1:report_error_type=1:halt_on_error=0"
        return env

    def stored(self):
        """The app's defaults as it last wrote them."""
        try:
            with open(os.path.join(self.user.root, "config", "org.tamb.Tamb", "defaults.json")) as stored:
                return json.load(stored)
        except (OSError, ValueError):
            return {}

    def deadline(self, seconds):
        """The monotonic time `seconds` from now, longer for a slower build."""
        return time.monotonic() + seconds * self.slowdown

    def sanitizer_report(self):
        """The first ASan or UBSan report any process of the session wrote
        since the last call, or None. Read after every step and at the end:
        a report of a process that has ended stays in its file."""
        if not self.sanitized:
            return None
        sources = [os.path.join(self.reports, name) for name in sorted(os.listdir(self.reports))]
        sources += [os.path.join(self.user.root, name) for name in sorted(os.listdir(self.user.root))
                    if name.startswith("stderr") and name.endswith(".log")]
        for path in sources:
            try:
                with open(path, "rb") as source:
                    source.seek(self.scanned.get(path, 0))
                    data = source.read()
            except OSError:
                continue
            # Whole lines only: a line still being written is read next time.
            data = data[:data.rfind(b"\n") + 1]
            self.scanned[path] = self.scanned.get(path, 0) + len(data)
            text = data.decode(errors="replace")
            found = SANITIZER_REPORT.search(text)
            if found:
                # The report's first lines (what, where, and the stack), and
                # where it was found.
                lines = text[found.start():].split("\n")[:30]
                return "\n".join([f"{lines[0]} (in {os.path.basename(path)})"] + lines[1:])
        return None

    def check_sanitizers(self):
        report = self.sanitizer_report()
        if report:
            raise Failure("sanitizer report: " + report)

    def say(self, text):
        self.log_lines.append(text)

    # The instance socket.
    def ask(self, timeout=5.0):
        """The instance's `windows` report, or None when nothing answers."""
        started = time.monotonic()
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
                channel.settimeout(timeout)
                channel.connect(self.socket)
                channel.sendall(json.dumps({"command": "windows", "cwd": "", "arguments": []}).encode() + b"\n")
                reply = b""
                while b"\n" not in reply:
                    chunk = channel.recv(65536)
                    if not chunk:
                        return None
                    reply += chunk
        except OSError:
            return None
        return Report(json.loads(reply.split(b"\n", 1)[0]), (time.monotonic() - started) * 1000)

    def wait_report(self, test, timeout=SETTLE_S, what="the app reached the step's state"):
        """The first report `test` passes; a Failure naming `what` and the
        last report when none does within `timeout` seconds."""
        deadline = self.deadline(timeout)
        last = None
        while True:
            report = self.ask()
            if report is not None:
                last = report
                result = test(report)
                if result:
                    return report
            if time.monotonic() >= deadline:
                raise Failure(f"timed out: {what}; last report: {summary(last)}")
            self.check_alive()
            time.sleep(0.1)

    def check_alive(self):
        if self.launcher is not None and self.launcher.poll() is not None:
            raise Exited(f"tamb exited (status {self.launcher.returncode}):\n{appdriver.last_words(self.user, 30)}")

    def unanswered(self, what):
        """A Failure for a socket that gave no answer: a tamb that died (its
        socket goes with it) is named as such, with how it ended."""
        if self.launcher is not None:
            try:
                self.launcher.wait(timeout=1.0 * self.slowdown)
            except subprocess.TimeoutExpired:
                pass
            self.check_alive()
        return Failure(what)

    # Launching and ending.
    def launch(self, arguments):
        env = self.environment()
        runtime = env.pop("XDG_RUNTIME_DIR")
        # The session bus is the launch's own and carries no runtime folder,
        # so that what is left of tamb after a quit is told apart from it.
        env["DBUS_SESSION_BUS_ADDRESS"] = ""
        # The developer log, emptied at each launch: its stall lines judge a
        # slow answer (see STALL).
        env["TAMB_PERF"] = "1"
        env["TAMB_PERF_FILE"] = self.perf_log
        self.perf_read = 0
        # Each launch writes a new stderr.log: the last one's is kept (with
        # what a keeper still running writes to it) for its reports.
        self.launches += 1
        previous = os.path.join(self.user.root, "stderr.log")
        if os.path.exists(previous):
            kept = os.path.join(self.user.root, f"stderr-{self.launches - 1}.log")
            os.rename(previous, kept)
            if previous in self.scanned:
                self.scanned[kept] = self.scanned.pop(previous)
        self.launcher = appdriver.start_in_own_session(["env", "XDG_RUNTIME_DIR=" + runtime, self.binary] + arguments, env, self.user)
        self.launched_at = time.monotonic()
        return self.wait_report(lambda r: r.windows and not any(w.get("restoring") for w in r.windows), 60,
                                "tamb listed its windows after its launch")

    def stalls(self):
        """The main thread's long turns the app logged since the last call:
        (wall ms, Unix time it ended, processor ms, ms waiting for a
        processor, pages read back from disk) each."""
        try:
            with open(self.perf_log, "rb") as log:
                log.seek(self.perf_read)
                text = log.read()
        except OSError:
            return []
        # Only whole lines; the rest is read next time.
        text = text[:text.rfind(b"\n") + 1]
        self.perf_read += len(text)
        return [(float(wall), float(ended) + REFERENCE_DATE, float(cpu), float(waiting), int(reads))
                for wall, ended, cpu, waiting, reads in STALL.findall(text.decode("utf-8", "replace"))]

    def tamb_pid(self):
        report = self.ask()
        return report.answer.get("pid") if report else None

    def processes(self):
        """The processes whose environment names this session's runtime folder."""
        marker = ("XDG_RUNTIME_DIR=" + self.run).encode()
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as environ:
                    if marker not in environ.read().split(b"\0"):
                        continue
                with open(f"/proc/{name}/stat") as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
                with open(f"/proc/{name}/cmdline", "rb") as cmdline:
                    found.append((int(name), cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()))
            except OSError:
                pass
        return found

    def wait_launcher(self, timeout):
        try:
            self.launcher.wait(timeout=timeout * self.slowdown)
            return True
        except subprocess.TimeoutExpired:
            return False

    def kill_everything(self):
        for pid, _ in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.launcher is not None:
            appdriver.end_group(self.launcher)

    def close(self):
        LIVE.discard(self)
        self.kill_everything()
        self.display.close()
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)

    # Input.
    def xdotool(self, *arguments):
        done = subprocess.run(["xdotool"] + list(arguments), env=dict(os.environ, DISPLAY=self.display.display),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        return done.stdout.decode(errors="replace")

    def keys(self, *names):
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)
            time.sleep(0.05)

    def type(self, text):
        self.xdotool("type", "--delay", "15", text)

    def display_focus_name(self):
        return self.xdotool("getwindowfocus", "getwindowname").rstrip("\n")

    def window_id(self, window):
        """The display's identifier of `window` (as the report gives it), or
        None when it is not on the display: by the identifier the report
        gives, as two windows may share a title (two untitled ones)."""
        if not window:
            return None
        visible = self.xdotool("search", "--onlyvisible", "--class", "tamb").split()
        if window.get("windowID") is not None:
            identifier = str(int(window["windowID"]))
            return identifier if identifier in visible else None
        for line in visible:
            if self.xdotool("getwindowname", line).rstrip("\n") == window.get("title"):
                return line
        return None

    def window_size(self, identifier):
        """The width and height of the window `identifier` on the display;
        None when xdotool gives none."""
        geometry = self.xdotool("getwindowgeometry", identifier)
        try:
            width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
        except (IndexError, ValueError):
            return None
        return width, height


def summary(report):
    """A short account of a report, for a failure's message."""
    if report is None:
        return "none"
    out = []
    for window in report.windows:
        tabs = ", ".join(f"{t.get('title')}{'*' if t.get('modified') else ''}{'@' if t.get('activeInActivePane') else ''}"
                         f"{'+' if t.get('shown') else ''}[{t.get('kind')} {t.get('pane')}]" for t in window.get("tabs") or [])
        label = f" {window['focusLabel']!r}" if window.get("focusLabel") else ""
        out.append(f"window {window.get('title')!r} active={window.get('active')} focus={window.get('focus')!r}/"
                   f"{window.get('focusClass')}{label} visible={window.get('focusVisible')} panes={window.get('paneCount')} tabs: {tabs}")
        if window.get("focusHolders"):
            out.append(f"  held in pane {window.get('focusPane')}: " + " < ".join(window["focusHolders"]))
    out.append(f"keyboardWindow={report.answer.get('keyboardWindow')!r} popups={report.answer.get('popups')} "
               f"alerts={[a.get('text') for a in report.answer.get('alerts') or []]}")
    return "\n    ".join(out)


# -- The shadow model and the steps ----------------------------------------

def pick(items, index):
    return items[index % len(items)] if items else None


def settle(world, what):
    """After a step: waits until every invariant holds, and fails with the
    one that still does not once the deadline passes."""
    session = world.session
    problem = [None]
    last = [None]

    def holds(report):
        last[0] = report
        problem[0] = document_problem(world, report) or chat_problem(world, report) or focus_problem(session, report)
        return problem[0] is None

    # A question the step left open (a click on a button that asks) is
    # cancelled, as a user who did not mean it would.
    # So is a panel that holds the keyboard (the Save panel of an untitled
    # tab): the keyboard must come back to the window after it.
    for _ in range(3):
        report = session.ask()
        if report is None:
            break
        holder = report.answer.get("keyboardWindow")
        panel = report.active_window() is None and holder and holder not in {w.get("title") for w in report.windows}
        if not report.answer.get("alerts") and not panel:
            break
        what = report.answer["alerts"][0].get("text") if report.answer.get("alerts") else f"panel {holder}"
        session.say(f"      cancelled the question {what!r}")
        session.keys("Escape")
        time.sleep(0.5)
    try:
        report = session.wait_report(holds, SETTLE_S, what)
    except Exited as exited:
        # The last report is from before the end: what it broke may be no
        # more than a change the app had not shown yet when it went.
        raise Failure(f"{exited}\n  last report: {summary(last[0])}" + (f"\n  its problem then: {problem[0]}" if problem[0] else "")) from None
    except Failure as failure:
        # The last report on a line of its own: shrinking compares the
        # first line only.
        raise Failure(f"{problem[0]}\n  last report: {summary(last[0])}" if problem[0] else f"{failure}") from None
    world.loose.clear()
    world.kept.clear()
    world.closing.clear()
    world.reloading.clear()
    world.drafts_loose = False
    # A settled app answers at once: two of three asks within ANSWER_MS.
    times = []
    session.stalls()  # the step's own turns are not the asks'
    asked = time.time()
    for _ in range(3):
        again = session.ask()
        if again is None:
            raise session.unanswered("the app stopped answering its instance socket")
        times.append(again.took_ms)
        time.sleep(0.05)
    answered = time.time()
    limit = ANSWER_MS * session.slowdown
    if sorted(times)[1] > limit:
        # The turns that held the answers, logged as each ended: give the
        # log's writer a moment.
        time.sleep(0.3)
        turns = [(wall, cpu, waiting, reads) for wall, ended, cpu, waiting, reads in session.stalls()
                 if asked <= ended <= answered + 0.05 and wall > limit]
        asks = ", ".join(f"{t:.0f}" for t in times)
        figures = "; ".join(f"{wall:.0f} ms, {cpu:.0f} of it running, {waiting:.0f} waiting for a processor, "
                            f"{reads} pages read back from disk" for wall, cpu, waiting, reads in turns)
        if not turns or any(wall - waiting > limit for wall, _, waiting, _ in turns):
            # A machine short of memory blocks the main thread on its own
            # code's pages: the pressure tells that apart from the app's wait.
            raise Failure(f"the settled app took {sorted(times)[1]:.0f} ms to answer its instance socket (asks: {asks}; "
                          f"its main-thread turns over {limit:.0f} ms then: {figures or 'none logged'}; "
                          f"the machine's {machine_pressure()})")
        session.say(f"      a slow answer (asks: {asks} ms) while the main thread waited for a processor: {figures}")
    return report


class Steps:
    """The catalogue: each step a method taking the world and its arguments."""

    def __init__(self, world):
        self.world, self.session = world, world.session

    def report(self):
        report = self.session.ask()
        if report is None:
            raise self.session.unanswered("the app does not answer its instance socket")
        return report

    def open_tabs(self):
        return [path_of(tab) for _, tab in self.report().document_tabs()]

    def wait_active(self, path, what):
        """The file in front of the active pane; or brought forward in a
        pane dragged down to its label, where it was open: that pane's label
        names it, and the keyboard stays in a pane that shows."""
        self.session.wait_report(lambda r: any(path_of(t) == path and (t.get("activeInActivePane") or (t.get("shown") and t.get("collapsed")))
                                               for _, t in r.document_tabs()), SETTLE_S, what)

    # Documents.
    def open_quick(self, file):
        relative = pick(self.world.files, file)
        window = self.report().active_window() or {}
        if window.get("root") != self.session.repo:
            return "skipped: the active window is not the repository's"
        if self.terminal_has_keys():
            return "skipped: the terminal takes Ctrl+T"
        if read_file(os.path.join(self.session.repo, relative)) is None:
            # Moved or deleted by another program (and maybe committed so):
            # Quick Open lists the files there are, so it offers another.
            return "skipped: no such file to find"
        self.session.keys("ctrl+t")
        self.session.wait_report(lambda r: r.active_window() and "quickOpen" in r.active_window(), SETTLE_S, "Quick Open showed")
        self.session.type(relative)
        self.session.wait_report(lambda r: (r.active_window() or {}).get("quickOpen", [None])[:1] == [relative], SETTLE_S,
                                 f"Quick Open ranked {relative} first")
        self.session.keys("Return")
        self.wait_active(os.path.join(self.session.repo, relative), f"Return in Quick Open showed {relative}")

    def open_cli(self, file):
        path = os.path.join(self.session.repo, pick(self.world.files, file))
        if read_file(path) is None and path not in self.open_tabs():
            # A file that is not there (deleted or moved by another program)
            # opens as a new empty document at its path, written on its
            # first save.
            self.world.set_text(path, b"")
        env = self.session.environment()
        done = subprocess.run([self.session.binary, path], env=env, cwd=self.session.repo, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60 * self.session.slowdown)
        # What it wrote is read for reports as tamb's own is.
        with open(os.path.join(self.session.user.root, "stderr-open.log"), "ab") as kept:
            kept.write(done.stderr)
        if done.returncode != 0:
            raise Failure(f"`tamb {path}` beside the running one ended with {done.returncode}: {done.stderr.decode()[-300:]}")
        self.wait_active(path, f"`tamb {os.path.basename(path)}` showed its file")

    def pointer(self, report=None):
        """The active window's report of where its parts stand (the sidebar's
        rows and mode buttons, the active pane's tabs)."""
        report = report or self.report()
        return (report.active_window() or {}).get("pointer") or {}

    def click_at(self, window, x, y):
        identifier = self.session.window_id(window)
        if identifier is None:
            return False
        self.session.xdotool("mousemove", "--window", identifier, str(x), str(y), "click", "1")
        return True

    def open_tree(self, row):
        """A click on a row of the sidebar's file tree (its Files mode shown
        first by a click on its button): a file's row opens it in the active
        pane, a folder's opens or closes the folder."""
        report = self.report()
        window = report.active_window() or {}
        if window.get("root") != self.session.repo:
            return "skipped: the active window is not the repository's"
        if not self.pointer(report).get("rows"):
            button = (self.pointer(report).get("modeBar") or {}).get("files")
            if not button:
                return "skipped: no sidebar mode bar"
            if button["y"] < 0 or button["x"] < 0:
                # A hidden sidebar stands out of the window, its mode bar
                # with it.
                return "skipped: the sidebar is hidden"
            if not self.click_at(window, button["x"] + button["width"] // 2, button["y"] + button["height"] // 2):
                return "skipped: no window on the display"
            report = self.session.wait_report(lambda r: self.pointer(r).get("rows"), SETTLE_S, "a click on Files showed the tree")
        # Changes on disk (another program's, git's) reach the tree at most
        # once a second: a row they add or take away above moves the rows
        # under the pointer, and the click would find another file.
        report = self.session.wait_report(lambda r: self.pointer(r).get("rows") and not self.pointer(r).get("treeCatchingUp"),
                                          SETTLE_S, "the tree took the changes on disk")
        # Only rows wholly in the tree's view: a row scrolled partly out of
        # it, at its top or under the filter field at its foot, has its
        # middle where the click would find something else.
        pointer = self.pointer(report)
        field = pointer.get("filter") or {}
        view = pointer.get("tree")
        rows = [r for r in pointer["rows"] if not field or r["y"] + r["height"] <= field["y"]
                or r["y"] >= field["y"] + field["height"]]
        if view:
            rows = [r for r in rows if view["y"] <= r["y"] and r["y"] + r["height"] <= view["y"] + view["height"]]
        # A hidden sidebar keeps its rows, placed above the window where no
        # click finds them.
        rows = [r for r in rows if r["y"] >= 0]
        if not rows:
            return "skipped: no row of the tree on the window (the sidebar is hidden)"
        chosen = pick(rows, row)
        if not self.click_at(window, chosen["x"] + min(chosen["width"] // 2, 60), chosen["y"] + chosen["height"] // 2):
            return "skipped: no window on the display"
        if "." not in chosen.get("name", ""):
            # A folder's row takes the keyboard; Right opens the folder, or
            # moves into it when it is open.
            try:
                self.session.wait_report(lambda r: (r.active_window() or {}).get("focus") == "fileOutline", 3,
                                         "a click on a folder's row gave the tree the keys")
            except Failure:
                return f"the folder {chosen.get('name')}, the keys elsewhere"
            self.session.keys("Right")
            return f"the folder {chosen.get('name')}"
        def shown(report):
            return any(path_of(t).endswith("/" + chosen["name"]) and t.get("shown") for _, t in report.document_tabs())
        # A second click on the name of the selected row, the tree holding
        # the keys a while, starts its rename instead; Escape leaves it, as
        # a user who did not mean it would.
        report = self.session.wait_report(lambda r: shown(r) or (r.active_window() or {}).get("focus") == "renameField",
                                          SETTLE_S, f"a click on {chosen['name']} in the tree showed it")
        if not shown(report):
            self.session.keys("Escape")
            self.session.wait_report(lambda r: (r.active_window() or {}).get("focus") == "fileOutline", SETTLE_S,
                                     f"Escape left the rename of {chosen['name']} with the keys in the tree")
            return f"a click on the selected {chosen['name']} began its rename, left by Escape"

    def open_search(self, word, row):
        """Find in Workspace (Ctrl+Shift+F), a word typed over what its field
        held, and a click on a match among the results: its file opens."""
        report = self.report()
        if (report.active_window() or {}).get("root") != self.session.repo:
            return "skipped: the active window is not the repository's"
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        self.session.keys("ctrl+shift+f")
        try:
            self.session.wait_report(lambda r: (r.active_window() or {}).get("focus") == "searchQuery", SETTLE_S,
                                     "Ctrl+Shift+F gave the search field the keys")
        except Failure:
            raise
        self.session.keys("ctrl+a")
        self.session.type(word)
        if not self.texts_holding(word, report):
            # Nothing holds the word: no file on disk, and no edited tab
            # (whose text, not its file's, is what the search reads).
            self.session.wait_report(lambda r: self.pointer(r).get("searchNoResults") == word, SETTLE_S,
                                     f"the search for {word!r}, which nothing holds, said \"No results\"")
            return f"nothing holds {word!r}"
        def matches(report):
            # The rows of this search, not of the text the field held before
            # (they stay until its results come): each match's line holds
            # the word, on disk or in the file's open tab (whose unsaved
            # text is what the search reads, a merge's markers on disk not).
            found = [m for m in self.pointer(report).get("searchResults") or [] if "line" in m]
            for match in found[:3]:
                texts = (read_file(match["path"]) or b"", self.world.texts.get(match["path"]) or b"")
                if not any(0 < match["line"] <= len(lines) and word.encode().lower() in lines[match["line"] - 1].lower()
                           for lines in (text.split(b"\n") for text in texts)):
                    return []
            return found
        report = self.session.wait_report(matches, SETTLE_S, f"the search for {word!r} listed matches")
        # Only a match wholly in the list's view: one scrolled partly out of
        # it has its middle where the click would find something else.
        view = self.pointer(report).get("searchView")
        found = matches(report)
        match = pick([m for m in found if not view or view["y"] <= m["y"] and m["y"] + m["height"] <= view["y"] + view["height"]]
                     or found, row)
        if not self.click_at(report.active_window() or {}, match["x"] + match["width"] // 2, match["y"] + match["height"] // 2):
            return "skipped: no window on the display"
        self.session.wait_report(lambda r: any(path_of(t) == match["path"] and t.get("shown") for _, t in r.document_tabs()), SETTLE_S,
                                 f"a click on a match in {os.path.basename(match['path'])} showed the file")

    def texts_holding(self, word, report):
        """The repository's files whose text, as Find in Workspace reads it,
        holds `word` (in any case): an edited tab's text, else the file's."""
        edited = {path_of(t) for _, t in report.document_tabs() if t.get("modified")}
        needle = word.encode().lower()
        found = [path for path in edited if needle in (self.world.texts.get(path, needle)).lower()]
        for folder, names, files in os.walk(self.session.repo):
            names[:] = [n for n in names if n != ".git"]
            for name in files:
                path = os.path.join(folder, name)
                if path not in edited and needle in (read_file(path) or b"").lower():
                    found.append(path)
        return found

    def on_display(self, window):
        """The display's identifier of `window` (as the report gives it) with
        its width and height; a step's "skipped: ..." when it has none."""
        identifier = self.session.window_id(window) if window else None
        if identifier is None:
            return "skipped: no window on the display"
        size = self.session.window_size(identifier)
        if size is None:
            return "skipped: no geometry"
        return (identifier, *size)

    def drag_tab(self, tab, x, y):
        """A tab of the active pane dragged by the pointer (pressed, moved in
        steps, released) to (x, y) thousandths of the window: onto another
        pane, its tab bar, an edge that splits, or back into its own bar."""
        report = self.report()
        window = report.active_window() or {}
        # Only the tabs the bar shows: a scrolled bar's others stand beyond
        # its ends, where a press lands on whatever is there.
        tabs = [t for t in self.pointer(report).get("tabBar") or [] if t.get("inView", True)]
        if not tabs:
            return "skipped: no tab bar in the active pane"
        placed = self.on_display(window)
        if isinstance(placed, str):
            return placed
        identifier, width, height = placed
        chosen = pick(tabs, tab)
        fromX, fromY = chosen["x"] + chosen["width"] // 2, chosen["y"] + chosen["height"] // 2
        toX, toY = width * x // 1000, height * y // 1000
        self.session.xdotool("mousemove", "--window", identifier, str(fromX), str(fromY), "mousedown", "1")
        for part in range(1, 11):
            self.session.xdotool("mousemove", "--window", identifier, str(fromX + (toX - fromX) * part // 10),
                                 str(fromY + (toY - fromY) * part // 10))
            time.sleep(0.06)
        self.session.xdotool("mouseup", "1")
        time.sleep(0.3)
        # A drop that opened a menu is answered by Escape.
        if self.report().answer.get("popups"):
            self.session.keys("Escape")

    def new_file(self):
        """Ctrl+N: an untitled document in front, its editor with the keys."""
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        self.session.keys("ctrl+n")

    def editor_with_keys(self):
        """The document whose editor holds the keyboard, after a click into
        the active pane's text when nothing does; None when none can."""
        report = self.report()
        tab = report.active_document()
        if tab is None:
            window = report.active_window() or report.front()
            editor = (window or {}).get("editor")
            if not editor:
                return None
            x, y, width, height = editor["text"]
            identifier = self.session.window_id(window)
            if identifier is None:
                return None
            # The middle of the text: its top runs on under the pane's band,
            # whose upper part moves the window rather than taking a click.
            self.session.xdotool("mousemove", "--window", identifier, str(x + width // 2), str(y + height // 2), "click", "1")
            try:
                report = self.session.wait_report(lambda r: r.active_document() is not None, 3, "a click gave the editor the keys")
            except Failure:
                return None
            tab = report.active_document()
        # Generated output shows under a name of no file: the model follows
        # it no more than an untitled tab.
        return "" if tab.get("generated") else path_of(tab)

    def type(self, text):
        path = self.editor_with_keys()
        if path is None:
            return "skipped: no editor"
        self.session.keys("ctrl+End")
        self.session.type(text)
        if not path:
            return "into an untitled tab, which the model does not follow"
        # The tab may have followed a move of its file since the last check
        # (a loaded app reads the move a moment late): its text came along.
        self.world.follow(path, set(self.open_tabs()))
        self.world.typed(path, self.world.texts.get(path, read_file(path) or b""), text.encode())

    def clear(self):
        path = self.editor_with_keys()
        if path is None:
            return "skipped: no editor"
        self.session.keys("ctrl+a", "BackSpace")
        if not path:
            return "in an untitled tab"
        self.world.set_text(path, b"")
        self.world.pristine.discard(path)
        self.world.typed_at = time.monotonic()

    def undo(self, redo=False):
        path = self.editor_with_keys()
        if path is None:
            return "skipped: no editor"
        before = self.report().active_document()
        self.session.keys("ctrl+shift+z" if redo else "ctrl+z")
        if path:
            self.world.loose.add(path)
            if before and path_of(before) == path and before.get("conflict"):
                self.world.kept.add(path)
            self.world.pristine.discard(path)
        self.world.typed_at = time.monotonic()

    def redo(self):
        return self.undo(redo=True)

    def save(self, conflict="cancel"):
        self.session.keys("ctrl+s")
        self.answer_conflicts(conflict)

    def save_all(self, conflict="cancel"):
        self.session.keys("ctrl+alt+s")
        self.answer_conflicts(conflict)

    def close_tab(self, answer, conflict="cancel"):
        self.conflict = conflict
        before = self.report()
        active = before.active_window()
        shown = [t for t in (active or {}).get("tabs", []) if t.get("activeInActivePane")]
        self.session.keys("ctrl+w")
        if not shown or shown[0].get("kind") != "document":
            return
        path = path_of(shown[0])
        try:
            report = self.session.wait_report(lambda r: r.answer.get("alerts") or not any(
                t.get("id") == shown[0].get("id") and path_of(t) == path and t.get("activeInActivePane")
                for _, t in r.document_tabs()), 5, "the tab closed or asked")
        except Failure:
            return
        alerts = report.answer.get("alerts") or []
        if not alerts:
            return
        self.answer_alert(alerts[0], answer, path)

    def answer_alert(self, alert, answer, path):
        wanted = {"cancel": "Cancel", "discard": "Don\u2019t Save", "save": "Save"}[answer]
        if self.press_answer(wanted) and answer == "discard":
            self.world.closing[path] = "discard"
        # A Save that finds the file changed on disk and is answered
        # "Discard My Changes" ends the close as Don't Save does.
        if self.answer_conflicts(self.conflict) and answer == "save":
            self.world.closing[path] = "discard"

    def press_answer(self, wanted):
        """Moves the question's keyboard to its answer `wanted` with Tab and
        presses it with Space, as a user of the keyboard does; Escape when
        that answer is not there. Whether it was pressed."""
        if wanted == "Cancel":
            self.session.keys("Escape")
            return False
        for _ in range(6):
            alerts = self.report().answer.get("alerts") or []
            if not alerts:
                return False
            if (alerts[0].get("focus") or "").replace("&", "") == wanted:
                self.session.keys("space")
                return True
            self.session.keys("Tab")
        self.session.keys("Escape")
        return False

    # What a save that finds its file changed on disk is answered with.
    conflict = "cancel"

    def answer_conflicts(self, conflict):
        """Answers each "changed on disk" question a save asks: Save Anyway,
        Discard My Changes (the tab takes the file's text) or Cancel.
        Whether Discard My Changes was pressed."""
        discarded = False
        for _ in range(8):
            try:
                report = self.session.wait_report(lambda r: r.answer.get("alerts"), 1.5, "a question")
            except Failure:
                return discarded
            alert = report.answer["alerts"][0]
            if "changed on disk" not in alert.get("text", "") and "merge conflict" not in alert.get("text", ""):
                return discarded
            wanted = {"cancel": "Cancel", "anyway": "Save Anyway", "discard": "Discard My Changes"}[conflict]
            if self.press_answer(wanted) and conflict == "discard":
                self.world.reloading.update(path_of(t) for _, t in report.document_tabs())
                discarded = True
            time.sleep(0.3)
        return discarded

    def reopen_closed(self):
        self.session.keys("ctrl+shift+t")
        time.sleep(0.3)
        # A tab back with the unsaved text it closed with is stored as typing
        # is, within a couple of seconds: a crash sooner may lose it.
        self.world.typed_at = time.monotonic()

    # Panes and tabs.
    def split(self, keys):
        """Split Editor: the new pane shows the active tab's counterpart (a
        copy of a file, a new chat, a new terminal) and is the active one.
        An untitled document has no file for a copy to follow, so its split
        leaves the new pane empty, holding the keyboard itself."""
        window = self.report().active_window() or {}
        front = [t for t in window.get("tabs") or [] if t.get("activeInActivePane")]
        self.session.keys(keys)
        if not front or front[0].get("kind") != "document" or front[0].get("path"):
            return None
        count = window.get("paneCount") or 0

        def grown(report):
            return ((report.active_window() or {}).get("paneCount") or 0) > count
        try:
            self.session.wait_report(grown, 3, "the split made a pane")
        except Failure:
            return "no room for another pane"
        self.session.wait_report(
            lambda r: grown(r) and not any(t.get("activeInActivePane") for t in r.active_window().get("tabs") or [])
            and r.active_window().get("focus") == EMPTY_PANE and r.active_window().get("focusVisible"),
            SETTLE_S, "the split of an untitled document left the new pane empty, active, with the keyboard")
        return "into an empty pane"

    def split_right(self):
        return self.split("ctrl+backslash")

    def split_down(self):
        return self.split("ctrl+alt+backslash")

    def close_pane(self):
        self.session.keys("ctrl+shift+backslash")

    def move_tab_to_next_pane(self):
        self.session.keys("ctrl+alt+bracketright")

    def focus_next_pane(self):
        self.session.keys("ctrl+alt+Right")

    def next_tab(self):
        self.session.keys("ctrl+Tab")

    def tab_number(self, number):
        self.session.keys(f"ctrl+{number}")

    # Windows.
    def terminal_has_keys(self):
        return terminal_with_keys(self.report().active_window()) is not None

    def new_window(self):
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        count = len(self.report().windows)
        self.session.keys("ctrl+shift+n")
        self.session.wait_report(lambda r: len(r.windows) > count, SETTLE_S, "Ctrl+Shift+N opened a window")

    def close_window(self, answer):
        """Ctrl+Shift+W on a window other than the repository's last one,
        and never on the app's last window: on Linux that close is the quit
        (no menu bar or dock stays without a window), which quit_relaunch
        plays as Ctrl+Q."""
        report = self.report()
        window = report.active_window() or {}
        if window.get("root") == self.session.repo and sum(w.get("root") == self.session.repo for w in report.windows) < 2:
            return "skipped: the repository's only window"
        if len(report.windows) < 2:
            return "skipped: the app's only window, whose close quits"
        paths = [path_of(t) for t in window.get("tabs") or [] if t.get("kind") == "document" and t.get("path")]
        self.session.keys("ctrl+shift+w")
        for _ in range(6):
            try:
                asked = self.session.wait_report(lambda r: r.answer.get("alerts"), 2, "a question")
            except Failure:
                return
            text = asked.answer["alerts"][0].get("text", "")
            path = next((p for p in paths if os.path.basename(p) in text), None)
            self.answer_alert(asked.answer["alerts"][0], answer, path)
            if answer == "cancel":
                return

    # Focus.
    def files_sidebar(self):
        self.session.keys("ctrl+shift+e")

    def escape(self):
        self.session.keys("Escape")

    def tab_key(self, back):
        report = self.report()
        if report.active_document() is not None:
            return "skipped: the editor would take the Tab"
        # An editable diff's body takes Tab as its indent, as an editor does.
        window = report.active_window() or {}
        if any(t.get("activeInActivePane") and t.get("kind") == "diff" and t.get("working") == "editable"
               for t in window.get("tabs") or []):
            return "skipped: the diff's text would take the Tab"
        # Tab in an empty composer takes the chat's suggestion.
        self.world.drafts_loose = True
        self.session.keys("shift+Tab" if back else "Tab")

    def click_part(self, x, y):
        """A click at (x, y) thousandths of the front window."""
        report = self.report()
        window = report.active_window() or report.front()
        placed = self.on_display(window)
        if isinstance(placed, str):
            return placed
        identifier, width, height = placed
        # A click on a chat's Send sends its draft.
        self.world.drafts_loose = True
        self.session.xdotool("mousemove", "--window", identifier, str(width * x // 1000), str(height * y // 1000), "click", "1")
        time.sleep(0.3)
        # A click that opened a question or a menu is answered by Escape,
        # as a user who did not mean it would.
        report = self.report()
        if report.answer.get("popups") or report.answer.get("alerts"):
            self.session.keys("Escape")

    # The editor's views of its file.
    def blame(self):
        """Ctrl+Alt+B in an editor turns inline blame on or off: its column
        shows for a file git knows, unless its text is empty (no line to
        blame)."""
        path = self.editor_with_keys()
        if path is None:
            return "skipped: no editor"
        empty = (self.report().active_document() or {}).get("length") == 0
        self.session.keys("ctrl+alt+b")
        self.world.blame = not self.world.blame
        known = path and git(self.session.repo, "ls-files", "--error-unmatch", "--", os.path.relpath(path, self.session.repo),
                             check=False).returncode == 0
        wanted = bool(self.world.blame and known and not empty)
        try:
            self.session.wait_report(lambda r: ((r.active_window() or {}).get("editor") or {}).get("blameColumn") is wanted,
                                     SETTLE_S if wanted or not self.world.blame else 3,
                                     f"Ctrl+Alt+B {'showed' if wanted else 'hid'} the blame column")
        except Failure:
            if wanted or not self.world.blame:
                raise
            return "no blame column for a file git does not know"

    def font_size(self, how):
        """Ctrl+= (bigger), Ctrl+- (smaller) or Ctrl+0 (the size set): the
        editor's text takes the new size."""
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        before = ((self.report().active_window() or {}).get("editor") or {}).get("fontSize")
        self.session.keys({"bigger": "ctrl+equal", "smaller": "ctrl+minus", "actual": "ctrl+0"}[how])
        if before is None or how == "actual":
            return None
        try:
            self.session.wait_report(lambda r: (((r.active_window() or {}).get("editor") or {}).get("fontSize") or before) != before,
                                     3, "the editor's text took the new size")
        except Failure:
            return "the size stays (at its limit)"

    def appearance(self, look):
        """Settings by Ctrl+, then the look's picture at Appearance chosen by
        the keyboard (Tab onto it, Space), then Ctrl+W: the windows take the
        look, and the keyboard comes back to the window it left."""
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        if self.report().active_window() is None:
            return "skipped: no window of tamb's active"
        self.session.keys("ctrl+comma")
        self.session.wait_report(lambda r: r.answer.get("keyboardWindow") == "Appearance"
                                 and r.answer.get("keyboardFocus") == "sections", SETTLE_S,
                                 "Ctrl+, showed Settings at Appearance with the keys")
        wanted = "appearance-" + look
        for _ in range(8):
            if self.report().answer.get("keyboardFocus") == wanted:
                break
            self.session.keys("Tab")
        else:
            raise Failure(f"Tab in Settings never reached the {look} picture")
        self.session.keys("space")
        if look != "system":
            self.session.wait_report(lambda r: r.windows and all(w.get("dark") is (look == "dark") for w in r.windows), SETTLE_S,
                                     f"the {look} picture turned every window {look}")
        self.session.keys("ctrl+w")
        self.session.wait_report(lambda r: r.active_window() is not None, SETTLE_S, "Ctrl+W closed Settings, a window took the keys back")

    # What a pane shows of its file.
    def show_mode(self, mode):
        """A click on a segment of the active pane's File / Diff / Preview
        toggle: the document turns into its diff tab (the same tab, holding
        the same text, now shown as its changes against git), a diff back
        into its document, a markdown file into its rendered page. A diff
        with nothing to show gives the pane back to the file."""
        report = self.report()
        window = report.active_window() or {}
        toggle = window.get("modeToggle") or {}
        point = (toggle.get("modes") or {}).get(mode)
        if not point:
            return f"skipped: the active pane offers no {mode}"
        if toggle.get("current") == mode:
            return f"skipped: the active pane shows its {mode} already"
        identifier = self.session.window_id(window)
        if identifier is None:
            return "skipped: no window on the display"
        self.session.xdotool("mousemove", "--window", identifier, str(point[0]), str(point[1]), "click", "1")
        try:
            self.session.wait_report(lambda r: ((r.active_window() or {}).get("modeToggle") or {}).get("current") == mode, 5,
                                     f"a click on {mode} showed it")
        except Failure:
            shown = ((self.report().active_window() or {}).get("modeToggle") or {}).get("current")
            return f"the pane shows its {shown} (nothing to show as {mode})"

    # Outside changes.
    def outside_change(self, file, how):
        report = self.report()
        tabs = report.document_tabs()
        open_paths = [path_of(t) for _, t in tabs]
        path = pick(open_paths, file) or os.path.join(self.session.repo, pick(self.world.files, file))
        clean = {path_of(t) for _, t in tabs if not t.get("modified")}
        before = read_file(path)
        if before is None:
            return "skipped: no file"
        if how == "append":
            data = before + b"outside line\n"
        elif how == "replace":
            data = b"replaced by another program\n"
        else:
            data = None
        if how == "delete":
            os.remove(path)
        elif how == "rename":
            os.rename(path, path + ".moved")
            if path + ".moved" in open_paths:
                # Moved over a file open already: that file's tabs take the
                # moved text as a change of their file, and the moved file's
                # tabs stay on its name, their file gone (one path, one
                # document).
                if path + ".moved" in clean:
                    self.world.outside_wrote(path + ".moved", before, report)
            else:
                self.world.renamed[path] = path + ".moved"
        else:
            # As an editor that saves by renaming a new file over the old.
            temporary = path + ".outside~"
            with open(temporary, "wb") as out:
                out.write(data)
            os.rename(temporary, path)
        if path in clean and data is not None:
            self.world.outside_wrote(path, data, report)
        elif data is not None and data != before and any(path_of(t) == path and t.get("shown") and t.get("digest") != fnv1a64(data)
                                                         for _, t in tabs):
            # A shown tab with edits is marked as changed on disk once the
            # app has read the file, and no longer when the file holds its
            # saved text again: what an undo or redo does next depends on it.
            back = fnv1a64(data) == self.world.saved.get(path)
            self.session.wait_report(
                lambda r: any(path_of(t) == path and bool(t.get("conflict")) is not back for _, t in r.document_tabs()), SETTLE_S,
                f"the edited tab of {os.path.basename(path)} was {'no longer ' if back else ''}marked as changed on disk")
        # A tab whose file went holds its only copy, kept as typing is.
        self.world.typed_at = time.monotonic()

    def outside_git(self, how):
        report = self.report()
        tabs = report.document_tabs()
        clean = {path_of(t) for _, t in tabs if not t.get("modified")}
        paths = {path_of(t) for _, t in tabs}
        before = {p: read_file(p) for p in paths}
        repo = self.session.repo
        if how == "commit":
            git(repo, "add", "-A")
            git(repo, "commit", "-q", "-m", "outside", check=False)
        elif how == "stash":
            git(repo, "stash", "-q", check=False)
        elif how == "stash_pop":
            git(repo, "stash", "pop", "-q", check=False)
        elif how == "reset_hard":
            git(repo, "reset", "-q", "--hard", "HEAD~1")
        elif how == "checkout_file":
            if not paths:
                return "skipped: nothing open"
            path = sorted(paths)[0]
            git(repo, "checkout", "-q", "HEAD~3", "--", os.path.relpath(path, repo), check=False)
        elif how == "merge_conflict":
            outcome = self.merge_with_a_conflict(sorted(paths), clean, report)
            if outcome:
                return outcome
        for path in paths:
            after = read_file(path)
            if after != before[path] and path in clean and after is not None:
                self.world.outside_wrote(path, after, report)
        self.world.typed_at = time.monotonic()

    def merge_with_a_conflict(self, paths, clean, report):
        """Another branch, made from HEAD, changes the first line of a file
        (the first open one git knows, else the first of the repository),
        HEAD's branch commits its own change of that line, and `git merge`
        of the other branch stops there in conflict: the file holds both
        lines between conflict markers. The working tree is touched only by
        that commit and the merge."""
        repo = self.session.repo
        tracked = [p for p in paths if git(repo, "ls-files", "--error-unmatch", "--", os.path.relpath(p, repo), check=False).returncode == 0]
        path = tracked[0] if tracked else os.path.join(repo, self.world.files[len(self.world.files) // 2])
        relative = os.path.relpath(path, repo)
        if git(repo, "rev-parse", "-q", "--verify", "MERGE_HEAD", check=False).returncode == 0:
            return "skipped: a merge is under way"
        head = git(repo, "cat-file", "-p", f"HEAD:{relative}", check=False)
        if head.returncode != 0 or read_file(path) is None:
            return "skipped: no such file at HEAD"
        theirs = b"theirs: " + head.stdout.split(b"\n", 1)[0] + b"\n" + (head.stdout.split(b"\n", 1) + [b""])[1]
        blob = subprocess.run(["git", "hash-object", "-w", "--stdin"], cwd=repo, input=theirs, stdout=subprocess.PIPE,
                              check=True).stdout.decode().strip()
        index = os.path.join(self.session.work, "merge-index")
        environment = dict(os.environ, GIT_INDEX_FILE=index)
        subprocess.run(["git", "read-tree", "HEAD"], cwd=repo, env=environment, check=True)
        subprocess.run(["git", "update-index", "--cacheinfo", f"100644,{blob},{relative}"], cwd=repo, env=environment, check=True)
        tree = subprocess.run(["git", "write-tree"], cwd=repo, env=environment, stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        os.remove(index)
        other = git(repo, "commit-tree", tree, "-p", "HEAD", "-m", "theirs").stdout.decode().strip()
        ours = b"ours: " + read_file(path)
        with open(path + ".outside~", "wb") as out:
            out.write(ours)
        os.rename(path + ".outside~", path)
        # A text the file held before the merge wrote its markers: a clean
        # tab behind another may read it then, and keep it until shown.
        if path in clean:
            self.world.outside_wrote(path, ours, report)
        git(repo, "commit", "-q", "-m", "ours", "--", relative, check=False)
        git(repo, "merge", "-q", "--no-edit", other, check=False)

    # Terminals.
    def active_kind(self, report=None):
        report = report or self.report()
        window = report.active_window() or report.front() or {}
        for tab in window.get("tabs") or []:
            if tab.get("activeInActivePane"):
                return tab.get("kind")
        return None

    @staticmethod
    def terminal_tabs(window):
        return [t for t in (window or {}).get("tabs") or [] if t.get("kind") == "terminal"]

    def open_terminal(self):
        """Ctrl+` (Show Terminal) brings forward a terminal of the window
        whose shell waits at its prompt, from one such terminal in front to
        the next (wrapping), and adds a terminal only when none is free. The
        driver's shells are all free (what it types into them ends at once),
        so the window gains a terminal only when it had none. A terminal in a
        collapsed pane (a label only) is none the user could see: it is not
        brought forward, and one is added when all are there."""
        every = self.terminal_tabs(self.report().active_window())
        before = [t for t in every if not t.get("collapsed")]
        was = next((i for i, t in enumerate(before) if t.get("activeInActivePane")), None)
        self.session.keys("ctrl+grave")
        self.world.terminals = True

        def at_prompt(tab):
            terminal = tab.get("terminal") or {}
            if not (terminal.get("view") or {}).get("keyboard"):
                return False
            # A shell held across a quit shows the prompt it drew then.
            return terminal.get("inputReady", 0) > 0 or terminal.get("adopted") and not terminal.get("foregroundBusy")

        # Pressed on one of several, the next; else any terminal of the
        # window's, or the one it had to add.
        wanted = (was + 1) % len(before) if was is not None else None
        expected = (f"Ctrl+` showed terminal {wanted + 1} of {len(before)}, the one after the terminal in front"
                    if wanted is not None else "Ctrl+` showed a terminal")
        expected += " at its prompt with the keys, " + (f"and added none beside the {len(before)} at their prompts" if before
                                                         else "added as the window had none")

        def shown(report):
            after = self.terminal_tabs(report.active_window())
            front = [t for t in after if t.get("activeInActivePane")]
            # Listed in the window's order, which a pane made active does
            # not change: the one wanted is known by its id.
            return (front and at_prompt(front[0]) and len(after) == len(every) + (0 if before else 1)
                    and (wanted is None or front[0].get("id") == before[wanted].get("id")))

        self.session.wait_report(shown, SETTLE_S, expected)

    def terminal_append(self, file):
        """A line appended to an open file by a command typed into the
        terminal shown: the file changes on disk as by any other program."""
        report = self.report()
        holder = terminal_with_keys(report.active_window())
        if not holder or not holder.get("activeInActivePane"):
            return "skipped: no terminal with the keys"
        tabs = report.document_tabs()
        path = pick([path_of(t) for _, t in tabs], file)
        if path is None or read_file(path) is None:
            return "skipped: no file"
        clean = {path_of(t) for _, t in tabs if not t.get("modified")}
        before = read_file(path)
        self.fresh_prompt(report)
        self.session.type(f"echo terminal line >> '{path}'\n")
        try:
            deadline = self.session.deadline(SETTLE_S)
            while read_file(path) == before:
                if time.monotonic() > deadline:
                    raise Failure(f"timed out: the shell at its prompt did not run the line typed into it (echo >> {path})")
                time.sleep(0.1)
        finally:
            if path in clean and read_file(path) is not None:
                self.world.set_text(path, read_file(path))

    def fresh_prompt(self, report):
        """The front terminal's shell at a new prompt with an empty line."""
        # The shell's line may hold what earlier steps sent it (an Escape
        # readline takes as Meta for the next key, a Tab's completion list):
        # Ctrl+C ends that line at a new prompt, as a user clears a line
        # gone wrong, before the command is typed. Two Escapes after a
        # command leave readline in a key sequence that swallows the Ctrl+C
        # and the next letter (bash does so in any terminal): Ctrl+G ends
        # the sequence first, and where readline still took the Ctrl+C
        # into it, a second one, as a user presses it again, clears the line.
        prompts = self.front_terminal_prompts(report)
        self.session.keys("ctrl+g")
        self.session.keys("ctrl+c")
        try:
            self.session.wait_report(lambda r: self.front_terminal_prompts(r) > prompts, 3,
                                     "Ctrl+C in the terminal shown gave the shell a new prompt")
        except Failure:
            self.session.keys("ctrl+c")
            self.session.wait_report(lambda r: self.front_terminal_prompts(r) > prompts, SETTLE_S,
                                     "a second Ctrl+C in the terminal shown gave the shell a new prompt")

    def terminal_open_file(self, file):
        """`ls` of a file of the repository typed into the terminal shown,
        then a Ctrl+click on the file's name in what it listed: the file
        opens in a document tab, shown."""
        report = self.report()
        # By the terminal's own view, as the focus check tells it: a plain
        # QWidget with the keyboard may be the title band's "New Tab…"
        # beside the terminal in front, which takes no line typed.
        holder = terminal_with_keys(report.active_window())
        if not holder or not holder.get("activeInActivePane"):
            return "skipped: no terminal with the keys"
        relative = pick(self.world.files, file)
        path = os.path.join(self.session.repo, relative)
        if read_file(path) is None:
            return "skipped: no such file to list"
        if (self.front_terminal(report).get("currentDirectory") or "").rstrip("/") != self.session.repo:
            return "skipped: the shell is not in the repository's folder"
        terminal = self.front_terminal(report)
        columns = terminal.get("columns") or 0
        if columns <= len(relative):
            return "skipped: the terminal is too narrow to list the name on one row"
        # The name is listed on the row above the prompt that follows it: a
        # pane too short for both scrolls it out of sight (bash's prompt,
        # "user@host:folder# ", takes several rows of a narrow pane).
        prompt = f"{getpass.getuser()}@{socket.gethostname().split('.')[0]}:{self.session.repo}# "
        if (terminal.get("rows") or 0) < 1 + -(-len(prompt) // columns):
            return "skipped: the terminal is too short to show the name above the prompt after it"
        self.fresh_prompt(report)
        self.session.type(f"ls {relative}\n")

        def listed(report):
            terminal = self.front_terminal(report)
            lines = terminal.get("lines") or []
            rows = [row for row, line in enumerate(lines) if line.strip() == relative]
            return terminal.get("view") and rows and (rows[-1], lines[rows[-1]].index(relative))
        report = self.session.wait_report(listed, SETTLE_S, f"`ls {relative}` in the terminal listed it")
        row, column = listed(report)
        view = self.front_terminal(report)["view"]
        x = int(view["x"] + (column + len(relative) // 2 + 0.5) * view["cellWidth"])
        y = int(view["y"] + view.get("topInset", 0) + (row + 0.5) * view["cellHeight"])
        window = report.active_window() or {}
        identifier = self.session.window_id(window)
        if identifier is None:
            return "skipped: no window on the display"
        self.session.xdotool("mousemove", "--window", identifier, str(x), str(y))
        self.session.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        self.session.wait_report(lambda r: any(path_of(t) == path and t.get("shown") for _, t in r.document_tabs()), SETTLE_S,
                                 f"a Ctrl+click on {relative} in the terminal showed the file")

    def front_terminal(self, report):
        """The active window's terminal in front of the active pane, as
        reported, or an empty one."""
        for tab in Steps.terminal_tabs(report.active_window()):
            if tab.get("activeInActivePane"):
                return tab.get("terminal") or {}
        return {}

    @staticmethod
    def front_terminal_prompts(report):
        """How many prompts the shell of the active window's terminal in
        front has drawn."""
        for tab in Steps.terminal_tabs(report.active_window()):
            if tab.get("activeInActivePane"):
                return (tab.get("terminal") or {}).get("inputReady", 0)
        return 0

    def close_terminal(self):
        if self.active_kind() != "terminal":
            return "skipped: no terminal shown"
        self.session.keys("ctrl+alt+w")

    def leave_terminal(self):
        """Away from a shown terminal, which takes control keys, to a
        document tab, as a user about to quit does."""
        for _ in range(4):
            if self.active_kind() != "terminal":
                return True
            self.session.keys("ctrl+shift+bracketleft")
            time.sleep(0.3)
        return self.active_kind() != "terminal"

    # Chats.
    def front_chat(self, report=None):
        """The active window's chat tab in front of the active pane, or None."""
        report = report or self.report()
        window = report.active_window() or {}
        for tab in window.get("tabs") or []:
            if tab.get("activeInActivePane") and tab.get("kind") == "assistant":
                return tab
        return None

    def new_chat(self):
        """Ctrl+Alt+C: a new chat in front, its composer with the keys."""
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        count = sum(t.get("kind") == "assistant" for w in self.report().windows for t in w.get("tabs") or [])
        self.session.keys("ctrl+alt+c")
        self.session.wait_report(lambda r: sum(t.get("kind") == "assistant" for w in r.windows for t in w.get("tabs") or []) > count
                                 and self.front_chat(r) is not None, SETTLE_S, "Ctrl+Alt+C showed a new chat")

    def chat_type(self, text):
        """Words typed into the front chat's composer, when it has the keys:
        its draft holds them at its caret (the end, unless a click put the
        caret in the draft)."""
        report = self.report()
        window = report.active_window() or {}
        # Only the composer's own text: Tab and Shift+Tab walk the keyboard
        # on to the chat's other fields and the sidebar's, which take the
        # keys as theirs.
        if self.front_chat(report) is None or window.get("focus") != "composerTextView":
            return "skipped: no composer with the keys"
        before = window.get("composerDraft")
        if before is None:
            return "skipped: no draft reported"
        self.session.type(text)
        # At the caret, which a click into the draft may have put anywhere.
        def typed(r):
            draft = (r.active_window() or {}).get("composerDraft") or ""
            return len(draft) == len(before) + len(text) and any(
                draft[:at] == before[:at] and draft[at:at + len(text)] == text and draft[at + len(text):] == before[at:]
                for at in range(len(before) + 1))
        report = self.session.wait_report(typed, SETTLE_S, f"the keys typed reached the front chat's draft at its caret ({before!r} before)")
        front = self.front_chat(report)
        if front is not None and front.get("id"):
            self.world.drafts[front["id"]] = report.active_window().get("composerDraft")

    def chat_send(self):
        """Return in the front chat's composer with a draft: the line goes
        to the stand-in agent, which answers with its default turn, and the
        draft empties."""
        report = self.report()
        window = report.active_window() or {}
        front = self.front_chat(report)
        if front is None or window.get("focus") != "composerTextView":
            return "skipped: no composer with the keys"
        if not (window.get("composerDraft") or "").strip():
            return "skipped: nothing to send"
        self.session.keys("Return")
        self.session.wait_report(lambda r: (r.active_window() or {}).get("composerDraft") == "", SETTLE_S,
                                 "Return sent the front chat's draft")
        # The stand-in's default turn ends at once; a loaded machine starts
        # the agent a while later, and a quit meanwhile asks about the chat
        # still working, as it should.
        self.session.wait_report(lambda r: ((r.active_window() or {}).get("backgroundWork") or {}).get("working") is not True,
                                 SETTLE_S, "the stand-in agent's turn ended")
        if front.get("id"):
            self.world.drafts[front["id"]] = ""
        self.world.agents = True

    def chat_list_delete(self):
        """The chat in front deleted from the chat list by its keys: the chat
        list by Ctrl+Shift+A, the keyboard into it by a click on its first
        row (a heading), the arrows onto the chat's row, Ctrl+Backspace. The
        keyboard stays in the list (the user goes on in it), so what is
        typed next lands in no chat's draft."""
        if self.front_chat() is None:
            return "skipped: no chat in front"
        if self.terminal_has_keys():
            return "skipped: the terminal takes the key"
        if (self.report().active_window() or {}).get("root") != self.session.repo:
            return "skipped: a window of no folder shows no chat list"
        self.session.keys("ctrl+shift+a")
        report = self.session.wait_report(lambda r: ((r.active_window() or {}).get("chatList") or {}).get("rows"), SETTLE_S,
                                          "Ctrl+Shift+A showed the chat list")
        window = report.active_window()
        rows = window["chatList"]["rows"]
        target = next((row for row in rows if row.get("active")), None)
        if target is None:
            return "skipped: the list marks no chat in front"
        identifier = self.session.window_id(window)
        if identifier is None:
            return "skipped: no window on the display"
        x, y = rows[0]["middle"]
        self.session.xdotool("mousemove", "--window", identifier, str(x), str(y), "click", "1")
        try:
            self.session.wait_report(lambda r: ((r.active_window() or {}).get("chatList") or {}).get("focused"), 5,
                                     "a click gave the chat list the keys")
        except Failure:
            return "skipped: the click gave the list no keys"
        order = [row["id"] for row in rows]
        for _ in range(len(rows) + 2):
            listed = (self.report().active_window() or {}).get("chatList") or {}
            if listed.get("selected") == target["id"]:
                break
            selected = order.index(listed["selected"]) if listed.get("selected") in order else -1
            self.session.keys("Down" if selected < order.index(target["id"]) else "Up")
        else:
            return "skipped: the arrows did not reach the chat's row"
        self.session.keys("ctrl+BackSpace")
        self.session.wait_report(lambda r: not any(row.get("id") == target["id"]
                                                   for row in ((r.active_window() or {}).get("chatList") or {}).get("rows") or []),
                                 SETTLE_S, "Ctrl+Backspace deleted the chat from the list")
        # The hand-over of a tab closed settles in a turn or two.
        time.sleep(0.3)
        window = self.report().active_window() or {}
        if not (window.get("chatList") or {}).get("focused"):
            raise Failure(f"deleting the chat in front from the chat list took the keyboard out of the list, into "
                          f"{window.get('focusClass')} ({window.get('focus')!r})")

    # Quitting and crashing.
    def quit_relaunch(self):
        if not self.leave_terminal():
            return "skipped: only terminals to quit from"
        chats = self.chat_tabs()
        self.session.keys("ctrl+q")
        deadline = self.session.deadline(SETTLE_S)
        while not self.session.wait_launcher(0.2):
            report = self.session.ask()
            if report and report.answer.get("alerts"):
                raise Failure(f"Ctrl+Q asked {report.answer['alerts'][0].get('text')!r}")
            if time.monotonic() > deadline:
                raise Failure("Ctrl+Q did not end tamb")
        # A quit that crashes may still leave the text to the next launch:
        # it is a crash all the same.
        if self.session.launcher.returncode != 0:
            raise Failure(f"Ctrl+Q ended tamb with status {self.session.launcher.returncode}:\n"
                          f"{appdriver.last_words(self.session.user, 30)}")
        self.check_left_behind(chats)
        self.relaunch()

    def chat_tabs(self):
        """How many chat tabs the windows show: the agents a quit may leave
        with the keeper are theirs."""
        return sum(t.get("kind") == "assistant" for w in self.report().windows for t in w.get("tabs") or [])

    def check_left_behind(self, chats):
        # Without terminals or chats nothing of tamb's is left after its
        # quit; with them its keeper may hold their processes for the next
        # launch (the shells, and the agent of each chat tab open at the
        # quit that had a line sent), and nothing else: a chat closed or
        # deleted before the quit ends its agent.
        # The keeper hands its shells on to init, so they are known by
        # their name; the stand-in agent by its path.
        shell = os.path.basename(SHELL)
        held = ("wl-supervisor", shell, "-" + shell, SHELL, "sh")
        agent = os.path.join(self.session.bin, "claude")
        deadline = self.session.deadline(10)
        while True:
            running = self.session.processes()
            agents = [(pid, command) for pid, command in running if agent in command.split(" ")[:2]]
            keeps = self.world.terminals or self.world.agents and agents
            left = [(pid, command) for pid, command in running
                    if not (self.world.terminals and command.split(" ")[0].rsplit("/", 1)[-1] in held
                            or keeps and "wl-supervisor" in command
                            or self.world.agents and len(agents) <= chats and (pid, command) in agents)]
            if not left:
                return
            if time.monotonic() > deadline:
                raise Failure("still running after tamb quit: " + "; ".join(f"{pid} {command}" for pid, command in left)
                              + (f" ({len(agents)} agents for {chats} chat tabs)" if agents else ""))
            time.sleep(0.2)

    def kill_relaunch(self):
        # Keys typed up to 2 s before a crash are kept, and so is a tab
        # that became its file's only copy as long before.
        # And a window opened by the launch comes back once the session
        # list has it, a second after the window registers: a kill sooner
        # brings back a window of no folder, where most steps do nothing.
        wait = max(self.world.typed_at + 2.5, self.session.launched_at + 1.5 * self.session.slowdown) - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        pid = self.session.tamb_pid()
        if pid is None:
            raise Failure("no pid to kill")
        os.kill(pid, signal.SIGKILL)
        if not self.session.wait_launcher(SETTLE_S):
            raise Failure("tamb's launcher outlived a SIGKILL of tamb")
        self.relaunch()

    def relaunch(self):
        # A clean tab behind another whose file another program (or git)
        # changed has not read it yet: it holds no unsaved text, and comes
        # back reading the file when it shows (a diff tab of it lists no text
        # until then).
        expected = {path: text for path, text in self.world.texts.items()
                    if self.world.unsaved(path) and not (path in self.world.unread and path in self.world.last_clean)}
        # Blame is on as the app last stored it (a SIGKILL may beat its write).
        self.world.blame = self.session.stored().get("showInlineBlame") is True
        # The restored tabs are new tabs, with ids of their own.
        self.world.drafts.clear()
        report = self.session.launch([])
        def missing_from(report):
            shown = {path_of(t) for _, t in report.document_tabs()}
            return sorted(path for path in expected if not shown.intersection(self.world.moves_of(path)))
        missing = missing_from(report)
        if missing:
            # Restored tabs may load a moment after the window lists.
            report = self.session.wait_report(lambda r: not missing_from(r), SETTLE_S,
                                              "every tab with unsaved text came back: " + ", ".join(missing))
        shown = {path_of(t) for _, t in report.document_tabs()}
        for path in list(self.world.texts):
            if path not in shown and not shown.intersection(self.world.moves_of(path)):
                del self.world.texts[path]
        # A tab that came back with unsaved text measures its edits against
        # its file as the launch read it: the text it was saved as before is
        # no longer known to it (a file back at that text is a change).
        for path in list(self.world.saved):
            if path in self.world.texts and self.world.unsaved(path):
                disk = read_file(path)
                if disk is None:
                    del self.world.saved[path]
                else:
                    self.world.saved[path] = fnv1a64(disk)
        # Tabs that lost their keyboard to a launch are not this step's to
        # repair; the check after it waits the launch's own hand-over out.


# (step, weight, its arguments drawn from the generator)
CATALOGUE = [
    ("open_quick", 6, lambda rng: {"file": rng.randrange(1000)}),
    ("open_cli", 4, lambda rng: {"file": rng.randrange(1000)}),
    ("new_file", 1, lambda rng: {}),
    ("type", 14, lambda rng: {"text": " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))) + " "}),
    ("clear", 1, lambda rng: {}),
    ("undo", 4, lambda rng: {}),
    ("redo", 2, lambda rng: {}),
    ("save", 5, lambda rng: {"conflict": rng.choice(["cancel", "anyway", "discard"])}),
    ("save_all", 2, lambda rng: {"conflict": rng.choice(["cancel", "anyway", "discard"])}),
    ("close_tab", 4, lambda rng: {"answer": rng.choice(["cancel", "discard", "save"]),
                                  "conflict": rng.choice(["cancel", "anyway", "discard"])}),
    ("reopen_closed", 2, lambda rng: {}),
    ("split_right", 2, lambda rng: {}),
    ("split_down", 1, lambda rng: {}),
    ("close_pane", 2, lambda rng: {}),
    ("move_tab_to_next_pane", 2, lambda rng: {}),
    ("focus_next_pane", 2, lambda rng: {}),
    ("next_tab", 3, lambda rng: {}),
    ("tab_number", 2, lambda rng: {"number": rng.randint(1, 9)}),
    ("new_window", 1, lambda rng: {}),
    ("close_window", 1, lambda rng: {"answer": rng.choice(["cancel", "discard", "save"])}),
    ("files_sidebar", 2, lambda rng: {}),
    ("escape", 2, lambda rng: {}),
    ("tab_key", 2, lambda rng: {"back": rng.random() < 0.5}),
    ("click_part", 4, lambda rng: {"x": rng.randrange(20, 980), "y": rng.randrange(20, 980)}),
    ("outside_change", 4, lambda rng: {"file": rng.randrange(1000), "how": rng.choice(["append", "replace", "delete", "rename"])}),
    ("outside_git", 3, lambda rng: {"how": rng.choice(["commit", "stash", "stash_pop", "reset_hard", "checkout_file", "merge_conflict"])}),
    ("open_terminal", 2, lambda rng: {}),
    ("terminal_append", 2, lambda rng: {"file": rng.randrange(1000)}),
    ("close_terminal", 1, lambda rng: {}),
    ("new_chat", 3, lambda rng: {}),
    ("chat_type", 3, lambda rng: {"text": " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 2))) + " "}),
    ("chat_list_delete", 2, lambda rng: {}),
    ("chat_send", 2, lambda rng: {}),
    ("quit_relaunch", 1, lambda rng: {}),
    ("kill_relaunch", 1, lambda rng: {}),
    ("show_mode", 3, lambda rng: {"mode": rng.choice(["diff", "diff", "file", "preview"])}),
    ("blame", 2, lambda rng: {}),
    ("font_size", 1, lambda rng: {"how": rng.choice(["bigger", "smaller", "actual"])}),
    ("appearance", 1, lambda rng: {"look": rng.choice(["light", "dark", "system"])}),
    ("terminal_open_file", 2, lambda rng: {"file": rng.randrange(1000)}),
    ("open_tree", 2, lambda rng: {"row": rng.randrange(1000)}),
    ("open_search", 2, lambda rng: {"word": rng.choice(WORDS) + "_" + str(rng.randrange(60)), "row": rng.randrange(1000)}),
    ("drag_tab", 2, lambda rng: {"tab": rng.randrange(1000), "x": rng.randrange(20, 980), "y": rng.randrange(60, 980)}),
]


def sequence(seed, count):
    """The steps of seed `seed`: the same `count` steps every time."""
    rng = random.Random(seed)
    names = [name for name, _, _ in CATALOGUE]
    weights = [weight for _, weight, _ in CATALOGUE]
    arguments = {name: draw for name, _, draw in CATALOGUE}
    steps = []
    for _ in range(count):
        name = rng.choices(names, weights)[0]
        steps.append(dict({"do": name}, **arguments[name](rng)))
    return steps


def describe(step):
    arguments = ", ".join(f"{key}={value!r}" for key, value in step.items() if key != "do")
    return f"{step['do']}({arguments})"


def play(binary, steps, keep=False, verbose=False, files=240, commits=240):
    """Plays `steps` in a new session; None when every invariant held after
    every step, else (index of the failing step, the failure's message, the
    session's log)."""
    work = tempfile.mkdtemp(prefix="tamb-random-session-")
    log = []
    session = None
    index = -1
    try:
        session = Session(binary, work, log, keep)
        world = World(session, make_repository(session.repo, files=files, commits=commits))
        steps_of = Steps(world)
        session.launch(["--folder", session.repo])
        settle(world, "the first launch settled")
        session.check_sanitizers()
        for index, step in enumerate(steps):
            started = time.monotonic()
            arguments = {key: value for key, value in step.items() if key != "do"}
            outcome = getattr(steps_of, step["do"])(**arguments)
            settle(world, f"step {index} settled")
            session.check_sanitizers()
            line = f"  {index:3d} {describe(step)}{' ' + outcome if outcome else ''} ({time.monotonic() - started:.1f} s)"
            log.append(line)
            if verbose:
                print(line, flush=True)
        index = len(steps)
        chats = Steps(world).chat_tabs()
        if Steps(world).leave_terminal():
            session.keys("ctrl+q")
        else:
            os.kill(session.tamb_pid(), signal.SIGTERM)  # as the session ending quits it
        if not session.wait_launcher(SETTLE_S):
            raise Failure("Ctrl+Q at the end did not end tamb")
        if session.launcher.returncode != 0:
            raise Failure(f"the session's end ended tamb with status {session.launcher.returncode}:\n"
                          f"{appdriver.last_words(session.user, 30)}")
        Steps(world).check_left_behind(chats)
        session.check_sanitizers()
        return None
    except Failure as failure:
        return index, sanitizer_first(session, str(failure)), log
    except Exception as error:  # a fault of the driver's own is told apart
        return index, sanitizer_first(session, f"driver error: {type(error).__name__}: {error}"), log
    finally:
        if session is not None:
            if keep:
                print(f"  kept {work}", flush=True)
            session.close()
        elif not keep:
            shutil.rmtree(work, ignore_errors=True)


def sanitizer_first(session, message):
    """A failure's message, led by the sanitizer report that came with it
    (ASan ends the process it reports on, and the step fails at that)."""
    if session is None or message.startswith("sanitizer report: "):
        return message
    report = session.sanitizer_report()
    return f"sanitizer report: {report}\n  and then: {message}" if report else message
