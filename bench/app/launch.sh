#!/usr/bin/env bash
# Launches the real tamb onto a restored workspace (a folder with 20 tabs
# open in several languages, one of them a 1 MB Python file, and a long
# chat) under a private Xvfb and a private home,
# and times from exec to the first screenshot with the window painted. The
# anchor, timed in the same rounds by the same watcher, is a bare Qt window
# that shows, paints and stays open (bench/tamb_bare_window --stay), from
# exec to the first screenshot that shows it. The time until the restored
# front document's text is on screen is printed beside it, with the main
# thread's processor time by then (what the launch cost it, stretched far
# less than the time on screen by a loaded machine). The stored
# window list names the folder with its 20 tabs, the large file in front;
# each launch ends in order (SIGTERM). The chat is made once before the
# rounds, as a user makes it: a first launch restores the 20 tabs, Ctrl+Alt+C
# opens a chat, a message is typed and sent, and the claude stand-in
# (Tamb/assistant/claude/tests/standin) streams a long reply (CHAT=N
# paragraphs and code blocks, 300 unless given; CHAT=0 makes none); the
# large file is brought back to the front and the launch ends, storing the
# chat among the window's tabs. Each round notes the machine's load (the
# one-minute load average). BASE=PATH launches a second build's
# tamb in every round too, before this one. Each figure is given as
# min / median / max of the rounds, and the ratio median against median.
# TAMB_BENCH_DISPLAY=N runs the private Xvfb as display :N.
#
#   bench/app/launch.sh
#   RUNS=5 bench/app/launch.sh
#   BASE=../base/build/bin/tamb RUNS=5 bench/app/launch.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$ROOT/bench/app/appchecks.sh"
BARE="$BUILD/bench/tamb_bare_window"
need_builds launch "$TAMB" "$BARE" ${BASE:+"$BASE"}
[ "${CHAT:-300}" = 0 ] || need_tools launch node xdotool

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "$BARE" "${RUNS:-5}" "${BASE:-}" "${CHAT:-300}" "$STANDIN" <<'PY'
import json, os, statistics, subprocess, sys, time
import appdriver

tamb, bare, runs, base, paragraphs, standin = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), sys.argv[6]
builds = ([("base", base)] if base else []) + [("this", tamb)]
# (extension, one unit of text with {n} and {m}) of the restored files.
LANGUAGES = [
    ("py", "def function_{m}_{n}(value):\n    return value * {n}  # note\n\n"),
    ("ts", "export function f{m}_{n}(value: number): number {{\n  return value * {n}; // note\n}}\n\n"),
    ("c", "static int f{m}_{n}(int value)\n{{\n    return value * {n}; /* note */\n}}\n\n"),
    ("rs", "pub fn f{m}_{n}(value: i64) -> i64 {{\n    value * {n} // note\n}}\n\n"),
    ("go", "func F{m}_{n}(value int) int {{\n\treturn value * {n} // note\n}}\n\n"),
    ("md", "## Section {m}.{n}\n\nSome *notes* on `f{m}_{n}` and [a link](https://example.org/{n}).\n\n"),
    ("json", "{{\"key{m}_{n}\": [{n}, \"value\", true, null]}}\n"),
    ("yaml", "key{m}_{n}:\n  value: {n}\n  note: \"text\"  # note\n"),
    ("sh", "f{m}_{n}() {{\n  echo \"$1\" | grep -c {n}  # note\n}}\n\n"),
    ("rb", "def f{m}_{n}(value)\n  value * {n} # note\nend\n\n"),
]


def report(user):
    return appdriver.front_window_report(user)


def wait_for(test, timeout, what, user):
    appdriver.wait_or_fail(test, timeout, what, user, "launch")


