#!/usr/bin/env bash
# What working chats' live ink costs the real tamb, under a private Xvfb and
# a private home: CHATS chats (each count its own launch; "1 10" unless
# told) each keep a turn working on the scripted stand-in agent, and the
# tamb process's processor time (every thread, from /proc) is read over
# TIMED seconds (default 20) in each scene:
#   tab   a document in front, the Files list in the sidebar: only the
#         chats' tab glyphs sweep
#   list  the same with the Assistant list in the sidebar: the tab glyphs
#         and the chats' rows sweep
#   chat  the last chat in front with the Assistant list: everything a
#         working chat shows (its pane's glyph, its status strip, its row)
#   alone the same once notes.md is closed (run it last): with one chat,
#         its pane holds that chat alone, and the pane's title shows the
#         chat's spark instead of tabs
# The anchor, timed alike in the same launch, is each scene again once the
# agents have ended their turns: the same window with nothing working. The
# figure is the share of one core, working and idle, and their difference.
# A second anchor, timed over the same seconds as each scene on a display
# of its own, is the floor of any animation on this machine at that moment:
# a bare Qt window turning one glyph-sized mark at 60 frames a second
# (bench/tamb_bare_window --spin).
# DARK=1 runs it in the dark appearance. BASE=PATH runs a second build's tamb
# in every round too, first in every other round.
# Each figure is min / median / max of RUNS rounds (default 3).
# TAMB_BENCH_DISPLAY=N runs the private Xvfb as display :N; KEEP=1 leaves
# each launch's home (stderr, the screen of each scene as <scene>-<state>.xwd)
# in place and says where.
#
#   bench/app/live-ink-in-app.sh
#   CHATS=1 SCENES=tab TIMED=10 bench/app/live-ink-in-app.sh
#   CHATS=1 SCENES=alone TIMED=10 bench/app/live-ink-in-app.sh
#   BASE=../base/build/bin/tamb RUNS=5 bench/app/live-ink-in-app.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$ROOT/bench/app/appchecks.sh"
BARE="$BUILD/bench/tamb_bare_window"
need_builds live-ink "$TAMB" ${BASE:+"$BASE"}
need_tools live-ink node xdotool dbus-run-session

PYTHONPATH="$ROOT/bench/app" exec python3 - "$TAMB" "${RUNS:-3}" "${BASE:-}" "${CHATS:-1 10}" "${SCENES:-tab list chat}" "${TIMED:-20}" \
    "$STANDIN" "$ROOT" "${KEEP:-0}" "${DARK:-0}" "$BARE" <<'PY'
import json, os, statistics, subprocess, sys, time
import appdriver

tamb, runs, base, chat_counts, scenes, seconds, standin, root, keep, dark, bare = (
    sys.argv[1], int(sys.argv[2]), sys.argv[3], [int(n) for n in sys.argv[4].split()], sys.argv[5].split(), float(sys.argv[6]),
    sys.argv[7], sys.argv[8], sys.argv[9] == "1", sys.argv[10] == "1", sys.argv[11])
builds = ([("base", base)] if base else []) + [("this", tamb)]
for scene in scenes:
    if scene not in ("tab", "list", "chat", "alone"):
        appdriver.fail(f"live-ink: no scene {scene} (tab, list, chat, alone)")
if "alone" in scenes and scenes[-1] != "alone":
    appdriver.fail("live-ink: the scene alone closes notes.md, so it runs last")


def report(user):
    return appdriver.front_window_report(user)


def wait_for(test, timeout, what, user):
    appdriver.wait_or_fail(test, timeout, what, user, "live-ink")