def make_chat(program, user, display, records, scenarios, large):
    """A launch onto the restored tabs that opens a chat, sends it a message
    and takes the stand-in's long reply, then brings the large file back to
    the front and ends (storing the chat with the window)."""
    reply = []
    for index in range(paragraphs):
        if index % 10 == 9:
            reply.append(f"```python\ndef step_{index}(value):\n    return value + {index}\n```")
        else:
            reply.append(f"Paragraph {index} says what step {index} does, with `code` and **emphasis** in it.")
    text = "\n\n".join(reply)
    with open(os.path.join(scenarios, "default.ndjson"), "w") as out:
        out.write("\n".join(json.dumps(step) for step in [
            {"answer": {"subtype": "generate_session_title", "never": True}},
            {"expect": {"type": "user"}},
            {"send": {"type": "system", "subtype": "init", "session_id": "$uuid", "model": "claude-standin"}},
            {"send": {"type": "assistant", "message": {"content": [{"type": "text", "text": text}]}}},
            {"send": {"type": "result", "subtype": "success", "is_error": False, "result": text, "duration_ms": 5}}]) + "\n")
    env = user.environment(display)
    process = appdriver.start(program, [], user, display)
    try:
        appdriver.await_window(display, process, user, 30, "launch: tamb did not show its window")
        wait_for(lambda: (report(user) or {}).get("title", "").endswith("large.py"), 30, "the restored tabs did not show", user)
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "project"], env=env, capture_output=True,
                                text=True, timeout=20).stdout.split()[0]
        # No window manager: the window is given the keyboard directly.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, check=True)
        wait_for(lambda: (report(user) or {}).get("active") is True, 20, "the window never became active", user)
        tabs = len((report(user) or {}).get("tabs") or [])
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+alt+c"], env=env, check=True)
        wait_for(lambda: len((report(user) or {}).get("tabs") or []) == tabs + 1 and (report(user) or {}).get("focus") == "composerTextView",
                 20, "the chat did not open", user)
        subprocess.run(["xdotool", "type", "--delay", "15", "a long answer please"], env=env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)

        def answered():
            for name in os.listdir(records):
                if name.endswith(".stdin"):
                    with open(os.path.join(records, name)) as lines:
                        if any('"type":"user"' in line for line in lines):
                            return True
            return False
        wait_for(answered, 30, "the chat's message never reached its agent", user)
        time.sleep(3)  # the reply streams in and is stored
        for _ in range(tabs + 2):
            if (report(user) or {}).get("title", "").endswith("large.py"):
                break
            subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+bracketleft"], env=env, check=True)
            time.sleep(0.3)
        wait_for(lambda: (report(user) or {}).get("title", "").endswith("large.py"), 5, "large.py never came back to the front", user)
    finally:
        appdriver.stop(process)
    # The whole reply was stored, to be restored by every launch timed.
    last = f"Paragraph {paragraphs - 1 - (1 if paragraphs % 10 == 0 else 0)} says".encode()
    for place, _, names in os.walk(os.path.join(user.root, "data")):
        for name in names:
            with open(os.path.join(place, name), "rb") as stored:
                if last in stored.read():
                    return
    appdriver.fail("launch: the chat's reply was not stored\n" + appdriver.last_words(user))


display = appdriver.Display()
user = appdriver.User()
try:
    folder, bin_dir, records, scenarios = appdriver.agent_standin_home(user, standin)
    files = []
    # 19 files of 200 units each, in the languages a project mixes.
    for index in range(19):
        extension, unit = LANGUAGES[index % len(LANGUAGES)]
        path = os.path.join(folder, f"module_{index:02}.{extension}")
        with open(path, "w") as out:
            for line in range(200):
                out.write(unit.format(n=line, m=index))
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
    # The stand-in is the claude on the path, for the chat made here and
    # for any the restored window starts.
    os.environ.update({"PATH": bin_dir + ":" + os.environ.get("PATH", ""), "TAMB_STANDIN_RECORDS": records,
                       "TAMB_STANDIN_SCENARIOS": scenarios})
    if paragraphs:
        make_chat(tamb, user, display, records, scenarios, large)

    # Where the large file's lines are drawn, right of the gutter: each of
    # its lines ("def function_N(value):", "    return value * N  # note")
    # ends before the middle of the window. A band reaching the window's
    # right half met the editor's scroll bar instead, drawn (with an empty
    # first line) in the frame before the document's: it passed while no
    # text of the document was on screen.
    EDITOR = (0.31, 0.35, 0.55, 0.8)
    window = {label: [] for label, _ in builds}
    text = {label: [] for label, _ in builds}
    busy = {label: [] for label, _ in builds}
    anchor = []
    loads = []
    for round in range(1, runs + 1):
        words = []
        for label, program in builds:
            started = time.monotonic()
            process = appdriver.start(program, [], user, display)
            shown = appdriver.wait_until(display, process, lambda shot: appdriver.lit(shot) > 0.1, 60, display.grab)
            if shown is None:
                appdriver.fail(f"round {round} ({label}): no window on screen (tamb exit {process.poll()})\n{appdriver.last_words(user)}")
            window[label].append((shown - started) * 1000)
            # The main thread's processor time once a shot shows the text:
            # what the launch cost it, a figure a loaded machine stretches
            # far less than the time on screen.
            spent = []

            def shows_text(shot):
                if appdriver.ink(shot, EDITOR) <= 0.01:
                    return False
                spent.append(appdriver.main_thread_run_seconds(process.pid) * 1000)
                return True
            restored = appdriver.wait_until(display, process, shows_text, 60, display.grab)
            if restored is None:
                appdriver.fail(f"round {round} ({label}): the restored document never showed (tamb exit {process.poll()})\n"
                               f"{appdriver.last_words(user)}")
            text[label].append((restored - started) * 1000)
            busy[label].append(spent[-1])
            appdriver.stop(process)
            words.append(f"{label} first painted window {window[label][-1]:.0f} ms, restored text {text[label][-1]:.0f} ms "
                         f"(main thread {busy[label][-1]:.0f} ms)")
        # The anchor: the bare window from exec to the first screenshot
        # that shows it, by the same watcher; it stays until ended.
        started = time.monotonic()
        process = appdriver.start(bare, ["--stay"], user, display)
        shown = appdriver.wait_until(display, process, lambda shot: appdriver.lit(shot) > 0.1, 60, display.grab)
        appdriver.stop(process)
        if shown is None:
            appdriver.fail(f"round {round}: the bare window never showed")
        anchor.append((shown - started) * 1000)
        loads.append(os.getloadavg()[0])
        print(f"round {round}: " + "; ".join(words) + f"; bare Qt window {anchor[-1]:.0f} ms; load {loads[-1]:.1f}")
    # The launches restored the 20 tabs (and the chat), and stored them
    # again as they left.
    with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json")) as stored:
        kept = json.load(stored).get("workspaceStates", {}).get(folder, {}).get("openTabs", [])
    if len(kept) != len(files) + (1 if paragraphs else 0):
        appdriver.fail(f"the restored window held {len(kept)} tabs, not {len(files)}{' and the chat' if paragraphs else ''}")
finally:
    display.close()
    user.remove()


def spread(values):
    return appdriver.spread(values, 0, width=5) + " ms"


print(f"== min / median / max of {runs} rounds; 20 restored tabs{f' and a chat of {paragraphs} paragraphs' if paragraphs else ''}; "
      f"the machine's load {appdriver.spread(loads, 1)} ({os.cpu_count()} processors)")
for label, _ in builds:
    name = f" ({label})" if base else ""
    print(f"tamb, its window{name:13} {spread(window[label])}   tamb/bare {statistics.median(window[label]) / statistics.median(anchor):.2f}x median "
          f"(goal <= 1.5; per round " + " ".join(f"{w / a:.2f}" for w, a in zip(window[label], anchor)) + ")")
    print(f"  its document's text{name:8} {spread(text[label])}   tamb/bare {statistics.median(text[label]) / statistics.median(anchor):.2f}x median "
          f"(goal <= 3; per round " + " ".join(f"{w / a:.2f}" for w, a in zip(text[label], anchor)) + ")")
    print(f"  its main thread by then{name:4} {spread(busy[label])}   processor time, the process's main thread")
print(f"bare Qt window, stays open    {spread(anchor)}")
PY