class Floor:
    """The bare window turning its mark on a display of its own, for as long
    as a launch runs; its process's time is read as tamb's is."""

    def __init__(self, user):
        self.display = appdriver.Display(free=True)
        self.process = subprocess.Popen([bare, "--spin"], env=user.environment(self.display), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def seconds(self):
        if self.process.poll() is not None:
            appdriver.fail(f"live-ink: the bare window ended (exit {self.process.returncode})")
        return appdriver.processor_seconds(self.process.pid)

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.display.close()


def one_launch(binary, chats):
    display = appdriver.Display()
    user = appdriver.User()
    process = None
    floor = None
    try:
        if os.access(bare, os.X_OK):
            floor = Floor(user)
        folder, bin_dir, records, scenarios = appdriver.agent_standin_home(user, standin, "# notes\n\nWhat the chats are doing.\n")
        if dark:
            with open(os.path.join(user.root, "config", "org.tamb.Tamb", "defaults.json"), "w") as out:
                out.write('{"appAppearance": "dark"}')
        # Each agent keeps its turn working until the script lets it end;
        # it never names its chat, which keeps its first message as title.
        finish = os.path.join(user.root, "turns-end")
        with open(os.path.join(scenarios, "default.ndjson"), "w") as out:
            out.write("\n".join(json.dumps(step) for step in [
                {"answer": {"subtype": "generate_session_title", "never": True}},
                {"expect": {"type": "user"}},
                {"send": {"type": "system", "subtype": "init", "session_id": "$uuid", "model": "claude-standin"}},
                {"waitFor": finish},
                {"defaultTurn": True}]) + "\n")
        env = user.environment(display)
        env.update({"PATH": bin_dir + ":" + env.get("PATH", ""), "TAMB_STANDIN_RECORDS": records, "TAMB_STANDIN_SCENARIOS": scenarios,
                    "FONTCONFIG_FILE": os.environ.get("FONTCONFIG_FILE", os.path.join(root, "build", "testing", "fonts.conf"))})
        stderr = open(os.path.join(user.root, "stderr.log"), "wb")
        process = subprocess.Popen(["dbus-run-session", "--", binary, "--no-restore", "--folder", folder, os.path.join(folder, "notes.md")],
                                   env=env, stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True)
        stderr.close()
        appdriver.await_window(display, process, user, 30, "live-ink: tamb did not show its window")
        pid = appdriver.tamb_child(process, "live-ink")
        wait_for(lambda: (report(user) or {}).get("title", "").endswith("notes.md"), 20, "notes.md did not open", user)

        def xdo(*arguments):
            subprocess.run(["xdotool", *arguments], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # No window manager: the window is given the keyboard directly.
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "project"], env=env, capture_output=True,
                                text=True, timeout=20).stdout.split()[0]
        xdo("windowfocus", "--sync", window)
        wait_for(lambda: (report(user) or {}).get("active") is True, 20, "the window never became active", user)

        def users_sent():
            count = 0
            for name in os.listdir(records):
                if name.endswith(".stdin"):
                    with open(os.path.join(records, name)) as lines:
                        count += any('"type":"user"' in line for line in lines)
            return count

        for number in range(1, chats + 1):
            tabs = len((report(user) or {}).get("tabs") or [])
            xdo("key", "--clearmodifiers", "ctrl+alt+c")
            wait_for(lambda: len((report(user) or {}).get("tabs") or []) == tabs + 1 and (report(user) or {}).get("focus") == "composerTextView",
                     20, f"chat {number} did not open", user)
            xdo("type", "--delay", "15", f"working chat {number}")
            xdo("key", "Return")
            wait_for(lambda: users_sent() == number, 20, f"chat {number}'s message never reached its agent", user)

        def tab_titles():
            return [tab.get("title", "") for tab in (report(user) or {}).get("tabs") or []]

        def front(title):
            # Steps through the pane's tabs until the title's tab is in front.
            for _ in range(chats + 2):
                if (report(user) or {}).get("title", "").endswith(title):
                    return
                xdo("key", "--clearmodifiers", "ctrl+shift+bracketleft")
                time.sleep(0.3)
            wait_for(lambda: (report(user) or {}).get("title", "").endswith(title), 5, f"{title} never came to the front", user)

        def arrange(scene):
            xdo("key", "--clearmodifiers", "ctrl+shift+a" if scene in ("list", "chat", "alone") else "ctrl+shift+e")
            if scene == "alone" and any(tab.endswith("notes.md") for tab in tab_titles()):
                front("notes.md")
                xdo("key", "--clearmodifiers", "ctrl+w")
                wait_for(lambda: not any(tab.endswith("notes.md") for tab in tab_titles()), 10, "notes.md did not close", user)
            front(f"working chat {chats}" if scene in ("chat", "alone") else "notes.md")
            # The pointer rests over the editor, hovering nothing that moves.
            xdo("mousemove", "--window", window, "900", "600")
            time.sleep(2)

        def timed(scene, state):
            if keep:
                with open(os.path.join(user.root, f"{scene}-{state}.xwd"), "wb") as out:
                    subprocess.run(["xwd", "-root", "-silent", "-display", display.display], stdout=out)
            before, started = appdriver.processor_seconds(pid), time.monotonic()
            floor_before = floor.seconds() if floor else 0
            time.sleep(seconds)
            spent, elapsed = appdriver.processor_seconds(pid) - before, time.monotonic() - started
            if floor:
                got[(scene, "floor " + state)] = 100 * (floor.seconds() - floor_before) / elapsed
            return 100 * spent / elapsed

        def rows_live():
            rows = ((report(user) or {}).get("chatList") or {}).get("rows") or []
            return sum(1 for row in rows if row.get("ink") == "live")

        got = {}
        for scene in scenes:
            arrange(scene)
            if scene != "tab" and rows_live() != chats:
                appdriver.fail(f"live-ink: {rows_live()} of {chats} chats' rows are working\n" + appdriver.last_words(user))
            got[(scene, "working")] = timed(scene, "working")
        with open(finish, "w"):
            pass
        xdo("key", "--clearmodifiers", "ctrl+shift+a")
        wait_for(lambda: rows_live() == 0, 30, "the turns never ended", user)
        for scene in scenes:
            arrange(scene)
            got[(scene, "idle")] = timed(scene, "idle")
        if keep:
            print(f"kept {user.root}", flush=True)
        return got
    finally:
        if process is not None and process.poll() is None:
            try:
                os.killpg(process.pid, 15)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, 9)
                process.wait()
        display.close()
        if floor:
            floor.close()
        if not keep:
            user.remove()


results = {}
for chats in chat_counts:
    by_build = appdriver.alternate_rounds(
        builds, runs, lambda binary: {f"{scene} {state}": value for (scene, state), value in one_launch(binary, chats).items()},
        label=f"{chats} chat(s) ")
    for name, rounds in by_build.items():
        for got in rounds:
            for key, value in got.items():
                scene, state = key.split(" ", 1)
                results.setdefault((chats, scene, name), {}).setdefault(state, []).append(value)


print(f"== tamb's processor time, % of one core over {seconds:g} s; min / median / max of {runs} rounds")
for chats in chat_counts:
    for scene in scenes:
        for name, _ in builds:
            figures = results[(chats, scene, name)]
            added = [w - i for w, i in zip(figures["working"], figures["idle"])]
            print(f"{chats:2} chat(s) {scene:5} {name:5} working {appdriver.spread(figures['working'])}   idle {appdriver.spread(figures['idle'])}   "
                  f"working - idle {appdriver.spread(added)}")
            if "floor working" in figures:
                print(f"{'':24} the bare window's spin in the same seconds: working {appdriver.spread(figures['floor working'])}   "
                      f"idle {appdriver.spread(figures['floor idle'])}")
PY
